// Strip decoding, white-box: LZW code extraction and decoding, PackBits,
// the horizontal predictor, fill order, and the row fetch over hand-made
// pages (cached strip, too few strips, truncated and large strips).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "strip_harness.h"

namespace {

using namespace tj;
using tjs::Harness;
using tjs::PackCodes;
using tjs::PageShape;
using Bytes = std::vector<u8>;

struct Lzw {
    IfdInfo ifd{};
    Lzw() { EXPECT_EQ(LzwStateCreate(&ifd), SetupStatus::kOk); }
    ~Lzw() { LzwStateFree(&ifd); }
    // Decodes into a room of `room` bytes (pre-filled with 0xEE).
    RowStatus Decode(Bytes packed, u32 room, Bytes* out) {
        const u32 size = u32(packed.size());
        packed.resize(size + 16, 0);  // as the strip reader's packed buffer
        out->assign(room + 16, 0xEE);
        RowStatus st = LzwDecodeStrip(ifd.lzwState, packed.data(), size, out->data(), room);
        for (u32 i = room; i < out->size(); ++i) EXPECT_EQ((*out)[i], 0xEE) << "wrote past room";
        out->resize(room);
        return st;
    }
};

TEST(Lzw, CodeSequences) {
    struct Case {
        const char* name;
        std::vector<std::pair<u32, u32>> codes;
        u32 room;
        RowStatus status;
        Bytes expect;  // the room's bytes afterwards: those not reached are 0
    };
    const Case cases[] = {
        {"string from the table", {{256, 9}, {65, 9}, {66, 9}, {258, 9}, {257, 9}}, 4, kRowOk,
         {0x41, 0x42, 0x41, 0x42}},
        {"code equal to the next free code", {{256, 9}, {65, 9}, {258, 9}, {257, 9}}, 3, kRowOk,
         {0x41, 0x41, 0x41}},
        {"room cuts the last string", {{256, 9}, {65, 9}, {66, 9}, {258, 9}, {257, 9}}, 3, kRowOk,
         {0x41, 0x42, 0x41}},
        // Sixteen 9-bit codes fill nine words exactly: no padding bits are
        // left to be read as a further code.
        {"no end code",
         {{256, 9}, {67, 9}, {68, 9}, {256, 9}, {256, 9}, {256, 9}, {256, 9}, {256, 9},
          {256, 9}, {256, 9}, {256, 9}, {256, 9}, {256, 9}, {256, 9}, {256, 9}, {256, 9}},
         4, kRowOk, {0x43, 0x44, 0, 0}},
        {"first code not a clear code", {{65, 9}, {257, 9}}, 4, kLzwNoClear,
         {0, 0, 0, 0}},
        {"code two above the next free code", {{256, 9}, {65, 9}, {66, 9}, {260, 9}}, 8,
         kLzwInconsistent, {0x41, 0x42, 0, 0, 0, 0, 0, 0}},
        // After a clear code only single bytes exist: a code above 255 there
        // writes its low byte and stands for that byte (its own entry may
        // be one of an earlier strip), so 258 after it repeats the byte.
        {"table code right after a clear code",
         {{256, 9}, {65, 9}, {256, 9}, {300, 9}, {258, 9}, {257, 9}}, 8, kRowOk,
         {0x41, 0x2C, 0x2C, 0x2C, 0, 0, 0, 0}},
        {"table code right after the first clear code", {{256, 9}, {511, 9}, {66, 9}, {257, 9}},
         3, kRowOk, {0xFF, 0x42, 0}},
        {"clear codes in a row", {{256, 9}, {256, 9}, {66, 9}, {257, 9}}, 1, kRowOk, {0x42}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lzw lzw;
        Bytes out;
        EXPECT_EQ(lzw.Decode(PackCodes(c.codes), c.room, &out), c.status);
        EXPECT_EQ(out, c.expect);
    }
    // A strip of one byte still gives its first code, the bit it lacks
    // taken from the zero byte after it: 0x80 is the clear code 256 and
    // nothing more, 0x20 the byte code 64 where a clear code must come.
    Lzw lzw;
    Bytes out;
    EXPECT_EQ(lzw.Decode({0x80}, 2, &out), kRowOk);
    EXPECT_EQ(lzw.Decode({0x20}, 2, &out), kLzwNoClear);
}

// A plain LZW encoder over a small alphabet: strings of every length class
// and codes equal to the next free code, all read with 9 bits (fewer than
// 253 codes). The decoded bytes must be the input, also when the room cuts
// a long string.
TEST(Lzw, EncodedTextRoundTrips) {
    Bytes input;
    u32 seed = 7;
    for (int i = 0; i < 900; ++i) {
        seed = seed * 1103515245u + 12345u;
        input.push_back(u8('a' + ((seed >> 16) % 3 == 0 ? 1 : 0) + (i % 97 == 0 ? 2 : 0)));
    }
    // The dictionary keys each string by its prefix's code and its last
    // byte; single bytes are their own codes.
    std::map<std::pair<u32, u8>, u32> dict;
    std::vector<std::pair<u32, u32>> codes = {{256, 9}};
    u32 next = 258;
    u32 w = input[0];
    for (size_t i = 1; i < input.size(); ++i) {
        u8 c = input[i];
        if (auto it = dict.find({w, c}); it != dict.end()) {
            w = it->second;
            continue;
        }
        codes.push_back({w, 9});
        dict[{w, c}] = next++;
        w = c;
    }
    codes.push_back({w, 9});
    codes.push_back({257, 9});
    ASSERT_LT(codes.size(), 250u);
    ASSERT_GT(next - 258, 100u);
    Lzw lzw;
    Bytes out;
    EXPECT_EQ(lzw.Decode(PackCodes(codes), u32(input.size()), &out), kRowOk);
    EXPECT_EQ(out, input);
    for (u32 room : {1u, 37u, 500u, 899u}) {
        SCOPED_TRACE(room);
        EXPECT_EQ(lzw.Decode(PackCodes(codes), room, &out), kRowOk);
        EXPECT_EQ(out, Bytes(input.begin(), input.begin() + room));
    }
}

TEST(Lzw, StaleTableOfAnEarlierStripIsNotReached) {
    Lzw lzw;
    Bytes out;
    // The first strip fills entries 258 and up.
    ASSERT_EQ(lzw.Decode(PackCodes({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {259, 9}, {257, 9}}), 16,
                         &out),
              kRowOk);
    // In the next strip those entries are gone again.
    EXPECT_EQ(lzw.Decode(PackCodes({{256, 9}, {67, 9}, {260, 9}}), 16, &out), kLzwInconsistent);
}

TEST(Lzw, WidthGrowsOneCodeEarlyAndEntriesStopAt4095) {
    // 253 codes after the literal make entries 258..510; the next code is
    // read with 10 bits, and 1022, 2046 bring 11 and 12 bits.
    std::vector<std::pair<u32, u32>> codes = {{256, 9}, {1, 9}};
    Bytes expect = {1};
    u32 entries = 258;  // next free entry
    auto width = [&] { return entries + 1 >= 2048 ? 12u : entries + 1 >= 1024 ? 11u
                               : entries + 1 >= 512 ? 10u : 9u; };
    while (entries < 4095) {
        u32 b = entries % 251;
        codes.push_back({b, width()});
        expect.push_back(u8(b));
        ++entries;
    }
    codes.push_back({257, 12});
    Lzw lzw;
    Bytes out;
    EXPECT_EQ(lzw.Decode(PackCodes(codes), u32(expect.size()), &out), kRowOk);
    EXPECT_EQ(out, expect);

    // Entry 4095 is the last one; entry 4096 would pass it.
    codes.pop_back();
    codes.push_back({7, 12});
    codes.push_back({257, 12});
    EXPECT_EQ(lzw.Decode(PackCodes(codes), u32(expect.size() + 10), &out), kRowOk);
    codes.pop_back();
    codes.push_back({8, 12});
    codes.push_back({257, 12});
    EXPECT_EQ(lzw.Decode(PackCodes(codes), u32(expect.size() + 10), &out), kLzwInconsistent);
}

TEST(Lzw, LongStripOfManyCodes) {
    // 20 000 literals, a clear code every 200 codes so that the width stays 9.
    std::vector<std::pair<u32, u32>> codes;
    Bytes expect;
    for (int i = 0; i < 20000; ++i) {
        if (i % 200 == 0) codes.push_back({256, 9});
        codes.push_back({u32(i % 256), 9});
        expect.push_back(u8(i % 256));
    }
    codes.push_back({257, 9});
    Lzw lzw;
    Bytes out;
    EXPECT_EQ(lzw.Decode(PackCodes(codes), u32(expect.size()), &out), kRowOk);
    EXPECT_EQ(out, expect);
}

TEST(PackBits, RunsAndLiterals) {
    struct Case {
        const char* name;
        Bytes packed;
        u32 rows, bytesPerRow;
        Bytes expect;
    };
    const Case cases[] = {
        {"run and literal", {0xFE, 0x41, 0x02, 0x42, 0x43, 0x44}, 1, 6,
         {0x41, 0x41, 0x41, 0x42, 0x43, 0x44}},
        {"0x80 is nothing", {0x80, 0x00, 0x45, 0x80, 0xFF, 0x46}, 1, 3, {0x45, 0x46, 0x46}},
        // A run of 10 at column 4 of an 8-byte row writes 4 bytes; the next
        // control byte starts the next row.
        {"run cut at the row's end", {0x03, 1, 2, 3, 4, 0xF7, 9, 0x00, 7}, 2, 8,
         {1, 2, 3, 4, 9, 9, 9, 9, 7, 0, 0, 0, 0, 0, 0, 0}},
        // The rest of a literal cut at the row's end is read as control bytes.
        {"literal cut at the row's end", {0x04, 1, 2, 3, 0x01, 5}, 2, 3,
         {1, 2, 3, 5, 0, 0}},
        {"literal cut at the input's end", {0x05, 1, 2}, 1, 4, {1, 2, 0, 0}},
        // Bytes the input does not reach are zero, as in a new buffer.
        {"run without its byte writes zeros", {0x00, 5, 0xFE}, 1, 4, {5, 0, 0, 0}},
        {"run without its byte, then a row", {0xFE}, 2, 2, {0, 0, 0, 0}},
        {"input ends: later rows zero", {0xFD, 8}, 3, 2, {8, 8, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.rows * c.bytesPerRow, 0xEE);
        PackBitsDecode(c.packed.data(), u32(c.packed.size()), out.data(), c.rows, c.bytesPerRow);
        EXPECT_EQ(out, c.expect);
    }
}

TEST(Predictor, AddsSampleBySample) {
    Bytes rgb = {0x10, 0x20, 0x30, 0x01, 0x02, 0x03};
    UndoHorizontalPredictor(rgb.data(), rgb.data(), 2, 3);
    EXPECT_EQ(rgb, (Bytes{0x10, 0x20, 0x30, 0x11, 0x22, 0x33}));

    Bytes greyAlpha = {0xF0, 0x80, 0x20, 0x90, 0x01, 0x01};
    UndoHorizontalPredictor(greyAlpha.data(), greyAlpha.data(), 3, 2);
    EXPECT_EQ(greyAlpha, (Bytes{0xF0, 0x80, 0x10, 0x10, 0x11, 0x11}));

    // Rows of more than 65535 samples are undone to their end.
    Bytes wide(70000 * 3, 1);
    UndoHorizontalPredictor(wide.data(), wide.data(), 70000, 3);
    EXPECT_EQ(wide[3 * 69999], u8(70000 % 256));
    EXPECT_EQ(wide[3 * 69999 + 2], u8(70000 % 256));
}

// Copying out of the strip buffer and undoing in place give the same row as
// the plain sum, for every pixel size the loops tell apart.
TEST(Predictor, CopyingFormEqualsPlainSum) {
    u32 seed = 3;
    for (u32 samples : {1u, 2u, 3u, 4u, 5u}) {
        // Widths around the vector steps of three-sample rows, and a long one.
        for (u32 pixels : {1u, 2u, 5u, 6u, 7u, 11u, 12u, 37u, 4001u}) {
            SCOPED_TRACE(testing::Message() << samples << " samples, " << pixels << " pixels");
            Bytes stored(pixels * samples);
            for (u8& b : stored) b = u8((seed = seed * 1103515245u + 12345u) >> 16);
            Bytes expect = stored;
            for (u32 i = samples; i < expect.size(); ++i)
                expect[i] = u8(expect[i] + expect[i - samples]);
            Bytes copied(stored.size(), 0xEE), inPlace = stored;
            UndoHorizontalPredictor(stored.data(), copied.data(), pixels, samples);
            UndoHorizontalPredictor(inPlace.data(), inPlace.data(), pixels, samples);
            EXPECT_EQ(copied, expect);
            EXPECT_EQ(inPlace, expect);
        }
    }
}

TEST(FillOrder, ReversesEveryByte) {
    Bytes b = {0x01, 0x80, 0x0F, 0xA0, 0x00, 0xFF};
    ReverseBitOrder(b.data(), u32(b.size()));
    EXPECT_EQ(b, (Bytes{0x80, 0x01, 0xF0, 0x05, 0x00, 0xFF}));
}

// ---- Row fetch over hand-made pages ------------------------------------------

TEST(RowFetch, UncompressedOneOffsetForSeveralStrips) {
    PageShape p;
    p.width = 3;
    p.length = 4;
    p.rowsPerStrip = 1;
    p.prefix = {9, 9};
    p.strips = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};  // one offset, all rows
    Harness h(p);
    Bytes row;
    EXPECT_EQ(h.Row(2, &row), kRowOk);
    EXPECT_EQ(row, (Bytes{7, 8, 9}));
}

TEST(RowFetch, UncompressedRowsWithoutAStripKeepTheBuffer) {
    PageShape p;
    p.width = 2;
    p.length = 4;
    p.rowsPerStrip = 1;
    p.strips = {{1, 2}, {3, 4}};  // two offsets, four rows
    Harness h(p);
    Bytes row;
    EXPECT_EQ(h.Row(1, &row), kRowOk);
    EXPECT_EQ(row, (Bytes{3, 4}));
    EXPECT_EQ(h.Row(3, &row), kRowOk);
    EXPECT_EQ(row, (Bytes{0xEE, 0xEE}));
}

// Fill order 2: every byte's bits reversed, for PackBits strips before
// decoding and for uncompressed rows as read (of a short read only the
// bytes that arrived).
TEST(RowFetch, FillOrderTwo) {
    struct Case {
        const char* name;
        u32 compression, width, length;
        Bytes strip;
        u32 row;
        Bytes want;
    };
    const Case cases[] = {
        // Reversed: 0x01 (a literal of two bytes), 0x01, 0xF0.
        {"PackBits", 32773, 16, 1, {0x80, 0x80, 0x0F}, 0, {0x01, 0xF0}},
        {"uncompressed row 0", 1, 16, 2, {0x01, 0x80, 0xF0, 0x03}, 0, {0x80, 0x01}},
        {"uncompressed row 1", 1, 16, 2, {0x01, 0x80, 0xF0, 0x03}, 1, {0x0F, 0xC0}},
        {"uncompressed, one byte short", 1, 24, 1, {0x01, 0x02}, 0, {0x80, 0x40, 0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageShape p;
        p.bits = 1;
        p.fillOrder = 2;
        p.compression = c.compression;
        p.width = c.width;
        p.length = c.length;
        p.strips = {c.strip};
        Harness h(p);
        Bytes row;
        EXPECT_EQ(h.Row(c.row, &row), kRowOk);
        EXPECT_EQ(row, c.want);
    }
}

Bytes LzwStrip(const Bytes& literals) {
    std::vector<std::pair<u32, u32>> codes = {{256, 9}};
    // Literals with a clear code before each, so no table code is needed.
    for (u8 b : literals) {
        codes.push_back({b, 9});
        codes.push_back({256, 9});
    }
    codes.push_back({257, 9});
    return PackCodes(codes);
}

TEST(RowFetch, LzwStripCachedAndStripWithoutEndCode) {
    PageShape p;
    p.width = 2;
    p.length = 4;
    p.rowsPerStrip = 2;
    p.compression = 5;
    std::vector<std::pair<u32, u32>> noEnd = {{256, 9}, {5, 9}, {6, 9}};
    noEnd.resize(16, {256, 9});  // nine whole words: no padding bits
    p.strips = {LzwStrip({1, 2, 3, 4}), PackCodes(noEnd)};
    Harness h(p);
    Bytes row;
    EXPECT_EQ(h.Row(0, &row), kRowOk);
    EXPECT_EQ(row, (Bytes{1, 2}));
    u32 reads = h.stream->counts().reads;
    EXPECT_EQ(h.Row(1, &row), kRowOk);
    EXPECT_EQ(row, (Bytes{3, 4}));
    EXPECT_EQ(h.stream->counts().reads, reads) << "second row from the cached strip";
    // The second strip ends after two bytes: its second row is zero (not
    // the previous strip's bytes).
    EXPECT_EQ(h.Row(2, &row), kRowOk);
    EXPECT_EQ(row, (Bytes{5, 6}));
    EXPECT_EQ(h.Row(3, &row), kRowOk);
    EXPECT_EQ(row, (Bytes{0, 0}));
}

// Rows and bytes a damaged strip does not reach are zero, whichever strip
// was read before: the same row read first, or after a whole strip of 0x77
// rows (which a restore makes as likely as not), is the same line.
TEST(RowFetch, RowsADamagedStripDoesNotReachAreZero) {
    std::vector<std::pair<u32, u32>> full = {{256, 9}};
    for (int i = 0; i < 12; ++i) full.push_back({0x77, 9});
    full.push_back({257, 9});
    std::vector<std::pair<u32, u32>> noEnd = {{256, 9}, {5, 9}, {6, 9}, {7, 9}};
    noEnd.resize(16, {256, 9});  // nine whole words: no padding bits
    struct Case {
        const char* name;
        u32 compression;
        Bytes good, damaged;
        RowStatus status;  // of the damaged strip's first row
        std::vector<Bytes> rows;
    };
    const Case cases[] = {
        {"LZW strip without an end code", 5, PackCodes(full), PackCodes(noEnd), kRowOk,
         {{5, 6, 7, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"LZW strip of one byte", 5, PackCodes(full), {0x80}, kRowOk,
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"LZW strip that fails", 5, PackCodes(full), PackCodes({{256, 9}, {9, 9}, {261, 9}}),
         kLzwInconsistent, {{9, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"PackBits input used up", 32773, {0xF5, 0x77}, {0xFD, 4, 0x01, 8}, kRowOk,
         {{4, 4, 4, 4}, {8, 0, 0, 0}, {0, 0, 0, 0}}},
        {"PackBits run without its byte", 32773, {0xF5, 0x77}, {0x00, 3, 0xF9}, kRowOk,
         {{3, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageShape p;
        p.width = 4;
        p.length = 6;
        p.rowsPerStrip = 3;
        p.compression = c.compression;
        p.strips = {c.good, c.damaged};
        for (bool goodFirst : {false, true}) {
            SCOPED_TRACE(goodFirst ? "after the good strip" : "first");
            Harness h(p);
            Bytes row;
            if (goodFirst) {
                ASSERT_EQ(h.Row(0, &row), kRowOk);
                ASSERT_EQ(row, Bytes(4, 0x77));
            }
            EXPECT_EQ(h.Row(3, &row), c.status);
            // A failed strip counts as cached: its rows come from the buffer.
            for (u32 k = 0; k < 3; ++k) {
                EXPECT_EQ(h.Row(3 + k, &row), kRowOk);
                EXPECT_EQ(row, c.rows[k]) << "row " << k;
            }
        }
    }
}

TEST(RowFetch, FewerStripsThanRowsNeedStayInsideTheStripBuffer) {
    // ImageLength 100, RowsPerStrip 10, two strips: the last strip must not
    // be decoded as 90 rows into a buffer of 10.
    for (u32 compression : {5u, 32773u}) {
        SCOPED_TRACE(compression);
        PageShape p;
        p.width = 4;
        p.length = 100;
        p.rowsPerStrip = 10;
        p.compression = compression;
        Bytes big;
        if (compression == 5) {
            std::vector<std::pair<u32, u32>> codes = {{256, 9}};
            for (int i = 0; i < 400; ++i) codes.push_back({u32(i % 3 == 0 ? 256 : 7), 9});
            codes.push_back({7, 9});
            codes.push_back({257, 9});
            big = PackCodes(codes);
        } else {
            for (int i = 0; i < 100; ++i) big.insert(big.end(), {0xFD, 7});
        }
        p.strips = {big, big};
        Harness h(p);
        Bytes row;
        EXPECT_EQ(h.Row(15, &row), kRowOk);
        EXPECT_EQ(row, (Bytes{7, 7, 7, 7}));
        EXPECT_EQ(h.Row(20, &row), kRowFailed) << "no strip for row 20";
    }
}

TEST(RowFetch, FailuresOfFilterDecodedStrips) {
    PageShape p;
    p.width = 2;
    p.length = 4;
    p.rowsPerStrip = 2;
    p.compression = 5;
    p.strips = {PackCodes({{65, 9}, {257, 9}})};
    Harness h(p);
    Bytes row;
    EXPECT_EQ(h.Row(0, &row), kLzwNoClear);
    EXPECT_EQ(h.Row(1, &row), kRowOk) << "a failed strip counts as cached";
    EXPECT_EQ(h.Row(2, &row), kRowFailed) << "strip index not below stripCount";

    PageShape q = p;
    q.compression = 99;
    q.strips = {{1, 2, 3}};
    Harness u(q);
    EXPECT_EQ(u.Row(0, &row), kRowUnsupported);

    PageShape r = p;
    r.strips = {LzwStrip({1, 2, 3, 4})};
    Harness t(r);
    LzwStateFree(t.ifd());
    EXPECT_EQ(t.Row(0, &row), kRowNoLzwTables);

    // Strip bytes past the end of the stream.
    Harness v(r);
    static_cast<u32*>(v.ifd()->stripOffsets.values)[0] = 1000000;
    EXPECT_EQ(v.Row(0, &row), kRowFailed);
}

TEST(RowFetch, LargeStripReadThroughStagingAndTruncatedStrip) {
    // A PackBits strip of 70 000 bytes (literals), read in 4 KiB pieces.
    PageShape p;
    p.width = 1000;
    p.length = 70;
    p.compression = 32773;
    Bytes strip;
    for (u32 r = 0; r < 70; ++r)
        for (u32 chunk = 0; chunk < 1000; chunk += 100) {
            strip.push_back(99);
            for (u32 i = 0; i < 100; ++i) strip.push_back(u8(r + chunk / 100 + i));
        }
    p.strips = {strip};
    Harness h(p);
    ASSERT_NE(h.ifd()->stagingBuffer, nullptr);
    Bytes row;
    EXPECT_EQ(h.Row(69, &row), kRowOk);
    EXPECT_EQ(row[999], u8(69 + 9 + 99));
    EXPECT_GT(h.stream->counts().reads, 17u);

    // The same strip cut short by the stream: the first 4 KiB piece that
    // delivers nothing fails the row at once, and the strip is not cached.
    PageShape q = p;
    q.strips = {Bytes(strip.begin(), strip.begin() + 40000)};
    Harness t(q);
    static_cast<u32*>(t.ifd()->stripByteCounts.values)[0] = u32(strip.size());
    t.ifd()->stagingBuffer = static_cast<u8*>(MemZalloc(4096));
    MemFree(t.ifd()->packedBuffer);
    t.ifd()->packedBuffer = static_cast<u8*>(MemZalloc(strip.size() + 16));
    EXPECT_EQ(t.Row(69, &row), kRowFailed);
    EXPECT_EQ(t.ifd()->cachedStrip, kNoCachedStrip);

    // A strip under 64 KiB keeps its single request: what arrives is
    // decoded, the missing bytes read as 0 (literals of one zero byte).
    PageShape small = p;
    small.length = 30;
    small.strips = {Bytes(strip.begin(), strip.begin() + 20000)};
    Harness u(small);
    static_cast<u32*>(u.ifd()->stripByteCounts.values)[0] = 30300;
    MemFree(u.ifd()->packedBuffer);
    u.ifd()->packedBuffer = static_cast<u8*>(MemZalloc(30300 + 16));
    EXPECT_EQ(u.Row(29, &row), kRowOk);
    EXPECT_EQ(row, Bytes(1000, 0));
}

}  // namespace
