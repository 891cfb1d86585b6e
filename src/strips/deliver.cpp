// Scan-line delivery for TIFF pages: each row from the strip reader is
// converted in place into the layout the bitmap header announced (16-bit
// samples narrowed to their high byte, 1-bit RGB widened to bytes, CMYK
// turned into RGB, extra samples removed and the alpha sample split off into
// a line of its own) and handed to the host, followed by a line break. The
// host may stop after any line; linesDelivered, part of the position record,
// makes the next call go on with the following row.
#include <string.h>

#include "host/host.h"
#include "jpeg/jpeg_tiff.h"
#include "strips/decode.h"
#include "strips/row_kernels.h"
#include "strips/strips.h"
#include "tiff/ifd.h"
#include "tiff/stream.h"
#include "tiff/values.h"

namespace tj {

namespace {

// Ends the section: the next IFD becomes the next section, or the document
// is complete.
void SectionEnd(StreamRec* s) {
    if (s->save.nextIfdOffset != 0) {
        s->save.ifdOffset = s->save.nextIfdOffset;
        SoBreak(s, TJ_BREAK_SECTION);
    } else {
        SoBreak(s, TJ_BREAK_END);
    }
}

// Drops the extra samples: the first `colour` samples of each pixel stay;
// the alpha sample goes to `alpha` when it is not null. Samples are `step`
// bytes wide (1, or 2 for 16-bit samples, which keep their byte `high`),
// so that 16-bit pages are narrowed here, touching only the samples kept.
void SplitExtraSamples(u8* row, u32 sampleCount, u32 samples, u32 colour, u32 alphaIndex,
                       u8* alpha, u32 alphaSize, u32 step, u32 high) {
    for (u32 p = 0; u64(p) * samples < sampleCount; ++p) {
        const size_t first = size_t(p) * samples;
        if (alpha != nullptr && p < alphaSize)
            alpha[p] = first + alphaIndex < sampleCount ? row[(first + alphaIndex) * step + high]
                                                        : 255;
        // Forward, byte by byte: a kept byte never lies behind its place.
        u8* out = row + size_t(p) * colour;
        for (u32 i = 0; i < colour; ++i)
            out[i] = first + i < sampleCount ? row[(first + i) * step + high] : 0;
    }
}

}  // namespace

u16 TiffStreamRead(StreamRec* s) {
    if (s->headersOnly || s->passThrough) {
        SectionEnd(s);
        return 0;
    }
    IfdInfo* ifd = &s->ifd;
    const u32 compression = ShortValue(ifd->compression);
    if (compression == 6 || compression == 7) return JpegTiffRead(s);

    const u32 length = LongValue(ifd->imageLength);
    const u32 width = LongValue(ifd->imageWidth);
    const u32 bits = ShortValue(ifd->bitsPerSample);
    u32 samples = ShortValue(ifd->samplesPerPixel);
    if (samples == 0) samples = 1;
    const u32 photometric = ShortValue(ifd->photometric);
    const u32 bytesPerRow = ifd->bytesPerRow;
    const bool hasExtra = ifd->extraSamples.valid != 0;
    const u32 extra = hasExtra ? ifd->extraSamples.count : 0;
    // Alpha only with a line to put it in (the position record may come
    // from anywhere).
    const bool alpha = s->save.alphaMode != 0 && s->alphaLine != nullptr && ifd->alphaSample >= 0;
    u8* row = ifd->rowBuffer;
    const RowKernels* kernels = RowKernelsFor(kRowKernelsBaseline);

    u16 last = 0;
    while (s->save.linesDelivered < length) {
        if (row == nullptr) {
            SoFail(s, TJ_FAIL_DAMAGED);
        }
        const u32 r = s->save.linesDelivered;
        u16 status = ReadRow(s, ifd, r, bytesPerRow, row);
        if (status == kRowZero) {
            memset(row, 0, bytesPerRow);
        } else if (status != 0) {
            SoFail(s, TJ_FAIL_DAMAGED);
        }
        last = status;
        s->save.linesDelivered = r + 1;

        if (bits == 1 && samples == 3 && ifd->expandBuffer != nullptr) {
            kernels->widenBits(row, bytesPerRow, ifd->expandBuffer);
            SoScanLine(s, ifd->expandBuffer);
        } else {
            // 16-bit samples become their most significant byte: pages
            // whose pixels lose samples narrow only the samples they keep,
            // so that the cost follows the delivered line.
            const bool split = hasExtra && (bits == 8 || bits == 16) && extra < samples;
            const bool wide = bits == 16;
            const u32 step = wide ? 2 : 1;
            const u32 high = wide && s->byteOrder != kOrderMM ? 1 : 0;
            const u32 sampleCount = wide ? bytesPerRow / 2 : bytesPerRow;
            if (wide && !split && photometric != 5) kernels->narrow16(row, bytesPerRow, high);
            if (photometric == 5) {
                kernels->cmykToRgb(row, sampleCount, width, samples, step, high);
                SoScanLine(s, row);
            } else {
                if (split) {
                    SplitExtraSamples(row, sampleCount, samples, samples - extra,
                                      samples - extra + u32(alpha ? ifd->alphaSample : 0),
                                      alpha ? s->alphaLine : nullptr, s->alphaLineSize, step,
                                      high);
                }
                if (alpha) {
                    SoScanLineAlpha(s, row, s->alphaLine, s->save.alphaMode);
                } else {
                    SoScanLine(s, row);
                }
            }
        }

        if (s->save.linesDelivered == length) {
            SoBreak(s, TJ_BREAK_LINE);
            SectionEnd(s);
            break;
        }
        if (SoBreak(s, TJ_BREAK_LINE) != 0) break;
    }
    if (static_cast<i32>(length) <= 0) return TJ_STATUS_BAD_FILE;
    return last;
}

}  // namespace tj
