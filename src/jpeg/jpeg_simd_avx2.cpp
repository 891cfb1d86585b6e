// AVX2 kernels: the inverse DCT of two neighbouring blocks at once (one per
// 128-bit lane) and YCbCr conversion sixteen pixels at a time with 16-bit
// arithmetic across the whole register and byte shuffles for the RGB
// interleave; the CMYK forms and pixel doubling are the SSE2 ones. Every
// function here is compiled for AVX2 by its own attribute, so the rest of
// the library keeps the baseline instruction set; the set is used only when
// the processor and the operating system support AVX2.
#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

#include "jpeg/jpeg_simd.h"

#define TJ_AVX2 __attribute__((target("avx2")))

namespace tj {

namespace simd {

namespace {

#define TJ_VEC __m256i
#define TJ_V(op) _mm256_##op
#define TJ_VEC_FN TJ_AVX2 inline
#include "jpeg/jpeg_idct_simd.inc"
#undef TJ_VEC
#undef TJ_V
#undef TJ_VEC_FN

}  // namespace

// Blocks coef (samples at x) and coef + 64 (at x + 8).
TJ_AVX2 void Idct2Avx2(i16* coef, const u16* quant, u8* const* rows, u32 x) {
    __m256i v[8];
    const __m128i* a = reinterpret_cast<const __m128i*>(coef);
    const __m128i* b = reinterpret_cast<const __m128i*>(coef + 64);
    const __m128i* q = reinterpret_cast<const __m128i*>(quant);
    for (int i = 0; i < 8; ++i) {
        __m256i c = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(a + i)),
                                            _mm_loadu_si128(b + i), 1);
        __m256i qq = _mm256_broadcastsi128_si256(_mm_loadu_si128(q + i));
        v[i] = _mm256_mullo_epi16(c, qq);
    }
    Transpose(v);
    __m256i w[8];
    Transform8<11>(v, _mm256_set1_epi32(1024), w);
    Transpose(w);
    Transform8<18>(w, _mm256_set1_epi32(131072), v);
    const __m256i bias = _mm256_set1_epi8(char(0x80));
    for (int r = 0; r < 8; r += 2) {
        // Per lane: row r then row r + 1 of that lane's block, as bytes.
        __m256i p = _mm256_xor_si256(_mm256_packs_epi16(v[r], v[r + 1]), bias);
        // Row r of both blocks side by side, then row r + 1.
        __m256i rows2 = _mm256_permute4x64_epi64(p, 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[r] + x), _mm256_castsi256_si128(rows2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[r + 1] + x),
                         _mm256_extracti128_si256(rows2, 1));
    }
}

namespace {

// The chroma terms of sixteen samples (16-bit lanes), as in the SSE2 set.
struct Chroma {
    __m256i r, g, b;
};

TJ_AVX2 inline __m256i Pair16(i16 a, i16 b) {
    return _mm256_set1_epi32(i32(u32(u16(a)) | (u32(u16(b)) << 16)));
}

TJ_AVX2 inline __m256i Madd16(__m256i lo, __m256i hi, __m256i pair, __m256i add) {
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(lo, pair), add), 16),
                              _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(hi, pair), add), 16));
}

TJ_AVX2 inline Chroma ChromaTerms(__m256i cb, __m256i cr) {
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    // In-lane unpacks and packs: the pixel order comes back as it was.
    __m256i r = Madd16(_mm256_unpacklo_epi16(cr, one), _mm256_unpackhi_epi16(cr, one),
                       Pair16(26346, -16779), zero);
    __m256i b = Madd16(_mm256_unpacklo_epi16(cb, one), _mm256_unpackhi_epi16(cb, one),
                       Pair16(-14942, -28207), zero);
    __m256i g = Madd16(_mm256_unpacklo_epi16(cr, cb), _mm256_unpackhi_epi16(cr, cb),
                       Pair16(18734, -22554), _mm256_set1_epi32(28298));
    Chroma t;
    t.r = _mm256_add_epi16(_mm256_add_epi16(r, cr), _mm256_set1_epi16(-178));
    t.g = _mm256_sub_epi16(_mm256_add_epi16(g, _mm256_set1_epi16(135)), cr);
    t.b = _mm256_add_epi16(_mm256_add_epi16(b, _mm256_add_epi16(cb, cb)), _mm256_set1_epi16(-225));
    return t;
}

// Shuffle masks taking output byte i (of 48) from channel i % 3 of pixel
// i / 3 where that channel is `channel`, else zero.
struct InterleaveMasks {
    alignas(16) u8 m[3][3][16];  // [output vector][channel][byte]
    constexpr InterleaveMasks() : m() {
        for (int o = 0; o < 3; ++o)
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 16; ++i) {
                    int at = 16 * o + i;
                    m[o][c][i] = at % 3 == c ? u8(at / 3) : u8(0x80);
                }
    }
};
constexpr InterleaveMasks kInterleave;

TJ_AVX2 inline void StoreRgb16(u8* out, __m128i r, __m128i g, __m128i b) {
    for (int o = 0; o < 3; ++o) {
        const __m128i* m = reinterpret_cast<const __m128i*>(kInterleave.m[o]);
        __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, _mm_load_si128(m)),
                                              _mm_shuffle_epi8(g, _mm_load_si128(m + 1))),
                                 _mm_shuffle_epi8(b, _mm_load_si128(m + 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * o), v);
    }
}

TJ_AVX2 inline __m128i Bytes(__m256i v) {
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

TJ_AVX2 inline void YccStore(u8* out, __m128i y, __m256i cb, __m256i cr) {
    Chroma t = ChromaTerms(cb, cr);
    __m256i yy = _mm256_cvtepu8_epi16(y);
    StoreRgb16(out, Bytes(_mm256_add_epi16(yy, t.r)), Bytes(_mm256_add_epi16(yy, t.g)),
               Bytes(_mm256_add_epi16(yy, t.b)));
}

TJ_AVX2 inline __m128i Load16(const u8* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Eight chroma samples, each twice.
TJ_AVX2 inline __m256i Doubled(const u8* p) {
    __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(c, c));
}

}  // namespace

TJ_AVX2 void YccAvx2(const JpegYccTables& t, const u8* y, const u8* cb, const u8* cr, u8* out,
                     u32 width) {
    u32 x = 0;
    for (; x + 16 <= width; x += 16, out += 48)
        YccStore(out, Load16(y + x), _mm256_cvtepu8_epi16(Load16(cb + x)),
                 _mm256_cvtepu8_epi16(Load16(cr + x)));
    kJpegScalarKernels.ycc(t, y + x, cb + x, cr + x, out, width - x);
}

TJ_AVX2 void YccH2Avx2(const JpegYccTables& t, const u8* y, const u8* cb, const u8* cr, u8* out,
                       u32 width) {
    u32 x = 0;
    for (; x + 16 <= width; x += 16, out += 48)
        YccStore(out, Load16(y + x), Doubled(cb + x / 2), Doubled(cr + x / 2));
    kJpegScalarKernels.yccH2(t, y + x, cb + x / 2, cr + x / 2, out, width - x);
}

}  // namespace simd

const JpegKernels kJpegAvx2Kernels = {
    kCpuAvx2,        simd::IdctSse2,     simd::Idct2Avx2,  simd::YccAvx2,  simd::YccH2Avx2,
    simd::YcckSse2,  simd::CmykSse2,     simd::TiffCmykSse2, simd::Widen2Sse2,
};

}  // namespace tj

#endif
