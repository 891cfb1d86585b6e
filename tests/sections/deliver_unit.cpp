// Scan-line conversion and delivery, white-box: conversions of the row into
// the announced layout, the host's stop answer, the section-end breaks,
// zero rows for undecodable CCITT rows, host decoder pairs and their
// parameter blocks.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <vector>

#include "strips/strip_harness.h"

namespace {

using namespace tj;
using tjs::Harness;
using tjs::PageShape;
using Bytes = std::vector<u8>;

// Each case builds a one-row page, reads it through the harness and compares the line the host got
// with bytes worked out by hand. Alpha has its own column because it arrives beside the colour
// line, not inside it.
TEST(Deliver, Conversions) {
    struct Case {
        const char* name;
        PageShape page;
        u32 lineBytes;
        Bytes line;
        Bytes alpha;  // empty: delivered with SOScanLine
    };
    auto page = [](u32 width, u32 bits, u32 samples, u32 photometric, Bytes row) {
        PageShape p;
        p.width = width;
        p.bits = bits;
        p.samples = samples;
        p.photometric = photometric;
        p.strips = {row};
        return p;
    };
    // Both pages hold the samples 0x1234 and 0x5678, one in each byte order. Only the high byte of
    // a sample is kept, so both must give 0x12, 0x56.
    PageShape grey16ii = page(2, 16, 1, 1, {0x34, 0x12, 0x78, 0x56});
    PageShape grey16mm = page(2, 16, 1, 1, {0x12, 0x34, 0x56, 0x78});
    grey16mm.byteOrder = kOrderMM;
    PageShape rgba = page(2, 8, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    rgba.extraSamples = {2};
    rgba.alphaSample = 0;
    PageShape rgbaShown = rgba;
    rgbaShown.alphaMode = 1;
    // alphaSample counts from the first extra sample, not from the start of the pixel: with three
    // colours, index 1 is the fifth byte, so the alpha line is 9, 8 and the zeros in between are
    // dropped.
    PageShape twoExtra = page(2, 8, 5, 2, {1, 2, 3, 0, 9, 4, 5, 6, 0, 8});
    twoExtra.extraSamples = {1, 2};
    twoExtra.alphaSample = 1;
    twoExtra.alphaMode = 1;
    PageShape greyAlpha16 = page(2, 16, 2, 1, {0, 1, 0, 2, 0, 3, 0, 4});
    greyAlpha16.extraSamples = {2};
    greyAlpha16.alphaSample = 0;
    greyAlpha16.alphaMode = 32;
    // 16-bit pages that lose samples are narrowed while the samples are
    // picked, in either byte order.
    PageShape cmyk16mm = page(1, 16, 4, 5, {0, 0x11, 0, 0x22, 0, 0x33, 0x80, 0x44});
    // Every low byte in this row is non-zero, so taking the wrong half of a sample would show. The
    // high bytes 0, 0, 0, 0x80 match the last pixel of the 8-bit CMYK case and give the same 127.
    cmyk16mm.byteOrder = kOrderMM;
    PageShape rgba16mm = page(2, 16, 4, 2, {1, 9, 2, 9, 3, 9, 4, 9, 5, 9, 6, 9, 7, 9, 8, 9});
    rgba16mm.byteOrder = kOrderMM;
    rgba16mm.extraSamples = {2};
    rgba16mm.alphaSample = 0;
    rgba16mm.alphaMode = 1;
    PageShape cmyk5 = page(1, 8, 5, 5, {0, 0, 0, 128, 77});
    cmyk5.extraSamples = {0};
    // In the 1-bit case 0xA0 is 1010 0000: the first pixel's bits 1, 0, 1 become 255, 0, 255, the
    // second pixel is 0, 0, 0, and two zero bytes pad the line to 8. CMYK without any ink gives
    // 254, not 255.
    const Case cases[] = {
        {"16-bit II", grey16ii, 2, {0x12, 0x56}, {}},
        {"16-bit MM", grey16mm, 2, {0x12, 0x56}, {}},
        {"1-bit RGB", page(2, 1, 3, 2, {0xA0}), 8, {255, 0, 255, 0, 0, 0, 0, 0}, {}},
        {"CMYK", page(3, 8, 4, 5, {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128}), 9,
         {254, 254, 254, 0, 0, 0, 127, 127, 127}, {}},
        {"CMYK with an extra sample", cmyk5, 3, {127, 127, 127}, {}},
        {"RGBA, alpha dropped", rgba, 6, {1, 2, 3, 5, 6, 7}, {}},
        {"RGBA, alpha line", rgbaShown, 6, {1, 2, 3, 5, 6, 7}, {4, 8}},
        {"alpha from the second extra sample", twoExtra, 6, {1, 2, 3, 4, 5, 6}, {9, 8}},
        {"16-bit grey and alpha", greyAlpha16, 2, {1, 3}, {2, 4}},
        {"16-bit CMYK MM", cmyk16mm, 3, {127, 127, 127}, {}},
        {"16-bit RGBA MM, alpha line", rgba16mm, 6, {1, 2, 3, 5, 6, 7}, {4, 8}},
        {"4-bit grey as stored", page(3, 4, 1, 1, {0x12, 0x30}), 2, {0x12, 0x30}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.page);
        h.lineBytes = c.lineBytes;
        // Starts as true so that the check below also proves that the read cleared it.
        bool failed = true;
        EXPECT_EQ(h.Read(&failed), 0);
        EXPECT_FALSE(failed);
        ASSERT_EQ(h.lines.size(), 1u);
        EXPECT_EQ(h.lines[0], c.line);
        if (c.alpha.empty()) {
            EXPECT_TRUE(h.alphas.empty());
        } else {
            ASSERT_EQ(h.alphas.size(), 1u);
            EXPECT_EQ(h.alphas[0], c.alpha);
            // The mode reaches the host as the page holds it, here 1 or 32.
            EXPECT_EQ(h.alphaModes[0], c.page.alphaMode);
        }
        // No further IFD follows, so the one row's line break is followed by the end break and not
        // by a section break.
        EXPECT_EQ(h.breaks, (std::vector<u32>{TJ_BREAK_LINE, TJ_BREAK_END}));
    }
}

// Fills each row with its own number, so a delivered line tells which row it came from. The number
// is cut to a byte, so rows 256 apart look alike.
PageShape GreyRows(u32 rows, u32 width = 4) {
    PageShape p;
    p.width = width;
    p.length = rows;
    Bytes all;
    for (u32 r = 0; r < rows; ++r)
        for (u32 x = 0; x < width; ++x) all.push_back(u8(r));
    p.strips = {all};
    return p;
}

TEST(Deliver, HostStopsAfterRowTenAndTheNextCallGoesOn) {
    PageShape p = GreyRows(20);
    p.nextIfdOffset = 0x1234;
    Harness h(p);
    h.stopAfterLine = 11;  // SOBreak 8 after row 10 answers non-zero
    EXPECT_EQ(h.Read(), 0);
    EXPECT_EQ(h.lines.size(), 11u);
    // The row whose break was answered with stop counts as delivered. Otherwise the next read
    // would send row 10 twice.
    EXPECT_EQ(h.s()->save.linesDelivered, 11u);
    EXPECT_EQ(h.s()->save.ifdOffset, 0u);
    h.stopAfterLine = -1;
    EXPECT_EQ(h.Read(), 0);
    // The harness gathers lines over both reads: 11 from the first and the remaining 9 from the
    // second.
    ASSERT_EQ(h.lines.size(), 20u);
    EXPECT_EQ(h.lines[11], Bytes(4, 11));
    // The last row's break is not examined; then the section break moves
    // ifdOffset to the next IFD.
    EXPECT_EQ(h.breaks.back(), u32(TJ_BREAK_SECTION));
    EXPECT_EQ(h.breaks[h.breaks.size() - 2], u32(TJ_BREAK_LINE));
    EXPECT_EQ(h.s()->save.ifdOffset, 0x1234u);
}

TEST(Deliver, SectionsWithoutLines) {
    {
        Harness h(GreyRows(3));
        // Skipping the rows still has to close the section, so the host gets the end break alone.
        h.s()->headersOnly = 1;
        EXPECT_EQ(h.Read(), 0);
        EXPECT_TRUE(h.lines.empty());
        EXPECT_EQ(h.breaks, (std::vector<u32>{TJ_BREAK_END}));
    }
    {
        PageShape p = GreyRows(3);
        p.nextIfdOffset = 500;
        Harness h(p);
        // Here another IFD follows, so the lone break is a section break and the saved offset
        // moves on to 500, just as after a page with lines.
        h.s()->passThrough = 1;
        EXPECT_EQ(h.Read(), 0);
        EXPECT_EQ(h.breaks, (std::vector<u32>{TJ_BREAK_SECTION}));
        EXPECT_EQ(h.s()->save.ifdOffset, 500u);
    }
    {
        PageShape p = GreyRows(1);
        // The strip data stays in place; only the length is zero. The read is refused with a
        // status before the host sees a line or a break.
        p.length = 0;
        Harness h(p);
        EXPECT_EQ(h.Read(), TJ_STATUS_BAD_FILE);
        EXPECT_TRUE(h.lines.empty());
        EXPECT_TRUE(h.breaks.empty());
    }
}

TEST(Deliver, FailedRowReportsDamagedData) {
    PageShape p;
    p.width = 2;
    p.length = 2;
    p.compression = 5;
    // Codes are read from the high bit down, so the first nine bits, 000100000, are 32, while a
    // clear code is 256.
    p.strips = {{0x10, 0x00}};  // first code not a clear code
    Harness h(p);
    bool failed = false;
    h.Read(&failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(h.failCode, u32(TJ_FAIL_DAMAGED));
    EXPECT_TRUE(h.lines.empty());
    EXPECT_EQ(h.s()->save.linesDelivered, 0u);
}

// ---- Host decoder pairs ----------------------------------------------------------

Bytes Deflate(const Bytes& raw) {
    // compressBound gives the worst-case size. compress then overwrites it with the real one, to
    // which the buffer is cut.
    uLongf size = compressBound(raw.size());
    Bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, raw.data(), raw.size()), Z_OK);
    out.resize(size);
    return out;
}

TEST(HostDecoders, DeflateRowsWithPredictor) {
    PageShape p;
    p.width = 3;
    p.length = 4;
    p.samples = 1;
    p.rowsPerStrip = 2;
    p.compression = 8;
    p.predictor = 2;
    // The predictor sums start afresh on every row, also inside a strip: 1, 1, 1 gives 1, 2, 3 and
    // the next row 2, 2, 2 gives 2, 4, 6.
    p.strips = {Deflate({1, 1, 1, 2, 2, 2}), Deflate({3, 0, 0, 4, 1, 1})};
    Harness h(p);
    EXPECT_EQ(h.Read(), 0);
    EXPECT_EQ(h.lines, (std::vector<Bytes>{{1, 2, 3}, {2, 4, 6}, {3, 3, 3}, {4, 5, 6}}));
    EXPECT_EQ(hk::LiveDecoderStreams(), 1u) << "only the last strip's pair stays open";
}

TEST(HostDecoders, DeflateGarbageFails) {
    PageShape p;
    p.width = 3;
    p.length = 2;
    p.compression = 32946;
    // The first two bytes are a valid zlib header. The 0xFF after them announces the reserved
    // block type 3, so inflating fails at the first block.
    p.strips = {{0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x11}};
    Harness h(p);
    Bytes row;
    EXPECT_EQ(h.Row(0, &row), kRowFailed);
    bool failed = false;
    h.Read(&failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(h.failCode, u32(TJ_FAIL_DAMAGED));
}

// A G4 strip of `rows` white rows of 16 pixels: each row is the vertical
// code V0 (1) for the one changing element at the end of the line.
Bytes WhiteG4Rows(u32 rows) {
    Bytes out;
    u32 acc = 0, bits = 0;
    for (u32 r = 0; r < rows; ++r) {
        acc = (acc << 1) | 1;
        if (++bits == 8) {
            out.push_back(u8(acc));
            acc = bits = 0;
        }
    }
    // Left-aligns the bits that remain: three rows leave 111, which becomes 0xE0. The end block
    // then starts on a byte boundary.
    if (bits) out.push_back(u8(acc << (8 - bits)));
    // End of facsimile block: two EOLs.
    for (u8 b : {0x00, 0x10, 0x01}) out.push_back(b);
    return out;
}

TEST(HostDecoders, CcittRowsThatCannotBeDecodedAreZeros) {
    PageShape p;
    p.width = 16;
    p.length = 3;
    p.bits = 1;
    // With photometric 0 white is stored as 0, so good rows are zeros too and the lines alone
    // can't tell them from the bad one. That is why the buffer is prefilled and the status of row
    // 1 is checked at the end.
    p.photometric = 0;
    p.compression = 4;
    p.rowsPerStrip = 1;
    // Row 1 is garbage (a run of zero bits is no code at all).
    p.strips = {WhiteG4Rows(1), {0x00, 0x00, 0x00, 0x00}, WhiteG4Rows(1)};
    Harness h(p);
    h.lineBytes = 2;
    // Prefill the row buffer to see that the bad row is zeroed.
    std::memset(h.ifd()->rowBuffer, 0x5A, 2);
    EXPECT_EQ(h.Read(), 0);
    ASSERT_EQ(h.lines.size(), 3u);
    EXPECT_EQ(h.lines[0], (Bytes{0, 0}));
    EXPECT_EQ(h.lines[1], (Bytes{0, 0}));
    EXPECT_EQ(h.lines[2], (Bytes{0, 0}));

    Bytes row;
    EXPECT_EQ(h.Row(1, &row), kRowDeliverZeros);
}

// Counts the live decoding streams at every scan line.
struct PairCount {
    // The host calls OnLine as a plain function without any context, so the result goes through
    // this static pointer. It must point to a live vector before a read starts, as OnLine does not
    // test it for null.
    static std::vector<u32>* seen;
    static i32 OnLine(const u8*, u64, u64) {
        seen->push_back(hk::LiveDecoderStreams());
        return 0;
    }
};
std::vector<u32>* PairCount::seen = nullptr;

TEST(HostDecoders, OneRowPerStripOpensAndReleasesOnePairPerRow) {
    for (u32 rps : {1u, 3u}) {
        SCOPED_TRACE(rps);
        PageShape p;
        p.width = 16;
        p.length = 3;
        p.bits = 1;
        p.photometric = 0;
        p.compression = 4;
        p.rowsPerStrip = rps;
        if (rps == 1) {
            p.strips = {WhiteG4Rows(1), WhiteG4Rows(1), WhiteG4Rows(1)};
        } else {
            p.strips = {WhiteG4Rows(3)};
        }
        Harness h(p);
        std::vector<u32> seen;
        PairCount::seen = &seen;
        // Replaces the scan-line entry in the harness's own table, so this has to come after the
        // harness is built and before the read.
        h.proc->routines[tj_so_slot(SO_SCAN_LINE)] = reinterpret_cast<SoRoutine>(&PairCount::OnLine);
        EXPECT_EQ(h.Read(), 0);
        EXPECT_EQ(h.stream->counts().opens, rps == 1 ? 3u : 1u) << "sub-streams opened";
        // With one row per strip the pair is already released when the line is delivered, so the
        // count is 0. A strip of three rows keeps its pair open for the rows still to come.
        EXPECT_EQ(seen, rps == 1 ? (std::vector<u32>{0, 0, 0}) : (std::vector<u32>{1, 1, 1}));
    }
}

// Read in order, a page of many strips holds one pair at every line;
// a row of an earlier strip opens that strip's pair again.
TEST(HostDecoders, OnlyTheCurrentStripsPairStaysOpen) {
    PageShape p;
    p.width = 4;
    p.length = 40;
    p.rowsPerStrip = 4;
    p.compression = 8;
    Bytes all;
    for (u32 s = 0; s < 10; ++s) {
        Bytes raw;
        // The bytes run from 0 to 159 over the ten strips without repeating, so a row taken from
        // the wrong strip or offset can't pass by chance.
        for (u32 i = 0; i < 16; ++i) raw.push_back(u8(s * 16 + i));
        all.insert(all.end(), raw.begin(), raw.end());
        p.strips.push_back(Deflate(raw));
    }
    Harness h(p);
    std::vector<u32> seen;
    PairCount::seen = &seen;
    h.proc->routines[tj_so_slot(SO_SCAN_LINE)] = reinterpret_cast<SoRoutine>(&PairCount::OnLine);
    EXPECT_EQ(h.Read(), 0);
    EXPECT_EQ(seen, std::vector<u32>(40, 1));
    EXPECT_EQ(h.stream->counts().opens, 10u);

    Bytes row;
    // With four rows per strip these rows lie in strips 1, 9, 0 and 0. The read left strip 9 open,
    // but row 5 displaces it, so row 39 has to open it again: 10 + 3 = 13.
    for (u32 r : {5u, 39u, 0u, 1u}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(h.Row(r, &row), kRowOk);
        EXPECT_EQ(row, Bytes(all.begin() + 4 * r, all.begin() + 4 * r + 4));
        EXPECT_EQ(hk::LiveDecoderStreams(), 1u);
    }
    EXPECT_EQ(h.stream->counts().opens, 13u) << "strips 1, 9 and 0 opened again; row 1 reuses 0";
}

TEST(HostDecoders, ParameterBlocks) {
    struct Case {
        const char* name;
        u32 compression, t4Options, photometric, fillOrder;
        u32 codec;
        i32 k;
        u32 flags;
    };
    // Among the CCITT cases, 16 appears in the flags where photometric is 0 and 32 where fillOrder
    // is 2. The 4 in t4Options 5 adds 8 and its 1 makes k 1. Deflate keeps k and flags at 0
    // whatever the page says.
    const Case cases[] = {
        {"modified Huffman", 2, 0, 1, 0, 11, 0, 1 + 4 + 64},
        {"T.4 one-dimensional", 3, 0, 0, 1, 11, 0, 1 + 16},
        {"T.4 two-dimensional with fill bits", 3, 5, 1, 2, 11, 1, 1 + 8 + 32},
        {"T.6", 4, 0, 0, 2, 11, -1, 1 + 2 + 16 + 32},
        {"Deflate", 8, 0, 0, 2, 1, 0, 0},
        {"Deflate 32946", 32946, 0, 1, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageShape p;
        p.width = 70000;  // taken modulo 65536
        p.length = 300;
        p.bits = 1;
        p.compression = c.compression;
        p.t4Options = c.t4Options;
        p.photometric = c.photometric;
        p.fillOrder = c.fillOrder;
        p.strips = {{0}};
        Harness h(p);
        TjDecoderParams params;
        // A made-up address with eight different bytes, to show that the whole pointer is stored
        // in order. It must never be followed.
        auto* sub = reinterpret_cast<HostStream*>(uintptr_t(0x1122334455667788ull));
        FillDecoderParams(h.ifd(), sub, &params);
        // Bytes not set below, such as 8 to 11 and 28 to 39, are expected to be zero. Since params
        // starts uninitialised, FillDecoderParams has to write all 40 bytes itself.
        u8 expect[40] = {};
        auto put32 = [&](int at, u32 v) { std::memcpy(expect + at, &v, 4); };
        u64 subWord = 0x1122334455667788ull;
        std::memcpy(expect, &subWord, 8);
        put32(12, c.codec);
        put32(16, u32(c.k));
        put32(20, c.flags);
        // The height is in the upper half and the width in the lower: 70000 - 65536 = 4464, so the
        // word is 300 * 65536 + 4464. For Deflate it stays zero.
        if (c.codec == 11) put32(24, (300u << 16) | (70000u & 0xFFFF));
        EXPECT_EQ(std::memcmp(&params, expect, 40), 0);
    }
}

}  // namespace
