// Row conversion for TIFF pages of strips: 16-bit samples narrowed to their
// most significant byte, 1-bit RGB widened to bytes, CMYK turned into RGB,
// extra samples removed with the alpha sample split off into a line of its
// own. Each conversion is one routine in a table indexed by RowConversion;
// PlanRows picks the page's routine once, and the delivery loop only calls
// it.
#include "strips/row_convert.h"

#include "tiff/ifd.h"

namespace tj {

namespace {

const u8* Stored(const RowPlan&, u8* row) { return row; }

// The narrowing, widening and CMYK conversions are the plan's kernels
// (row_kernels.h), which say what each does.
const u8* Narrow16(const RowPlan& p, u8* row) {
    p.kernels->narrow16(row, p.bytesPerRow, p.high);
    return row;
}

const u8* WidenBits(const RowPlan& p, u8* row) {
    p.kernels->widenBits(row, p.bytesPerRow, p.expand);
    return p.expand;
}

const u8* CmykToRgb(const RowPlan& p, u8* row) {
    p.kernels->cmykToRgb(row, p.sampleCount, p.width, p.samples, p.step, p.high);
    return row;
}

// Drops the extra samples: the first `colour` samples of each pixel stay;
// the alpha sample goes to the alpha line when there is one. 16-bit
// samples are narrowed here, touching only the samples kept.
const u8* SplitExtra(const RowPlan& p, u8* row) {
    const u32 step = p.step;
    for (u32 x = 0; u64(x) * p.samples < p.sampleCount; ++x) {
        const size_t first = size_t(x) * p.samples;
        if (p.alpha != nullptr && x < p.alphaSize)
            p.alpha[x] = first + p.alphaIndex < p.sampleCount
                             ? row[(first + p.alphaIndex) * step + p.high]
                             : 255;
        // Forward, byte by byte: a kept byte never lies behind its place.
        u8* out = row + size_t(x) * p.colour;
        for (u32 i = 0; i < p.colour; ++i)
            out[i] = first + i < p.sampleCount ? row[(first + i) * step + p.high] : 0;
    }
    return row;
}

using RowRoutine = const u8* (*)(const RowPlan&, u8*);

// Indexed by RowConversion.
constexpr RowRoutine kRowRoutines[] = {Stored, Narrow16, WidenBits, CmykToRgb, SplitExtra};
static_assert(sizeof kRowRoutines / sizeof kRowRoutines[0] ==
              size_t(RowConversion::kSplitExtra) + 1);

u32 SamplesOf(const IfdInfo& ifd) {
    const u32 samples = ShortValue(ifd.samplesPerPixel);
    return samples != 0 ? samples : 1;
}

}  // namespace

RowConversion ConversionOf(const StreamRec* s) {
    const IfdInfo& ifd = s->ifd;
    const u32 bits = ShortValue(ifd.bitsPerSample);
    const u32 samples = SamplesOf(ifd);
    const u32 extra = ifd.extraSamples.valid ? ifd.extraSamples.count : 0;
    if (bits == 1 && samples == 3 && ifd.expandBuffer != nullptr) return RowConversion::kWidenBits;
    if (ShortValue(ifd.photometric) == kPhotometricCmyk) return RowConversion::kCmykToRgb;
    if (ifd.extraSamples.valid && (bits == 8 || bits == 16) && extra < samples)
        return RowConversion::kSplitExtra;
    if (bits == 16) return RowConversion::kNarrow16;
    return RowConversion::kStored;
}

RowPlan PlanRows(StreamRec* s) {
    const IfdInfo& ifd = s->ifd;
    const RowConversion conversion = ConversionOf(s);
    const bool wide = ShortValue(ifd.bitsPerSample) == 16;
    // Alpha only with a line to put it in (the position record may come
    // from anywhere).
    const bool alpha = s->save.alphaMode != 0 && s->alphaLine != nullptr && ifd.alphaSample >= 0;
    RowPlan p{};
    p.convert = kRowRoutines[size_t(conversion)];
    p.withAlpha = alpha && conversion != RowConversion::kWidenBits &&
                  conversion != RowConversion::kCmykToRgb;
    p.bytesPerRow = ifd.bytesPerRow;
    p.width = LongValue(ifd.imageWidth);
    p.samples = SamplesOf(ifd);
    const u32 extra = ifd.extraSamples.valid ? ifd.extraSamples.count : 0;
    p.colour = extra < p.samples ? p.samples - extra : 0;
    p.step = wide ? 2 : 1;
    p.high = wide && s->byteOrder != kOrderMM ? 1 : 0;
    p.sampleCount = wide ? ifd.bytesPerRow / 2 : ifd.bytesPerRow;
    p.alphaIndex = p.colour + u32(alpha ? ifd.alphaSample : 0);
    p.alpha = alpha ? s->alphaLine : nullptr;
    p.alphaSize = s->alphaLineSize;
    p.expand = ifd.expandBuffer;
    // SSE2 is the x86-64 baseline: the set needs no detection.
    p.kernels = RowKernelsFor(RowKernelLevel());
    return p;
}

}  // namespace tj
