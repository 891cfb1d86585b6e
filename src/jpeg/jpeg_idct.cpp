// Inverse DCT and sample output.
//
// The accurate integer transform (Loeffler, Ligtenberg and Moschytz) in
// 13-bit fixed point, computed in place, rows first and columns second, with
// every intermediate value kept in 16 bits. Rows without AC coefficients take
// a shortcut in the first pass. Samples are level-shifted by 128 into the
// row-group set of their component.
#include <string.h>

#include "base/alloc.h"
#include "jpeg/jpeg_internal.h"
#include "jpeg/jpeg_kernels.h"

namespace tj {

namespace {

constexpr i32 kFix0298631336 = 2446;
constexpr i32 kFix0390180644 = 3196;
constexpr i32 kFix0541196100 = 4433;
constexpr i32 kFix0765366865 = 6270;
constexpr i32 kFix0899976223 = 7373;
constexpr i32 kFix1175875602 = 9633;
constexpr i32 kFix1501321110 = 12299;
constexpr i32 kFix1847759065 = 15137;
constexpr i32 kFix1961570560 = 16069;
constexpr i32 kFix2053119869 = 16819;
constexpr i32 kFix2562915447 = 20995;
constexpr i32 kFix3072711026 = 25172;

// One 8-point transform over p[0], p[stride], ... p[7 * stride]; results
// (out + round) >> shift stored back as 16-bit values. The sums are 32-bit
// two's-complement arithmetic, written with unsigned words so that the
// wrap-around of absurd coefficients is defined.
inline void Transform(i16* p, int stride, u32 round, int shift) {
    u32 x0 = u32(i32(p[0])), x1 = u32(i32(p[stride])), x2 = u32(i32(p[2 * stride]));
    u32 x3 = u32(i32(p[3 * stride])), x4 = u32(i32(p[4 * stride])), x5 = u32(i32(p[5 * stride]));
    u32 x6 = u32(i32(p[6 * stride])), x7 = u32(i32(p[7 * stride]));
    auto k = [](i32 c) { return u32(c); };

    u32 z1 = (x2 + x6) * k(kFix0541196100);
    u32 tmp2 = z1 - x6 * k(kFix1847759065);
    u32 tmp3 = z1 + x2 * k(kFix0765366865);
    u32 tmp0 = (x0 + x4) * 8192u;
    u32 tmp1 = (x0 - x4) * 8192u;
    u32 tmp10 = tmp0 + tmp3;
    u32 tmp13 = tmp0 - tmp3;
    u32 tmp11 = tmp1 + tmp2;
    u32 tmp12 = tmp1 - tmp2;

    u32 t0 = x7, t1 = x5, t2 = x3, t3 = x1;
    u32 z5 = (t0 + t1 + t2 + t3) * k(kFix1175875602);
    z1 = (t0 + t3) * k(-kFix0899976223);
    u32 z2 = (t1 + t2) * k(-kFix2562915447);
    u32 z3 = (t0 + t2) * k(-kFix1961570560) + z5;
    u32 z4 = (t1 + t3) * k(-kFix0390180644) + z5;
    t0 = t0 * k(kFix0298631336) + z1 + z3;
    t1 = t1 * k(kFix2053119869) + z2 + z4;
    t2 = t2 * k(kFix3072711026) + z2 + z3;
    t3 = t3 * k(kFix1501321110) + z1 + z4;

    auto out = [&](u32 v) { return i16(i32(v + round) >> shift); };
    p[0] = out(tmp10 + t3);
    p[7 * stride] = out(tmp10 - t3);
    p[stride] = out(tmp11 + t2);
    p[6 * stride] = out(tmp11 - t2);
    p[2 * stride] = out(tmp12 + t1);
    p[5 * stride] = out(tmp12 - t1);
    p[3 * stride] = out(tmp13 + t0);
    p[4 * stride] = out(tmp13 - t0);
}

}  // namespace

void JpegIdctBlock(i16* block) {
    for (int r = 0; r < 8; ++r) {
        i16* row = block + 8 * r;
        if ((row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) == 0) {
            i16 dc = i16(i32(row[0]) * 4);
            for (int c = 0; c < 8; ++c) row[c] = dc;
            continue;
        }
        Transform(row, 1, 1024, 11);
    }
    for (int c = 0; c < 8; ++c) Transform(block + c, 8, 131072, 18);
    for (int i = 0; i < 64; ++i) {
        i16 v = block[i];
        block[i] = v < -128 ? -128 : (v > 127 ? 127 : v);
    }
}

void JpegOutputMcuRow(JpegContext* j, i16* const* coef, u8** const* set, u32 firstRow) {
    JpegDecoder* d = j->current;
    for (int ci = 0; ci < d->scanComponentCount; ++ci) {
        const JpegComponent* c = d->scanComponents[ci];
        u32 perRow = c->paddedWidth / 8;
        const u16* q = d->quantNatural[c->quantTable];
        auto idct = d->kernels->idct;
        for (int b = 0; b < c->mcuHeight; ++b) {
            i16* block = coef[ci] + size_t(b) * perRow * 64;
            u8* const* rows = set[ci] + firstRow + 8 * b;
            if (d->rowNoData) {
                // After the end of the data a block is mostly its left
                // neighbour again: the same coefficients, the same samples.
                // (The kernel may overwrite a block, so the left one's
                // coefficients are kept aside.)
                i16 left[64];
                for (u32 j = 0; j < perRow; ++j, block += 64) {
                    if (j > 0 && memcmp(block, left, sizeof left) == 0) {
                        for (int r = 0; r < 8; ++r) memcpy(rows[r] + 8 * j, rows[r] + 8 * j - 8, 8);
                    } else {
                        memcpy(left, block, sizeof left);
                        idct(block, q, rows, 8 * j);
                    }
                }
                continue;
            }
            u32 j = 0;
            for (auto idct2 = d->kernels->idct2; j + 2 <= perRow; j += 2, block += 128)
                idct2(block, q, rows, 8 * j);
            if (j < perRow) idct(block, q, rows, 8 * j);
        }
    }
}

bool JpegEnsureRangeLimit(JpegContext* j) {
    if (j->rangeLimitBase != nullptr) return true;
    u8* t = static_cast<u8*>(MemZalloc(768));
    if (t == nullptr) return false;
    for (int i = 0; i < 256; ++i) t[256 + i] = u8(i);
    memset(t + 512, 255, 256);
    j->rangeLimitBase = t;
    return true;
}

}  // namespace tj
