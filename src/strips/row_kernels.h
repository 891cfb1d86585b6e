// Row conversion kernels of the TIFF scan-line delivery: 1-bit RGB widened
// to bytes, 16-bit samples narrowed to their high byte, CMYK turned into
// RGB. The portable set is the reference; the SSE2 set (the x86-64
// baseline, so it needs no detection) gives the same bytes, including the
// bytes of the row buffer past the delivered line.
#pragma once

#include "base/cpu.h"
#include "base/stream_rec.h"

namespace tj {

struct RowKernels {
    CpuLevel level;
    // One byte per bit of `bytes` bytes of row, most significant bit
    // first, 0 or 255.
    void (*widenBits)(const u8* row, u32 bytes, u8* out);
    // In place: sample j becomes byte 2j + high of the row, for every j
    // whose byte lies inside the row's `bytes` bytes. Returns that count.
    u32 (*narrow16)(u8* row, u32 bytes, u32 high);
    // In place, pixel by pixel from the left: a pixel spans `samples`
    // samples, the first four being cyan, magenta, yellow, black; samples
    // are `step` bytes wide and keep their byte `high`. Pixel p becomes
    // bytes 3p to 3p + 2, ((255 - colour) × (255 - black) + 127) / 256 each,
    // for the pixels below `pixels` whose four samples lie inside the row's
    // `sampleCount` samples.
    void (*cmykToRgb)(u8* row, u32 sampleCount, u32 pixels, u32 samples, u32 step, u32 high);
};

extern const RowKernels kRowKernelsScalar;

// The set for a level: the best one at or below it.
const RowKernels* RowKernelsFor(CpuLevel level);

// The level every processor the library is built for offers.
#if defined(__x86_64__) || defined(_M_X64)
constexpr CpuLevel kRowKernelsBaseline = kCpuSse2;
#else
constexpr CpuLevel kRowKernelsBaseline = kCpuScalar;
#endif

// The level a page's row conversion uses: the baseline, lowered in test
// builds by RowLimitKernels. A call in every build (once per line plan), so
// that the units that call it are the same in the library and in the test
// build (only row_kernels.cpp is built twice).
CpuLevel RowKernelLevel();
#ifdef TJ_TEST_HOOKS
// Tests and the fuzz target only: pages set up afterwards on this thread
// use at most `level` (-1: no limit).
void RowLimitKernels(int level);
#endif

}  // namespace tj
