// White-box tests of the JPEG decoder's routines: the inverse DCT, the
// colour tables and conversions, Huffman table building and the slow path,
// the byte source at buffer boundaries, what the marker reader records, the
// buffers kept or rebuilt across images, saved positions and allocation
// failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>

#include "host/host.h"
#include "jpeg/jpeg_internal.h"
#include "jpeg/jpeg_kernels.h"
#include "sections/jfif.h"
#include "support/jpeg_writer.h"
#include "support/static_host.h"

namespace {

using tjt::JpegWriter;

TEST(JpegIdct, DcOnlyZeroAndSaturation) {
    for (int d : {-1024, -300, -5, -4, -1, 0, 3, 4, 11, 500, 1016, 1023}) {
        i16 b[64] = {};
        b[0] = i16(d);
        tj::JpegIdctBlock(b);
        int expect = std::clamp((d + 4) >> 3, -128, 127);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(b[i], expect) << d;
    }
    i16 big[64] = {};
    big[0] = 2000;
    big[1] = -2000;
    big[8] = 1500;
    tj::JpegIdctBlock(big);
    int low = 0, high = 0;
    for (int i = 0; i < 64; ++i) {
        EXPECT_TRUE(big[i] >= -128 && big[i] <= 127);
        low += big[i] == -128;
        high += big[i] == 127;
    }
    EXPECT_GT(low, 0);
    EXPECT_GT(high, 0);
}

TEST(JpegIdct, CloseToTheExactTransform) {
    u32 st = 12345;
    int worst = 0;
    for (int n = 0; n < 2000; ++n) {
        i16 b[64] = {};
        double in[64] = {};
        for (int i = 0; i < 64; ++i) {
            st = st * 1664525u + 1013904223u;
            int v = (i == 0) ? int(st >> 22) - 512 : ((st >> 24) % 5 == 0 ? int((st >> 8) % 121) - 60 : 0);
            b[i] = i16(v);
            in[i] = v;
        }
        tj::JpegIdctBlock(b);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                double s = 0;
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u) {
                        double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
                        s += cu * cv * in[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
                             std::cos((2 * y + 1) * v * M_PI / 16);
                    }
                int exact = std::clamp(int(std::lround(s / 4)), -128, 127);
                worst = std::max(worst, std::abs(exact - b[y * 8 + x]));
            }
    }
    EXPECT_LE(worst, 1);
}

// A stream record with the YCbCr and range-limit tables, outside any session.
struct Tables {
    tj::StreamRec* s;
    Tables() {
        s = static_cast<tj::StreamRec*>(std::calloc(1, sizeof(tj::StreamRec)));
        static tj::JpegDecoder d;
        d = {};
        d.kernels = &tj::kJpegScalarKernels;
        s->jpeg.current = &d;
        s->fileId = TJ_FILE_JPEG;
        EXPECT_EQ(tj::JpegInitYcc(&s->jpeg), tj::JpegStatus::kOk);
        EXPECT_TRUE(tj::JpegEnsureRangeLimit(&s->jpeg));
    }
    ~Tables() {
        tj::JpegReleaseAll(s);
        std::free(s);
    }
    // Converts one pixel of up to four planes.
    std::vector<int> Pixel(tj::JpegColourFn fn, std::vector<u8> p, int comps) {
        s->jpeg.current->componentCount = i16(comps);
        s->jpeg.planeLines = 1;
        u8 planes[4][8] = {};
        u8* rows[4];
        for (int c = 0; c < 4; ++c) {
            planes[c][0] = c < int(p.size()) ? p[c] : 0;
            rows[c] = planes[c];
        }
        u8 line[24] = {};
        u8* lines[1] = {line};
        fn(&s->jpeg, 1, 1, rows, lines);
        return {line[0], line[1], line[2]};
    }
};

TEST(JpegColour, TablesCentredOn127_5) {
    Tables t;
    EXPECT_EQ(t.s->jpeg.crR[127], -1);
    EXPECT_EQ(t.s->jpeg.crR[128], 1);
    EXPECT_EQ(t.s->jpeg.cbB[0], -226);
    EXPECT_EQ(t.s->jpeg.cbB[255], 226);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(t.s->jpeg.crR[i], int(std::floor(1.402 * (i - 127.5) + 0.5))) << i;
        EXPECT_EQ(t.s->jpeg.cbB[i], int(std::floor(1.772 * (i - 127.5) + 0.5))) << i;
    }
    const u8* rl = tj::JpegRangeLimit(&t.s->jpeg);
    EXPECT_EQ(rl[-256], 0);
    EXPECT_EQ(rl[-1], 0);
    EXPECT_EQ(rl[77], 77);
    EXPECT_EQ(rl[256], 255);
    EXPECT_EQ(rl[511], 255);
}

TEST(JpegColour, Conversions) {
    Tables t;
    using V = std::vector<int>;
    EXPECT_EQ(t.Pixel(tj::JpegYccToRgb, {100, 128, 128}, 3), (V{101, 99, 101}));
    EXPECT_EQ(t.Pixel(tj::JpegYccToRgb, {100, 127, 127}, 3), (V{99, 101, 99}));
    EXPECT_EQ(t.Pixel(tj::JpegYccToRgb, {255, 128, 255}, 3)[0], 255);
    EXPECT_EQ(t.Pixel(tj::JpegYccToRgb, {0, 128, 0}, 3)[0], 0);
    EXPECT_EQ(t.Pixel(tj::JpegTiffCmykToRgb, {0, 0, 0, 0}, 4), (V{254, 254, 254}));
    EXPECT_EQ(t.Pixel(tj::JpegTiffCmykToRgb, {255, 255, 255, 255}, 4), (V{0, 0, 0}));
    EXPECT_EQ(t.Pixel(tj::JpegPlanesToRgb, {10, 20, 30, 255}, 4), (V{10, 20, 30}));
    EXPECT_EQ(t.Pixel(tj::JpegPlanesToRgb, {10, 20, 30, 0}, 4), (V{0, 0, 0}));
    EXPECT_EQ(t.Pixel(tj::JpegPlanesToRgb, {10, 20, 30, 128}, 4), (V{5, 10, 15}));
    EXPECT_EQ(t.Pixel(tj::JpegPlanesToRgb, {10, 20, 30}, 3), (V{10, 20, 30}));
    // YCCK: (255 - R') × K / 255 with R', G', B' = 101, 99, 101.
    EXPECT_EQ(t.Pixel(tj::JpegYcckToRgb, {100, 128, 128, 255}, 4), (V{154, 156, 154}));
    EXPECT_EQ(t.Pixel(tj::JpegYcckToRgb, {100, 128, 128, 0}, 4), (V{0, 0, 0}));
}

TEST(JpegHuffman, TableBuildAndSlowPath) {
    tj::HuffTable t{};
    t.counts[1] = 3;  // three 1-bit codes: over-full
    EXPECT_EQ(tj::JpegBuildTable(&t), tj::JpegStatus::kBad);
    t = {};
    t.counts[1] = 1;
    t.counts[3] = 2;
    t.symbols[0] = 7;
    t.symbols[1] = 8;
    t.symbols[2] = 9;
    ASSERT_EQ(tj::JpegBuildTable(&t), tj::JpegStatus::kOk);
    EXPECT_EQ(t.maxCode[2], -1);  // no 2-bit code
    EXPECT_EQ(t.lookNbits[0x00], 1);
    EXPECT_EQ(t.lookSym[0x7F], 7);
    EXPECT_EQ(t.lookNbits[0xA0], 3);  // 101
    EXPECT_EQ(t.lookSym[0xA0], 9);
    EXPECT_EQ(t.lookNbits[0xC0], 0);  // 11x: no code

    // The slow path: a corrupt table whose index leaves the 256 symbols
    // gives symbol 0; codes longer than 16 bits give symbol 0.
    tj::StreamRec* s = static_cast<tj::StreamRec*>(std::calloc(1, sizeof(tj::StreamRec)));
    tj::JpegDecoder d{};
    s->jpeg.current = &d;
    tj::HuffTable bad{};
    for (int l = 1; l <= 16; ++l) bad.maxCode[l] = -1;
    bad.maxCode[9] = 511;
    bad.valPtr[9] = 250;
    bad.symbols[255] = 42;
    bad.maxCode[17] = 0xFFFFF;
    d.bitBuffer = 5u << 23;  // 9 bits 000000101, then zeros
    d.bitsLeft = 32;
    EXPECT_EQ(tj::JpegHuffDecodeSlow(&s->jpeg, &bad, 9), 42);  // index 255
    d.bitBuffer = 6u << 23;
    d.bitsLeft = 32;
    EXPECT_EQ(tj::JpegHuffDecodeSlow(&s->jpeg, &bad, 9), 0);   // index 256
    tj::HuffTable none{};
    for (int l = 1; l <= 16; ++l) none.maxCode[l] = -1;
    none.maxCode[17] = 0xFFFFF;
    d.bitBuffer = 0xFFFFFFFFu;
    d.bitsLeft = 32;
    EXPECT_EQ(tj::JpegHuffDecodeSlow(&s->jpeg, &none, 9), 0);
    std::free(s);
}

// A session opened on a small grey JPEG followed by `tail`; the byte source
// is then pointed at the tail.
struct Opened {
    std::vector<u8> bytes;
    std::unique_ptr<hk::MemoryStream> stream;
    hk::Recorder rec;
    std::unique_ptr<hk::Session> session;
    tj::StreamRec* s = nullptr;
    u32 tailAt = 0;

    explicit Opened(const std::vector<u8>& jpeg, const std::vector<u8>& tail = {},
                    long failAfter = -1) {
        bytes = jpeg;
        tailAt = u32(bytes.size());
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        stream = std::make_unique<hk::MemoryStream>(bytes);
        session = std::make_unique<hk::Session>(tjt::StaticFilter(), *stream, rec);
        tj::MemFailAfter(failAfter);
        status = session->Open(TJ_FILE_JPEG).status;
        tj::MemFailAfter(-1);
        s = tjt::HostStreamOf(*session);
        s->io = session->io();
    }
    void ReadTail(u32 at) {
        tj::HsSeek(tj::HostStreamOf(s), TJ_SEEK_SET, tailAt + at);
        tj::JpegDropInput(&s->jpeg);
    }
    u16 status = 0;
};

std::vector<u8> Grey(const std::function<void(JpegWriter&)>& extra = {},
                     std::vector<JpegWriter::Comp> comps = {{1, 1, 1, 0}}) {
    JpegWriter w;
    w.Soi().DqtFlat(0, 1).StandardDht();
    if (extra) extra(w);
    w.Sof(0xC0, 16, 8, comps);
    std::vector<JpegWriter::ScanComp> scan;
    for (auto& c : comps) scan.push_back({c.id, 0, 0});
    w.Sos(scan);
    for (int i = 0; i < 40; ++i) w.Bits(0, 2).Bits(0xA, 4);
    return w.Flush().Eoi().bytes();
}

TEST(JpegByteSource, MarkersFillBytesAndBufferEdges) {
    Opened o(Grey(), {0xFF, 0x00, 0xFF, 0xFF, 0xD8});
    ASSERT_EQ(o.status, 0);
    o.ReadTail(0);
    EXPECT_EQ(tj::JpegNextMarker(&o.s->jpeg), 0xD8);
    // Past the end: EOI as often as it is read.
    EXPECT_EQ(tj::JpegNextMarker(&o.s->jpeg), 0xD9);
    EXPECT_EQ(tj::JpegNextMarker(&o.s->jpeg), 0xD9);

    // A marker split across a refill, handed back by the bit reader: the
    // 0xFF goes before the buffer and the offset stays exact.
    std::vector<u8> tail(4095, 0x12);
    tail.push_back(0xFF);
    tail.push_back(0xD3);
    tail.push_back(0x55);
    Opened p(Grey(), tail);
    p.ReadTail(0);
    tj::JpegDecoder* d = p.s->jpeg.current;
    tj::JpegSkip(&p.s->jpeg, 4095);
    d->bitsLeft = 0;
    tj::JpegFillBits(&p.s->jpeg, 1);  // reads FF | D3 across the refill, feeds zeros
    EXPECT_EQ(d->bitsLeft, 8);  // zero bits only as far as asked for
    EXPECT_EQ(d->bitBuffer, 0u);
    EXPECT_EQ(tj::JpegStreamOffset(&p.s->jpeg), p.tailAt + 4095);
    EXPECT_EQ(d->bufferFill, 2);  // the real count of the short refill
    EXPECT_EQ(tj::JpegNextMarker(&p.s->jpeg), 0xD3);
    EXPECT_EQ(tj::JpegReadByte(&p.s->jpeg), 0x55);
}

TEST(JpegMarkers, WhatTheHeaderRecords) {
    std::vector<u8> exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
    std::string ns = "http://ns.adobe.com/xap/1.0/";
    std::vector<u8> xmp(ns.begin(), ns.end());
    xmp.push_back(0);
    for (char ch : std::string("<x:xmpmeta/>")) xmp.push_back(u8(ch));
    std::vector<u8> ps = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
    auto res = [&](std::vector<u8>& b) {
        for (u8 c : {'8', 'B', 'I', 'M'}) b.push_back(c);
        b.insert(b.end(), {0x03, 0xED, 0, 0, 0, 0, 0, 16, 0, 150, 0, 0, 0, 1, 0, 1, 0, 160, 0, 0, 0, 1, 0, 1});
    };
    std::vector<u8> app13 = ps;
    for (u8 c : {'8', 'B', 'I', 'M'}) app13.push_back(c);
    app13.insert(app13.end(), {0x04, 0x04, 0, 0, 0, 0, 0, 2, 9, 9});  // another resource first
    res(app13);
    // Second DHT for DC 0 with other symbols: dropped.
    Opened o(Grey([&](JpegWriter& w) {
        w.Com("first").Segment(0xE1, exif).Segment(0xE1, xmp).Com("second").Segment(0xED, app13);
        w.Dht(0, 0, {0, 1}, {9});
    }));
    ASSERT_EQ(o.status, 0);
    tj::JpegDecoder* d = o.s->jpeg.current;
    ASSERT_EQ(d->commentCount, 2u);
    EXPECT_EQ(o.bytes[d->commentPositions[0] - 1], 0xFE);
    EXPECT_EQ(o.bytes[d->commentPositions[0] + 2], 'f');
    EXPECT_EQ(o.bytes[d->commentPositions[1] + 2], 's');
    EXPECT_GT(d->commentPositions[1], d->commentPositions[0]);
    ASSERT_NE(o.s->jpegSegments.exifBase, 0u);
    EXPECT_EQ(o.bytes[o.s->jpegSegments.exifBase], 'M');
    EXPECT_EQ(o.s->jpegSegments.exifByteOrder, tj::kOrderMM);
    EXPECT_EQ(o.s->jpegSegments.exifFirstIfd, 8u);
    ASSERT_NE(o.s->jpegSegments.xmpOffset, 0u);
    EXPECT_EQ(o.bytes[o.s->jpegSegments.xmpOffset], '<');
    EXPECT_EQ(o.s->jpegSegments.xmpLength, 12u);
    EXPECT_EQ(d->xDensity, 150);
    EXPECT_EQ(d->yDensity, 160);
    EXPECT_EQ(d->dcTables[0]->counts[2], 1);  // the first definition
    EXPECT_EQ(d->dcTables[0]->symbols[1], 1);
}

// APP14 and APP13 segments one byte too short for what they would be read
// for: nothing is taken from beyond them, and the segments after them are
// read as usual.
TEST(JpegMarkers, ShortApp14AndApp13ReadNothingBeyondThem) {
    // APP14 without its transform byte, then a JFIF APP0: the component ids
    // 1, 4, 5 would give JcsOther without the APP0.
    std::vector<u8> adobe = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0};
    Opened a(Grey([&](JpegWriter& w) { w.Segment(0xEE, adobe).App0Jfif(0, 0, 0); },
                  {{1, 1, 1, 0}, {4, 1, 1, 0}, {5, 1, 1, 0}}));
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.s->jpeg.current->colourSpace, tj::JcsYCbCr);

    // APP13 whose second resource header lacks one byte of its size, then a
    // complete APP13 with a resolution resource.
    std::vector<u8> ps = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
    std::vector<u8> cut = ps;
    cut.insert(cut.end(), {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 20});
    cut.insert(cut.end(), 20, 7);
    cut.insert(cut.end(), {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0});
    std::vector<u8> full = ps;
    for (u8 c : {'8', 'B', 'I', 'M'}) full.push_back(c);
    full.insert(full.end(), {0x03, 0xED, 0, 0, 0, 0, 0, 16, 0, 150, 0, 0, 0, 1, 0, 1, 0, 160, 0, 0, 0, 1, 0, 1});
    Opened p(Grey([&](JpegWriter& w) { w.Segment(0xED, cut).Segment(0xED, full); }));
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.s->jpeg.current->xDensity, 150);
    EXPECT_EQ(p.s->jpeg.current->yDensity, 160);
}

TEST(JpegMarkers, ColourSpaceAndMcuLayout) {
    using C = std::vector<JpegWriter::Comp>;
    struct Case {
        const char* name;
        C comps;
        std::function<void(JpegWriter&)> extra;
        u16 space;
        u16 blocks;
    };
    const Case cases[] = {
        {"ids 82 71 66", {{82, 1, 1, 0}, {71, 1, 1, 0}, {66, 1, 1, 0}}, {}, tj::JcsYCbCr, 3},
        {"ids 1 4 5", {{1, 1, 1, 0}, {4, 1, 1, 0}, {5, 1, 1, 0}}, {}, tj::JcsOther, 3},
        {"ids 1 4 5 with JFIF", {{1, 1, 1, 0}, {4, 1, 1, 0}, {5, 1, 1, 0}},
         [](JpegWriter& w) { w.App0Jfif(1, 72, 72); }, tj::JcsYCbCr, 3},
        {"APP14 transform 2 before a 3-component frame", {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}},
         [](JpegWriter& w) { w.App14Adobe(2); }, tj::JcsYCbCr, 6},
        {"four components, transform 2", {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}},
         [](JpegWriter& w) { w.App14Adobe(2); }, tj::JcsYcck, 4},
        {"four components, JFIF", {{1, 2, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}},
         [](JpegWriter& w) { w.App0Jfif(0, 0, 0); }, tj::JcsYCbCr, 5},
        {"four components, transform 0", {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}},
         [](JpegWriter& w) { w.App14Adobe(0); }, tj::JcsNoTransform, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(Grey(c.extra, c.comps));
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(o.s->jpeg.current->colourSpace, c.space);
        EXPECT_EQ(o.s->jpeg.current->blocksInMcu, c.blocks);
    }
    Opened o(Grey({}, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}));
    tj::JpegDecoder* d = o.s->jpeg.current;
    const i16 expect[6] = {0, 0, 0, 0, 1, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d->mcuMembership[i], expect[i]);
    EXPECT_EQ(d->mcusPerRow, 1u);
    EXPECT_EQ(d->mcuRows, 1u);
    EXPECT_EQ(d->linesPerMcuRow, 16);
}

// Buffers are kept only for the same scan geometry: a second image of the
// same width with other sampling gets buffers of its own.
TEST(JpegBuffers, RebuiltWhenTheSamplingChanges) {
    std::vector<u8> first = tjt::EncodeJpeg(40, 24, 3, tjt::TestImage(40, 24, 3, 1),
                                            {.sampling = {{2, 1}, {1, 1}, {1, 1}}});
    std::vector<u8> second = tjt::EncodeJpeg(40, 24, 3, tjt::TestImage(40, 24, 3, 2),
                                             {.sampling = {{2, 1}, {2, 1}, {2, 1}}});
    Opened o(first, second);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.s->jpeg.cacheComp[1].h, 1);
    u32 padded1 = o.s->jpeg.cacheComp[1].paddedWidth;
    ASSERT_EQ(tj::JpegAppendDecoder(&o.s->jpeg), tj::JpegStatus::kOk);
    tj::JpegSelectDecoder(&o.s->jpeg, 1);
    o.ReadTail(0);
    ASSERT_EQ(tj::JpegNextMarker(&o.s->jpeg), 0xD8);
    ASSERT_EQ(tj::JpegReadHeader(&o.s->jpeg), tj::JpegStatus::kOk);
    EXPECT_EQ(o.s->jpeg.cacheComp[1].h, 2);
    EXPECT_GT(o.s->jpeg.cacheComp[1].paddedWidth, padded1);
    // The second image decodes into its own buffers (the sanitizers watch).
    o.s->save.linesDelivered = 0;
    EXPECT_EQ(tj::JpegStreamRead(o.s), 0);
    EXPECT_EQ(o.s->save.linesDelivered, 24u);
}

// After a stop, the saved position is the start of the MCU row of the next
// line due, not a row further on.
TEST(JpegPositions, SavedAtTheRowOfTheNextLine) {
    std::vector<u8> file = tjt::EncodeJpeg(24, 40, 3, tjt::TestImage(24, 40, 3, 1),
                                           {.sampling = {{2, 2}, {1, 1}, {1, 1}}});
    for (u32 stopAt : {1u, 5u, 15u, 16u, 17u, 31u, 32u, 33u, 39u}) {
        SCOPED_TRACE(stopAt);
        Opened o(file);
        o.rec.stopAfter = [&](u32 n) { return n == stopAt ? 1 : 0; };
        ASSERT_EQ(o.session->Section().status, 0);
        o.session->Read();
        EXPECT_EQ(o.s->save.linesDelivered, stopAt);
        EXPECT_EQ(o.s->save.mcuRowsDone, stopAt / 16);
    }
}

TEST(JpegMemory, FailuresAtOpenAnswer13) {
    std::vector<u8> file = tjt::EncodeJpeg(40, 24, 3, tjt::TestImage(40, 24, 3, 1),
                                           {.sampling = {{2, 2}, {1, 1}, {1, 1}}});
    bool sawSuccess = false;
    for (long n = 0; n < 40 && !sawSuccess; ++n) {
        Opened o(file, {}, n);
        if (o.status == 0) {
            sawSuccess = true;
        } else {
            EXPECT_EQ(o.status, 13) << n;
            EXPECT_EQ(o.s->jpeg.decoders, nullptr);
        }
    }
    EXPECT_TRUE(sawSuccess);
}

}  // namespace
