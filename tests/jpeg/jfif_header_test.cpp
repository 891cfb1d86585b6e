// JFIF open and section: the statuses of the header reader, the Macintosh
// file header, the refusal option, and the bitmap header with densities and
// the fit-to-page resolution.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "hostkit/hostlibs.h"
#include "support/host_fixture.h"
#include "support/jpeg_writer.h"

namespace {

using tjt::JpegWriter;
using Comps = std::vector<JpegWriter::Comp>;
using ScanComps = std::vector<JpegWriter::ScanComp>;

// The parts of a small JPEG file a case may change.
struct FileParts {
    // The defaults describe an 8 by 8 grey baseline file that opens with status 0, so a case
    // changes just the part it is about.
    u8 sof = 0xC0;
    u16 width = 8, height = 8;
    u8 precision = 8;
    Comps comps = {{1, 1, 1, 0}};
    ScanComps scan;  // empty: every frame component with tables 0/0
    std::function<void(JpegWriter&)> beforeFrame;
    std::function<void(JpegWriter&)> beforeScan;
    // When false, Build writes neither quantisation nor Huffman tables, and beforeFrame has to
    // supply them.
    bool tables = true;
    bool scanHeader = true;
    // The default -1 goes with frames of regular length; a case sets another value to make the SOF
    // length disagree with its component list.
    int frameLength = -1;
};

// Writes the segments in a fixed order: tables, beforeFrame, frame, beforeScan, scan, EOI. As
// beforeFrame runs after the default tables, a table it writes to the same slot comes later in the
// file and replaces the default.
std::vector<u8> Build(const FileParts& s) {
    JpegWriter w;
    w.Soi();
    if (s.tables) w.DqtFlat(0, 1).StandardDht();
    if (s.beforeFrame) s.beforeFrame(w);
    w.Sof(s.sof, s.width, s.height, s.comps, s.precision, s.frameLength);
    if (s.beforeScan) s.beforeScan(w);
    if (s.scanHeader) {
        ScanComps scan = s.scan;
        if (scan.empty())
            for (const auto& c : s.comps) scan.push_back({c.id, 0, 0});
        w.Sos(scan);
        // One block per component and MCU: DC difference 0, end of block.
        for (int i = 0; i < 64; ++i) w.Bits(0, 2).Bits(0xA, 4);
        // Each block takes 6 bits, so the 64 blocks fill 48 bytes exactly. Their bit pattern
        // repeats as 28 A2 8A and holds no FF that could pass for a marker. That is plenty for the
        // 8 by 8 files read to the end, but not for the larger frames, which are read for their
        // headers only.
        w.Flush();
    }
    w.Eoi();
    return w.bytes();
}

// Goes no further than Open, so the status comes from the header reader and no line is decoded.
// Stream and recorder are declared before the session and are therefore destroyed after it.
u16 OpenStatus(const std::vector<u8>& file) {
    hk::MemoryStream stream(file);
    hk::Recorder rec;
    hk::Session session(tjt::TestFilter(), stream, rec);
    return session.Open(TJ_FILE_JPEG).status;
}

// Among the refusals here, 14 stands for the SOF2, SOF3 and SOF5 frames, a zero width or height
// and the component counts that are not taken; the other refused files give 9.
TEST(JfifOpen, HeaderStatuses) {
    struct Case {
        const char* name;
        u16 status;
        std::function<void(FileParts&)> change;
    };
    // Six blocks per MCU (2x2 + 1 + 1), which opens. The sampling cases further down that come to
    // 17 (4x2 + 4x2 + 1) and 12 (three times 2x2) are refused.
    const Comps ycc420 = {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
    const Case cases[] = {
        {"baseline", 0, [](FileParts&) {}},
        {"extended SOF1", 0, [](FileParts& s) { s.sof = 0xC1; }},
        {"progressive SOF2", 14, [](FileParts& s) { s.sof = 0xC2; }},
        {"lossless SOF3", 14, [](FileParts& s) { s.sof = 0xC3; }},
        {"hierarchical SOF5", 14, [](FileParts& s) { s.sof = 0xC5; }},
        {"JPG marker", 9, [](FileParts& s) { s.sof = 0xC8; }},
        {"precision 12", 9, [](FileParts& s) { s.precision = 12; }},
        {"height 0", 14, [](FileParts& s) { s.height = 0; }},
        {"width 0", 14, [](FileParts& s) { s.width = 0; }},
        {"no component", 14, [](FileParts& s) { s.comps = {}; s.scanHeader = false; }},
        {"two components", 14, [](FileParts& s) { s.comps = {{1, 1, 1, 0}, {2, 1, 1, 0}}; }},
        {"four components, no APP0/APP14", 14,
         [](FileParts& s) { s.comps = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}}; }},
        {"four components, Adobe transform 2", 0,
         [](FileParts& s) {
             // The same four components as in the case before, which gets 14; the Adobe segment
             // ahead of the frame is what lets them open.
             s.comps = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}};
             s.beforeFrame = [](JpegWriter& w) { w.App14Adobe(2); };
         }},
        {"2x2 1x1 1x1", 0, [&](FileParts& s) { s.comps = ycc420; }},
        {"4x2 4x2 1x1: 17 blocks", 9,
         [](FileParts& s) { s.comps = {{1, 4, 2, 0}, {2, 4, 2, 0}, {3, 1, 1, 0}}; }},
        {"2x2 three times: 12 blocks", 9,
         [](FileParts& s) { s.comps = {{1, 2, 2, 0}, {2, 2, 2, 0}, {3, 2, 2, 0}}; }},
        {"3x1 with 2x1", 9, [](FileParts& s) { s.comps = {{1, 3, 1, 0}, {2, 2, 1, 0}, {3, 1, 1, 0}}; }},
        {"sampling factor 5", 9, [](FileParts& s) { s.comps = {{1, 5, 1, 0}}; }},
        {"sampling factor 0", 9, [](FileParts& s) { s.comps = {{1, 1, 0, 0}}; }},
        {"quantisation slot 4", 9, [](FileParts& s) { s.comps = {{1, 1, 1, 4}}; }},
        {"DRI of length 6", 9,
         [](FileParts& s) { s.beforeFrame = [](JpegWriter& w) { w.Segment(0xDD, {0, 1, 0, 0}); }; }},
        {"DRI of length 4", 0, [](FileParts& s) { s.beforeFrame = [](JpegWriter& w) { w.Dri(2); }; }},
        {"DAC entry above 31", 9,
         [](FileParts& s) { s.beforeFrame = [](JpegWriter& w) { w.Segment(0xCC, {32, 0}); }; }},
        {"DAC entries up to 31", 0,
         [](FileParts& s) { s.beforeFrame = [](JpegWriter& w) { w.Segment(0xCC, {31, 1, 0, 0}); }; }},
        {"DQT slot 4", 9,
         [](FileParts& s) { s.beforeFrame = [](JpegWriter& w) { w.DqtFlat(4, 1); }; }},
        {"DQT 16-bit", 0,
         [](FileParts& s) {
             // 300 does not fit in a byte, so the entries have to be written as 16-bit values. The
             // table takes over slot 0, which the frame component uses.
             s.beforeFrame = [](JpegWriter& w) { w.Dqt(0, std::vector<u16>(64, 300), true); };
         }},
        {"DHT slot 4", 9,
         [](FileParts& s) { s.beforeFrame = [](JpegWriter& w) { w.Dht(0, 4, {1}, {0}); }; }},
        {"DHT more symbols than its length holds", 9,
         [](FileParts& s) {
             s.beforeFrame = [](JpegWriter& w) {
                 // Length 21 is 2 bytes for itself, 1 for class and slot, 16 counts and just 2
                 // symbols, while the counts announce five codes of 2 bits.
                 w.Segment(0xC4, {0x01, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}, 21);
             };
         }},
        {"over-full DC table: three 1-bit codes", 9,
         [](FileParts& s) {
             s.tables = false;
             s.beforeFrame = [](JpegWriter& w) {
                 // One bit gives two distinct codes, so a count of three cannot be met. The bad
                 // table goes into DC slot 1 and leaves the standard tables in slot 0 as they are.
                 w.DqtFlat(0, 1).StandardDht().Dht(0, 1, {3}, {0, 1, 2});
             };
             // Points the component at DC table 1, so the scan really refers to the over-full
             // table.
             s.scan = {{1, 1, 0}};
         }},
        {"SOF length shorter than its components", 9,
         [](FileParts& s) {
             s.comps = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
             // Three components need 8 + 3 * 3 = 17 bytes, so 16 cuts the last one short by a
             // byte.
             s.frameLength = 16;
         }},
        {"SOS naming an unknown component", 9, [](FileParts& s) { s.scan = {{7, 0, 0}}; }},
        {"SOS naming an undefined table", 9, [](FileParts& s) { s.scan = {{1, 2, 0}}; }},
        {"no scan header", 9, [](FileParts& s) { s.scanHeader = false; }},
        {"APP0, APP1, APP14 shorter than their identifiers", 0,
         [](FileParts& s) {
             s.beforeFrame = [](JpegWriter& w) {
                 // The lengths count their own two bytes, which leaves 1, 2 and 0 bytes of the
                 // identifiers. Such segments are passed over and do not make the open fail.
                 w.Segment(0xE0, {'J', 'F', 'I', 'F', 0}, 3)
                     .Segment(0xE1, {'E', 'x', 'i', 'f', 0, 0}, 4)
                     .Segment(0xEE, {'A', 'd', 'o', 'b', 'e'}, 2);
             };
         }},
        {"garbage between segments, fill bytes", 0,
         [](FileParts& s) { s.beforeFrame = [](JpegWriter& w) { w.Raw({1, 2, 0xFF, 0, 3, 0xFF, 0xFF}); }; }},
        {"unknown APP and TEM", 0,
         [](FileParts& s) { s.beforeFrame = [](JpegWriter& w) { w.Segment(0xE5, {1, 2, 3}).Marker(0x01); }; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set of parts for each case, so no change carries over to the next one.
        FileParts s;
        c.change(s);
        std::vector<u8> file = Build(s);
        EXPECT_EQ(OpenStatus(file), c.status);
    }
}

TEST(JfifOpen, StreamStartAndTruncation) {
    std::vector<u8> good = Build({});
    EXPECT_EQ(OpenStatus(good), 0);
    // Not starting with FF and no Macintosh header; FF but no SOI.
    std::vector<u8> bad = good;
    bad[0] = 0;
    EXPECT_EQ(OpenStatus(bad), 9);
    // The SOI at offset 2 does not help: the marker must stand at the very start, and the reader
    // does not search for it.
    EXPECT_EQ(OpenStatus({0xFF, 0xD9, 0xFF, 0xD8}), 9);
    EXPECT_EQ(OpenStatus({}), 9);
    // Cut anywhere inside the headers: 9, never a crash.
    size_t sos = 0;
    // Keeps the last FF DA found. The entropy data contain no FF, so this is the scan header.
    for (size_t i = 0; i + 1 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xDA) sos = i;
    // Runs from a bare SOI (2 bytes) to a file ending after the first byte of the scan header's
    // length, so the scan header is incomplete in every cut.
    for (size_t n = 2; n < sos + 4; ++n)
        EXPECT_EQ(OpenStatus(std::vector<u8>(good.begin(), good.begin() + long(n))), 9) << n;
}

TEST(JfifOpen, MacintoshHeader) {
    std::vector<u8> jpeg = Build({});
    // A 128-byte header with file type and creator at offset 65, then the JPEG data. The first
    // byte is 0 and not FF, so the file can be accepted only through this header.
    std::vector<u8> mac(128 + jpeg.size(), 0);
    std::memcpy(mac.data() + 65, "JPEG8BIM", 8);
    std::memcpy(mac.data() + 128, jpeg.data(), jpeg.size());
    auto run = tjt::ReadDocument(mac, TJ_FILE_JPEG);
    EXPECT_EQ(run->summary.openStatus, 0);
    ASSERT_EQ(run->summary.sections.size(), 1u);
    // Eight lines show that reading, and not just opening, works from offset 128.
    EXPECT_EQ(run->summary.sections[0].lines, 8u);
    std::vector<u8> other = mac;
    // The JPEG data stay in place; only type and creator differ, and that alone refuses the file.
    std::memcpy(other.data() + 65, "TEXTttxt", 8);
    EXPECT_EQ(OpenStatus(other), 9);
    std::vector<u8> noJpeg = mac;
    // Here the header matches, but the data behind it do not start with FF.
    noJpeg[128] = 0;
    EXPECT_EQ(OpenStatus(noJpeg), 9);
}

TEST(JfifOpen, RefusedByOption) {
    // Global options outlast this test, so the option must be cleared at the end or later opens
    // would be refused too. The checks in between are EXPECT and not ASSERT, so a failed one still
    // reaches the clearing call.
    HkSetGlobalOption(TJ_OPT_REFUSE_JFIF, 1);
    hk::MemoryStream stream(Build({}));
    hk::Recorder rec;
    hk::Session session(tjt::TestFilter(), stream, rec);
    EXPECT_EQ(session.Open(TJ_FILE_JPEG).status, 270);
    EXPECT_EQ(session.openInfo().name[0], 0);
    HkClearGlobalOption(TJ_OPT_REFUSE_JFIF);
}

// Reads headers only by default, which lets callers use 800 by 600 frames with the few blocks that
// Build writes. If no section was reported, an empty summary is returned, so the caller's checks
// fail instead of indexing an empty vector.
hk::SectionSummary Section(const std::vector<u8>& file, bool headersOnly = true) {
    hk::HostSettings settings;
    if (headersOnly) settings.documentOptions[TJ_OPT_HEADERS_ONLY] = 1;
    auto run = tjt::ReadDocument(file, TJ_FILE_JPEG, settings);
    EXPECT_EQ(run->summary.openStatus, 0);
    EXPECT_EQ(run->summary.sections.size(), 1u);
    return run->summary.sections.empty() ? hk::SectionSummary{} : run->summary.sections[0];
}

TEST(JfifSection, BitmapHeader) {
    struct Case {
        const char* name;
        Comps comps;
        u8 unit;
        u16 density;
        // Expected header values. The chunk is 8 lines times the largest vertical sampling factor,
        // so 16 for 4:2:0. The resolution is in dots per inch: 28 per cm is 28 * 2.54 = 71.12, cut
        // to 71. A density of 1, or unit 0, counts as no resolution.
        u32 flags, bpp, chunk, res;
    };
    const Case cases[] = {
        {"4:2:0, 72 dpi", {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}, 1, 72, 16, 24, 16, 72},
        {"4:4:4, 72 dpi", {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}, 1, 72, 16, 24, 8, 72},
        {"grey, 28 dots per cm", {{1, 1, 1, 0}}, 2, 28, 2, 8, 8, 71},
        {"aspect ratio 1:1 only", {{1, 1, 1, 0}}, 1, 1, 2, 8, 8, 0},
        {"unit 0", {{1, 1, 1, 0}}, 0, 300, 2, 8, 8, 0},
        {"four components", {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}}, 1, 96, 16, 24, 8,
         96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileParts s;
        s.width = 800;
        s.height = 600;
        s.comps = c.comps;
        s.beforeFrame = [&](JpegWriter& w) {
            w.App0Jfif(c.unit, c.density, c.density);
            // Without this segment a four-component file is refused at open.
            if (c.comps.size() == 4) w.App14Adobe(0);
        };
        hk::SectionSummary sec = Section(Build(s));
        const BitmapHeader& f = sec.header;
        EXPECT_EQ(f.size, 72u);
        EXPECT_EQ(f.flags, c.flags);
        EXPECT_EQ(f.width, 800u);
        EXPECT_EQ(f.height, 600u);
        EXPECT_EQ(f.width2, 800u);
        EXPECT_EQ(f.linesPerChunk, c.chunk);
        EXPECT_EQ(f.bitsPerPixel, c.bpp);
        EXPECT_EQ(f.one, 1u);
        EXPECT_EQ(f.xResolution, c.res);
        EXPECT_EQ(f.yResolution, c.res);
        EXPECT_EQ(f.orientation, 0u);
        EXPECT_EQ(sec.lines, 0u);  // headers only
    }
}

// The wanted resolution makes the image fit the page: 4000 / 8.5 gives 470 and 3000 / 11 only 272,
// so the larger one counts. For 800 by 600 the same sum gives just 94, yet the header is expected
// to hold 120.
TEST(JfifSection, FitToPageResolution) {
    // The sizes are in twips, 1440 to the inch. The option set stays in force for later documents
    // until it is cleared below.
    HkSetOptionSetValue(TJ_OPT_FIT_HEIGHT, 15840);  // 11 inches
    HkSetOptionSetValue(TJ_OPT_FIT_WIDTH, 12240);   // 8.5 inches
    struct Case {
        u16 w, h;
        u32 res;
    };
    for (Case c : {Case{800, 600, 120}, Case{4000, 3000, 470}}) {
        FileParts s;
        s.width = c.w;
        s.height = c.h;
        EXPECT_EQ(Section(Build(s)).header.xResolution, c.res) << c.w;
        EXPECT_EQ(Section(Build(s)).header.yResolution, c.res) << c.w;
        // A JFIF density wins.
        s.beforeFrame = [](JpegWriter& w) { w.App0Jfif(1, 200, 200); };
        EXPECT_EQ(Section(Build(s)).header.xResolution, 200u);
    }
    HkClearOptionSet();
    // With the option set cleared and no density in the file, the resolution is back to 0.
    FileParts s;
    EXPECT_EQ(Section(Build(s)).header.xResolution, 0u);
}

TEST(JfifSection, HeadersOnlyEndsAtOnce) {
    hk::HostSettings settings;
    settings.documentOptions[TJ_OPT_HEADERS_ONLY] = 1;
    auto run = tjt::ReadDocument(Build({}), TJ_FILE_JPEG, settings);
    EXPECT_TRUE(run->summary.complete);
    EXPECT_EQ(run->summary.sections.at(0).lines, 0u);
    EXPECT_FALSE(run->recorder.Of(SO_BREAK).empty());
    // The first break is already the end of the document, with no line before it.
    EXPECT_EQ(run->recorder.Of(SO_BREAK)[0]->args[0], u32(TJ_BREAK_END));
}

// The pass-through conditions hold for no JFIF file: with the option set, a
// grey or a colour file is decoded normally and described by no compressed
// header.
TEST(JfifSection, PassThroughOptionStillDecodes) {
    for (bool colour : {false, true}) {
        FileParts s;
        if (colour) s.comps = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
        hk::HostSettings settings;
        settings.documentOptions[TJ_OPT_PASS_THROUGH] = 1;
        auto run = tjt::ReadDocument(Build(s), TJ_FILE_JPEG, settings);
        ASSERT_EQ(run->summary.sections.size(), 1u);
        EXPECT_FALSE(run->summary.sections[0].hasCompressed);
        EXPECT_EQ(run->summary.sections[0].lines, 8u);
        EXPECT_TRUE(run->summary.complete);
        EXPECT_TRUE(run->recorder.Of(SO_DATA_RANGE).empty());
    }
}

}  // namespace

namespace {

// An Exif APP1 body: a little-endian TIFF header and IFD0 with the given
// SHORT entries and, optionally, X/Y resolution rationals.
std::vector<u8> Exif(const std::vector<std::pair<u16, u16>>& shorts, u32 resolution = 0) {
    // The TIFF header starts 6 bytes into the vector, after the Exif identifier, and offsets
    // inside the TIFF data count from there. The 8 says that IFD0 follows the header directly.
    std::vector<u8> b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16le = [&](u32 v) { b.push_back(u8(v)); b.push_back(u8(v >> 8)); };
    auto u32le = [&](u32 v) { u16le(v & 0xFFFF); u16le(v >> 16); };
    u32 n = u32(shorts.size()) + (resolution ? 2 : 0);
    u16le(n);
    // Header, entry count, 12 bytes per entry and the link to the next IFD. With one SHORT and
    // both resolutions n is 3, so the X value lies at 8 + 2 + 36 + 4 = 50 and the Y value at 58.
    u32 data = 8 + 2 + 12 * n + 4;  // rationals after the IFD
    for (auto [tag, value] : shorts) {
        // Type 3 is SHORT. Its value sits in the first two bytes of the four-byte field, and the
        // last zero pads it.
        u16le(tag); u16le(3); u32le(1); u16le(value); u16le(0);
    }
    if (resolution) {
        // Type 5 is RATIONAL, 8 bytes long, so the entry holds an offset and not the value. TIFF
        // wants tags in ascending order, so the SHORT entries passed in should have tags below
        // 282.
        u16le(282); u16le(5); u32le(1); u32le(data);
        u16le(283); u16le(5); u32le(1); u32le(data + 8);
    }
    u32le(0);
    if (resolution) {
        // Numerator and denominator for X, then for Y. No resolution unit is written, and the TIFF
        // default is the inch.
        u32le(resolution); u32le(1); u32le(resolution); u32le(1);
    }
    return b;
}

TEST(JfifSection, ExifOrientationAndResolution) {
    struct Case {
        const char* name;
        u16 orientation;
        u32 exifRes;
        u16 jfif;  // JFIF density in dpi, 0 none
        u32 flags, bits, res;
    };
    // Orientations 6 and 8 set the bit of that number in the orientation field (1 << 6 = 0x40, 1
    // << 8 = 0x100). Orientation 4 sets an image flag instead and leaves the field 0, and 1
    // changes neither.
    const Case cases[] = {
        {"orientation 6", 6, 0, 0, TJ_IMG_GREY, 0x40, 0},
        {"orientation 4", 4, 0, 0, TJ_IMG_GREY | TJ_IMG_ORIENT4, 0, 0},
        {"orientation 8", 8, 0, 0, TJ_IMG_GREY, 0x100, 0},
        {"Exif resolution without JFIF density", 1, 300, 0, TJ_IMG_GREY, 0, 300},
        {"JFIF density wins", 1, 300, 96, TJ_IMG_GREY, 0, 96},
        {"Exif resolution 1 is none", 1, 1, 0, TJ_IMG_GREY, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileParts s;
        s.beforeFrame = [&](JpegWriter& w) {
            // The JFIF segment goes first and Exif second, so the expected 96 shows that the later
            // Exif resolution does not overwrite a JFIF density.
            if (c.jfif) w.App0Jfif(1, c.jfif, c.jfif);
            w.Segment(0xE1, Exif({{274, c.orientation}}, c.exifRes));
        };
        hk::SectionSummary sec = Section(Build(s));
        EXPECT_EQ(sec.header.flags, c.flags);
        EXPECT_EQ(sec.header.orientation, c.bits);
        EXPECT_EQ(sec.header.xResolution, c.res);
        EXPECT_EQ(sec.header.yResolution, c.res);
    }
}

}  // namespace
