// Horizontal predictor (predictor 2) for 8-bit samples: every sample of a
// pixel adds the same sample of the pixel before it, modulo 256; and for
// 16-bit samples (extended reading), modulo 65536 in the file's byte order.
#include <string.h>

#include "strips/decode.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define TJ_PREDICTOR_SSE2 1
#endif

namespace tj {

namespace {

#ifdef TJ_PREDICTOR_SSE2
// The first pixel of a vector (bytes 0 to 2) spread over all its pixels.
inline __m128i SpreadPixel(__m128i v) {
    v = _mm_and_si128(v, _mm_setr_epi8(-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    v = _mm_or_si128(v, _mm_slli_si128(v, 3));
    v = _mm_or_si128(v, _mm_slli_si128(v, 6));
    return _mm_or_si128(v, _mm_slli_si128(v, 12));
}

// Three samples per pixel from a separate source: five pixels (15 bytes) a
// step, summed within the vector in three shifts, plus the pixel before
// them spread over all five. That carry grows by the step's own sum, which
// does not wait for the step before. Each 16-byte store also writes the
// next pixel's first sample, correctly, before the next step rewrites it;
// the source is never written. Returns the bytes done (a whole number of
// pixels, starting after the first pixel).
u32 UndoRgbSse2(const u8* src, u8* dst, u32 total) {
    __m128i carry = SpreadPixel(_mm_cvtsi32_si128(dst[0] | (dst[1] << 8) | (dst[2] << 16)));
    u32 i = 3;
    for (; i + 16 <= total; i += 15) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 3));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 6));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_add_epi8(v, carry));
        carry = _mm_add_epi8(carry, SpreadPixel(_mm_srli_si128(v, 12)));
    }
    return i;
}
#endif

}  // namespace

void UndoHorizontalPredictor(const u8* src, u8* dst, u32 pixels, u32 samples) {
    if (pixels == 0 || samples == 0) return;
    // Counted in 32 bits: rows of more than 65535 samples are common.
    const u32 total = pixels * samples;
    if (src != dst) memcpy(dst, src, samples < total ? samples : total);
    if (pixels < 2) return;
    switch (samples) {
        case 1: {
            u8 v = dst[0];
            for (u32 i = 1; i < total; ++i) dst[i] = v = static_cast<u8>(v + src[i]);
            break;
        }
        case 3: {
            // The running sums stay in registers: each pixel depends only on
            // the one before it.
            u32 i = 3;
#ifdef TJ_PREDICTOR_SSE2
            if (src != dst) i = UndoRgbSse2(src, dst, total);
#endif
            u8 r = dst[i - 3], g = dst[i - 2], b = dst[i - 1];
            for (; i < total; i += 3) {
                dst[i] = r = static_cast<u8>(r + src[i]);
                dst[i + 1] = g = static_cast<u8>(g + src[i + 1]);
                dst[i + 2] = b = static_cast<u8>(b + src[i + 2]);
            }
            break;
        }
        default:
            for (u32 i = samples; i < total; ++i)
                dst[i] = static_cast<u8>(src[i] + dst[i - samples]);
            break;
    }
}

void UndoHorizontalPredictor16(u8* row, u32 pixels, u32 samples, ByteOrder byteOrder) {
    if (pixels < 2 || samples == 0) return;
    const size_t total = size_t(pixels) * samples;
    const u32 hi = IsBigEndian(byteOrder) ? 0 : 1, lo = 1 - hi;
    for (size_t i = samples; i < total; ++i) {
        u8* v = row + 2 * i;
        const u8* before = v - 2 * size_t(samples);
        const u32 sum = ((u32(v[hi]) << 8) | v[lo]) + ((u32(before[hi]) << 8) | before[lo]);
        v[hi] = static_cast<u8>(sum >> 8);
        v[lo] = static_cast<u8>(sum);
    }
}

}  // namespace tj
