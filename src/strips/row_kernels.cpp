// Row conversion kernels: the portable reference set and the SSE2 set.
#include "strips/row_kernels.h"

#include <string.h>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define TJ_ROW_SSE2 1
#endif

namespace tj {

namespace {

// ---- Portable reference ------------------------------------------------------

void WidenBitsScalar(const u8* row, u32 bytes, u8* out) {
    // Each row byte fills eight output bytes, so `out` must have room for `bytes` × 8.
    for (u32 i = 0; i < bytes; ++i) {
        const u32 b = row[i];
        for (u32 bit = 0; bit < 8; ++bit) *out++ = (b & (0x80u >> bit)) ? 255 : 0;
    }
}

u32 Narrow16Scalar(u8* row, u32 bytes, u32 high) {
    u32 j = 0;
    // In place is safe because the write index j never passes the read index 2j + high. An odd
    // trailing byte counts only as a low byte: 5 bytes give 3 samples with high 0 but 2 with high
    // 1.
    for (; 2 * j + high < bytes; ++j) row[j] = row[2 * j + high];
    return j;
}

inline void CmykPixel(u8* row, u32 p, u32 samples, u32 step, u32 high) {
    const u8* px = row + size_t(p) * samples * step + high;
    const u32 k = 255u - px[3 * step];
    // All three colours are computed before any is stored, since pixel 0's output lies over its
    // own input. Dividing by 256 rather than 255 means no ink gives 254, not 255: (255 × 255 +
    // 127) / 256 = 254.
    const u32 r = ((255u - px[0]) * k + 127) / 256;
    const u32 g = ((255u - px[step]) * k + 127) / 256;
    const u32 b = ((255u - px[2 * step]) * k + 127) / 256;
    u8* o = row + size_t(p) * 3;
    o[0] = static_cast<u8>(r);
    o[1] = static_cast<u8>(g);
    o[2] = static_cast<u8>(b);
}

void CmykToRgbFrom(u8* row, u32 p, u32 sampleCount, u32 pixels, u32 samples, u32 step,
                   u32 high) {
    // The last of the four samples must lie inside the row: 10 samples at 4 per pixel convert 2
    // pixels. The 64-bit product keeps a large p from wrapping.
    for (; p < pixels && u64(p) * samples + 3 < sampleCount; ++p)
        CmykPixel(row, p, samples, step, high);
}

void CmykToRgbScalar(u8* row, u32 sampleCount, u32 pixels, u32 samples, u32 step, u32 high) {
    CmykToRgbFrom(row, 0, sampleCount, pixels, samples, step, high);
}

// ---- SSE2 --------------------------------------------------------------------

#ifdef TJ_ROW_SSE2

// Two row bytes at a time: each byte spread over eight lanes, each lane
// tested against its bit.
void WidenBitsSse2(const u8* row, u32 bytes, u8* out) {
    const __m128i bits = _mm_setr_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    u32 i = 0;
    for (; i + 2 <= bytes; i += 2) {
        __m128i v = _mm_cvtsi32_si128(row[i] | (row[i + 1] << 8));
        // Three unpacks double the run of each byte: ab becomes aabb, then aaaabbbb, then eight of
        // a and eight of b.
        v = _mm_unpacklo_epi8(v, v);
        v = _mm_unpacklo_epi16(v, v);
        v = _mm_unpacklo_epi32(v, v);
        // A lane equal to its bit becomes 0xFF, the others 0, so 0xA0 gives 255, 0, 255 and five
        // zeros.
        v = _mm_cmpeq_epi8(_mm_and_si128(v, bits), bits);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(i) * 8), v);
    }
    if (i < bytes) WidenBitsScalar(row + i, bytes - i, out + size_t(i) * 8);
}

// 32 row bytes give 16 samples; the stores never pass the bytes loaded.
u32 Narrow16Sse2(u8* row, u32 bytes, u32 high) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    u32 j = 0;
    for (; 2 * u64(j) + 32 <= bytes; j += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * size_t(j)));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * size_t(j) + 16));
        // Each lane must end up in 0 to 255, because the pack below clamps larger values instead
        // of cutting them. Lanes are little-endian, so the shift keeps the odd-addressed byte, as
        // high = 1 does in the scalar loop.
        if (high) {
            a = _mm_srli_epi16(a, 8);
            b = _mm_srli_epi16(b, 8);
        } else {
            a = _mm_and_si128(a, low);
            b = _mm_and_si128(b, low);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + j), _mm_packus_epi16(a, b));
    }
    // Finishes from the j the blocks reached: 40 bytes give 16 samples above and 4 here.
    for (; 2 * j + high < bytes; ++j) row[j] = row[2 * j + high];
    return j;
}

// (255 - x) × (255 - k) + 127 stays below 65536, so 16-bit lanes hold it.
inline __m128i CmykProducts(__m128i inverted) {
    // Copies lane 3 of each pixel, the inverted black, over all four of its lanes.
    __m128i k = _mm_shufflelo_epi16(inverted, 0xFF);
    k = _mm_shufflehi_epi16(k, 0xFF);
    __m128i p = _mm_add_epi16(_mm_mullo_epi16(inverted, k), _mm_set1_epi16(127));
    // The shift must be logical: sums reach 65152, which an arithmetic shift would take as
    // negative.
    return _mm_srli_epi16(p, 8);
}

// Four 8-bit CMYK pixels at a time. Each pixel's RGB leaves as a 4-byte
// store whose last byte the next pixel overwrites, so a block is only taken
// while a pixel follows it; the stores stay within the bytes loaded.
void CmykToRgbSse2(u8* row, u32 sampleCount, u32 pixels, u32 samples, u32 step, u32 high) {
    u32 p = 0;
    if (samples == 4 && step == 1 && high == 0) {
        const __m128i ones = _mm_set1_epi8(-1);
        const __m128i zero = _mm_setzero_si128();
        // Five pixels must remain for a block of four: the fourth store ends on the first output
        // byte of the fifth pixel, which is converted later. With exactly 4 pixels the scalar loop
        // does them all.
        for (; u64(p) + 5 <= pixels && (u64(p) + 5) * 4 <= sampleCount; p += 4) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + size_t(p) * 4));
            v = _mm_xor_si128(v, ones);  // 255 - x
            __m128i lo = CmykProducts(_mm_unpacklo_epi8(v, zero));
            __m128i hi = CmykProducts(_mm_unpackhi_epi8(v, zero));
            __m128i rgbx = _mm_packus_epi16(lo, hi);
            u8* o = row + size_t(p) * 3;
            for (u32 i = 0; i < 4; ++i) {
                u32 word = static_cast<u32>(_mm_cvtsi128_si32(rgbx));
                memcpy(o + 3 * i, &word, 4);
                rgbx = _mm_srli_si128(rgbx, 4);
            }
        }
    }
    // Takes the pixels left after the blocks, or the whole row from p = 0 for other layouts.
    CmykToRgbFrom(row, p, sampleCount, pixels, samples, step, high);
}

const RowKernels kRowKernelsSse2 = {kCpuSse2, WidenBitsSse2, Narrow16Sse2, CmykToRgbSse2};

#endif

}  // namespace

const RowKernels kRowKernelsScalar = {kCpuScalar, WidenBitsScalar, Narrow16Scalar,
                                      CmykToRgbScalar};

#ifdef TJ_TEST_HOOKS
namespace {
thread_local int gRowKernelLimit = -1;
}  // namespace

CpuLevel RowKernelLevel() {
    // The limit can only lower the level; a negative one, or one at or above the baseline, changes
    // nothing.
    if (gRowKernelLimit >= 0 && gRowKernelLimit < int(kRowKernelsBaseline))
        return CpuLevel(gRowKernelLimit);
    return kRowKernelsBaseline;
}

void RowLimitKernels(int level) { gRowKernelLimit = level; }
#else
CpuLevel RowKernelLevel() { return kRowKernelsBaseline; }
#endif

const RowKernels* RowKernelsFor(CpuLevel level) {
#ifdef TJ_ROW_SSE2
    if (level >= kCpuSse2) return &kRowKernelsSse2;
#endif
    (void)level;
    return &kRowKernelsScalar;
}

}  // namespace tj
