// The SIMD kernels by name, so that a wider set can reuse the narrower
// set's kernel where it has no own (signatures as in JpegKernels).
#pragma once

#include "jpeg/jpeg_kernels.h"

namespace tj::simd {

#if defined(__x86_64__) || defined(_M_X64)
void IdctSse2(i16* coef, const u16* quant, u8* const* rows, u32 x);
void Idct2Sse2(i16* coef, const u16* quant, u8* const* rows, u32 x);
void YccSse2(const JpegYccTables& t, const u8* y, const u8* cb, const u8* cr, u8* out, u32 width);
void YccH2Sse2(const JpegYccTables& t, const u8* y, const u8* cb, const u8* cr, u8* out,
               u32 width);
void YcckSse2(const JpegYccTables& t, const u8* y, const u8* cb, const u8* cr, const u8* k,
              u8* out, u32 width);
void CmykSse2(const u8* c, const u8* m, const u8* y, const u8* k, u8* out, u32 width);
void TiffCmykSse2(const u8* c, const u8* m, const u8* y, const u8* k, u8* out, u32 width);
void Widen2Sse2(const u8* in, u8* out, u32 n);
#endif

}  // namespace tj::simd
