// SSE2 kernels (the x86-64 baseline): the inverse DCT on eight rows at once
// with in-register transposes, and colour conversion sixteen pixels at a
// time. Every result equals the portable kernels' to the byte: the DCT's
// products and sums are the same 32-bit two's-complement arithmetic
// (regrouped, which wrap-around leaves exact) and the YCbCr formulas are the
// tables' own, split so that every multiplier fits 16 bits.
#if defined(__x86_64__) || defined(_M_X64)

#include <emmintrin.h>

#include "jpeg/jpeg_kernels.h"
#include "jpeg/jpeg_simd.h"

namespace tj {

namespace simd {

namespace {

#define TJ_VEC __m128i
#define TJ_V(op) _mm_##op
#define TJ_VEC_FN inline
#include "jpeg/jpeg_idct_simd.inc"
#undef TJ_VEC
#undef TJ_V
#undef TJ_VEC_FN

}  // namespace

void IdctSse2(i16* coef, const u16* quant, u8* const* rows, u32 x) {
    __m128i v[8];
    const __m128i* c = reinterpret_cast<const __m128i*>(coef);
    const __m128i* q = reinterpret_cast<const __m128i*>(quant);
    for (int i = 0; i < 8; ++i)
        v[i] = _mm_mullo_epi16(_mm_loadu_si128(c + i), _mm_loadu_si128(q + i));
    // Rows: the transposed block puts element k of every row in v[k].
    Transpose(v);
    __m128i w[8];
    Transform8<11>(v, _mm_set1_epi32(1024), w);
    // Columns: w[k] holds column k of every row; transposed, w[r] is row r.
    Transpose(w);
    Transform8<18>(w, _mm_set1_epi32(131072), v);
    const __m128i bias = _mm_set1_epi8(char(0x80));
    for (int r = 0; r < 8; r += 2) {
        // Saturation to [-128, 127] is the clamp; the xor adds 128.
        __m128i b = _mm_xor_si128(_mm_packs_epi16(v[r], v[r + 1]), bias);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[r] + x), b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[r + 1] + x), _mm_unpackhi_epi64(b, b));
    }
}

// ---- Colour -------------------------------------------------------------------

namespace {

inline __m128i Load16(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load8(const u8* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// The chroma terms of eight samples (16-bit lanes 0..255):
//   R = Y + cr + ((26346 cr - 16779) >> 16) - 178        = Y + CrR[cr]
//   G = Y + ((18734 cr - 22554 cb + 28298) >> 16) + 135 - cr
//                                                      = Y + (CbG[cb] + CrG[cr]) >> 16
//   B = Y + 2 cb + ((-14942 cb - 28207) >> 16) - 225     = Y + CbB[cb]
struct Chroma {
    __m128i r, g, b;
};

inline Chroma ChromaTerms(__m128i cb, __m128i cr) {
    const __m128i one = _mm_set1_epi16(1);
    const __m128i pr = Pair(26346, -16779);
    const __m128i pg = Pair(18734, -22554);
    const __m128i pb = Pair(-14942, -28207);
    const __m128i gAdd = _mm_set1_epi32(28298);
    __m128i crl = _mm_unpacklo_epi16(cr, one), crh = _mm_unpackhi_epi16(cr, one);
    __m128i cbl = _mm_unpacklo_epi16(cb, one), cbh = _mm_unpackhi_epi16(cb, one);
    __m128i xl = _mm_unpacklo_epi16(cr, cb), xh = _mm_unpackhi_epi16(cr, cb);
    __m128i r = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(crl, pr), 16),
                                _mm_srai_epi32(_mm_madd_epi16(crh, pr), 16));
    __m128i b = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(cbl, pb), 16),
                                _mm_srai_epi32(_mm_madd_epi16(cbh, pb), 16));
    __m128i g = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(xl, pg), gAdd), 16),
                                _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(xh, pg), gAdd), 16));
    Chroma t;
    t.r = _mm_add_epi16(_mm_add_epi16(r, cr), _mm_set1_epi16(-178));
    t.g = _mm_sub_epi16(_mm_add_epi16(g, _mm_set1_epi16(135)), cr);
    t.b = _mm_add_epi16(_mm_add_epi16(b, _mm_add_epi16(cb, cb)), _mm_set1_epi16(-225));
    return t;
}

// Four pixels of four bytes (R G B 0) to twelve bytes at the bottom.
inline __m128i Pack3(__m128i p) {
    const __m128i low3 = _mm_set1_epi64x(0x0000000000FFFFFFll);
    const __m128i high3 = _mm_set1_epi64x(0x0000FFFFFF000000ll);
    const __m128i first6 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
    __m128i c = _mm_or_si128(_mm_and_si128(p, low3), _mm_and_si128(_mm_srli_epi64(p, 8), high3));
    return _mm_or_si128(_mm_and_si128(c, first6), _mm_andnot_si128(first6, _mm_srli_si128(c, 2)));
}

// Sixteen pixels of R, G and B bytes stored as 48 interleaved bytes.
inline void StoreRgb16(u8* out, __m128i r, __m128i g, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    __m128i rgl = _mm_unpacklo_epi8(r, g), rgh = _mm_unpackhi_epi8(r, g);
    __m128i bzl = _mm_unpacklo_epi8(b, zero), bzh = _mm_unpackhi_epi8(b, zero);
    __m128i q0 = Pack3(_mm_unpacklo_epi16(rgl, bzl));
    __m128i q1 = Pack3(_mm_unpackhi_epi16(rgl, bzl));
    __m128i q2 = Pack3(_mm_unpacklo_epi16(rgh, bzh));
    __m128i q3 = Pack3(_mm_unpackhi_epi16(rgh, bzh));
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_or_si128(q0, _mm_slli_si128(q1, 12)));
    _mm_storeu_si128(o + 1, _mm_or_si128(_mm_srli_si128(q1, 4), _mm_slli_si128(q2, 8)));
    _mm_storeu_si128(o + 2, _mm_or_si128(_mm_srli_si128(q2, 8), _mm_slli_si128(q3, 4)));
}

// Sixteen RGB pixels from Y (16-bit halves) and the chroma terms of each half.
inline void YccStore(u8* out, __m128i y, const Chroma& lo, const Chroma& hi) {
    const __m128i zero = _mm_setzero_si128();
    __m128i yl = _mm_unpacklo_epi8(y, zero), yh = _mm_unpackhi_epi8(y, zero);
    __m128i r = _mm_packus_epi16(_mm_add_epi16(yl, lo.r), _mm_add_epi16(yh, hi.r));
    __m128i g = _mm_packus_epi16(_mm_add_epi16(yl, lo.g), _mm_add_epi16(yh, hi.g));
    __m128i b = _mm_packus_epi16(_mm_add_epi16(yl, lo.b), _mm_add_epi16(yh, hi.b));
    StoreRgb16(out, r, g, b);
}

// Chroma terms repeated for two pixels each.
inline Chroma DoubleLow(const Chroma& c) {
    return {_mm_unpacklo_epi16(c.r, c.r), _mm_unpacklo_epi16(c.g, c.g),
            _mm_unpacklo_epi16(c.b, c.b)};
}
inline Chroma DoubleHigh(const Chroma& c) {
    return {_mm_unpackhi_epi16(c.r, c.r), _mm_unpackhi_epi16(c.g, c.g),
            _mm_unpackhi_epi16(c.b, c.b)};
}

// x × k / 255 for 16-bit lanes x × k <= 65025, exactly.
inline __m128i Div255(__m128i p) { return _mm_srli_epi16(_mm_mulhi_epu16(p, _mm_set1_epi16(i16(0x8081))), 7); }

// Sixteen pixels of three planes scaled by a fourth: `scale(plane, k)` on
// 16-bit lanes, then interleaved.
template <typename Scale>
inline void Scale3(u8* out, __m128i c0, __m128i c1, __m128i c2, __m128i k, Scale scale) {
    const __m128i zero = _mm_setzero_si128();
    __m128i kl = _mm_unpacklo_epi8(k, zero), kh = _mm_unpackhi_epi8(k, zero);
    auto one = [&](__m128i c) {
        return _mm_packus_epi16(scale(_mm_unpacklo_epi8(c, zero), kl),
                                scale(_mm_unpackhi_epi8(c, zero), kh));
    };
    StoreRgb16(out, one(c0), one(c1), one(c2));
}

}  // namespace

void Idct2Sse2(i16* coef, const u16* quant, u8* const* rows, u32 x) {
    IdctSse2(coef, quant, rows, x);
    IdctSse2(coef + 64, quant, rows, x + 8);
}

void YccSse2(const JpegYccTables& t, const u8* y, const u8* cb, const u8* cr, u8* out, u32 width) {
    const __m128i zero = _mm_setzero_si128();
    u32 x = 0;
    for (; x + 16 <= width; x += 16, out += 48) {
        __m128i b = Load16(cb + x), r = Load16(cr + x);
        Chroma lo = ChromaTerms(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(r, zero));
        Chroma hi = ChromaTerms(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(r, zero));
        YccStore(out, Load16(y + x), lo, hi);
    }
    kJpegScalarKernels.ycc(t, y + x, cb + x, cr + x, out, width - x);
}

void YccH2Sse2(const JpegYccTables& t, const u8* y, const u8* cb, const u8* cr, u8* out,
               u32 width) {
    const __m128i zero = _mm_setzero_si128();
    u32 x = 0;
    for (; x + 16 <= width; x += 16, out += 48) {
        Chroma c = ChromaTerms(_mm_unpacklo_epi8(Load8(cb + x / 2), zero),
                               _mm_unpacklo_epi8(Load8(cr + x / 2), zero));
        YccStore(out, Load16(y + x), DoubleLow(c), DoubleHigh(c));
    }
    kJpegScalarKernels.yccH2(t, y + x, cb + x / 2, cr + x / 2, out, width - x);
}

void YcckSse2(const JpegYccTables& t, const u8* y, const u8* cb, const u8* cr, const u8* k,
              u8* out, u32 width) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    u32 x = 0;
    for (; x + 16 <= width; x += 16, out += 48) {
        __m128i b = Load16(cb + x), r = Load16(cr + x), yy = Load16(y + x);
        Chroma lo = ChromaTerms(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(r, zero));
        Chroma hi = ChromaTerms(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(r, zero));
        __m128i yl = _mm_unpacklo_epi8(yy, zero), yh = _mm_unpackhi_epi8(yy, zero);
        __m128i r8 = _mm_packus_epi16(_mm_add_epi16(yl, lo.r), _mm_add_epi16(yh, hi.r));
        __m128i g8 = _mm_packus_epi16(_mm_add_epi16(yl, lo.g), _mm_add_epi16(yh, hi.g));
        __m128i b8 = _mm_packus_epi16(_mm_add_epi16(yl, lo.b), _mm_add_epi16(yh, hi.b));
        Scale3(out, r8, g8, b8, Load16(k + x), [&](__m128i c, __m128i kk) {
            return Div255(_mm_mullo_epi16(_mm_sub_epi16(full, c), kk));
        });
    }
    kJpegScalarKernels.ycck(t, y + x, cb + x, cr + x, k + x, out, width - x);
}

void CmykSse2(const u8* c, const u8* m, const u8* y, const u8* k, u8* out, u32 width) {
    u32 x = 0;
    for (; x + 16 <= width; x += 16, out += 48)
        Scale3(out, Load16(c + x), Load16(m + x), Load16(y + x), Load16(k + x),
               [](__m128i p, __m128i kk) { return Div255(_mm_mullo_epi16(p, kk)); });
    kJpegScalarKernels.cmyk(c + x, m + x, y + x, k + x, out, width - x);
}

void TiffCmykSse2(const u8* c, const u8* m, const u8* y, const u8* k, u8* out, u32 width) {
    const __m128i ones = _mm_set1_epi8(char(0xFF));
    const __m128i half = _mm_set1_epi16(127);
    u32 x = 0;
    for (; x + 16 <= width; x += 16, out += 48) {
        // 255 - v is the complement of the byte.
        Scale3(out, _mm_xor_si128(Load16(c + x), ones), _mm_xor_si128(Load16(m + x), ones),
               _mm_xor_si128(Load16(y + x), ones), _mm_xor_si128(Load16(k + x), ones),
               [&](__m128i p, __m128i w) {
                   return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p, w), half), 8);
               });
    }
    kJpegScalarKernels.tiffCmyk(c + x, m + x, y + x, k + x, out, width - x);
}

void Widen2Sse2(const u8* in, u8* out, u32 n) {
    u32 x = 0;
    for (; x + 16 <= n; x += 16) {
        __m128i v = Load16(in + x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(v, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16), _mm_unpackhi_epi8(v, v));
    }
    kJpegScalarKernels.widen2(in + x, out + 2 * x, n - x);
}

}  // namespace simd

const JpegKernels kJpegSse2Kernels = {
    kCpuSse2,       simd::IdctSse2, simd::Idct2Sse2,     simd::YccSse2,    simd::YccH2Sse2,
    simd::YcckSse2, simd::CmykSse2, simd::TiffCmykSse2, simd::Widen2Sse2,
};

}  // namespace tj

#endif
