// The portable kernel set (the reference for the SIMD sets) and the choice
// of a set for a processor level.
#include "jpeg/jpeg_kernels.h"

#include <string.h>

#include "jpeg/jpeg_internal.h"

namespace tj {

namespace {

// Portable integer versions of the decoder's inner loops: coefficient blocks become clamped
// samples, and rows of component samples become interleaved RGB. The functions keep no state
// between calls, and the two-block and two-to-one forms build on the same block and pixel helpers
// as the plain ones. They are gathered in one constant table. A decoder asks JpegKernelLevel for
// the usable level, passes it to JpegKernelsFor and then calls through the table it gets back.
void IdctScalar(i16* coef, const u16* quant, u8* const* rows, u32 x) {
    for (int i = 0; i < 64; ++i) coef[i] = i16(i32(quant[i]) * coef[i]);
    JpegIdctBlock(coef);
    for (int r = 0; r < 8; ++r) {
        u8* out = rows[r] + x;
        const i16* in = coef + 8 * r;
        // The cast wraps and does not clamp, so the transform has to leave -128..127 in the block:
        // -128 becomes 0 and 127 becomes 255.
        for (int k = 0; k < 8; ++k) out[k] = u8(in[k] + 128);
    }
}

void Idct2Scalar(i16* coef, const u16* quant, u8* const* rows, u32 x) {
    IdctScalar(coef, quant, rows, x);
    IdctScalar(coef + 64, quant, rows, x + 8);
}

inline void YccPixel(const JpegYccTables& t, int yy, int cb, int cr, u8* out) {
    out[0] = t.rangeLimit[yy + t.crR[cr]];
    // The two green terms are 16.16 fixed point and are added before the shift, so the fraction is
    // dropped once. The index can fall below 0 or above 255, so the range table needs entries on
    // both sides.
    out[1] = t.rangeLimit[yy + ((t.cbG[cb] + t.crG[cr]) >> 16)];
    out[2] = t.rangeLimit[yy + t.cbB[cb]];
}

void YccScalar(const JpegYccTables& t, const u8* __restrict y, const u8* __restrict cb,
               const u8* __restrict cr, u8* __restrict out, u32 width) {
    for (u32 x = 0; x < width; ++x, out += 3) YccPixel(t, y[x], cb[x], cr[x], out);
}

void YccH2Scalar(const JpegYccTables& t, const u8* __restrict y, const u8* __restrict cb,
                 const u8* __restrict cr, u8* __restrict out, u32 width) {
    // An odd width uses its last chroma sample once: width 5 reads chroma 0, 0, 1, 1, 2.
    for (u32 x = 0; x < width; ++x, out += 3) YccPixel(t, y[x], cb[x >> 1], cr[x >> 1], out);
}

void YcckScalar(const JpegYccTables& t, const u8* y, const u8* cb, const u8* cr, const u8* k,
                u8* out, u32 width) {
    for (u32 x = 0; x < width; ++x, out += 3) {
        u8 rgb[3];
        YccPixel(t, y[x], cb[x], cr[x], rgb);
        for (int c = 0; c < 3; ++c) out[c] = u8((255 - rgb[c]) * k[x] / 255);
    }
}

void CmykScalar(const u8* c, const u8* m, const u8* y, const u8* k, u8* out, u32 width) {
    for (u32 x = 0; x < width; ++x, out += 3) {
        out[0] = u8(c[x] * k[x] / 255);
        out[1] = u8(m[x] * k[x] / 255);
        out[2] = u8(y[x] * k[x] / 255);
    }
}

void TiffCmykScalar(const u8* c, const u8* m, const u8* y, const u8* k, u8* out, u32 width) {
    for (u32 x = 0; x < width; ++x, out += 3) {
        int w = 255 - k[x];
        // The shift divides by 256, so no ink at all gives (255 * 255 + 127) >> 8 = 254, not 255.
        out[0] = u8(((255 - c[x]) * w + 127) >> 8);
        out[1] = u8(((255 - m[x]) * w + 127) >> 8);
        out[2] = u8(((255 - y[x]) * w + 127) >> 8);
    }
}

void Widen2Scalar(const u8* in, u8* out, u32 n) {
    for (u32 x = 0; x < n; ++x) out[2 * x] = out[2 * x + 1] = in[x];
}

#ifdef TJ_TEST_HOOKS
thread_local int gKernelLimit = -1;
#endif

}  // namespace

const JpegKernels kJpegScalarKernels = {
    kCpuScalar,  IdctScalar, Idct2Scalar,    YccScalar,    YccH2Scalar,
    YcckScalar,  CmykScalar, TiffCmykScalar, Widen2Scalar,
};

const JpegKernels* JpegKernelsFor(CpuLevel level) {
#if defined(__x86_64__) || defined(_M_X64)
    // Levels are tested from the highest down, so a level above AVX2 still gets the AVX2 set.
    if (level >= kCpuAvx2) return &kJpegAvx2Kernels;
    if (level >= kCpuSse2) return &kJpegSse2Kernels;
#endif
    (void)level;
    return &kJpegScalarKernels;
}

CpuLevel JpegKernelLevel() {
    CpuLevel l = CpuDetectLevel();
#ifdef TJ_TEST_HOOKS
    // The limit can only lower the level, so a test cannot select instructions the processor
    // lacks.
    if (gKernelLimit >= 0 && gKernelLimit < int(l)) l = CpuLevel(gKernelLimit);
#endif
    return l;
}

#ifdef TJ_TEST_HOOKS
void JpegLimitKernels(int level) { gKernelLimit = level; }
#endif

}  // namespace tj
