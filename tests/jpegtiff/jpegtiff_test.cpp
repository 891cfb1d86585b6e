// JPEG-compressed TIFF pages made by code: new-style pages (strips with
// shared tables), old-style pages from tag tables and from an interchange
// stream, the header they declare, and damaged variants. The reference is
// the filter's own decoding of the JPEG streams the pages were made from.
#include <gtest/gtest.h>

#include <string>

#include "support/host_fixture.h"
#include "support/jpeg_tiff_writer.h"
#include "support/jpeg_writer.h"

namespace {

using Lines = std::vector<std::vector<u8>>;
using tjt::IfdExtra;
using tjt::TiffWriter;

// Decodes a plain JPEG file through the filter's own JPEG path, giving the lines a TIFF page made
// from the same stream has to match. The check is an EXPECT because the ASSERT macros need a
// function returning void, so after a failure the caller still gets whatever lines were delivered.
Lines JfifLines(const std::vector<u8>& jpeg) {
    auto run = tjt::ReadDocument(jpeg, TJ_FILE_JPEG);
    EXPECT_FALSE(run->summary.failed);
    return tjt::LinesOf(*run);
}

// Equal line lists, or where they first differ.
::testing::AssertionResult SameLines(const Lines& got, const Lines& want) {
    // Line counts are compared first and lengths before bytes, so the indexing below stays inside
    // both lists.
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " lines, expected " << want.size();
    for (size_t y = 0; y < got.size(); ++y) {
        if (got[y].size() != want[y].size())
            return ::testing::AssertionFailure() << "line " << y << " has " << got[y].size()
                                                 << " bytes, expected " << want[y].size();
        for (size_t x = 0; x < got[y].size(); ++x)
            if (got[y][x] != want[y][x])
                return ::testing::AssertionFailure() << "line " << y << " byte " << x << ": "
                                                     << int(got[y][x]) << ", expected "
                                                     << int(want[y][x]);
    }
    return ::testing::AssertionSuccess();
}

// Joins the lines of several parts in order and drops those past limit. The default, size_t(-1),
// is the largest size_t and so means no limit.
Lines Concat(const std::vector<Lines>& parts, size_t limit = size_t(-1)) {
    Lines out;
    for (const Lines& p : parts)
        for (const auto& l : p)
            if (out.size() < limit) out.push_back(l);
    return out;
}

// The two members go together: reference holds the decoded lines of the strips in full, one strip
// after the other.
struct Strips {
    std::vector<std::vector<u8>> full;  // each strip as a JPEG file
    Lines reference;
};

// An image cut into strips of `rows` lines, each encoded on its own with
// the same settings (so with the same tables).
Strips MakeStrips(int width, int height, int rows, int components, const tjt::EncodeOptions& o,
                  u32 seed = 5, const std::vector<u8>* image = nullptr) {
    // A given image replaces the generated one, and seed then has no effect; it must hold width *
    // height * components bytes.
    std::vector<u8> px = image ? *image : tjt::TestImage(width, height, components, seed);
    Strips s;
    std::vector<Lines> parts;
    for (int y = 0; y < height; y += rows) {
        // The last strip takes what is left: 40 lines in strips of 16 give 16, 16 and 8.
        int h = std::min(rows, height - y);
        std::vector<u8> part(px.begin() + long(y) * width * components,
                             px.begin() + long(y + h) * width * components);
        s.full.push_back(tjt::EncodeJpeg(width, h, components, part, o));
        // Each strip is decoded as a picture of its own, so nothing in the reference, such as
        // chroma upsampling, reaches across a strip border. The page decoder must treat the
        // borders the same way.
        parts.push_back(JfifLines(s.full.back()));
    }
    s.reference = Concat(parts);
    return s;
}

// Builds a page whose tables come from the first strip alone and removes them from the strips, so
// it suits only strips encoded with equal tables. The height is just what the page declares: tests
// pass a smaller or larger one than the strips hold.
tjt::NewStylePage Abbreviated(const Strips& s, u32 width, u32 height, u32 rows, u16 photometric,
                              u16 samples) {
    tjt::NewStylePage page{width, height, rows, photometric, samples, {}, tjt::TablesOf(s.full[0])};
    for (const auto& f : s.full) page.strips.push_back(tjt::WithoutTables(f));
    return page;
}

// Sets the luma factors, with both chroma components at 1x1: Sampled(2, 2) halves the chroma in
// both directions, Sampled(2, 1) only across.
tjt::EncodeOptions Sampled(int h, int v) {
    tjt::EncodeOptions o;
    o.sampling = {{h, v}, {1, 1}, {1, 1}};
    return o;
}

// The size is chosen for partial blocks: 21 pixels are no multiple of 8 or 16, and the third strip
// has 8 of 16 lines, half an MCU row with 2x2 sampling.
TEST(NewStyle, StripsWithSharedTablesDeliverEveryStrip) {
    struct Case {
        const char* name;
        int components;
        u16 photometric;
        tjt::EncodeOptions options;
        bool green;  // a green-teal image: Cb and Cr below 128 everywhere
    };
    tjt::EncodeOptions rgb;
    rgb.inSpace = 2;  // JCS_RGB, stored untransformed (Adobe transform 0)
    rgb.jpegSpace = 2;
    // A JFIF segment implies YCbCr or grey by convention, so it is left out and the Adobe segment
    // alone states the colour space.
    rgb.jfif = false;
    rgb.adobe = true;
    const Case cases[] = {
        {"ycc 2x2", 3, 6, Sampled(2, 2), false}, {"ycc 2x1", 3, 6, Sampled(2, 1), false},
        {"ycc 1x1 green", 3, 6, Sampled(1, 1), true}, {"rgb", 3, 2, rgb, false},
        {"grey", 1, 1, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = 21, h = 40, rows = 16;
        std::vector<u8> image = tjt::TestImage(w, h, c.components, 5);
        if (c.green)
            for (size_t i = 0; i < image.size(); i += 3) {
                // Red ends in 0..63, green in 128..255 and blue in 80..143. Luma is then at least
                // 0.299 R + 84, which is above red at every pixel, so Cr stays below 128.
                image[i] = u8(image[i] / 4);
                image[i + 1] = u8(128 + image[i + 1] / 2);
                image[i + 2] = u8(80 + image[i + 2] / 4);
            }
        // The same image goes in by pointer, so the seed of 5 is not used here.
        Strips s = MakeStrips(w, h, rows, c.components, c.options, 5, &image);
        auto run = tjt::ReadDocument(
            tjt::NewStyleTiff(Abbreviated(s, w, h, rows, c.photometric, u16(c.components))),
            TJ_FILE_TIFF);
        ASSERT_FALSE(run->summary.failed) << run->summary.failCode;
        ASSERT_EQ(run->summary.sections.size(), 1u);
        const BitmapHeader& bh = run->summary.sections[0].header;
        EXPECT_EQ(bh.bitsPerPixel, c.components == 1 ? 8u : 24u);
        // New-style pages declare single lines whatever the sampling; old-style pages declare a
        // whole MCU row, as the OldStyle tests check.
        EXPECT_EQ(bh.linesPerChunk, 1u);
        EXPECT_TRUE(bh.flags & TJ_IMG_JPEG);
        EXPECT_TRUE(SameLines(tjt::LinesOf(*run), s.reference));
        EXPECT_TRUE(run->summary.complete);
    }
}

// The tables of a page are parsed once for all its strips: pages with
// tables of their own each decode with theirs, also in reverse order after
// the first page's tables were kept.
TEST(NewStyle, EachPageDecodesWithItsOwnTables) {
    // 24 lines in strips of 8 give three strips a page, so the tables of a page have to last
    // beyond its first strip.
    const int w = 16, h = 24, rows = 8;
    tjt::EncodeOptions other = Sampled(2, 2);
    other.quality = 30;  // other quantisation tables (optimised Huffman tables differ per strip)
    Strips a = MakeStrips(w, h, rows, 3, Sampled(2, 2), 5);
    Strips b = MakeStrips(w, h, rows, 3, other, 6);
    // Both orders are read in a fresh run, so tables wrongly carried from the first page to the
    // second show up whichever quality comes first.
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "b then a" : "a then b");
        const Strips& first = reversed ? b : a;
        const Strips& second = reversed ? a : b;
        TiffWriter tw;
        tjt::AddNewStylePage(tw, Abbreviated(first, w, h, rows, 6, 3));
        tjt::AddNewStylePage(tw, Abbreviated(second, w, h, rows, 6, 3));
        auto run = tjt::ReadDocument(tw.Build(), TJ_FILE_TIFF);
        ASSERT_FALSE(run->summary.failed) << run->summary.failCode;
        ASSERT_EQ(run->summary.sections.size(), 2u);
        EXPECT_TRUE(SameLines(tjt::LinesOf(*run, 0), first.reference));
        EXPECT_TRUE(SameLines(tjt::LinesOf(*run, 1), second.reference));
    }
}

// Tables of the JPEGTables field win over a strip's own DHT and DQT
// segments for the same slots.
TEST(NewStyle, TablesFieldTakesPrecedenceOverStripTables) {
    const int w = 16, h = 24, rows = 8;
    Strips s = MakeStrips(w, h, rows, 3, Sampled(2, 2));
    tjt::EncodeOptions other = Sampled(2, 2);
    other.optimise = true;
    other.quality = 30;
    // Another image, a lower quality and optimised Huffman codes make these tables differ from
    // those of the page, so it matters which set the decoder takes.
    std::vector<u8> foreign = tjt::TablesOf(tjt::EncodeJpeg(w, 8, 3, tjt::TestImage(w, 8, 3, 99), other));
    tjt::NewStylePage page = Abbreviated(s, w, h, rows, 6, 3);
    for (auto& strip : page.strips) {
        // SOI, the foreign DQT and DHT segments, then the rest of the strip.
        std::vector<u8> withForeign(strip.begin(), strip.begin() + 2);
        // Only the segments are spliced in: the first and last two bytes of the foreign stream are
        // its SOI and EOI, and an EOI here would end the strip before its frame.
        withForeign.insert(withForeign.end(), foreign.begin() + 2, foreign.end() - 2);
        withForeign.insert(withForeign.end(), strip.begin() + 2, strip.end());
        strip = withForeign;
    }
    auto run = tjt::ReadDocument(tjt::NewStyleTiff(page), TJ_FILE_TIFF);
    ASSERT_FALSE(run->summary.failed);
    // The reference was decoded with the tables now in the JPEGTables field. Had the foreign
    // segments replaced them, the coefficients would be decoded or scaled differently and the
    // lines would not match.
    EXPECT_TRUE(SameLines(tjt::LinesOf(*run), s.reference));
}

TEST(NewStyle, TablesFieldPastTheEndLoadsNothing) {
    const int w = 16, h = 24, rows = 8;
    Strips s = MakeStrips(w, h, rows, 3, Sampled(2, 2));
    // The entry claims 300 bytes at offset 0x7FFF0 (524272), far beyond the end of these small
    // files. The same hook serves both halves of the test.
    auto pastEnd = [](TiffWriter&, TiffWriter::Ifd& ifd) { ifd.Raw(tjt::kJpegTables, 7, 300, 0x7FFF0); };
    // Strips that carry their own tables decode.
    tjt::NewStylePage page{w, h, rows, 6, 3, s.full, {}};
    // The unreadable field alone must not fail the page, since these strips have all they need.
    auto run = tjt::ReadDocument(tjt::NewStyleTiff(page, pastEnd), TJ_FILE_TIFF);
    ASSERT_FALSE(run->summary.failed);
    EXPECT_TRUE(SameLines(tjt::LinesOf(*run), s.reference));
    // Abbreviated strips then have no tables: damaged.
    run = tjt::ReadDocument(tjt::NewStyleTiff(Abbreviated(s, w, h, rows, 6, 3), pastEnd), TJ_FILE_TIFF);
    // With the same field but the tables taken out of the strips, no source of tables is left, so
    // the page must fail rather than deliver lines.
    EXPECT_TRUE(run->summary.failed);
    EXPECT_EQ(run->summary.failCode, u32(TJ_FAIL_DAMAGED));
}

// Strips holding more lines than ImageLength: the page ends at ImageLength.
TEST(NewStyle, NeverMoreLinesThanDeclared) {
    const int w = 16, h = 40, rows = 16;
    Strips s = MakeStrips(w, h, rows, 3, Sampled(2, 2));
    // The strips hold 40 lines. 36 ends inside the third strip and 20 inside the second, while 16
    // ends exactly with the first and leaves two strips unused.
    for (u32 length : {36u, 20u, 16u}) {
        SCOPED_TRACE(length);
        auto run = tjt::ReadDocument(tjt::NewStyleTiff(Abbreviated(s, w, length, rows, 6, 3)),
                                     TJ_FILE_TIFF);
        ASSERT_FALSE(run->summary.failed);
        EXPECT_TRUE(SameLines(tjt::LinesOf(*run), Lines(s.reference.begin(), s.reference.begin() + length)));
        EXPECT_TRUE(run->summary.complete);
    }
}

// Strips that end before ImageLength: the page is completed with zero lines
// to the height its header declares, then ends.
TEST(NewStyle, StripsEndingBeforeImageLengthCompletedWithZeroLines) {
    const int w = 16, h = 32, rows = 16;
    for (int components : {3, 1}) {
        SCOPED_TRACE(components);
        // Two strips of 16 give 32 lines against 45 declared, so 13 lines have to be filled in.
        // Colour and grey both run because the length of a zero line depends on the components: 48
        // or 16 bytes.
        Strips s = MakeStrips(w, h, rows, components, components == 3 ? Sampled(2, 2) : tjt::EncodeOptions{});
        tjt::NewStylePage page = Abbreviated(s, w, 45, rows, components == 3 ? 6 : 1, u16(components));
        auto run = tjt::ReadDocument(tjt::NewStyleTiff(page), TJ_FILE_TIFF);
        ASSERT_FALSE(run->summary.failed) << run->summary.failCode;
        EXPECT_EQ(run->summary.sections[0].header.height, 45u);
        Lines want = s.reference;
        // resize keeps the 32 decoded lines and appends 13 zero lines of the page's own line
        // length.
        want.resize(45, std::vector<u8>(size_t(w) * components, 0));
        EXPECT_TRUE(SameLines(tjt::LinesOf(*run), want));
        EXPECT_TRUE(run->summary.complete);
    }
}

// A strip whose first scan holds one chroma component alone: the planes
// the scan does not carry are zero, not the previous strip's samples.
TEST(NewStyle, PlanesMissingFromTheFirstScanAreZero) {
    const int w = 16, h = 32, rows = 16;
    std::vector<u8> px = tjt::TestImage(w, h, 3, 9);
    tjt::EncodeOptions o = Sampled(2, 2);
    std::vector<u8> top(px.begin(), px.begin() + long(rows) * w * 3);
    std::vector<u8> bottom(px.begin() + long(rows) * w * 3, px.end());
    std::vector<u8> first = tjt::EncodeJpeg(w, rows, 3, top, o);
    // The scans change only after the top strip is encoded. That strip is ordinary and leaves
    // samples in all the planes; the bottom one starts with component 2 alone, so stale luma from
    // the top would be visible.
    o.scans = {{2}, {0}, {1}};
    std::vector<u8> second = tjt::EncodeJpeg(w, rows, 3, bottom, o);
    ASSERT_FALSE(second.empty());
    tjt::NewStylePage page{u32(w), u32(h), u32(rows), 6, 3, {}, tjt::TablesOf(first)};
    page.strips = {tjt::WithoutTables(first), tjt::WithoutTables(second)};
    auto run = tjt::ReadDocument(tjt::NewStyleTiff(page), TJ_FILE_TIFF);
    ASSERT_FALSE(run->summary.failed) << run->summary.failCode;
    // Each stream is decoded in a run of its own for the reference, where no earlier strip exists
    // whose samples could remain.
    EXPECT_TRUE(SameLines(tjt::LinesOf(*run), Concat({JfifLines(first), JfifLines(second)})));
}

// The header declares what the decoder delivers; frames that do not fit the
// photometric interpretation, and pages too wide for the decoder, fail.
TEST(NewStyle, HeaderAndComponentChecks) {
    const int w = 16, h = 16;
    Strips colour = MakeStrips(w, h, h, 3, Sampled(2, 2));
    Strips grey = MakeStrips(w, h, h, 1, {});
    // Grey page with three samples: 8 bits per pixel, plane 0 delivered.
    auto run = tjt::ReadDocument(tjt::NewStyleTiff(Abbreviated(colour, w, h, h, 1, 3)), TJ_FILE_TIFF);
    ASSERT_FALSE(run->summary.failed);
    EXPECT_EQ(run->summary.sections[0].header.bitsPerPixel, 8u);
    Lines lines = tjt::LinesOf(*run);
    ASSERT_EQ(lines.size(), size_t(h));
    EXPECT_EQ(lines[0].size(), size_t(w));
    struct Bad {
        const char* name;
        const Strips* strips;
        u16 photometric, samples;
        u32 width;
    };
    // The photometric values are 2 for RGB, 3 for palette, 5 for CMYK and 6 for YCbCr. The first
    // three rows ask for more components than the frames have. The last declares 70000 pixels
    // against frames of 16, above the 65535 that the 16-bit width field of a JPEG frame can hold.
    const Bad bad[] = {
        {"rgb page of grey frames", &grey, 2, 3, w},
        {"ycbcr page of grey frames", &grey, 6, 3, w},
        {"cmyk page of ycbcr frames", &colour, 5, 4, w},
        {"palette page", &colour, 3, 1, w},
        {"wider than the frame", &colour, 6, 3, 70000},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        auto r = tjt::ReadDocument(
            tjt::NewStyleTiff(Abbreviated(*b.strips, b.width, h, h, b.photometric, b.samples)),
            TJ_FILE_TIFF);
        EXPECT_TRUE(r->summary.failed);
        EXPECT_EQ(r->summary.failCode, u32(TJ_FAIL_DAMAGED));
        // The mismatch has to be found before the first line goes out: a failed page of this kind
        // delivers none at all.
        EXPECT_TRUE(tjt::LinesOf(*r).empty());
    }
}

TEST(OldStyle, TagTablesDecodeToTheirStream) {
    struct Case {
        const char* name;
        int components;
        tjt::EncodeOptions options;
        u16 photometric;
        // The lines of one MCU row, 8 times the vertical luma factor: 2x2 and 1x2 give 16, 2x1 and
        // 1x1 give 8.
        u32 chunk;
    };
    tjt::EncodeOptions restart = Sampled(2, 2);
    // At 2x2 a row of 27 pixels takes two MCUs of 16, so an interval of 2 places the restart at
    // the end of an MCU row.
    restart.restartInterval = 2;
    tjt::EncodeOptions rgb;
    rgb.inSpace = rgb.jpegSpace = 2;
    rgb.jfif = false;
    rgb.adobe = true;
    tjt::EncodeOptions greyRestart;
    greyRestart.restartRows = 1;
    const Case cases[] = {
        {"ycc 2x2", 3, Sampled(2, 2), 0, 16},   {"ycc 2x1", 3, Sampled(2, 1), 0, 8},
        {"ycc 1x2", 3, Sampled(1, 2), 0, 16},   {"ycc 1x1", 3, Sampled(1, 1), 0, 8},
        {"ycc 2x2 restarts", 3, restart, 0, 16}, {"rgb", 3, rgb, 2, 8},
        {"grey", 1, {}, 0, 8},                  {"grey restarts", 1, greyRestart, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither 27 nor 21 is a multiple of 8, so the last blocks across and down are partial in
        // every case and the padding must be cut off.
        const int w = 27, h = 21;
        std::vector<u8> jpeg = tjt::EncodeJpeg(w, h, c.components, tjt::TestImage(w, h, c.components, 3),
                                               c.options);
        // One reference serves both forms of the page below, since both carry the same
        // entropy-coded data.
        Lines reference = JfifLines(jpeg);
        auto run = tjt::ReadDocument(tjt::OldStyleTiff(tjt::OldStyleFrom(jpeg, c.photometric)),
                                     TJ_FILE_TIFF);
        ASSERT_FALSE(run->summary.failed) << run->summary.failCode;
        const BitmapHeader& bh = run->summary.sections[0].header;
        EXPECT_EQ(bh.linesPerChunk, c.chunk);
        EXPECT_EQ(bh.bitsPerPixel, c.components == 1 ? 8u : 24u);
        EXPECT_TRUE(bh.flags & TJ_IMG_JPEG);
        EXPECT_TRUE(SameLines(tjt::LinesOf(*run), reference));
        EXPECT_TRUE(run->summary.complete);
        // The same stream at JPEGInterchangeFormat.
        u16 photometric = c.components == 1 ? 1 : (c.photometric ? c.photometric : 6);
        // This page states its photometric outright: 1 for one component, otherwise the value of
        // the case, or 6 where that is 0. So the rgb case passes 2 and the ycc cases pass 6.
        run = tjt::ReadDocument(tjt::InterchangeTiff(jpeg, w, h, photometric, u16(c.components)),
                                TJ_FILE_TIFF);
        ASSERT_FALSE(run->summary.failed) << run->summary.failCode;
        EXPECT_TRUE(SameLines(tjt::LinesOf(*run), reference));
    }
}

// CMYK tables pages: the TIFF CMYK rule applied to the four planes.
TEST(OldStyle, CmykConvertedByTheTiffRule) {
    const int w = 16, h = 8;
    tjt::EncodeOptions o;
    o.inSpace = o.jpegSpace = 4;  // JCS_CMYK
    o.jfif = false;
    std::vector<u8> jpeg = tjt::EncodeJpeg(w, h, 4, tjt::TestImage(w, h, 4, 8), o);
    // Asking for four components gives the C, M, Y and K samples, to which the conversion is
    // applied by hand below.
    tjt::Decoded cmyk = tjt::DecodeJpeg(jpeg, 4);
    ASSERT_TRUE(cmyk.ok);
    auto run = tjt::ReadDocument(tjt::OldStyleTiff(tjt::OldStyleFrom(jpeg, 5)), TJ_FILE_TIFF);
    ASSERT_FALSE(run->summary.failed) << run->summary.failCode;
    Lines lines = tjt::LinesOf(*run);
    ASSERT_EQ(lines.size(), size_t(h));
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const u8* p = &cmyk.pixels[size_t(y * w + x) * 4];
            for (int k = 0; k < 3; ++k) {
                // Each ink is combined with K, the fourth sample. C = 55 with K = 0 gives (200 *
                // 255 + 127) >> 8 = 199; no ink at all gives 254, not 255, because of the shift by
                // 8; full K gives 0.
                int expect = ((255 - p[k]) * (255 - p[3]) + 127) >> 8;
                worst = std::max(worst, std::abs(expect - int(lines[size_t(y)][size_t(x * 3 + k)])));
            }
        }
    // The margin of 2 leaves room for rounding differences between the two decoders and
    // conversions.
    EXPECT_LE(worst, 2);
}

// The interchange page's metadata come from the IFD when the stream has no
// Exif segment.
TEST(OldStyle, InterchangeMetadataFromTheIfd) {
    std::vector<u8> jpeg = tjt::EncodeJpeg(8, 8, 1, tjt::TestImage(8, 8, 1, 2));
    auto run = tjt::ReadDocument(
        tjt::InterchangeTiff(jpeg, 8, 8, 1, 1,
                             [](TiffWriter&, TiffWriter::Ifd& ifd) {
                                 ifd.Ascii(tjt::kImageDescription, "old-style page");
                             }),
        TJ_FILE_TIFF);
    ASSERT_FALSE(run->summary.failed);
    bool found = false;
    // The text is searched for within the value of any property, so the test does not depend on
    // which property carries it or on what surrounds it.
    for (const auto& p : run->summary.properties)
        if (p.value.find("old-style page") != std::string::npos) found = true;
    EXPECT_TRUE(found);
}

// Damaged pages: SOFail 9 or a complete page, never a crash.
TEST(JpegTiffBadInput, StatusesAndNoCrash) {
    // Three strips of 8 lines. The cases below change copies of the colour page or of the grey
    // old-style page, so the damage of one does not reach the next.
    const int w = 16, h = 24, rows = 8;
    Strips s = MakeStrips(w, h, rows, 3, Sampled(2, 2));
    tjt::NewStylePage page = Abbreviated(s, w, h, rows, 6, 3);
    std::vector<u8> grey = tjt::EncodeJpeg(w, h, 1, tjt::TestImage(w, h, 1, 4));
    tjt::OldStylePage old = tjt::OldStyleFrom(grey);
    Lines greyLines = JfifLines(grey);

    struct Case {
        std::string name;
        std::vector<u8> file;
        // True expects the damaged code; false expects all 24 lines and a complete run.
        bool fails;
        const Lines* expect;  // lines of a page that completes (null: only the count)
    };
    std::vector<Case> cases;
    {
        tjt::NewStylePage p = page;
        // Without SOI the strip starts at its next marker, and clearing that marker's 0xFF leaves
        // no valid marker at the start.
        p.strips[1].erase(p.strips[1].begin(), p.strips[1].begin() + 2);
        p.strips[1][0] = 0;  // the frame's marker byte lost too
        cases.push_back({"strip without SOI", tjt::NewStyleTiff(p), true, nullptr});
    }
    {
        tjt::NewStylePage p = page;
        // The 12 bytes are the EOI and the last 10 bytes before it. The page still has to reach
        // its full height, but the lines are not compared because the last blocks have lost their
        // data.
        p.strips[2].resize(p.strips[2].size() - 12);
        cases.push_back({"strip ending early", tjt::NewStyleTiff(p), false, nullptr});
    }
    // Tag 519 holds the offsets of the quantisation tables and 520 in the next case those of the
    // DC tables; both are pointed at 0x7FFF0, beyond the file.
    cases.push_back({"q table past the end",
                     tjt::OldStyleTiff(old, [](TiffWriter&, TiffWriter::Ifd& ifd) { ifd.Long(519, {0x7FFF0}); }),
                     true, nullptr});
    cases.push_back({"dc table past the end",
                     tjt::OldStyleTiff(old, [](TiffWriter&, TiffWriter::Ifd& ifd) { ifd.Long(520, {0x7FFF0}); }),
                     true, nullptr});
    // (Two strips: a single strip's count is cut to the stream's end.)
    cases.push_back({"tables page with a byte count past the stream",
                     tjt::OldStyleTiff(old,
                                       [](TiffWriter&, TiffWriter::Ifd& ifd) {
                                           std::vector<u8> at;
                                           for (const auto& e : ifd.entries)
                                               if (e.tag == 273) at = e.data;
                                           at.insert(at.end(), at.begin(), at.end());
                                           // Type 4 is LONG. Two strip offsets in tag 273 need two
                                           // byte counts in tag 279, and both counts run past the
                                           // end of the stream.
                                           ifd.Bytes(273, 4, 2, at).Long(279, {0x7FFF0, 0x7FFF0});
                                       }),
                     true, nullptr});
    cases.push_back({"more table offsets than slots",
                     tjt::OldStyleTiff(old,
                                       [&](TiffWriter& w2, TiffWriter::Ifd& ifd) {
                                           // The table is stored once and six entries point at it.
                                           // JPEG has four quantisation slots, so two entries are
                                           // surplus; the page must ignore them and still match
                                           // the undamaged lines.
                                           u32 q = w2.AddData(old.q[0]);
                                           ifd.Long(519, {q, q, q, q, q, q});
                                       }),
                     false, &greyLines});
    {
        tjt::OldStylePage p = old;
        // Sixteen counts of 64 add up to 1024 codes, while a Huffman table can have at most 256.
        // The 300 bytes after them make sure that the counts, not a missing value list, are what
        // is wrong.
        p.dc[0].assign(16, 0x40);
        p.dc[0].resize(16 + 300, 0);
        cases.push_back({"huffman counts above 256", tjt::OldStyleTiff(p), true, nullptr});
    }
    {
        tjt::OldStylePage p = old;
        // Two thirds of the coded data are gone, yet the page must complete at 24 lines; what the
        // lines hold is left open.
        p.entropy.resize(p.entropy.size() / 3);
        cases.push_back({"entropy data ending early", tjt::OldStyleTiff(p), false, nullptr});
    }
    {
        tjt::OldStylePage p = old;
        // Only the AC tables are taken away; the quantisation and DC tables stay valid, so this
        // one gap has to be enough to fail.
        p.ac.clear();
        cases.push_back({"ac field missing", tjt::OldStyleTiff(p), true, nullptr});
        p = old;
        p.photometric = 3;
        cases.push_back({"palette tables page", tjt::OldStyleTiff(p), true, nullptr});
        p = old;
        p.photometric = 6;  // three components, one table of each
        p.subsampling = {2, 2};
        cases.push_back({"ycbcr page with one table each", tjt::OldStyleTiff(p), true, nullptr});
        // Three tables of each kind remove the fault of the case before, so the next two cases can
        // fail only through their subsampling.
        p.q = {old.q[0], old.q[0], old.q[0]};
        p.dc = {old.dc[0], old.dc[0], old.dc[0]};
        p.ac = {old.ac[0], old.ac[0], old.ac[0]};
        // 4x4 luma is 16 blocks, and with one block for each chroma component the MCU has 18,
        // above the JPEG limit of 10.
        p.subsampling = {4, 4};
        cases.push_back({"mcu of more than 10 blocks", tjt::OldStyleTiff(p), true, nullptr});
        // 8x1 luma plus two chroma blocks is exactly 10 and passes the block limit, so it is the
        // sampling factor, which JPEG limits to 4, that must be refused.
        p.subsampling = {8, 1};
        cases.push_back({"subsampling above 4", tjt::OldStyleTiff(p), true, nullptr});
    }
    {
        // A grey page takes plane 0 of any frame, but the planes hold four
        // components: a frame of five, scanning its fifth, is refused.
        tjt::JpegWriter j;
        j.Soi().DqtFlat(0, 1).StandardDht();
        j.Sof(0xC0, w, h, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}, {9, 1, 1, 0}});
        j.Sos({{9, 0, 0}});
        // The scan holds one component at 1x1, so 16 x 24 pixels are 2 x 3 = 6 blocks. In the
        // standard tables 00 is DC category 0 and 1010 ends the block, so the data are valid and
        // only the component number is out of range.
        for (int b = 0; b < 6; ++b) j.Bits(0, 2).Bits(0xA, 4);  // DC 0, end of block
        j.Flush().Eoi();
        tjt::NewStylePage p{w, h, u32(h), 1, 1, {j.bytes()}, {}};
        cases.push_back({"grey page of a five-component frame", tjt::NewStyleTiff(p), true, nullptr});
    }
    // A tables page has no JPEG frame header of its own, so its width comes from the IFD; 70000
    // does not fit the 16-bit width of a JPEG frame.
    cases.push_back({"old-style wider than 65535",
                     tjt::OldStyleTiff(old, [](TiffWriter&, TiffWriter::Ifd& ifd) { ifd.Long(tjt::kImageWidth, {70000}); }),
                     true, nullptr});
    // Tag 513 is JPEGInterchangeFormat, the offset of the whole stream, so nothing can be read
    // from where it points.
    cases.push_back({"interchange offset past the end",
                     tjt::InterchangeTiff(grey, w, h, 1, 1, [](TiffWriter&, TiffWriter::Ifd& ifd) { ifd.Long(513, {0x7FFF0}); }),
                     true, nullptr});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = tjt::ReadDocument(c.file, TJ_FILE_TIFF);
        EXPECT_EQ(run->summary.failed, c.fails) << run->summary.failCode;
        if (c.fails) {
            EXPECT_EQ(run->summary.failCode, u32(TJ_FAIL_DAMAGED));
        } else {
            Lines lines = tjt::LinesOf(*run);
            // The count is checked for each page that completes, even where its contents are left
            // open: damaged data must not shorten or lengthen it.
            EXPECT_EQ(lines.size(), size_t(h));
            if (c.expect) {
                EXPECT_TRUE(SameLines(lines, *c.expect));
            }
            EXPECT_TRUE(run->summary.complete);
        }
    }
}

}  // namespace
