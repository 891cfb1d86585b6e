// Row kernels: every kernel set the processor runs against the portable
// reference, on random rows, on rows of extremes and on every cyan/black
// pair, at every width up to a few vectors and at odd widths beyond. The
// whole buffers must match, bytes past the delivered line included. The
// test builds' limit gives pages the portable set with the same lines.
#include <gtest/gtest.h>

#include <vector>

#include "hostkit/driver.h"
#include "hostkit/recorder.h"
#include "hostkit/session.h"
#include "hostkit/streams.h"
#include "strips/row_convert.h"
#include "strips/row_kernels.h"
#include "support/host_fixture.h"
#include "support/static_host.h"

namespace {

using namespace tj;
using Bytes = std::vector<u8>;

std::vector<const RowKernels*> SetsToCheck() {
    std::vector<const RowKernels*> sets;
    for (int level = kCpuScalar + 1; level <= CpuDetectLevel(); ++level) {
        const RowKernels* k = RowKernelsFor(CpuLevel(level));
        if (k->level == level) sets.push_back(k);
    }
    return sets;
}

Bytes Row(size_t n, u32 seed, int kind) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        const u8 r = u8(seed >> 16);
        b[i] = kind == 0 ? r : kind == 1 ? (r & 1 ? 255 : 0) : kind == 2 ? 0 : 255;
    }
    return b;
}

TEST(RowKernels, TheBaselineSetIsTheOneDelivered) {
    EXPECT_EQ(RowKernelsFor(kRowKernelsBaseline)->level, kRowKernelsBaseline);
    EXPECT_EQ(RowKernelsFor(kCpuScalar), &kRowKernelsScalar);
#if defined(__x86_64__)
    EXPECT_FALSE(SetsToCheck().empty()) << "no SIMD set checked on x86-64";
#endif
}

TEST(RowKernels, WidenBitsEqualsReference) {
    for (const RowKernels* k : SetsToCheck()) {
        SCOPED_TRACE(k->level);
        for (u32 bytes = 0; bytes < 70; ++bytes) {
            for (int kind = 0; kind < 4; ++kind) {
                const Bytes row = Row(bytes, bytes * 4 + kind, kind);
                Bytes want(size_t(bytes) * 8 + 16, 0xEE), got = want;
                kRowKernelsScalar.widenBits(row.data(), bytes, want.data());
                k->widenBits(row.data(), bytes, got.data());
                ASSERT_EQ(got, want) << bytes << " bytes, kind " << kind;
            }
        }
        // Every byte value.
        Bytes all(256);
        for (u32 i = 0; i < 256; ++i) all[i] = u8(i);
        Bytes want(256 * 8), got(256 * 8);
        kRowKernelsScalar.widenBits(all.data(), 256, want.data());
        k->widenBits(all.data(), 256, got.data());
        EXPECT_EQ(got, want);
    }
}

TEST(RowKernels, Narrow16EqualsReference) {
    for (const RowKernels* k : SetsToCheck()) {
        SCOPED_TRACE(k->level);
        for (u32 bytes : {0u, 1u, 2u, 3u, 31u, 32u, 33u, 63u, 64u, 66u, 97u, 130u, 6002u}) {
            for (u32 high : {0u, 1u}) {
                for (int kind = 0; kind < 4; ++kind) {
                    Bytes want = Row(bytes + 8, bytes + high + kind, kind), got = want;
                    const u32 n1 = kRowKernelsScalar.narrow16(want.data(), bytes, high);
                    const u32 n2 = k->narrow16(got.data(), bytes, high);
                    EXPECT_EQ(n2, n1);
                    ASSERT_EQ(got, want) << bytes << " bytes, high " << high << ", kind " << kind;
                }
            }
        }
    }
}

TEST(RowKernels, CmykToRgbEqualsReference) {
    for (const RowKernels* k : SetsToCheck()) {
        SCOPED_TRACE(k->level);
        for (u32 samples : {4u, 5u}) {
            for (u32 step : {1u, 2u}) {
                for (u32 pixels = 0; pixels < 40; ++pixels) {
                    // Rows that hold every pixel, and rows cut short inside one.
                    for (u32 cut : {0u, 1u, 3u, 6u}) {
                        const u32 full = pixels * samples;
                        const u32 count = cut < full ? full - cut : 0;
                        for (int kind = 0; kind < 4; ++kind) {
                            const u32 high = (pixels + kind) & 1;
                            Bytes want = Row(size_t(full) * step + 8, pixels * 13 + cut + kind, kind);
                            Bytes got = want;
                            kRowKernelsScalar.cmykToRgb(want.data(), count, pixels, samples, step, high);
                            k->cmykToRgb(got.data(), count, pixels, samples, step, high);
                            ASSERT_EQ(got, want) << pixels << " pixels of " << samples << " samples, step "
                                                 << step << ", cut " << cut << ", kind " << kind;
                        }
                    }
                }
            }
        }
        // Every (colour, black) pair, as cyan, magenta and yellow, in one
        // row of 65 537 pixels (an odd width).
        const u32 pixels = 65537;
        Bytes want(size_t(pixels) * 4);
        for (u32 p = 0; p < pixels; ++p) {
            want[4 * p] = u8(p);
            want[4 * p + 1] = u8(255 - p);
            want[4 * p + 2] = u8(p * 7);
            want[4 * p + 3] = u8(p >> 8);
        }
        Bytes got = want;
        kRowKernelsScalar.cmykToRgb(want.data(), pixels * 4, pixels, 4, 1, 0);
        k->cmykToRgb(got.data(), pixels * 4, pixels, 4, 1, 0);
        EXPECT_EQ(got, want);
    }
}

// The limit the fuzz target sets for its second run reaches the pages read
// afterwards on the thread: they get the portable set and deliver the same
// lines as with the baseline set.
u64 LinesHash(const char* file, int level, const RowKernels** used) {
    RowLimitKernels(level);
    const std::vector<u8> bytes = tjt::ReadSourceFile(file);
    hk::MemoryStream stream(bytes);
    hk::Recorder rec;
    hk::SummaryListener summary(&rec);
    {
        hk::Session session(tjt::StaticFilter(), stream, summary, hk::HostSettings{});
        hk::DriveDocument(session, summary, TJ_FILE_TIFF);
        *used = tjt::HostStreamOf(session)->plan.kernels;
    }
    RowLimitKernels(-1);
    return tjt::ScanLinesHash(rec);
}

TEST(RowKernels, TestLimitChoosesThePortableSetPerPage) {
    for (const char* file : {"tests/data/strips/rgb16.tif", "tests/data/strips/grey16-mm.tif",
                             "tests/data/strips/cmyk-lzw.tif"}) {
        SCOPED_TRACE(file);
        const RowKernels* portable = nullptr;
        const RowKernels* baseline = nullptr;
        const u64 a = LinesHash(file, kCpuScalar, &portable);
        const u64 b = LinesHash(file, -1, &baseline);
        EXPECT_EQ(portable, &kRowKernelsScalar);
        EXPECT_EQ(baseline, RowKernelsFor(kRowKernelsBaseline));
        EXPECT_NE(a, 0u) << "no lines";
        EXPECT_EQ(a, b);
    }
}

}  // namespace
