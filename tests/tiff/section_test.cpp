// TIFF section set-up as a host sees it: the bitmap header of every kind of
// page, the palette, the description of compressed strips, and the codes of
// pages that cannot be read. Only the section call is made here; scan lines
// are the strip reader's.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "hostkit/hostlibs.h"
#include "support/host_fixture.h"
#include "support/tiff_writer.h"

namespace {

using namespace tjt;

// Opens a session on one in-memory file and makes a single section call, all in the constructor,
// so a test can go straight to what the recorder holds. The section call is made only when opening
// succeeded.
struct Sectioned {
    explicit Sectioned(std::vector<u8> file, hk::HostSettings settings, u16 fileId)
        : stream(std::move(file)), session(TestFilter(), stream, rec, std::move(settings)) {
        open = session.Open(fileId);
        if (open.status == 0 && !open.failed) section = session.Section();
    }
    u32 Header(int field) const {
        // The latest header counts. Without one the result is 0xDEADBEEF, which no test expects,
        // so a missing header shows as a mismatch rather than a plausible 0.
        auto h = rec.Of(SO_BITMAP_HEADER);
        return h.empty() ? 0xDEADBEEF : h.back()->RecordWord(field);
    }
    std::vector<std::array<u32, 3>> Palette() const {
        std::vector<std::array<u32, 3>> p;
        for (const hk::Recorded* r : rec.Of(SO_PALETTE_ENTRY)) p.push_back({r->args[0], r->args[1], r->args[2]});
        return p;
    }
    hk::MemoryStream stream;
    hk::Recorder rec;
    // Declared after stream and rec, which its constructor takes: members are built in declaration
    // order and destroyed in reverse, so both outlive the session. Moving it above them would
    // break that.
    hk::Session session;
    hk::CallResult open, section;
};

std::unique_ptr<Sectioned> First(std::vector<u8> file, hk::HostSettings settings = {},
                                 u16 fileId = TJ_FILE_TIFF) {
    // Built on the heap because the session is tied to stream and rec inside the same object; the
    // pointer can be returned and reassigned without moving them.
    return std::make_unique<Sectioned>(std::move(file), std::move(settings), fileId);
}

// Base page for the cases below: 8 x 4, 8-bit grey, photometric 1. Tags in omit are left out, and
// more runs after AddGreyPage, so a case spells out only what differs. An empty more gives the
// plain page.
std::vector<u8> Grey(const std::function<void(TiffWriter::Ifd&)>& more,
                     std::initializer_list<u16> omit = {}) {
    TiffWriter w;
    auto& ifd = AddGreyPage(w, omit);
    if (more) more(ifd);
    return w.Build();
}

std::vector<u8> Rgb(u32 samples, const std::function<void(TiffWriter::Ifd&)>& more = {},
                    u32 bits = 8) {
    // BitsPerSample gets one value per sample. No ExtraSamples tag is added, so a test that wants
    // alpha supplies it through more, which runs last.
    return Grey([&](TiffWriter::Ifd& d) {
        d.Short(kPhotometric, {2}).Short(kSamplesPerPixel, {samples});
        d.Short(kBitsPerSample, std::vector<u32>(samples, bits));
        if (more) more(d);
    });
}

// A bilevel CCITT page of 8 x 10 in strips of 4 rows.
std::vector<u8> Ccitt(u32 compression, std::optional<u32> fillOrder, u32 t4 = 0,
                      std::vector<u8> prefix = {}) {
    TiffWriter w;
    w.SetPrefix(std::move(prefix));
    // Data starts right after the 8-byte TIFF header, so strips of 6, 4 and 2 bytes land at 8, 14
    // and 18. PassThroughDescribesStrips relies on these offsets and lengths.
    u32 a = w.AddData({1, 2, 3, 4, 5, 6});
    u32 b = w.AddData({7, 8, 9, 10});
    u32 c = w.AddData({11, 12});
    auto& d = w.NewIfd();
    d.Long(kImageWidth, {8}).Long(kImageLength, {10}).Short(kBitsPerSample, {1});
    d.Short(kCompression, {compression}).Short(kPhotometric, {0});
    d.Long(kStripOffsets, {a, b, c}).Long(kRowsPerStrip, {4}).Long(kStripByteCounts, {6, 4, 2});
    // An absent FillOrder and an explicit 1 are separate cases for pass-through, so the tag is
    // written only when given.
    if (fillOrder) d.Short(kFillOrder, {*fillOrder});
    if (t4) d.Long(kT4Options, {t4});
    return w.Build();
}

TEST(TiffSection, SectionCallsInOrder) {
    auto r = First(Grey({}));
    ASSERT_FALSE(r->section.failed);
    ASSERT_EQ(r->section.status, 0);
    std::vector<int> ids;
    for (const hk::Recorded& c : r->rec.calls()) ids.push_back(c.id);
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(ids[0], SO_SECTION_FLAGS);
    EXPECT_EQ(r->rec.calls()[0].args[0], 32768u);
    EXPECT_EQ(r->rec.Of(SO_SECTION_TYPE).size(), 1u);
    EXPECT_EQ(r->rec.Of(SO_SECTION_TYPE)[0]->args[0], 4u);
    EXPECT_EQ(r->Header(TJ_BMH_SIZE), 72u);
    EXPECT_EQ(r->Header(TJ_BMH_WIDTH), 8u);
    EXPECT_EQ(r->Header(TJ_BMH_WIDTH2), 8u);
    EXPECT_EQ(r->Header(TJ_BMH_HEIGHT), 4u);
    EXPECT_EQ(r->Header(TJ_BMH_ONE), 1u);
    // The record is 72 bytes, or 18 words, so these are its last five.
    for (int k = 13; k < 18; ++k) EXPECT_EQ(r->Header(k), 0u);
}

TEST(TiffSection, HeaderFields) {
    struct Case {
        std::string name;
        std::vector<u8> file;
        std::map<int, u32> want;
    };
    using R = std::pair<u32, u32>;
    // Each resolution is a numerator and denominator. An empty unit leaves the ResolutionUnit tag
    // out, which must read as inches.
    auto res = [](R x, R y, std::optional<u32> unit) {
        return Grey([=](TiffWriter::Ifd& d) {
            d.Rational(kXResolution, {x}).Rational(kYResolution, {y});
            if (unit) d.Short(kResolutionUnit, {*unit});
        });
    };
    // Some values need working out. Photometric 0 on grey is 0x02 | 0x40 = 0x42. In the centimetre
    // cases 37.8 x 2.54 = 96.01 gives 96, and 1 x 2.54 gives 2. A zero denominator counts as
    // 65535, and 65535 x 2.54 = 166458.9 gives 166458, so that limit applies before the
    // conversion, not after. A resolution of exactly 1 per inch is reported as 0.
    std::vector<Case> cases = {
        {"grey", Grey({}), {{TJ_BMH_FLAGS, 0x02}, {TJ_BMH_BITS_PER_PIXEL, 8}, {TJ_BMH_LINES_PER_CHUNK, 1}}},
        {"white is zero", Grey([](auto& d) { d.Short(kPhotometric, {0}); }),
         {{TJ_BMH_FLAGS, 0x42}, {TJ_BMH_CCITT_MIN_IS_BLACK, 0}}},
        {"bilevel", Grey([](auto& d) { d.Short(kBitsPerSample, {1}); }),
         {{TJ_BMH_FLAGS, 0x04}, {TJ_BMH_BITS_PER_PIXEL, 1}}},
        {"bilevel G3 photometric 1",
         Grey([](auto& d) { d.Short(kBitsPerSample, {1}).Short(kCompression, {3}); }),
         {{TJ_BMH_FLAGS, 0x44}, {TJ_BMH_CCITT_MIN_IS_BLACK, 1}, {TJ_BMH_LINES_PER_CHUNK, 1}}},
        {"RGB", Rgb(3), {{TJ_BMH_FLAGS, 0x10}, {TJ_BMH_BITS_PER_PIXEL, 24}, {TJ_BMH_ALPHA, 0}}},
        {"RGB, 4 samples, no ExtraSamples", Rgb(4), {{TJ_BMH_BITS_PER_PIXEL, 24}, {TJ_BMH_ALPHA, 0}}},
        {"RGBA", Rgb(4, [](auto& d) { d.Short(kExtraSamples, {2}); }),
         {{TJ_BMH_BITS_PER_PIXEL, 24}, {TJ_BMH_ALPHA, 0x1001}}},
        {"RGB + unspecified extra", Rgb(4, [](auto& d) { d.Short(kExtraSamples, {0}); }),
         {{TJ_BMH_BITS_PER_PIXEL, 24}, {TJ_BMH_ALPHA, 0}}},
        {"grey + alpha", Grey([](auto& d) {
             // Alpha isn't part of the pixel size, so two 8-bit samples still report 8 bits. An
             // ExtraSamples value of 1 is enough for alpha here, and grey pages use 0x1020 where
             // RGB uses 0x1001.
             d.Short(kSamplesPerPixel, {2}).Short(kBitsPerSample, {8, 8}).Short(kExtraSamples, {1});
         }),
         {{TJ_BMH_BITS_PER_PIXEL, 8}, {TJ_BMH_ALPHA, 0x1020}, {TJ_BMH_FLAGS, 0x02}}},
        {"1-bit RGB", Rgb(3, {}, 1), {{TJ_BMH_BITS_PER_PIXEL, 24}, {TJ_BMH_FLAGS, 0x10}}},
        {"CMYK", Grey([](auto& d) {
             d.Short(kPhotometric, {5}).Short(kSamplesPerPixel, {4}).Short(kBitsPerSample, {8, 8, 8, 8});
         }),
         {{TJ_BMH_BITS_PER_PIXEL, 24}, {TJ_BMH_FLAGS, 0x10}}},
        // 16-bit samples arrive as one byte each.
        {"16-bit grey photometric 1", Grey([](auto& d) { d.Short(kBitsPerSample, {16}); }),
         {{TJ_BMH_BITS_PER_PIXEL, 8}}},
        {"16-bit grey photometric 0",
         Grey([](auto& d) { d.Short(kBitsPerSample, {16}).Short(kPhotometric, {0}); }),
         {{TJ_BMH_BITS_PER_PIXEL, 8}}},
        {"16-bit YCbCr, one sample",
         Grey([](auto& d) { d.Short(kBitsPerSample, {16}).Short(kPhotometric, {6}); }),
         {{TJ_BMH_BITS_PER_PIXEL, 8}, {TJ_BMH_FLAGS, 0x10}}},
        {"16-bit RGB", Rgb(3, {}, 16), {{TJ_BMH_BITS_PER_PIXEL, 24}}},
        {"Deflate: lines per chunk = rows per strip",
         Grey([](auto& d) { d.Short(kCompression, {8}).Long(kRowsPerStrip, {2}).Long(kStripOffsets, {8, 24}).Long(kStripByteCounts, {16, 16}); }),
         {{TJ_BMH_LINES_PER_CHUNK, 2}}},
        {"PackBits", Grey([](auto& d) { d.Short(kCompression, {32773}); }), {{TJ_BMH_LINES_PER_CHUNK, 1}}},
        {"resolution inch", res({300, 1}, {200, 1}, 2), {{TJ_BMH_XRES, 300}, {TJ_BMH_YRES, 200}}},
        {"resolution no unit", res({300, 1}, {200, 1}, std::nullopt), {{TJ_BMH_XRES, 300}, {TJ_BMH_YRES, 200}}},
        {"resolution centimetre", res({300, 1}, {300, 1}, 3), {{TJ_BMH_XRES, 762}, {TJ_BMH_YRES, 762}}},
        // Dots per cm are converted from the stored fraction, then truncated
        // to whole dots per inch: 37.79 per cm is 95.99 per inch (not 37 x
        // 2.54); an integral fraction gives the integer's result.
        {"resolution centimetre, fractional", res({3779, 100}, {378, 10}, 3),
         {{TJ_BMH_XRES, 95}, {TJ_BMH_YRES, 96}}},
        {"resolution centimetre, integral fraction", res({600, 2}, {1, 1}, 3),
         {{TJ_BMH_XRES, 762}, {TJ_BMH_YRES, 2}}},
        {"resolution centimetre, zero denominator", res({300, 0}, {300, 1}, 3),
         {{TJ_BMH_XRES, 166458}, {TJ_BMH_YRES, 762}}},
        {"resolution inch, fractional", res({1999, 10}, {72, 1}, 2), {{TJ_BMH_XRES, 199}, {TJ_BMH_YRES, 72}}},
        {"resolution unit 1", res({300, 1}, {300, 1}, 1), {{TJ_BMH_XRES, 0}, {TJ_BMH_YRES, 0}}},
        {"resolution 1", res({1, 1}, {72, 1}, 2), {{TJ_BMH_XRES, 0}, {TJ_BMH_YRES, 72}}},
        {"one resolution only", Grey([](auto& d) { d.Rational(kXResolution, {{300, 1}}); }),
         {{TJ_BMH_XRES, 0}, {TJ_BMH_YRES, 0}}},
    };
    // Indexed by tag value; 9 is included to show that a value beyond the defined 1 to 8 gives 0
    // instead of a failure. Value 4 has no bits here because it sets flag 0x01, turning the grey
    // page's 0x02 into 0x03.
    constexpr u32 kOrientBits[10] = {0, 0, 0x400, 0x80, 0, 0x500, 0x40, 0x440, 0x100, 0};
    for (u32 o = 1; o <= 9; ++o)
        cases.push_back({"orientation " + std::to_string(o),
                         Grey([o](auto& d) { d.Short(kOrientation, {o}); }),
                         {{TJ_BMH_ORIENTATION, kOrientBits[o]}, {TJ_BMH_FLAGS, o == 4 ? 0x03u : 0x02u}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = First(c.file);
        ASSERT_FALSE(r->section.failed) << r->section.failCode;
        for (auto [field, value] : c.want) EXPECT_EQ(r->Header(field), value) << "field " << field;
    }
}

// CMYK lines are delivered without an alpha line, so a CMYK page with an
// alpha sample announces none: alpha field 0, alphaMode 0, plain lines.
// (Six samples: the alpha sample is looked for when there are more samples
// than the photometric value.)
TEST(TiffSection, CmykWithAlphaAnnouncesNoAlpha) {
    auto r = First(Grey([](auto& d) {
        d.Short(kPhotometric, {5}).Short(kSamplesPerPixel, {6}).Short(kBitsPerSample, {8, 8, 8, 8, 8, 8});
        // The alpha sample is the second extra, value 2. As 5 is less than 6 the search condition
        // holds, so the missing alpha comes from the page being CMYK rather than from a skipped
        // search.
        d.Short(kExtraSamples, {0, 2});
    }));
    ASSERT_FALSE(r->section.failed) << r->section.failCode;
    EXPECT_EQ(r->Header(TJ_BMH_ALPHA), 0u);
    std::vector<u8> save;
    r->session.GetData(&save);
    u32 alphaMode = 0xFFFFFFFF;
    // alphaMode sits at byte 20 of the saved block, so this offset must follow any change in that
    // layout.
    std::memcpy(&alphaMode, save.data() + 20, 4);
    EXPECT_EQ(alphaMode, 0u);
    ASSERT_FALSE(r->session.Read().failed);
    EXPECT_EQ(r->rec.Of(SO_SCAN_LINE).size(), 4u);
    EXPECT_TRUE(r->rec.Of(SO_SCAN_LINE_ALPHA).empty());
}

std::vector<u8> PalettePage(u32 bits, std::vector<u32> map) {
    return Grey([&](TiffWriter::Ifd& d) {
        d.Short(kPhotometric, {3}).Short(kBitsPerSample, {bits}).Short(kColorMap, map);
    });
}

TEST(TiffSection, Palette) {
    // 16 entries of an 8-bit page, then black up to 256.
    std::vector<u32> map(48);
    // A colour map holds all reds, then all greens, then all blues, so with 16 colours the planes
    // start at 0, 16 and 32. The values are below 256 and are taken as 8-bit components: colour 5
    // is 5, 105, 205.
    for (u32 k = 0; k < 16; ++k) {
        map[k] = k;
        map[16 + k] = 100 + k;
        map[32 + k] = 200 + k;
    }
    auto r = First(PalettePage(8, map));
    ASSERT_FALSE(r->section.failed);
    auto p = r->Palette();
    ASSERT_EQ(p.size(), 256u);
    EXPECT_EQ(p[5], (std::array<u32, 3>{5, 105, 205}));
    EXPECT_EQ(p[16], (std::array<u32, 3>{0, 0, 0}));
    EXPECT_EQ(p[255], (std::array<u32, 3>{0, 0, 0}));
    EXPECT_EQ(r->rec.Of(SO_PALETTE_START).size(), 1u);
    EXPECT_EQ(r->rec.Of(SO_PALETTE_END).size(), 1u);
    EXPECT_EQ(r->Header(TJ_BMH_FLAGS), 0x08u);

    // One value of 256 makes every component the high byte.
    map[47] = 256;
    // map[47], set above, is the blue of colour 15, and 256 >> 8 gives 1. The switch covers the
    // whole map: 0xAB12 becomes 0xAB, and the green 105 of colour 5 drops to 0.
    map[0] = 0xAB12;
    r = First(PalettePage(8, map));
    p = r->Palette();
    EXPECT_EQ(p[0][0], 0xABu);
    EXPECT_EQ(p[15][2], 1u);
    EXPECT_EQ(p[5][1], 0u);

    // A map with more entries than 4 bits address: 16 entries.
    std::vector<u32> big(3 * 256, 7);
    // Depth sets the count: 4 bits take 16 colours however many the map holds. As the values are
    // all 7, only the count is tested.
    r = First(PalettePage(4, big));
    EXPECT_EQ(r->Palette().size(), 16u);
}

TEST(TiffSection, PaletteFailures) {
    // A colour map too short to be loaded, and a 16-bit palette page.
    for (auto file : {PalettePage(8, {1}), PalettePage(16, std::vector<u32>(3 * 16, 1))}) {
        auto r = First(file);
        EXPECT_TRUE(r->section.failed);
        // Depth 16 is accepted for grey, so the second file is refused for its use with a palette.
        // The palette is dealt with after the header is sent, which is why one is already
        // recorded.
        EXPECT_EQ(r->section.failCode, 9u);
        EXPECT_EQ(r->rec.Of(SO_BITMAP_HEADER).size(), 1u);  // failed after the header
    }
}

TEST(TiffSection, PassThroughDescribesStrips) {
    hk::HostSettings pass;
    pass.documentOptions[TJ_OPT_PASS_THROUGH] = 1;
    struct Case {
        std::string name;
        std::vector<u8> file;
        // Compression 4 gives 5; compression 3 gives 3, or 4 when bit 0 of T4Options is set. Only
        // an explicit FillOrder of 1 qualifies, so both an absent tag and a 2 give 0.
        u32 code;   // compression code, 0 when not passed through
        u32 base;   // tiffBase
    };
    std::vector<u8> prefix(300, 0x55);
    std::vector<Case> cases = {
        {"G4 fill order 1", Ccitt(4, 1), 5, 0},
        {"G3 one-dimensional", Ccitt(3, 1), 3, 0},
        {"G3 two-dimensional", Ccitt(3, 1, 1), 4, 0},
        {"G4 without FillOrder", Ccitt(4, std::nullopt), 0, 0},
        {"G4 fill order 2", Ccitt(4, 2), 0, 0},
        {"G4 behind a prefix", Ccitt(4, 1, 0, prefix), 5, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = First(c.file, pass, c.base ? TJ_FILE_TIFF_PREFIXED : TJ_FILE_TIFF);
        ASSERT_FALSE(r->section.failed);
        auto headers = r->rec.Of(SO_COMPRESSED_HEADER);
        // Not being passed through is no failure: the section has already succeeded, and the host
        // just gets no strip records.
        if (c.code == 0) {
            EXPECT_TRUE(headers.empty());
            EXPECT_TRUE(r->rec.Of(SO_COMPRESSED_STRIP).empty());
            continue;
        }
        ASSERT_EQ(headers.size(), 1u);
        const hk::Recorded& h = *headers[0];
        // Five 4-byte words: the size itself, 1 for photometric 0, the code, 0, and the number of
        // strips.
        EXPECT_EQ(h.RecordWord(0), 20u);
        EXPECT_EQ(h.RecordWord(1), 1u);  // photometric 0
        EXPECT_EQ(h.RecordWord(2), c.code);
        EXPECT_EQ(h.RecordWord(3), 0u);
        EXPECT_EQ(h.RecordWord(4), 3u);
        auto strips = r->rec.Of(SO_COMPRESSED_STRIP);
        auto ranges = r->rec.Of(SO_DATA_RANGE);
        ASSERT_EQ(strips.size(), 3u);
        ASSERT_EQ(ranges.size(), 3u);
        EXPECT_EQ(r->rec.Of(SO_DATA_RANGE_END).size(), 3u);
        const u32 lines[3] = {4, 4, 2}, bytes[3] = {6, 4, 2}, at[3] = {8, 14, 18};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(strips[i]->RecordWord(0), lines[i]);
            EXPECT_EQ(strips[i]->RecordWord(1), 8u);
            EXPECT_NE(strips[i]->RecordWord(2), 0u);
            EXPECT_EQ(ranges[i]->args[0], 8u);
            // Strip offsets in the file count from the TIFF header, so the prefix length is added:
            // 8, 14 and 18 become 308, 314 and 318.
            EXPECT_EQ(ranges[i]->args[1], c.base + at[i]);  // a stream position
            EXPECT_EQ(ranges[i]->args[2], bytes[i]);
        }
        EXPECT_NE(strips[0]->RecordWord(2), strips[1]->RecordWord(2));
    }
}

TEST(TiffSection, FailureCodes) {
    struct Case {
        std::string name;
        std::vector<u8> file;
        u32 code;
    };
    TiffWriter pastEnd;
    auto& d = AddGreyPage(pastEnd, {kStripByteCounts});
    // Three LONGs need 12 bytes, too many for the entry's value word, so that word is an offset.
    // The next line points it two bytes before the end of the file, once the size is known;
    // changing the word leaves the size as it was.
    d.Raw(kStripByteCounts, 4, 3, 0);
    d.entries.back().valueWord = static_cast<u32>(pastEnd.Build().size()) - 2;
    TiffWriter loop;
    // A damaged IFD is skipped by following its link, so a link back could go round without end.
    // This file makes a circle of one and twoBad a circle of two; both must end in code 9.
    AddGreyPage(loop, {kImageWidth}).LinkTo(0);
    TiffWriter twoBad;
    AddGreyPage(twoBad, {kImageWidth});
    AddGreyPage(twoBad, {kImageLength}).LinkTo(0);
    // Three codes are told apart: 833 for the photometric value, 14 for a tile layout or sample
    // depth that isn't supported, and 9 for missing, malformed or out-of-range fields and for
    // JPEG.
    std::vector<Case> cases = {
        {"photometric 4", Grey([](auto& x) { x.Short(kPhotometric, {4}); }), 833},
        {"tiles narrower than the image",
         Grey([](auto& x) {
             x.Long(kImageWidth, {32}).Long(kTileWidth, {16}).Long(kTileLength, {16});
             x.Long(kTileOffsets, {8, 8}).Long(kTileByteCounts, {16, 16});
         }, {kStripOffsets}),
         14},
        {"2 bits per sample", Grey([](auto& x) { x.Short(kBitsPerSample, {2}); }), 14},
        {"CMYK 4 bits", Grey([](auto& x) {
             // Four bits are accepted for a palette page, so this refusal belongs to the
             // combination with CMYK.
             x.Short(kPhotometric, {5}).Short(kSamplesPerPixel, {4}).Short(kBitsPerSample, {4, 4, 4, 4});
         }),
         14},
        {"no strips", Grey({}, {kStripOffsets}), 9},
        {"no width", Grey({}, {kImageWidth}), 9},
        {"RGB with 2 samples", Rgb(2), 9},
        {"recognised tag of type 9", Grey([](auto& x) { x.Bytes(kPhotometric, 9, 1, {1, 0, 0, 0}); }), 9},
        {"type 13 outside SubIFDs", Grey([](auto& x) { x.Bytes(kPhotometric, 13, 1, {1, 0, 0, 0}); }), 9},
        {"recognised field past the end", pastEnd.Build(), 9},
        {"byte count beyond the stream",
         Grey([](auto& x) { x.Short(kCompression, {32773}).Long(kStripOffsets, {8, 8}).Long(kStripByteCounts, {5000, 1}).Long(kRowsPerStrip, {2}); }),
         9},
        {"JPEG (6)", Grey([](auto& x) { x.Short(kCompression, {6}); }), 9},
        {"JPEG (7)", Grey([](auto& x) { x.Short(kCompression, {7}); }), 9},
        {"damaged IFD linking to itself", loop.Build(), 9},
        {"two damaged IFDs linking back", twoBad.Build(), 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = First(c.file);
        EXPECT_TRUE(r->section.failed);
        EXPECT_EQ(r->section.failCode, c.code);
    }
}

// SubIFDs written with the IFD type (13), one offset in the value word or
// several at an offset, in both byte orders: the page is read as usual.
TEST(TiffSection, SubIfdsOfTypeIfdAreLongOffsets) {
    for (bool big : {false, true})
        for (u32 count : {1u, 3u}) {
            SCOPED_TRACE(std::to_string(big) + " " + std::to_string(count));
            TiffWriter w(big);
            std::vector<u8> offsets;
            for (u32 i = 0; i < count; ++i) w.Put32(&offsets, 8);
            // Tag 330 is SubIFDs. FailureCodes has the opposite case: the same type 13 on the
            // photometric tag refuses the page with code 9.
            AddGreyPage(w).Bytes(330, 13, count, offsets);
            auto r = First(w.Build());
            ASSERT_FALSE(r->section.failed) << r->section.failCode;
            EXPECT_EQ(r->section.status, 0);
            EXPECT_EQ(r->Header(TJ_BMH_WIDTH), 8u);
        }
}

TEST(TiffSection, DamagedFirstIfdIsSkipped) {
    TiffWriter w;
    AddGreyPage(w, {kImageWidth});
    // Length 3 differs from the base page's 4, so the height proves that the second IFD was read.
    AddGreyPage(w).Long(kImageLength, {3});
    auto r = First(w.Build());
    ASSERT_FALSE(r->section.failed);
    EXPECT_EQ(r->rec.Of(SO_SECTION_TYPE).size(), 1u);
    EXPECT_EQ(r->Header(TJ_BMH_HEIGHT), 3u);
}

TEST(TiffSection, LzwRefusedByOption) {
    // The option is global and must be set before First, which makes the section call before it
    // returns. It is cleared ahead of the checks so that later tests don't inherit it.
    HkSetGlobalOption(TJ_OPT_REFUSE_LZW, 1);
    auto r = First(Grey([](auto& d) { d.Short(kCompression, {5}); }));
    HkClearGlobalOption(TJ_OPT_REFUSE_LZW);
    EXPECT_FALSE(r->section.failed);
    // Refusal by option is a status of 270, not a failure code, and comes before a section type or
    // header reaches the host.
    EXPECT_EQ(r->section.status, 270);
    EXPECT_TRUE(r->rec.Of(SO_SECTION_TYPE).empty());
    EXPECT_TRUE(r->rec.Of(SO_BITMAP_HEADER).empty());
}

}  // namespace

namespace {

// The page of a file id 1504 stream behind a prefix reports what the same
// file reports at offset 0: header and metadata properties.
TEST(TiffSection, PrefixedStreamReadsLikeThePlainFile) {
    std::vector<u8> plain = tjt::ReadSourceFile("tests/data/tiff/rgb-none.tif");
    std::vector<u8> prefixed(512 + plain.size(), 0);
    // A 2 in byte 21 counts for 2 x 256 = 512, so it must change together with the prefix length.
    prefixed[21] = 2;  // header at 512
    std::memcpy(prefixed.data() + 512, plain.data(), plain.size());
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended);
        if (extended) HkSetGlobalOption(TJ_OPT_EXTENDED_METADATA, 1);
        auto a = tjt::ReadDocument(plain, TJ_FILE_TIFF);
        auto b = tjt::ReadDocument(prefixed, TJ_FILE_TIFF_PREFIXED);
        // Cleared only after both reads, so they run under the same setting, and before the
        // ASSERTs, which leave the function when they fail.
        HkClearGlobalOption(TJ_OPT_EXTENDED_METADATA);
        ASSERT_FALSE(a->summary.sections.empty());
        ASSERT_EQ(a->summary.sections.size(), b->summary.sections.size());
        // Compared byte for byte, so no header field may depend on where the page starts in the
        // stream.
        EXPECT_EQ(std::memcmp(&a->summary.sections[0].header, &b->summary.sections[0].header,
                              sizeof(BitmapHeader)),
                  0);
        // Stops two empty or nearly empty lists from passing as equal.
        ASSERT_GT(a->summary.properties.size(), 3u);
        ASSERT_EQ(a->summary.properties.size(), b->summary.properties.size());
        for (size_t i = 0; i < a->summary.properties.size(); ++i) {
            EXPECT_EQ(a->summary.properties[i].name, b->summary.properties[i].name);
            EXPECT_EQ(a->summary.properties[i].value, b->summary.properties[i].value);
        }
    }
}

}  // namespace
