// Upsampling and colour conversion.
//
// Every scan component is brought to full resolution by integral pixel
// replication (or a plain copy when it is not subsampled), then the
// full-resolution planes become the delivered lines: grey copied as it is,
// YCbCr by the arithmetic of lookup tables centred on 127.5, YCCK, Adobe
// CMYK, TIFF CMYK and untransformed planes by fixed formulas. YCbCr with
// chroma halved across keeps its chroma planes at half width and the colour
// kernel doubles them (the same bytes as replicating first). The routines
// are chosen once per image; the pixel work is the decoder's kernel set.
#include <string.h>

#include "base/alloc.h"
#include "jpeg/jpeg_internal.h"
#include "jpeg/jpeg_kernels.h"

namespace tj {

namespace {

struct ColourChoice {
    u16 space;
    JpegColourFn convert;
    JpegInitFn init;
};

// Three-component images with ids 1, 4, 5 are delivered as their three
// planes, matching the 24 bits per pixel their header announces.
constexpr ColourChoice kColourChoices[] = {
    {JcsYCbCr, JpegYccToRgb, JpegInitYcc},
    {JcsYcck, JpegYcckToRgb, JpegInitYcc},
    {JcsNoTransform, JpegPlanesToRgb, nullptr},
    {JcsOther, JpegPlanesToRgb, nullptr},
};

// Row y of plane c.
inline const u8* PlaneRow(JpegContext* j, u8* const* planes, int c, u32 y) {
    return planes[size_t(c) * j->planeLines + y];
}

}  // namespace

void JpegChooseColour(JpegContext* j) {
    JpegDecoder* d = j->current;
    d->colourConvert = JpegCopyPlane;
    d->colourInit = nullptr;
    if (d->colourSpace == JcsCmyk && JpegIsNewStyleTiff(j)) d->colourConvert = JpegTiffCmykToRgb;
    for (const ColourChoice& c : kColourChoices) {
        if (c.space == d->colourSpace) {
            d->colourConvert = c.convert;
            d->colourInit = c.init;
        }
    }
    d->kernels = JpegKernelsFor(JpegKernelLevel());
    d->decodeMcuRow = d->scanComponentCount == 1 ? JpegDecodeRowSingle : JpegDecodeRowInterleaved;
    d->outputComponents = u16(d->componentCount);
}

JpegStatus JpegInitYcc(JpegContext* j) {
    JpegContext& w = *j;
    if (w.crR != nullptr && w.cbB != nullptr && w.crG != nullptr && w.cbG != nullptr)
        return JpegStatus::kOk;
    MemRelease(w.crR);
    MemRelease(w.cbB);
    MemRelease(w.crG);
    MemRelease(w.cbG);
    w.crR = static_cast<i16*>(MemAlloc(256 * sizeof(i16)));
    w.cbB = static_cast<i16*>(MemAlloc(256 * sizeof(i16)));
    w.crG = static_cast<i32*>(MemAlloc(256 * sizeof(i32)));
    w.cbG = static_cast<i32*>(MemAlloc(256 * sizeof(i32)));
    if (w.crR == nullptr || w.cbB == nullptr || w.crG == nullptr || w.cbG == nullptr) {
        MemRelease(w.crR);
        MemRelease(w.cbB);
        MemRelease(w.crG);
        MemRelease(w.cbG);
        return JpegStatus::kNoMemory;
    }
    // Centred on 127.5: CrR[i] = 1.402 (i - 127.5), CbB[i] = 1.772 (i - 127.5)
    // rounded half up; the green terms in 16-bit fixed point, unshifted.
    i32 r = -11682187, b = -14773807, g1 = 5967255, g2 = 2908403;
    for (int i = 0; i < 256; ++i) {
        w.crR[i] = i16(r >> 16);
        w.cbB[i] = i16(b >> 16);
        w.crG[i] = g1;
        w.cbG[i] = g2;
        r += 91882;
        b += 116130;
        g1 -= 46802;
        g2 -= 22554;
    }
    return JpegStatus::kOk;
}

JpegStatus JpegChooseUpsamplers(JpegContext* j) {
    JpegDecoder* d = j->current;
    for (int i = 0; i < d->scanComponentCount; ++i) {
        const JpegComponent* c = d->scanComponents[i];
        if (c->h == d->maxH && c->v == d->maxV) d->upsample[i] = JpegUpsampleCopy;
        else if (d->maxH % c->h == 0 && d->maxV % c->v == 0) d->upsample[i] = JpegUpsampleReplicate;
        else return JpegStatus::kBad;
    }
    // YCbCr with chroma halved across (2x1, 2x2): the chroma planes are
    // brought to full height only, the colour kernel widens them.
    if (d->colourConvert == JpegYccToRgb && d->componentCount == 3 && d->maxH == 2 &&
        d->components[0].h == 2 && d->components[1].h == 1 && d->components[2].h == 1) {
        for (int i = 0; i < d->scanComponentCount; ++i)
            if (d->scanComponents[i]->h == 1) d->upsample[i] = JpegUpsampleTall;
        d->colourConvert = JpegYccH2ToRgb;
    }
    return JpegStatus::kOk;
}

void JpegUpsampleGroup(JpegContext* j, u8** const* set, int current, int outputGroup) {
    JpegDecoder* d = j->current;
    for (int i = 0; i < d->scanComponentCount; ++i) {
        const JpegComponent* c = d->scanComponents[i];
        u8* const* in = set[i] + size_t(current) * c->v;
        u8* const* out =
            j->planeRows + size_t(c->index) * j->planeLines + size_t(outputGroup) * d->maxV;
        d->upsample[i](j, i, in, out);
    }
}

void JpegUpsampleCopy(JpegContext* j, int ci, u8* const* in, u8* const* out) {
    JpegDecoder* d = j->current;
    u32 n = d->scanComponents[ci]->paddedWidth;
    if (n > j->planeWidth) n = j->planeWidth;
    for (int r = 0; r < d->maxV; ++r) memcpy(out[r], in[r], n);
}

void JpegUpsampleTall(JpegContext* j, int ci, u8* const* in, u8* const* out) {
    JpegDecoder* d = j->current;
    const JpegComponent* c = d->scanComponents[ci];
    int vx = d->maxV / c->v;
    u32 n = c->paddedWidth;
    if (n > j->planeWidth) n = j->planeWidth;
    for (int r = 0; r < c->v; ++r)
        for (int k = 0; k < vx; ++k) memcpy(out[r * vx + k], in[r], n);
}

void JpegUpsampleReplicate(JpegContext* j, int ci, u8* const* in, u8* const* out) {
    JpegDecoder* d = j->current;
    const JpegComponent* c = d->scanComponents[ci];
    int hx = d->maxH / c->h;
    int vx = d->maxV / c->v;
    u32 limit = j->planeWidth;
    u32 n = c->paddedWidth;
    if (n * u32(hx) > limit) n = limit / u32(hx);
    for (int r = 0; r < c->v; ++r) {
        u8* first = out[r * vx];
        const u8* src = in[r];
        if (hx == 1) {
            memcpy(first, src, n);
        } else if (hx == 2) {
            d->kernels->widen2(src, first, n);
        } else {
            for (u32 x = 0; x < n; ++x) memset(first + x * u32(hx), src[x], size_t(hx));
        }
        for (int k = 1; k < vx; ++k) memcpy(out[r * vx + k], first, n * u32(hx));
    }
}

namespace {

JpegYccTables TablesOf(JpegContext* j) {
    return JpegYccTables{JpegRangeLimit(j), j->crR, j->cbB, j->crG, j->cbG};
}

using YccKernel = decltype(JpegKernels::ycc);

void YccRows(JpegContext* j, YccKernel ycc, u32 n, u32 width, u8* const* planes, u8* const* lines) {
    JpegYccTables t = TablesOf(j);
    for (u32 y = 0; y < n; ++y)
        ycc(t, PlaneRow(j, planes, 0, y), PlaneRow(j, planes, 1, y), PlaneRow(j, planes, 2, y),
            lines[y], width);
}

}  // namespace

void JpegYccToRgb(JpegContext* j, u32 n, u32 width, u8* const* planes, u8* const* lines) {
    YccRows(j, j->current->kernels->ycc, n, width, planes, lines);
}

void JpegYccH2ToRgb(JpegContext* j, u32 n, u32 width, u8* const* planes, u8* const* lines) {
    YccRows(j, j->current->kernels->yccH2, n, width, planes, lines);
}

void JpegYcckToRgb(JpegContext* j, u32 n, u32 width, u8* const* planes, u8* const* lines) {
    JpegYccTables t = TablesOf(j);
    auto ycck = j->current->kernels->ycck;
    for (u32 y = 0; y < n; ++y)
        ycck(t, PlaneRow(j, planes, 0, y), PlaneRow(j, planes, 1, y), PlaneRow(j, planes, 2, y),
             PlaneRow(j, planes, 3, y), lines[y], width);
}

void JpegPlanesToRgb(JpegContext* j, u32 n, u32 width, u8* const* planes, u8* const* lines) {
    bool four = j->current->componentCount == 4;
    auto cmyk = j->current->kernels->cmyk;
    for (u32 y = 0; y < n; ++y) {
        const u8* p0 = PlaneRow(j, planes, 0, y);
        const u8* p1 = PlaneRow(j, planes, 1, y);
        const u8* p2 = PlaneRow(j, planes, 2, y);
        u8* out = lines[y];
        if (four) {
            cmyk(p0, p1, p2, PlaneRow(j, planes, 3, y), out, width);
            continue;
        }
        for (u32 x = 0; x < width; ++x, out += 3) {
            out[0] = p0[x];
            out[1] = p1[x];
            out[2] = p2[x];
        }
    }
}

void JpegTiffCmykToRgb(JpegContext* j, u32 n, u32 width, u8* const* planes, u8* const* lines) {
    auto cmyk = j->current->kernels->tiffCmyk;
    for (u32 y = 0; y < n; ++y)
        cmyk(PlaneRow(j, planes, 0, y), PlaneRow(j, planes, 1, y), PlaneRow(j, planes, 2, y),
             PlaneRow(j, planes, 3, y), lines[y], width);
}

void JpegCopyPlane(JpegContext* j, u32 n, u32 width, u8* const* planes, u8* const* lines) {
    for (u32 y = 0; y < n; ++y) memcpy(lines[y], PlaneRow(j, planes, 0, y), width);
}

}  // namespace tj
