// `tiffjfif info`: every section's bitmap header, palette size, compressed
// strips and line count, and every document property, as text or JSON.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/json.h"
#include "cli/limits.h"
#include "cli/options.h"
#include "cli/outcome.h"
#include "cli/reader.h"
#include "hostkit/header_words.h"
#include "hostkit/tag_names.h"

namespace cli {

namespace {

// Describes each input document on standard output, as text or as one JSON array. RunInfo sets up
// a single host, then reads each input into a Reading, judges it, prints it and keeps the worst
// exit status. PrintText walks the summary held in that Reading, from the file type through the
// sections to the properties. For each section PrintRefusal explains why the page was or would be
// refused, and PrintHeader puts the bitmap header into words.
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
    // Every trailing zero is gone by now, not just one, while a zero inside the value is passed
    // on.
    return Printable(v);
}

// Why a page is refused, or why a host with default options would refuse
// a page this read took (with extended reading).
void PrintRefusal(const Reading& r, const hk::Refusal* refused, int page = -1) {
    // A refusal carries its own page number; page counts only when there is none, and -1 then
    // means no section at all.
    const int section = refused ? refused->page : page;
    // Section and directory numbers part once the filter skips a directory, so the facts are
    // looked up by directory.
    const int dir = section < 0 ? -1 : static_cast<int>(hk::DirectoryOf(r.directories, section));
    const hk::Reason why = hk::ReasonFor(r.facts, refused, dir, r.extendedReading);
    // Silent for a page that a default host reads too, so PrintText can call this for each section
    // without testing first.
    if (why.defaultHostReads || why.words.empty()) return;
    if (refused != nullptr)
        std::printf("    refused: %s%s\n", why.words.c_str(), why.extendedReads ? " (extended reading reads it)" : "");
    else
        std::printf("    read with extended reading; a host with default options refuses it: %s\n",
                    why.words.c_str());
}

// The page in words: what the file says of it (compression, photometric
// interpretation, samples and depth), then the bitmap header's size,
// resolution, orientation, alpha and flags. The numbers are in --json and
// trace.
void PrintHeader(const Reading& r, const hk::SectionSummary& s) {
    const BitmapHeader& f = s.header;
    std::printf("    %u x %u, %u bits per pixel", f.width, f.height, f.bitsPerPixel);
    const std::vector<std::string> flags = hk::FlagWords(f);
    // The first flag opens the bracket and later ones add a comma; the line end closes it only if
    // there was a flag, giving " (a, b)" or nothing.
    for (size_t i = 0; i < flags.size(); ++i) std::printf("%s%s", i ? ", " : " (", flags[i].c_str());
    std::printf("%s\n", flags.empty() ? "" : ")");
    if (r.inspected) {
        const hk::PageWords w = hk::WordsOfPage(r.facts, hk::DirectoryOf(r.directories, s.index));
        std::string line;
        // The comma depends on what line already holds, so a missing compression leaves no comma
        // in front of the photometric part.
        auto add = [&](const std::string& part) { line += (line.empty() ? "" : ", ") + part; };
        if (!w.compression.empty()) add("compression " + w.compression);
        if (!w.photometric.empty()) add("photometric " + w.photometric);
        // A negative count leaves this part out, so no negative number is printed.
        if (w.samples >= 0 && w.bits >= 0)
            add(std::to_string(w.samples) + (w.samples == 1 ? " sample" : " samples") + " of " +
                std::to_string(w.bits) + (w.bits == 1 ? " bit" : " bits"));
        if (!line.empty()) std::printf("    %s\n", line.c_str());
    }
    // Only two zeros count as no resolution; 300 and 0 print as 300 x 0 dpi.
    std::string resolution = f.xResolution == 0 && f.yResolution == 0
                                 ? "no resolution"
                                 : "resolution " + std::to_string(f.xResolution) + " x " +
                                       std::to_string(f.yResolution) + " dpi";
    std::printf("    %s, orientation: %s, alpha: %s, lines per chunk %u\n", resolution.c_str(),
                hk::OrientationWords(f).c_str(), hk::AlphaWords(f).c_str(), f.linesPerChunk);
}

void PrintText(const Reading& r) {
    const hk::DocumentSummary& d = r.summary;
    std::printf("%s: %s (file id %u)\n", Printable(r.path).c_str(), FileTypeLabel(r.fileId), r.fileId);
    // A document that did not open is explained at file level, and the section and property output
    // is passed over.
    if (d.openFailed) {
        std::printf("  open: %s\n", StatusText(d.openStatus).c_str());
        if (d.failed) std::printf("  failed: %s\n", FailureText(d.failCode).c_str());
        if (r.inspected) {
            const hk::Reason why = hk::FileReason(r.facts, d, r.extendedReading);
            if (!why.words.empty())
                std::printf("  refused: %s%s\n", why.words.c_str(),
                            why.extendedReads ? " (extended reading reads it)" : "");
        }
        return;
    }
    for (const hk::SectionSummary& s : d.sections) {
        std::printf("  section %d:", s.index);
        // These tests are independent, so one line can carry a limit, a failure and a status
        // together.
        if (s.tooLarge) std::printf(" not read: %s", LimitText(s, d).c_str());
        if (s.failed) std::printf(" failed: %s", FailureText(s.failCode).c_str());
        if (s.status != 0) std::printf(" %s", StatusText(s.status).c_str());
        std::printf("\n");
        if (r.inspected) {
            hk::Refusal refused;
            // refused.page is read only after RefusalOf has returned true. Other sections take the
            // second call, which speaks up only if a default host would refuse them.
            const bool here = hk::RefusalOf(d, &refused) && refused.page == s.index;
            if (here) PrintRefusal(r, &refused);
            else PrintRefusal(r, nullptr, s.index);
        }
        if (s.hasHeader) PrintHeader(r, s);
        // A palette of 0 entries is still printed; a negative count prints nothing.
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
    // A failure already printed with its section must not be told twice.
    for (const hk::SectionSummary& s : d.sections) reported = reported || s.failed;
    if (d.failed && !reported) {
        // size() is the number after the last listed section: with 0 and 1 above, the failure is
        // shown for section 2.
        std::printf("  section %zu: failed: %s\n", d.sections.size(), FailureText(d.failCode).c_str());
        hk::Refusal refused;
        if (r.inspected && hk::RefusalOf(d, &refused)) PrintRefusal(r, &refused);
    }
    if (d.complete)
        std::printf("  end of document after %zu section%s\n", d.sections.size(),
                    d.sections.size() == 1 ? "" : "s");
    // A directory the filter skipped (it reads the next one instead).
    for (const std::string& skipped : SkippedPages(r, false))
        std::printf("  skipped by the filter: %s\n", skipped.c_str());
    if (!d.properties.empty()) {
        std::printf("  properties:\n");
        for (const hk::Property& p : d.properties) {
            const std::string label = hk::LabelOf(p, hk::NameOf(p, r.fileId));
            std::string cs = p.charset == "default" ? "" : " [" + p.charset + "]";
            std::printf("    %u %s%s: %s\n", p.number, label.c_str(), cs.c_str(),
                        Readable(p.value).c_str());
        }
    }
}

}  // namespace

int RunInfo(const Options& o) {
    Host host;
    // Returning before the bracket is printed keeps a failed setup from leaving half a JSON array.
    if (!SetUpHost(o, &host)) return kExitFailed;
    int status = kExitOk;
    if (o.json) std::printf("[");
    for (size_t i = 0; i < o.inputs.size(); ++i) {
        // A new Reading for each input keeps one document's facts and errors out of the next.
        Reading r;
        ReadInput(host, o, o.inputs[i], nullptr, {}, &r);
        Outcome out = Judge(r, o);
        if (o.json) {
            // The comma goes in front of each document but the first, so none trails. An input
            // with an error still gets its entry here, while in text mode it prints nothing and is
            // left to Report.
            std::printf("%s\n%s", i ? "," : "", DocumentJson(r, out, true).c_str());
        } else if (r.error.empty()) {
            PrintText(r);
        }
        // Flushed so that the document is out before Report runs, which keeps the two in order
        // when they share a terminal.
        std::fflush(stdout);
        Report(r.path, out);
        status = Worse(status, out.exit());
    }
    if (o.json) std::printf("\n]\n");
    return status;
}

}  // namespace cli
