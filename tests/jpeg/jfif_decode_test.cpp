// Decoded samples of JFIF files: libjpeg's integer decoder (no fancy
// upsampling) as the reference over sampling layouts, odd sizes, restart
// intervals and damaged entropy data; hand-made scans for the block decoder
// and the Huffman slow path; colour layouts decided by component ids and
// APP segments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include <jpeglib.h>

#include "support/host_fixture.h"
#include "support/jpeg_writer.h"

namespace {

using tjt::JpegWriter;

struct Out {
    std::vector<u8> pixels;
    u32 lines = 0;
    u32 width = 0, bpp = 0;
    bool complete = false;
};

Out Decode(const std::vector<u8>& file) {
    auto run = tjt::ReadDocument(file, TJ_FILE_JPEG);
    Out o;
    EXPECT_EQ(run->summary.openStatus, 0);
    if (run->summary.sections.empty()) return o;
    o.width = run->summary.sections[0].header.width;
    o.bpp = run->summary.sections[0].header.bitsPerPixel;
    for (const auto& l : tjt::LinesOf(*run)) {
        EXPECT_EQ(l.size(), o.width * o.bpp / 8);
        o.pixels.insert(o.pixels.end(), l.begin(), l.end());
        ++o.lines;
    }
    o.complete = run->summary.complete;
    return o;
}

void ExpectNearLibjpeg(const std::vector<u8>& file, int components, int limit, double psnr) {
    tjt::Decoded ref = tjt::DecodeJpeg(file);
    ASSERT_TRUE(ref.ok);
    Out o = Decode(file);
    EXPECT_EQ(int(o.lines), ref.height);
    EXPECT_TRUE(o.complete);
    tjt::PixelDiff d = tjt::ComparePixels(o.pixels, ref.pixels);
    EXPECT_LE(d.max, limit);
    EXPECT_GT(d.psnr, psnr);
    (void)components;
}

TEST(JfifDecode, MatchesLibjpegOverLayouts) {
    struct Case {
        const char* name;
        int w, h, comps;
        std::vector<std::pair<int, int>> sampling;
        int restart;
        bool optimise;
    };
    const Case cases[] = {
        {"4:4:4", 37, 21, 3, {{1, 1}, {1, 1}, {1, 1}}, 0, false},
        {"4:2:2", 37, 21, 3, {{2, 1}, {1, 1}, {1, 1}}, 0, false},
        {"4:4:0", 37, 21, 3, {{1, 2}, {1, 1}, {1, 1}}, 0, false},
        {"4:2:0 restart 2", 37, 21, 3, {{2, 2}, {1, 1}, {1, 1}}, 2, true},
        {"4:1:1", 45, 9, 3, {{4, 1}, {1, 1}, {1, 1}}, 0, false},
        {"2x2 2x1 1x2", 33, 19, 3, {{2, 2}, {2, 1}, {1, 2}}, 0, false},
        {"2x1 1x2 1x1", 33, 19, 3, {{2, 1}, {1, 2}, {1, 1}}, 0, false},
        {"1x1 image 4:2:0", 1, 1, 3, {{2, 2}, {1, 1}, {1, 1}}, 0, false},
        {"grey", 31, 17, 1, {{1, 1}}, 3, true},
        {"grey 1x2 (two block rows per MCU row)", 10, 27, 1, {{1, 2}}, 0, false},
        {"grey 2x2", 17, 17, 1, {{2, 2}}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tjt::EncodeOptions o;
        o.sampling = c.sampling;
        o.restartInterval = c.restart;
        o.optimise = c.optimise;
        auto file = tjt::EncodeJpeg(c.w, c.h, c.comps, tjt::TestImage(c.w, c.h, c.comps, 3), o);
        ExpectNearLibjpeg(file, c.comps, c.comps == 1 ? 1 : 4, 45);
    }
}

std::vector<u8> Photo(int restartRows = 0, std::pair<int, int> luma = {2, 2}) {
    tjt::EncodeOptions o;
    o.sampling = {luma, {1, 1}, {1, 1}};
    o.restartRows = restartRows;
    return tjt::EncodeJpeg(48, 56, 3, tjt::TestImage(48, 56, 3, 9), o);
}

size_t Find(const std::vector<u8>& f, u8 a, u8 b, size_t from = 0) {
    for (size_t i = from; i + 1 < f.size(); ++i)
        if (f[i] == a && f[i + 1] == b) return i;
    return std::string::npos;
}

TEST(JfifDecode, DamagedEntropyData) {
    std::vector<u8> file = Photo(1);
    size_t rst1 = Find(file, 0xFF, 0xD1);
    ASSERT_NE(rst1, std::string::npos);
    struct Case {
        const char* name;
        std::vector<u8> bytes;
    };
    std::vector<u8> cut(file.begin(), file.begin() + long(rst1 + 10));
    std::vector<u8> lost = file;  // RST2 is found where RST1 is due
    lost.erase(lost.begin() + long(rst1), lost.begin() + long(rst1 + 2));
    std::vector<u8> early = file;  // RST0 where RST1 is due: dropped, search goes on
    early[rst1 + 1] = 0xD0;
    // The MCU rows before the damage decode as libjpeg decodes them; the
    // damaged one from zero bits (libjpeg leaves such blocks empty).
    struct Rows {
        int first, last;  // lines compared
    };
    for (const Case& c : {Case{"cut off", cut}, Case{"lost restart", lost}, Case{"RST0 for RST1", early}}) {
        SCOPED_TRACE(c.name);
        tjt::Decoded ref = tjt::DecodeJpeg(c.bytes);
        ASSERT_TRUE(ref.ok);
        Out o = Decode(c.bytes);
        EXPECT_EQ(o.lines, 56u);
        EXPECT_TRUE(o.complete);
        // Restart markers end MCU rows 0 to 2: row 2 is damaged; with RST2
        // found in its place, row 3 starts at RST2 as it should.
        std::vector<Rows> rows = {{0, 32}};
        if (c.bytes.size() > cut.size()) rows.push_back({48, 56});
        for (Rows r : rows) {
            size_t a = size_t(r.first) * 48 * 3, b = size_t(r.last) * 48 * 3;
            tjt::PixelDiff d = tjt::ComparePixels(
                std::vector<u8>(o.pixels.begin() + long(a), o.pixels.begin() + long(b)),
                std::vector<u8>(ref.pixels.begin() + long(a), ref.pixels.begin() + long(b)));
            EXPECT_LE(d.max, 4) << r.first;
        }
    }
    // Garbage anywhere in the entropy data: always a complete image.
    size_t sos = Find(file, 0xFF, 0xDA);
    for (u32 seed = 1; seed <= 40; ++seed) {
        std::vector<u8> bad = file;
        u32 st = seed * 2654435761u;
        for (int k = 0; k < 6; ++k) {
            st = st * 1664525u + 1013904223u;
            bad[sos + 20 + (st >> 8) % (bad.size() - sos - 22)] = u8(st >> 24);
        }
        Out o = Decode(bad);
        EXPECT_EQ(o.lines, 56u) << seed;
        EXPECT_TRUE(o.complete) << seed;
    }
}

// An 8×8 grey image made of one hand-coded block, with the quantisers of
// `quant` (zigzag order) or all equal to q.
std::vector<u8> OneBlock(const std::function<void(JpegWriter&)>& tables,
                         const std::function<void(JpegWriter&)>& bits,
                         const std::vector<u16>& quant) {
    JpegWriter w;
    w.Soi().Dqt(0, quant);
    tables(w);
    w.Sof(0xC0, 8, 8, {{1, 1, 1, 0}}).Sos({{1, 0, 0}});
    bits(w);
    w.Flush().Eoi();
    return w.bytes();
}
std::vector<u8> OneBlock(const std::function<void(JpegWriter&)>& tables,
                         const std::function<void(JpegWriter&)>& bits, u16 q = 1) {
    return OneBlock(tables, bits, std::vector<u16>(64, q));
}

std::vector<u8> Flat(u8 v) { return std::vector<u8>(64, v); }

TEST(JfifDecode, DcOnlyBlock) {
    // DC category 3, value 5, quantiser 8: D = 40 gives (40 + 4) >> 3 = 5.
    auto file = OneBlock([](JpegWriter& w) { w.StandardDht(); },
                         [](JpegWriter& w) { w.Bits(0b100, 3).Bits(0b101, 3).Bits(0b1010, 4); }, 8);
    EXPECT_EQ(Decode(file).pixels, Flat(133));
    ExpectNearLibjpeg(file, 1, 0, 90);
}

// Corrupt data whose run passes position 63 lands on position 0 of the
// block, in place of the DC value, and takes the DC quantiser there (16
// here, every other quantiser 2): the block equals one coded with a DC
// value of 1 and the same three AC coefficients.
TEST(JfifDecode, RunPastTheLastCoefficientLandsOnPositionZero) {
    std::vector<u16> quant(64, 2);
    quant[0] = 16;
    auto OneBlockQuantised = [&](const std::function<void(JpegWriter&)>& tables,
                                 const std::function<void(JpegWriter&)>& bits) {
        return OneBlock(tables, bits, quant);
    };
    // AC table: "0" = run 15 size 1, "1" = end of block. DC: "0" = category
    // 0 for the overrun, category 1 for the reference.
    auto acTable = [](JpegWriter& w) { w.Dht(1, 0, {2}, {0xF1, 0x00}); };
    // Four (15, 1) pairs of value 1 reach positions 16, 32, 48 and then 64,
    // past the block.
    auto overrun = OneBlockQuantised([&](JpegWriter& w) { acTable(w.Dht(0, 0, {1}, {0})); },
                                     [](JpegWriter& w) {
                                         w.Bits(0, 1);
                                         for (int i = 0; i < 4; ++i) w.Bits(0, 1).Bits(1, 1);
                                     });
    auto landed = OneBlockQuantised([&](JpegWriter& w) { acTable(w.Dht(0, 0, {1}, {1})); },
                                    [](JpegWriter& w) {
                                        w.Bits(0, 1).Bits(1, 1);  // DC difference 1
                                        for (int i = 0; i < 3; ++i) w.Bits(0, 1).Bits(1, 1);
                                        w.Bits(1, 1);
                                    });
    auto dropped = OneBlockQuantised([&](JpegWriter& w) { acTable(w.Dht(0, 0, {1}, {0})); },
                                     [](JpegWriter& w) {
                                         w.Bits(0, 1);
                                         for (int i = 0; i < 3; ++i) w.Bits(0, 1).Bits(1, 1);
                                         w.Bits(1, 1);
                                     });
    Out a = Decode(overrun), b = Decode(landed), c = Decode(dropped);
    EXPECT_EQ(a.lines, 8u);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_NE(a.pixels, c.pixels) << "the fourth coefficient is not dropped";
}

TEST(JfifDecode, LongCodesAfterAnEmptyLength) {
    // DC codes: "0" (symbol 0) and the 10-bit "1000000000" (symbol 5); no
    // code has 9 bits, so the slow path passes over length 9.
    auto file = OneBlock([](JpegWriter& w) {
        w.Dht(0, 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 5}).Dht(1, 0, {1}, {0});
    }, [](JpegWriter& w) { w.Bits(0b1000000000, 10).Bits(0b11111, 5).Bits(0, 1); }, 8);
    EXPECT_EQ(Decode(file).pixels, Flat(128 + 31));
    ExpectNearLibjpeg(file, 1, 0, 90);
}

TEST(JfifDecode, DcSymbolAbove15GivesNoDifference) {
    auto file = OneBlock([](JpegWriter& w) { w.Dht(0, 0, {1}, {16}).Dht(1, 0, {1}, {0}); },
                         [](JpegWriter& w) { w.Bits(0, 1).Bits(0, 1); }, 8);
    EXPECT_EQ(Decode(file).pixels, Flat(128));
}

// Rewrites the component ids of the frame and scan headers.
std::vector<u8> WithIds(std::vector<u8> f, const std::vector<u8>& ids) {
    size_t sof = Find(f, 0xFF, 0xC0), sos = Find(f, 0xFF, 0xDA);
    for (size_t i = 0; i < ids.size(); ++i) {
        f[sof + 10 + 3 * i] = ids[i];
        f[sos + 5 + 2 * i] = ids[i];
    }
    return f;
}

TEST(JfifDecode, ColourDecidedByComponentIds) {
    tjt::EncodeOptions o;
    o.jfif = false;
    o.sampling = {{2, 1}, {1, 1}, {1, 1}};
    o.inSpace = JCS_YCbCr;
    o.jpegSpace = JCS_YCbCr;
    auto file = tjt::EncodeJpeg(26, 14, 3, tjt::TestImage(26, 14, 3, 5), o);
    // Ids 1, 4, 5: the three planes as they are, three bytes per pixel.
    auto other = WithIds(file, {1, 4, 5});
    tjt::Decoded planes = tjt::DecodeJpeg(file, JCS_YCbCr);
    Out o145 = Decode(other);
    EXPECT_EQ(o145.bpp, 24u);
    tjt::PixelDiff d = tjt::ComparePixels(o145.pixels, planes.pixels);
    EXPECT_LE(d.max, 1);
    // Ids 82, 71, 66 ("RGB") are YCbCr all the same.
    EXPECT_EQ(Decode(WithIds(file, {82, 71, 66})).pixels, Decode(file).pixels);
    ExpectNearLibjpeg(file, 3, 4, 45);
}

// An APP14 segment between the frame and the scan cannot make a grey image
// colour: the lines stay one byte per pixel.
TEST(JfifDecode, AdobeSegmentAfterTheFrameOfAGreyImage) {
    auto grey = tjt::EncodeJpeg(20, 12, 1, tjt::TestImage(20, 12, 1, 2));
    size_t sos = Find(grey, 0xFF, 0xDA);
    std::vector<u8> app14 = JpegWriter().App14Adobe(1).bytes();
    std::vector<u8> late = grey;
    late.insert(late.begin() + long(sos), app14.begin(), app14.end());
    Out a = Decode(late);
    EXPECT_EQ(a.bpp, 8u);
    EXPECT_EQ(a.pixels, Decode(grey).pixels);
}

}  // namespace
