// The SIMD kernel sets against the portable reference: every kernel on
// random and extreme inputs (every coefficient range and quantiser, every
// clamp edge, all colour inputs, odd widths), the processor query, a
// pinned hash of the lines delivered for each JPEG fixture with every
// kernel set, so that a kernel change altering one byte fails, and pinned
// saved positions, so that the Huffman reader keeps the state it saves.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "hostkit/driver.h"
#include "jpeg/jpeg_internal.h"
#include "jpeg/jpeg_kernels.h"
#include "support/host_fixture.h"
#include "support/jpeg_writer.h"
#include "support/static_host.h"
#include "sections/jfif.h"

namespace {

using tj::JpegKernels;

// The SIMD sets this processor can run.
std::vector<const JpegKernels*> SimdSets() {
    std::vector<const JpegKernels*> sets;
    tj::CpuLevel top = tj::CpuDetectLevel();
    for (int l = tj::kCpuSse2; l <= top; ++l) {
        const JpegKernels* k = tj::JpegKernelsFor(tj::CpuLevel(l));
        if (k->level == l) sets.push_back(k);
    }
    return sets;
}

const JpegKernels& Ref() { return tj::kJpegScalarKernels; }

TEST(JpegCpu, LevelMatchesTheProcessor) {
    tj::CpuLevel l = tj::CpuDetectLevel();
#if defined(__x86_64__)
    EXPECT_GE(l, tj::kCpuSse2);
    EXPECT_EQ(l >= tj::kCpuAvx2, __builtin_cpu_supports("avx2") != 0);
#endif
    EXPECT_EQ(tj::CpuChooseLevel(tj::kCpuScalar), tj::kCpuScalar);
    EXPECT_EQ(tj::CpuChooseLevel(99), l);
    EXPECT_EQ(tj::JpegKernelsFor(tj::kCpuScalar), &tj::kJpegScalarKernels);
}

// One block (`two`: the block and the next as a pair) through a kernel
// set's IDCT: the samples it stores, with the bytes around them.
std::vector<u8> Idct(const JpegKernels& k, const i16* coef, const u16* q, bool two = false) {
    i16 blocks[128];
    std::copy(coef, coef + (two ? 128 : 64), blocks);
    constexpr int kStride = 21;
    std::vector<u8> out(8 * kStride, 0xEE);
    u8* rows[8];
    for (int r = 0; r < 8; ++r) rows[r] = out.data() + kStride * r;
    (two ? k.idct2 : k.idct)(blocks, q, rows, 3);
    return out;
}

TEST(JpegKernels, IdctMatchesTheReference) {
    std::mt19937 rng(12);
    // Coefficient magnitudes from DC-only blocks to the whole 16-bit range,
    // quantisers from 1 to 16-bit tables, and blocks of extremes.
    struct Range {
        int coefMax;
        int density;  // percent of nonzero AC positions
        int quantMax;
    };
    const Range ranges[] = {{0, 0, 255},       {1024, 3, 1},    {60, 20, 16},    {255, 50, 64},
                            {2047, 30, 255},   {32767, 10, 1},  {32767, 100, 255},
                            {32767, 100, 65535}, {127, 100, 65535}};
    for (const JpegKernels* set : SimdSets()) {
        for (const Range& r : ranges) {
            for (int n = 0; n < 3000; ++n) {
                i16 coef[128];
                u16 q[64];
                for (int i = 0; i < 128; ++i) {
                    bool on = i % 64 == 0 || int(rng() % 100) < r.density;
                    int v = on ? int(rng() % (2u * r.coefMax + 1)) - r.coefMax : 0;
                    if (on && rng() % 16 == 0) v = rng() & 1 ? 32767 : -32768;
                    coef[i] = i16(v);
                    if (i < 64) q[i] = u16(1 + rng() % r.quantMax);
                }
                ASSERT_EQ(Idct(*set, coef, q), Idct(Ref(), coef, q))
                    << "level " << int(set->level) << " range " << r.coefMax << " block " << n;
                ASSERT_EQ(Idct(*set, coef, q, true), Idct(Ref(), coef, q, true))
                    << "pair, level " << int(set->level) << " range " << r.coefMax << " block " << n;
            }
        }
        // Every DC value with unit quantisers: all clamp edges of flat blocks.
        u16 ones[64];
        std::fill(ones, ones + 64, u16(1));
        for (int dc = -32768; dc <= 32767; ++dc) {
            i16 coef[64] = {};
            coef[0] = i16(dc);
            ASSERT_EQ(Idct(*set, coef, ones), Idct(Ref(), coef, ones)) << dc;
        }
    }
}

struct Yccs {
    Yccs() {
        s = static_cast<tj::StreamRec*>(std::calloc(1, sizeof(tj::StreamRec)));
        EXPECT_EQ(tj::JpegInitYcc(&s->jpeg), tj::JpegStatus::kOk);
        EXPECT_TRUE(tj::JpegEnsureRangeLimit(&s->jpeg));
        t = {tj::JpegRangeLimit(&s->jpeg), s->jpeg.crR, s->jpeg.cbB, s->jpeg.crG, s->jpeg.cbG};
    }
    ~Yccs() {
        tj::JpegReleaseAll(s);
        std::free(s);
    }
    tj::StreamRec* s;
    tj::JpegYccTables t;
};

TEST(JpegKernels, ColourMatchesTheReferenceOnAllInputs) {
    Yccs tabs;
    const tj::JpegYccTables& t = tabs.t;
    // Rows of 256 pixels plus an odd tail: Cr runs through every value, Y and
    // Cb are fixed per row, so all 2^24 inputs are met.
    constexpr u32 kWidth = 256 + 13;
    std::vector<u8> y(kWidth), cb(kWidth), cr(kWidth), k(kWidth);
    std::vector<u8> want(3 * kWidth), got(3 * kWidth);
    for (const JpegKernels* set : SimdSets()) {
        for (int yy = 0; yy < 256; ++yy) {
            for (int b = 0; b < 256; ++b) {
                for (u32 x = 0; x < kWidth; ++x) {
                    y[x] = u8(yy);
                    cb[x] = u8(b);
                    cr[x] = u8(x);
                    k[x] = u8(x * 7 + b);
                }
                Ref().ycc(t, y.data(), cb.data(), cr.data(), want.data(), kWidth);
                set->ycc(t, y.data(), cb.data(), cr.data(), got.data(), kWidth);
                ASSERT_EQ(got, want) << "ycc y " << yy << " cb " << b;
                if (yy % 15 == 0) {
                    Ref().ycck(t, y.data(), cb.data(), cr.data(), k.data(), want.data(), kWidth);
                    set->ycck(t, y.data(), cb.data(), cr.data(), k.data(), got.data(), kWidth);
                    ASSERT_EQ(got, want) << "ycck y " << yy << " cb " << b;
                }
            }
        }
        // The CMYK forms over every (plane, K) pair.
        for (int kk = 0; kk < 256; ++kk) {
            for (u32 x = 0; x < kWidth; ++x) {
                cb[x] = u8(x);
                cr[x] = u8(255 - x);
                y[x] = u8(x * 13);
                k[x] = u8(kk);
            }
            Ref().cmyk(cb.data(), cr.data(), y.data(), k.data(), want.data(), kWidth);
            set->cmyk(cb.data(), cr.data(), y.data(), k.data(), got.data(), kWidth);
            ASSERT_EQ(got, want) << "cmyk k " << kk;
            Ref().tiffCmyk(cb.data(), cr.data(), y.data(), k.data(), want.data(), kWidth);
            set->tiffCmyk(cb.data(), cr.data(), y.data(), k.data(), got.data(), kWidth);
            ASSERT_EQ(got, want) << "tiff cmyk k " << kk;
        }
    }
}

TEST(JpegKernels, OddWidthsAndHalfWidthChroma) {
    Yccs tabs;
    std::mt19937 rng(5);
    for (const JpegKernels* set : SimdSets()) {
        for (u32 width = 1; width <= 100; ++width) {
            // Inputs exactly as long as the kernels may read; outputs with a
            // guard after them that no kernel may touch.
            std::vector<u8> y(width), cb(width), cr(width), k(width), half((width + 1) / 2),
                half2((width + 1) / 2);
            for (auto* v : {&y, &cb, &cr, &k, &half, &half2})
                for (u8& b : *v) b = u8(rng());
            std::vector<u8> want(3 * width + 8, 0x5A), got(3 * width + 8, 0x5A);
            auto check = [&](const char* what) {
                ASSERT_EQ(got, want) << what << " width " << width;
                std::fill(got.begin(), got.end(), 0x5A);
                std::fill(want.begin(), want.end(), 0x5A);
            };
            Ref().ycc(tabs.t, y.data(), cb.data(), cr.data(), want.data(), width);
            set->ycc(tabs.t, y.data(), cb.data(), cr.data(), got.data(), width);
            check("ycc");
            Ref().yccH2(tabs.t, y.data(), half.data(), half2.data(), want.data(), width);
            set->yccH2(tabs.t, y.data(), half.data(), half2.data(), got.data(), width);
            check("ycc h2");
            Ref().ycck(tabs.t, y.data(), cb.data(), cr.data(), k.data(), want.data(), width);
            set->ycck(tabs.t, y.data(), cb.data(), cr.data(), k.data(), got.data(), width);
            check("ycck");
            Ref().cmyk(y.data(), cb.data(), cr.data(), k.data(), want.data(), width);
            set->cmyk(y.data(), cb.data(), cr.data(), k.data(), got.data(), width);
            check("cmyk");
            Ref().tiffCmyk(y.data(), cb.data(), cr.data(), k.data(), want.data(), width);
            set->tiffCmyk(y.data(), cb.data(), cr.data(), k.data(), got.data(), width);
            check("tiff cmyk");
            Ref().widen2(y.data(), want.data(), width);
            set->widen2(y.data(), got.data(), width);
            check("widen2");
        }
        // Half-width chroma is the same as chroma replicated first.
        std::vector<u8> y(64), half(32), full(64);
        for (u8& b : y) b = u8(rng());
        for (u8& b : half) b = u8(rng());
        Ref().widen2(half.data(), full.data(), 32);
        std::vector<u8> a(192), b(192);
        set->yccH2(tabs.t, y.data(), half.data(), half.data(), a.data(), 64);
        Ref().ycc(tabs.t, y.data(), full.data(), full.data(), b.data(), 64);
        EXPECT_EQ(a, b);
    }
}

// FNV-1a over every delivered line of a document read with kernels capped
// at `level` (the filter linked in, so that the cap reaches it).
// `noData` tells whether the blocks after the end of the data were made
// without Huffman decoding.
u64 LinesHash(const std::vector<u8>& bytes, u16 fileId, int level, bool* noData = nullptr) {
    tj::JpegLimitKernels(level);
    hk::MemoryStream stream(bytes);
    hk::Recorder rec;
    hk::SummaryListener summary(&rec);
    {
        hk::Session session(tjt::StaticFilter(), stream, summary, hk::HostSettings{});
        hk::DriveDocument(session, summary, fileId);
        const tj::JpegDecoder* d = tjt::HostStreamOf(session)->jpeg.current;
        if (noData) *noData = d != nullptr && d->noData != nullptr;
    }
    tj::JpegLimitKernels(-1);
    return tjt::ScanLinesHash(rec);
}

TEST(JpegKernels, PinnedLinesOfTheFixtures) {
    struct Pin {
        const char* file;
        u16 fileId;
        u64 hash;
    };
    const Pin pins[] = {
#include "jpeg_pinned_hashes.inc"
    };
    for (const Pin& p : pins) {
        std::vector<u8> bytes = tjt::ReadSourceFile(std::string("tests/data/") + p.file);
        for (int level = tj::kCpuScalar; level <= tj::CpuDetectLevel(); ++level)
            EXPECT_EQ(LinesHash(bytes, p.fileId, level), p.hash)
                << p.file << " level " << level << std::hex << " got 0x"
                << LinesHash(bytes, p.fileId, level);
    }
}

// Files whose entropy data end early (cut, or a frame larger than its
// data): the blocks after the end come from remembered zero-bit decodes,
// with the bytes the Huffman decoder gave for them before that existed.
TEST(JpegKernels, PinnedLinesOfTruncatedImages) {
    struct Pin {
        const char* file;
        size_t keep;
        u16 width, height;
        u64 hash;
    };
    const Pin pins[] = {
        {"jpeg/grey.jpg", 0, 0, 0, 0xee5c32dafd149f23ull},
        {"jpeg/grey.jpg", 300, 0, 0, 0x0a9c80e15793d16aull},
        {"jpeg/c420.jpg", 700, 0, 0, 0x820ac770b0bcf30full},
        {"jpeg/c420.jpg", 5000, 333, 250, 0x7d14fd3ca493c968ull},
        {"jpeg/grey-restart.jpg", 400, 0, 0, 0xa0ebb2761153d173ull},
        {"jpeg/c422-restart-opt.jpg", 900, 0, 0, 0x06f4c9a2a009092full},
        {"jpeg/c444.jpg", 1500, 200, 120, 0x415db90616a0b483ull},
        {"jpeg/ycck.jpg", 2000, 0, 0, 0xfe81620dfc3de28bull},
        {"jpeg/grey.jpg", 5000, 640, 480, 0xeda0c61883dd1ad6ull},
    };
    for (const Pin& p : pins) {
        std::vector<u8> bytes = tjt::TruncatedJpeg(
            tjt::ReadSourceFile(std::string("tests/data/") + p.file), p.keep, p.width, p.height);
        for (int level = tj::kCpuScalar; level <= tj::CpuDetectLevel(); ++level) {
            bool noData = false;
            EXPECT_EQ(LinesHash(bytes, TJ_FILE_JPEG, level, &noData), p.hash)
                << p.file << " cut at " << p.keep << " level " << level;
            EXPECT_TRUE(noData) << p.file << " cut at " << p.keep;
        }
    }
}

// The decoder's part of the saved position (mcuRowsDone .. nextRestart)
// after every line, reading with a stop after each: hashes from before the
// faster Huffman reader existed.
struct StopEachLine : public hk::Listener {
    void OnEvent(const hk::Event& e) override {
        if (e.id == SO_SCAN_LINE) ++lines;
    }
    i32 BreakAnswer(u32 kind) override { return kind == TJ_BREAK_LINE ? 1 : 0; }
    u32 lines = 0;
};

u64 SavedPositionsHash(const std::vector<u8>& bytes) {
    hk::MemoryStream stream(bytes);
    StopEachLine host;
    hk::Session session(tjt::StaticFilter(), stream, host);
    u64 h = 1469598103934665603ull;
    if (session.Open(TJ_FILE_JPEG).status != 0 || session.Section().status != 0) return 0;
    for (int i = 0; i < 100000; ++i) {
        u32 before = host.lines;
        session.Read();
        if (host.lines == before) break;
        std::vector<u8> saved;
        session.GetData(&saved);
        for (size_t k = offsetof(tj::SaveRec, mcuRowsDone);
             k < offsetof(tj::SaveRec, propertyCounter) && k < saved.size(); ++k)
            h = (h ^ saved[k]) * 1099511628211ull;
    }
    return h;
}

TEST(JpegHuffman, SavedPositionsAsBefore) {
    struct Pin {
        const char* file;
        size_t keep;  // bytes of entropy data kept
        u64 hash;
    };
    const Pin pins[] = {
        {"jpeg/c420.jpg", 100000, 0xd931534b05478070ull},
        {"jpeg/c422-restart-opt.jpg", 100000, 0x1cbf1ed6b6787a43ull},
        {"jpeg/grey-restart.jpg", 100000, 0xe7913956f3f69f4dull},
        {"jpeg/c444.jpg", 100000, 0x1928bd28d48e8da0ull},
        {"jpeg/c420.jpg", 700, 0x0c9b75b856a6535full},
        {"jpeg/grey.jpg", 300, 0x32b059dec4804a31ull},
    };
    for (const Pin& p : pins) {
        std::vector<u8> bytes = tjt::TruncatedJpeg(
            tjt::ReadSourceFile(std::string("tests/data/") + p.file), p.keep);
        EXPECT_EQ(SavedPositionsHash(bytes), p.hash) << p.file << " cut at " << p.keep;
    }
}

}  // namespace
