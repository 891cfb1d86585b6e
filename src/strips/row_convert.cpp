// The line plan of a TIFF page of strips, and its row conversion: 16-bit samples narrowed to their most significant byte,
// 1-bit RGB widened to bytes, CMYK turned into RGB, extra samples removed
// with the alpha sample split off into a line of its own. Each conversion is
// one routine in a table indexed by RowConversion; PlanStripLines picks the
// page's routine once, with the bits per pixel and chunk the bitmap header
// announces, and the row source only calls it.
#include "strips/row_convert.h"

#include "tiff/ifd.h"

namespace tj {

namespace {

const u8* Stored(const LinePlan&, u8* row) { return row; }

// The narrowing, widening and CMYK conversions are the plan's kernels
// (row_kernels.h), which say what each does.
const u8* Narrow16(const LinePlan& p, u8* row) {
    p.kernels->narrow16(row, p.bytesPerRow, p.high);
    return row;
}

const u8* WidenBits(const LinePlan& p, u8* row) {
    p.kernels->widenBits(row, p.bytesPerRow, p.expand);
    return p.expand;
}

const u8* CmykToRgb(const LinePlan& p, u8* row) {
    p.kernels->cmykToRgb(row, p.sampleCount, p.width, p.samples, p.step, p.high);
    return row;
}

// Drops the extra samples: the first `colour` samples of each pixel stay;
// the alpha sample goes to the alpha line when there is one. 16-bit
// samples are narrowed here, touching only the samples kept.
const u8* SplitExtra(const LinePlan& p, u8* row) {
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

using RowRoutine = const u8* (*)(const LinePlan&, u8*);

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

namespace {

// Bits per pixel of the delivered line: colour samples after the RGB
// surplus rule (samples beyond the colour model's count as extra samples
// already, page checks); 16-bit samples arrive narrowed to one byte each,
// 1-bit RGB widened to bytes, CMYK as RGB.
u32 StripBitsPerPixel(const IfdInfo& ifd) {
    const u16 extra = ifd.extraSamples.valid ? static_cast<u16>(ifd.extraSamples.count) : 0;
    const u16 colour = static_cast<u16>(ShortValue(ifd.samplesPerPixel) - extra);
    const u16 bits = ShortValue(ifd.bitsPerSample);
    if (bits == 1 && colour == 3) return 24;
    if (ShortValue(ifd.photometric) == kPhotometricCmyk) return 24;
    if (bits == 16) return 8u * colour;
    return u32(bits) * colour;
}

// Lines the host receives per chunk: single rows for the compressions
// decoded row by row, whole strips for Deflate.
u32 StripLinesPerChunk(const IfdInfo& ifd) {
    switch (ShortValue(ifd.compression)) {
        case kCompressionNone:
        case kCompressionCcittRle:
        case kCompressionCcittT4:
        case kCompressionCcittT6:
        case kCompressionLzw:
        case kCompressionPackBits: return 1;
        default: return LongValue(ifd.rowsPerStrip);
    }
}

// The header's alpha word; at set-up it also chooses the alpha mode of the
// delivery and stores it in the position record.
u32 StripAlphaWord(StreamRec* s, bool setUp) {
    if (s->ifd.alphaSample == -1 || s->alphaLine == nullptr) return 0;
    const u16 photometric = ShortValue(s->ifd.photometric);
    // CMYK lines go out as RGB without an alpha line: none is announced.
    if (photometric == kPhotometricCmyk) return 0;
    if (setUp) {
        if (IsGreyPhotometric(photometric)) s->save.alphaMode = TJ_ALPHA_GREY;
        else if (IsTrueColourPhotometric(photometric)) s->save.alphaMode = TJ_ALPHA_COLOUR;
    }
    return TJ_ALPHA_PRESENT | s->save.alphaMode;
}

}  // namespace

LinePlan PlanStripLines(StreamRec* s, bool setUp) {
    const IfdInfo& ifd = s->ifd;
    LinePlan p{};
    p.bitsPerPixel = StripBitsPerPixel(ifd);
    p.linesPerChunk = StripLinesPerChunk(ifd);
    p.alphaWord = StripAlphaWord(s, setUp);

    const RowConversion conversion = ConversionOf(s);
    const bool wide = ShortValue(ifd.bitsPerSample) == 16;
    // Alpha only with a line to put it in (the position record may come
    // from anywhere).
    const bool alpha = s->save.alphaMode != 0 && s->alphaLine != nullptr && ifd.alphaSample >= 0;
    p.conversion = conversion;
    p.convert = kRowRoutines[size_t(conversion)];
    p.withAlpha = alpha && conversion != RowConversion::kWidenBits &&
                  conversion != RowConversion::kCmykToRgb;
    p.bytesPerRow = ifd.bytesPerRow;
    p.width = LongValue(ifd.imageWidth);
    p.samples = SamplesOf(ifd);
    const u32 extra = ifd.extraSamples.valid ? ifd.extraSamples.count : 0;
    p.colour = extra < p.samples ? p.samples - extra : 0;
    p.step = wide ? 2 : 1;
    p.high = wide && !IsBigEndian(s->byteOrder) ? 1 : 0;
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
