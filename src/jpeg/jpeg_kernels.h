// The JPEG decoder's inner kernels as one set of function pointers per
// processor level: the inverse DCT with dequantisation, level shift and
// clamp, colour conversion (with the fused 2:1 horizontal upsampling) and
// pixel doubling. The portable set is the reference every SIMD set must
// match to the byte; a decoder takes its set once when it is set up.
#pragma once

#include "base/cpu.h"

namespace tj {

// The YCbCr tables of the stream and its range-limit table (index 0 = 0).
struct JpegYccTables {
    const u8* rangeLimit;
    const i16* crR;
    const i16* cbB;
    const i32* crG;
    const i32* cbG;
};

struct JpegKernels {
    CpuLevel level;
    // Dequantises `coef` (natural order) by `quant`, inverse-transforms it,
    // level-shifts and clamps the samples and stores sample row r at
    // rows[r] + x. `coef` is left as it was or used as scratch.
    void (*idct)(i16* coef, const u16* quant, u8* const* rows, u32 x);
    // The same for two neighbouring blocks: coef (at x) and coef + 64 (at x + 8).
    void (*idct2)(i16* coef, const u16* quant, u8* const* rows, u32 x);
    // YCbCr to interleaved RGB of `width` pixels; in yccH2 the chroma rows
    // hold one sample per two pixels (pixel x takes chroma x / 2).
    void (*ycc)(const JpegYccTables& t, const u8* y, const u8* cb, const u8* cr, u8* out,
                u32 width);
    void (*yccH2)(const JpegYccTables& t, const u8* y, const u8* cb, const u8* cr, u8* out,
                  u32 width);
    // YCCK: (255 - RGB of Y, Cb, Cr) × K / 255.
    void (*ycck)(const JpegYccTables& t, const u8* y, const u8* cb, const u8* cr, const u8* k,
                 u8* out, u32 width);
    // Adobe CMYK as stored (inverted): plane × K / 255.
    void (*cmyk)(const u8* c, const u8* m, const u8* y, const u8* k, u8* out, u32 width);
    // TIFF CMYK: ((255 - plane) × (255 - K) + 127) >> 8.
    void (*tiffCmyk)(const u8* c, const u8* m, const u8* y, const u8* k, u8* out, u32 width);
    // out[2x] = out[2x + 1] = in[x] for x < n.
    void (*widen2)(const u8* in, u8* out, u32 n);
};

// The set for `level` (the best one built at or below it).
const JpegKernels* JpegKernelsFor(CpuLevel level);

// The level a new decoder uses: the processor's, lowered in test builds by
// JpegLimitKernels.
CpuLevel JpegKernelLevel();

#ifdef TJ_TEST_HOOKS
// Tests and the fuzz target only: decoders set up afterwards on this thread
// use at most `level` (-1: no limit).
void JpegLimitKernels(int level);
#endif

extern const JpegKernels kJpegScalarKernels;
#if defined(__x86_64__) || defined(_M_X64)
extern const JpegKernels kJpegSse2Kernels;
extern const JpegKernels kJpegAvx2Kernels;
#endif

}  // namespace tj
