// Row fetch: one stored row of a TIFF page (packed samples, bytesPerRow
// bytes) from its strip. Uncompressed rows are read straight from the
// stream; LZW and PackBits strips are read whole (in 4 KiB pieces through
// the staging buffer when large), decoded once into the strip buffer and
// kept as the cached strip while its rows are asked for; CCITT and Deflate
// rows come from the strip's host decoder pair (host_decoders.cpp).
#include <string.h>

#include "host/host.h"
#include "strips/decode.h"
#include "strips/strips.h"
#include "tiff/ifd.h"

namespace tj {

bool SeekStreamTo(StreamRec* s, u64 pos) {
    HostStream* h = HostStreamOf(s);
    if (pos <= 0xFFFFFFFFull) return HsSeek(h, TJ_SEEK_SET, static_cast<u32>(pos)) == 0;
    // Past 4 GiB: BigTIFF data only, through the host's 64-bit seek.
    return s->bigTiff && HsHas64(h) && HsSeek64(h, pos) == 0;
}

u32 ReadStreamAt(StreamRec* s, u64 pos, u8* dst, u32 count) {
    HostStream* h = HostStreamOf(s);
    if (!SeekStreamTo(s, pos)) return 0;
    u32 done = 0;
    while (done < count) {
        u32 want = count - done < kMaxHostRequest ? count - done : kMaxHostRequest;
        u32 got = 0;
        if (HsRead(h, dst + done, want, &got) != 0 && got == 0) break;
        if (got == 0) break;
        done += got > want ? want : got;
    }
    return done;
}

namespace {

constexpr u32 kStagingSize = 4096;

// Uncompressed row: bytes straight from the stream, each byte's bits
// reversed when the page is stored least significant bit first (fill order
// 2), as for the strips the filter decodes. A short or failed read leaves
// the rest of dst as it was; so does a row no strip provides.
RowStatus ReadUncompressedRow(StreamRec* s, IfdInfo* ifd, u32 r, u32 bytesPerRow, u8* dst) {
    RowPlace at = LocateRow(ifd, r);
    u64 pos;
    if (ifd->stripOffsets.count == 1 && at.strip != 0) {
        // One offset for several strips: the rows lie one after the other.
        pos = u64(s->tiffBase) + ElementU64(&ifd->stripOffsets, 0) + u64(r) * bytesPerRow;
    } else {
        if (at.strip >= ifd->stripCount || at.strip >= ifd->stripOffsets.count) return kRowOk;
        pos = u64(s->tiffBase) + ElementU64(&ifd->stripOffsets, at.strip) +
              u64(at.row) * bytesPerRow;
    }
    u32 got = ReadStreamAt(s, pos, dst, bytesPerRow);
    if (ShortValue(ifd->fillOrder) == 2) ReverseBitOrder(dst, got);
    return kRowOk;
}

// Reads strip `strip`'s stored bytes into packedBuffer (packedSize set).
// A strip under 64 KiB is one request: bytes that do not arrive are zero,
// kRowFailed when the seek fails or nothing arrives at all. A larger strip
// is read in 4 KiB pieces, and a piece that delivers nothing (a truncated
// strip) is kRowFailed at once.
RowStatus ReadPackedStrip(StreamRec* s, IfdInfo* ifd, u64 offset, u32 size) {
    ifd->packedSize = size;
    HostStream* h = HostStreamOf(s);
    u64 pos = u64(s->tiffBase) + offset;
    u32 done = 0;
    if (size <= kMaxHostRequest || ifd->stagingBuffer == nullptr) {
        done = ReadStreamAt(s, pos, ifd->packedBuffer, size);
        if (size != 0 && done == 0) return kRowFailed;
    } else {
        if (!SeekStreamTo(s, pos)) return kRowFailed;
        while (done < size) {
            u32 want = size - done < kStagingSize ? size - done : kStagingSize;
            u32 got = 0;
            HsRead(h, ifd->stagingBuffer, want, &got);
            if (got == 0) return kRowFailed;
            if (got > want) got = want;
            memcpy(ifd->packedBuffer + done, ifd->stagingBuffer, got);
            done += got;
        }
    }
    // A truncated strip decodes as if its missing bytes were zero, and so
    // do the bytes past its end that the LZW decoder reads.
    memset(ifd->packedBuffer + done, 0, size - done + kPackedSlack);
    return kRowOk;
}

// Rows of LZW, PackBits and other filter-decoded strips, through the
// cached strip.
RowStatus ReadFilterDecodedRow(StreamRec* s, IfdInfo* ifd, u32 r, u32 bytesPerRow, u8* dst) {
    RowPlace at = LocateRow(ifd, r);
    const u32 compression = ShortValue(ifd->compression);
    if (at.strip >= ifd->stripCount || at.strip >= ifd->stripOffsets.count ||
        at.strip >= ifd->stripByteCounts.count)
        return kRowFailed;
    if (compression != kCompressionLzw && compression != kCompressionPackBits) return kRowUnsupported;
    const u32 held = RowsPerStripOf(ifd);
    if (ifd->stripBuffer == nullptr || ifd->packedBuffer == nullptr || at.row >= held)
        return kRowFailed;
    RowStatus status = kRowOk;
    if (at.strip != ifd->cachedStrip) {
        u64 offset = ElementU64(&ifd->stripOffsets, at.strip);
        u32 size = ElementU32(&ifd->stripByteCounts, at.strip);
        if (compression == kCompressionLzw && ifd->lzwState == nullptr) return kRowNoLzwTables;
        // The packed buffer holds the largest strip of the page; a larger
        // count can only come from a changed field.
        status = ReadPackedStrip(s, ifd, offset, size);
        if (status != kRowOk) return status;
        if (ShortValue(ifd->fillOrder) == 2)
            ReverseBitOrder(ifd->packedBuffer, ifd->packedSize);
        // Never more rows than the strip buffer holds, also when the last
        // strip is counted with the rows of missing strips.
        u32 rows = at.rows < held ? at.rows : held;
        if (compression == kCompressionLzw) {
            // Extended reading also takes strips of the early encoders.
            if (s->extendedReading && IsOldStyleLzw(ifd->packedBuffer, ifd->packedSize))
                status = OldLzwDecodeStrip(ifd->lzwState, ifd->packedBuffer, ifd->packedSize,
                                           ifd->stripBuffer, rows * bytesPerRow);
            else
                status = LzwDecodeStrip(ifd->lzwState, ifd->packedBuffer, ifd->packedSize,
                                        ifd->stripBuffer, rows * bytesPerRow);
        } else {
            PackBitsDecode(ifd->packedBuffer, ifd->packedSize, ifd->stripBuffer, rows,
                           bytesPerRow);
        }
        // A failed strip counts as cached too: its rows are not decoded again.
        ifd->cachedStrip = at.strip;
        if (status != kRowOk) return status;
    }
    const u8* stored = ifd->stripBuffer + size_t(at.row) * bytesPerRow;
    if (ShortValue(ifd->predictor) == 2) {
        // The predictor is undone while the row is copied out.
        u32 samples = ShortValue(ifd->samplesPerPixel);
        if (samples == 0) samples = 1;
        u32 pixels = LongValue(ifd->imageWidth);
        if (pixels > bytesPerRow / samples) pixels = bytesPerRow / samples;
        UndoHorizontalPredictor(stored, dst, pixels, samples);
        const u32 done = pixels * samples;
        memcpy(dst + done, stored + done, bytesPerRow - done);
    } else {
        memcpy(dst, stored, bytesPerRow);
    }
    return kRowOk;
}

}  // namespace

u32 RowsPerStripOf(const IfdInfo* ifd) { return LongValue(ifd->rowsPerStrip); }

RowStatus ReadRow(StreamRec* s, IfdInfo* ifd, u32 r, u32 bytesPerRow, u8* dst) {
    const u32 compression = ShortValue(ifd->compression);
    if (compression == kCompressionNone) return ReadUncompressedRow(s, ifd, r, bytesPerRow, dst);
    if (IsHostDecodedPage(*ifd)) {
        RowPlace at = LocateRow(ifd, r);
        return ReadHostDecodedRow(s, ifd, at.strip, at.row, bytesPerRow, dst);
    }
    return ReadFilterDecodedRow(s, ifd, r, bytesPerRow, dst);
}

RowPull NextStripRow(StreamRec* s, RowSource* self, const u8** line) {
    StripRows* rows = static_cast<StripRows*>(self->state);
    IfdInfo* ifd = &s->ifd;
    u8* row = ifd->rowBuffer;
    if (row == nullptr) return RowPull::kRowFailed;
    const u32 bytesPerRow = ifd->bytesPerRow;
    const RowStatus status = ReadRow(s, ifd, s->save.linesDelivered, bytesPerRow, row);
    if (status == kRowDeliverZeros) memset(row, 0, bytesPerRow);
    else if (status != kRowOk) return RowPull::kRowFailed;
    rows->last = status;
    *line = s->plan.convert(s->plan, row);
    return RowPull::kRowReady;
}

}  // namespace tj
