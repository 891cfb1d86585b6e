// Host decoder pairs: CCITT (compressions 2, 3, 4) and Deflate (8, 32946)
// strips are decompressed by the host. Per strip the filter opens a
// sub-stream over the strip's stored bytes and, on it, a decompressing
// stream; a row is read by seeking that stream to the row's offset in the
// decoded strip. Only the pair of the strip being read stays open: opening
// a strip's pair releases the one before (cachedStrip names it), so that a
// page read in order holds one pair whatever its strip count; a row of a
// strip whose pair was released opens it again. With one row per strip each
// pair is released after its row.
#include <string.h>

#include "host/host.h"
#include "strips/decode.h"
#include "tiff/ifd.h"

namespace tj {

namespace {


bool IsCcitt(u32 compression) {
    return compression == kCompressionCcittRle || compression == kCompressionCcittT4 ||
           compression == kCompressionCcittT6;
}

}  // namespace

void ReleasePair(StripDecoderPair* pair) {
    HsRelease(pair->decoder);
    pair->decoder = nullptr;
    HsRelease(pair->subStream);
    pair->subStream = nullptr;
}

namespace {

// Opens a pair over `count` stored bytes at TIFF offset `offset`, decoding
// rows of `width` pixels (CCITT) and `length` rows: 0 or kRowFailed.
RowStatus OpenPairAt(StreamRec* s, IfdInfo* ifd, u64 offset, u32 count, u32 width, u32 length,
               StripDecoderPair* pair) {
    u64 first = u64(s->tiffBase) + offset;
    u64 block[3] = {reinterpret_cast<u64>(HostStreamOf(s)), first, first + u64(count) - 1};
    if (HsOpen(HostStreamOf(s), &pair->subStream, TJ_KIND_SUBSTREAM, block) != 0) {
        pair->subStream = nullptr;
        return kRowFailed;
    }
    TjDecoderParams params;
    FillDecoderParams(ifd, pair->subStream, &params);
    params.dimensions = ((length & 0xFFFF) << 16) | (width & 0xFFFF);
    if (HsOpen(pair->subStream, &pair->decoder, TJ_KIND_DECODER, &params) != 0) {
        pair->decoder = nullptr;
        HsRelease(pair->subStream);
        pair->subStream = nullptr;
        return kRowFailed;
    }
    return kRowOk;
}

// Opens the pair of strip `strip`: 0 or kRowFailed.
RowStatus OpenPair(StreamRec* s, IfdInfo* ifd, u32 strip, StripDecoderPair* pair) {
    return OpenPairAt(s, ifd, ElementU64(&ifd->stripOffsets, strip),
                      ElementU32(&ifd->stripByteCounts, strip), LongValue(ifd->imageWidth),
                      LongValue(ifd->imageLength), pair);
}

}  // namespace

RowStatus ReadHostDecodedBlock(StreamRec* s, IfdInfo* ifd, u64 offset, u32 count, u32 width,
                         u32 length, StripDecoderPair* pair, u8* out, u32 bytes) {
    const RowStatus status = OpenPairAt(s, ifd, offset, count, width, length, pair);
    const i32 answer = status == kRowOk ? HsReadPieces(pair->decoder, out, bytes) : -1;
    ReleasePair(pair);
    if (answer == 0) return kRowOk;
    // A CCITT block the host cannot decode delivers its rows as zeros.
    if (status == kRowOk && IsCcitt(ShortValue(ifd->compression)) && answer == TJ_DECODE_BAD_ROW) {
        memset(out, 0, bytes);
        return kRowOk;
    }
    return kRowFailed;
}

void FillDecoderParams(const IfdInfo* ifd, HostStream* subStream, TjDecoderParams* p) {
    memset(p, 0, sizeof *p);
    p->subStream = reinterpret_cast<u64>(subStream);
    const u32 compression = ShortValue(ifd->compression);
    if (!IsCcitt(compression)) {
        p->codec = TJ_CODEC_DEFLATE;
        return;
    }
    const u32 t4 = LongValue(ifd->t4Options);
    p->codec = TJ_CODEC_CCITT;
    p->k = compression == kCompressionCcittRle ? 0 : compression == kCompressionCcittT4 ? i32(t4 & 1) : -1;
    u32 flags = TJ_CCITT_ALWAYS;
    if (compression == kCompressionCcittT6) flags |= TJ_CCITT_T6;
    if (compression == kCompressionCcittRle) flags |= TJ_CCITT_MH | TJ_CCITT_MH_RLE;
    if (compression == kCompressionCcittT4 && (t4 & 4) != 0) flags |= TJ_CCITT_FILL_BITS;
    // An absent PhotometricInterpretation reads as 0, as for the header.
    if (ShortValue(ifd->photometric) == kPhotometricWhiteIsZero) flags |= TJ_CCITT_WHITE_ZERO;
    if (ShortValue(ifd->fillOrder) == 2) flags |= TJ_CCITT_LSB_FIRST;
    p->codingFlags = flags;
    const u32 width = LongValue(ifd->imageWidth);
    const u32 length = LongValue(ifd->imageLength);
    p->dimensions = ((length & 0xFFFF) << 16) | (width & 0xFFFF);
}

RowStatus ReadHostDecodedRow(StreamRec* s, IfdInfo* ifd, u32 strip, u32 k, u32 bytesPerRow, u8* dst) {
    if (strip >= ifd->stripCount || ifd->stripDecoders == nullptr) return kRowFailed;
    if (strip >= ifd->stripOffsets.count || strip >= ifd->stripByteCounts.count)
        return kRowFailed;
    const u32 compression = ShortValue(ifd->compression);
    StripDecoderPair* pair = &ifd->stripDecoders[strip];
    RowStatus status = kRowOk;
    if (pair->decoder == nullptr) {
        // cachedStrip may name a pair that is already released, or none.
        const u32 held = ifd->cachedStrip;
        if (held != strip && held < ifd->stripCount) ReleasePair(&ifd->stripDecoders[held]);
        status = OpenPair(s, ifd, strip, pair);
        ifd->cachedStrip = strip;
    }
    if (status == kRowOk) {
        i32 answer = 0;
        u64 offset = u64(k) * bytesPerRow;
        if (offset > 0xFFFFFFFFull) {
            answer = -1;
        } else {
            answer = HsSeek(pair->decoder, TJ_SEEK_SET, static_cast<u32>(offset));
        }
        // Rows longer than one request are read in pieces.
        if (answer == 0) answer = HsReadPieces(pair->decoder, dst, bytesPerRow);
        if (answer != 0) {
            status = IsCcitt(compression) && answer == TJ_DECODE_BAD_ROW ? kRowDeliverZeros : kRowFailed;
        } else if (!IsCcitt(compression) && ShortValue(ifd->predictor) == 2) {
            u32 samples = ShortValue(ifd->samplesPerPixel);
            if (samples == 0) samples = 1;
            u32 pixels = LongValue(ifd->imageWidth);
            if (pixels > bytesPerRow / samples) pixels = bytesPerRow / samples;
            UndoHorizontalPredictor(dst, dst, pixels, samples);
        }
    }
    // One row per strip: the pair has served its only row.
    if (RowsPerStripOf(ifd) == 1) ReleasePair(pair);
    return status;
}

}  // namespace tj
