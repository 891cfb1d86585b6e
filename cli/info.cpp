// `tiffjfif info` and `tiffjfif trace`.
#include <cstdio>
#include <string>

#include "cli/input.h"
#include "cli/json.h"
#include "cli/options.h"
#include "hostkit/driver.h"
#include "hostkit/recorder.h"

namespace cli {

namespace {

const char* FileTypeLabel(u16 id) {
    switch (id) {
        case TJ_FILE_TIFF: return "TIFF";
        case TJ_FILE_TIFF_PREFIXED: return "TIFF (with prefix)";
        case TJ_FILE_JPEG: return "JPEG File Interchange Format";
        default: return "unknown";
    }
}

std::string Num(u64 v) { return std::to_string(v); }

// A property value for a person: a terminating zero dropped, other control
// characters shown as \xHH.
std::string Readable(std::string v) {
    while (!v.empty() && v.back() == '\0') v.pop_back();
    std::string out;
    for (unsigned char c : v) {
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

void HeaderJson(std::string* j, const BitmapHeader& h) {
    const auto& f = h.field;
    *j += "{\"imageFlags\":" + Num(f[1]) + ",\"byte8\":" + Num(f[2]) + ",\"width\":" + Num(f[3]) +
          ",\"height\":" + Num(f[4]) + ",\"linesPerChunk\":" + Num(f[6]) +
          ",\"bitsPerPixel\":" + Num(f[7]) + ",\"xResolution\":" + Num(f[9]) +
          ",\"yResolution\":" + Num(f[10]) + ",\"orientation\":" + Num(f[11]) +
          ",\"alpha\":" + Num(f[12]) + "}";
}

std::string DocumentJson(const std::string& path, const hk::DocumentSummary& d) {
    std::string j = "{\"file\":";
    JsonString(&j, path);
    j += ",\"fileId\":" + Num(d.fileId) + ",\"openStatus\":" + Num(d.openStatus);
    j += ",\"failCode\":" + (d.failed ? Num(d.failCode) : std::string("null"));
    j += std::string(",\"complete\":") + (d.complete ? "true" : "false");
    j += ",\"sections\":[";
    for (size_t i = 0; i < d.sections.size(); ++i) {
        const hk::SectionSummary& s = d.sections[i];
        if (i) j += ",";
        j += "{\"index\":" + Num(s.index);
        j += ",\"failCode\":" + (s.failed ? Num(s.failCode) : std::string("null"));
        if (s.status != 0) j += ",\"status\":" + Num(s.status);
        j += ",\"lines\":" + Num(s.lines) + ",\"header\":";
        if (s.hasHeader) HeaderJson(&j, s.header);
        else j += "null";
        j += ",\"paletteEntries\":" +
             (s.paletteEntries >= 0 ? Num(static_cast<u64>(s.paletteEntries)) : "null");
        j += ",\"compressed\":";
        if (s.hasCompressed) {
            const auto& c = s.compressed.field;
            j += "{\"colour\":" + Num(c[1]) + ",\"compression\":" + Num(c[2]) +
                 ",\"flags\":" + Num(c[3]) + ",\"strips\":" + Num(c[4]) + ",\"stripList\":[";
            for (size_t k = 0; k < s.strips.size(); ++k) {
                if (k) j += ",";
                j += "{\"lines\":" + Num(s.strips[k].lines) + ",\"width\":" +
                     Num(s.strips[k].width) + ",\"dataId\":" + Num(s.strips[k].dataId) + "}";
            }
            j += "]}";
        } else {
            j += "null";
        }
        j += "}";
    }
    j += "],\"properties\":[";
    for (size_t i = 0; i < d.properties.size(); ++i) {
        const hk::Property& p = d.properties[i];
        if (i) j += ",";
        j += "{\"number\":" + Num(p.number) + ",\"section\":" + Num(static_cast<u64>(p.section));
        j += ",\"id\":" + (p.id >= 0 ? Num(static_cast<u64>(p.id)) : std::string("null"));
        j += ",\"name\":";
        if (p.name.empty()) j += "null";
        else JsonString(&j, p.name);
        j += ",\"charset\":";
        JsonString(&j, p.charset.empty() ? "default" : p.charset);
        j += ",\"value\":";
        JsonString(&j, p.value);
        j += "}";
    }
    j += "]}";
    return j;
}

void PrintText(const std::string& path, const hk::DocumentSummary& d) {
    std::printf("%s: %s (file id %u)\n", path.c_str(), FileTypeLabel(d.fileId), d.fileId);
    if (d.openFailed) {
        std::printf("  open status %u\n", d.openStatus);
        if (d.failed) std::printf("  failure code %u\n", d.failCode);
        return;
    }
    for (const hk::SectionSummary& s : d.sections) {
        std::printf("  section %d:", s.index);
        if (s.failed) std::printf(" failure code %u", s.failCode);
        if (s.status != 0) std::printf(" status %u", s.status);
        std::printf("\n");
        if (s.hasHeader) {
            const auto& f = s.header.field;
            std::printf("    %u x %u, %u bits per pixel, image flags 0x%x, byte 8 = %u\n", f[3],
                        f[4], f[7], f[1], f[2]);
            std::printf("    lines per chunk %u, resolution %u x %u dpi, orientation 0x%x, alpha 0x%x\n",
                        f[6], f[9], f[10], f[11], f[12]);
        }
        if (s.paletteEntries >= 0) std::printf("    palette: %d entries\n", s.paletteEntries);
        if (s.hasCompressed) {
            const auto& c = s.compressed.field;
            std::printf("    compressed: colour %u, compression %u, flags %u, %u strips\n", c[1],
                        c[2], c[3], c[4]);
            for (const CompressedStrip& cs : s.strips)
                std::printf("      strip: %u lines, width %u, data id %u\n", cs.lines, cs.width,
                            cs.dataId);
        }
        std::printf("    lines delivered: %u\n", s.lines);
    }
    if (d.complete) std::printf("  end of document after %zu sections\n", d.sections.size());
    if (!d.properties.empty()) {
        std::printf("  properties:\n");
        for (const hk::Property& p : d.properties) {
            std::string label = !p.name.empty() ? p.name : ("id " + std::to_string(p.id));
            std::string cs = p.charset == "default" ? "" : " [" + p.charset + "]";
            std::printf("    %u %s%s: %s\n", p.number, label.c_str(), cs.c_str(),
                        Readable(p.value).c_str());
        }
    }
}

}  // namespace

int RunInfo(const Options& o) {
    std::string error;
    auto filter = LoadFilter(o, &error);
    if (!filter) {
        std::fprintf(stderr, "tiffjfif: %s\n", error.c_str());
        return 1;
    }
    hk::HostSettings settings = ApplyHostOptions(o);
    int rc = 0;
    for (const std::string& path : o.inputs) {
        Input in;
        if (!OpenInput(path, o, &in)) {
            rc = 1;
            continue;
        }
        hk::SummaryListener summary;
        hk::DocumentSummary* doc = nullptr;
        {
            hk::Session session(filter, *in.stream, summary, settings);
            hk::DriveDocument(session, summary, in.fileId);
            doc = &summary.summary();
        }
        if (o.json) std::printf("%s\n", DocumentJson(path, *doc).c_str());
        else PrintText(path, *doc);
        if (ReportDocument(path, *doc) != 0) rc = 1;
    }
    return rc;
}

int RunTrace(const Options& o) {
    std::string error;
    auto filter = LoadFilter(o, &error);
    if (!filter) {
        std::fprintf(stderr, "tiffjfif: %s\n", error.c_str());
        return 1;
    }
    hk::HostSettings settings = ApplyHostOptions(o);
    Input in;
    if (!OpenInput(o.inputs[0], o, &in)) return 1;
    hk::TracePrinter printer(stdout);
    hk::SummaryListener summary(&printer);
    {
        hk::Session session(filter, *in.stream, summary, settings);
        std::printf("# file %s, file id %u\n", o.inputs[0].c_str(), in.fileId);
        hk::DriveDocument(session, summary, in.fileId);
    }
    return ReportDocument(o.inputs[0], summary.summary());
}

}  // namespace cli
