// `tiffjfif info`: every section's bitmap header, palette size, compressed
// strips and line count, and every document property, as text or JSON.
#include <cstdio>
#include <string>

#include "cli/console.h"
#include "cli/json.h"
#include "cli/limits.h"
#include "cli/options.h"
#include "cli/outcome.h"
#include "cli/reader.h"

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

// A property value for a person: a terminating zero dropped, other control
// characters shown as \xHH.
std::string Readable(std::string v) {
    while (!v.empty() && v.back() == '\0') v.pop_back();
    return Printable(v);
}

void PrintText(const Reading& r) {
    const hk::DocumentSummary& d = r.summary;
    std::printf("%s: %s (file id %u)\n", Printable(r.path).c_str(), FileTypeLabel(r.fileId), r.fileId);
    if (d.openFailed) {
        std::printf("  open: %s\n", StatusText(d.openStatus).c_str());
        if (d.failed) std::printf("  failed: %s\n", FailureText(d.failCode).c_str());
        return;
    }
    for (const hk::SectionSummary& s : d.sections) {
        std::printf("  section %d:", s.index);
        if (s.tooLarge) std::printf(" not read: %s", LimitText(s, d).c_str());
        if (s.failed) std::printf(" failed: %s", FailureText(s.failCode).c_str());
        if (s.status != 0) std::printf(" %s", StatusText(s.status).c_str());
        std::printf("\n");
        if (s.hasHeader) {
            const BitmapHeader& f = s.header;
            std::printf("    %u x %u, %u bits per pixel, image flags 0x%x, byte 8 = %u\n", f.width,
                        f.height, f.bitsPerPixel, f.flags, f.ccittMinIsBlack);
            std::printf("    lines per chunk %u, resolution %u x %u dpi, orientation 0x%x, alpha 0x%x\n",
                        f.linesPerChunk, f.xResolution, f.yResolution, f.orientation, f.alpha);
        }
        if (s.paletteEntries >= 0) std::printf("    palette: %d entries\n", s.paletteEntries);
        if (s.hasCompressed) {
            const CompressedHeader& c = s.compressed;
            std::printf("    compressed: colour %u, compression %u, flags %u, %u strips\n", c.colour,
                        c.compression, c.flags, c.strips);
            for (const CompressedStrip& cs : s.strips)
                std::printf("      strip: %u lines, width %u, data id %u\n", cs.lines, cs.width,
                            cs.dataId);
        }
        std::printf("    lines delivered: %u\n", s.lines);
    }
    // A failure while the next section was being set up.
    bool reported = false;
    for (const hk::SectionSummary& s : d.sections) reported = reported || s.failed;
    if (d.failed && !reported)
        std::printf("  section %zu: failed: %s\n", d.sections.size(), FailureText(d.failCode).c_str());
    if (d.complete)
        std::printf("  end of document after %zu section%s\n", d.sections.size(),
                    d.sections.size() == 1 ? "" : "s");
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
    Host host;
    if (!SetUpHost(o, &host)) return kExitFailed;
    int status = kExitOk;
    if (o.json) std::printf("[");
    for (size_t i = 0; i < o.inputs.size(); ++i) {
        Reading r;
        ReadInput(host, o, o.inputs[i], nullptr, {}, &r);
        Outcome out = Judge(r, o);
        if (o.json) {
            std::printf("%s\n%s", i ? "," : "", DocumentJson(r, out, true).c_str());
        } else if (r.error.empty()) {
            PrintText(r);
        }
        std::fflush(stdout);
        Report(r.path, out);
        status = Worse(status, out.exit());
    }
    if (o.json) std::printf("\n]\n");
    return status;
}

}  // namespace cli
