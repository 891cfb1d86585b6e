// Strip and tile geometry: the working buffers of one page (row, expand,
// strip, packed and staging buffers, predictor rows, LZW tables, per-strip
// host decoders), their release, and the location of a row in its strip.
// The page checks have brought every page into strip form by now.
#include "base/alloc.h"
#include "host/host.h"
#include "strips/decode.h"
#include "strips/layout.h"
#include "strips/strips.h"
#include "tiff/ifd.h"

namespace tj {

namespace {

SetupStatus Failed(IfdInfo* ifd, SetupStatus status) {
    StripBuffersRelease(ifd);
    return status;
}

}  // namespace

SetupStatus StripBufferSetup(StreamRec* s, IfdInfo* ifd) {
    u32 bpr = ifd->bytesPerRow;
    u16 bits = ShortValue(ifd->bitsPerSample);
    u16 spp = ShortValue(ifd->samplesPerPixel);
    u16 compression = ShortValue(ifd->compression);
    u32 rows = LongValue(ifd->rowsPerStrip);

    ifd->rowBuffer = static_cast<u8*>(MemZalloc(bpr));
    if (ifd->rowBuffer == nullptr) return Failed(ifd, SetupStatus::kNoMemory);
    if (bits == 1 && spp == 3) {
        ifd->expandBuffer = static_cast<u8*>(MemZalloc(8 * size_t(bpr)));
        if (ifd->expandBuffer == nullptr) return Failed(ifd, SetupStatus::kNoMemory);
    }
    if (ifd->layout != 0) {
        const SetupStatus status = LayoutSetup(s, ifd);
        return status != SetupStatus::kOk ? Failed(ifd, status) : SetupStatus::kOk;
    }
    if (compression == kCompressionNone) return SetupStatus::kOk;

    if (IsHostDecodedPage(*ifd)) {
        size_t pairs = ifd->stripCount != 0 ? ifd->stripCount : 1;
        ifd->stripDecoders =
            static_cast<StripDecoderPair*>(MemZalloc(pairs * sizeof(StripDecoderPair)));
        if (ifd->stripDecoders == nullptr) return Failed(ifd, SetupStatus::kNoMemory);
    } else {
        u64 size = u64(rows) * bpr + 128;
        if (size > 0xFFFFFFFFu) return Failed(ifd, SetupStatus::kTooLarge);
        ifd->stripBuffer = static_cast<u8*>(MemZalloc(static_cast<size_t>(size)));
        if (ifd->stripBuffer == nullptr) return Failed(ifd, SetupStatus::kNoMemory);
    }

    const TagValue& counts = ifd->stripByteCounts;
    if (!counts.valid || counts.type != kTypeLong) return Failed(ifd, SetupStatus::kCountsNotLong);
    u32 largest = 0;
    for (u32 i = 0; i < counts.count; ++i) {
        u32 v = ElementU32(&counts, i);
        if (v > largest) largest = v;
    }
    if (s->fileSize != 0 && largest > s->fileSize) return Failed(ifd, SetupStatus::kCountBeyondStream);

    u64 packed = u64(largest) + kPackedSlack;
    if (packed > 0xFFFFFFFFu) return Failed(ifd, SetupStatus::kTooLarge);
    ifd->packedBuffer = static_cast<u8*>(MemZalloc(static_cast<size_t>(packed)));
    if (ifd->packedBuffer == nullptr) return Failed(ifd, SetupStatus::kNoMemory);
    if (packed > kMaxHostRequest) {
        ifd->stagingBuffer = static_cast<u8*>(MemZalloc(4096));
        if (ifd->stagingBuffer == nullptr) return Failed(ifd, SetupStatus::kNoMemory);
    }
    ifd->cachedStrip = kNoCachedStrip;

    // Predictor 2 pages get their two working buffers, and a page whose
    // heap cannot hold them fails here as before, although the predictor is
    // undone straight into the delivered row (predictor.cpp), using neither.
    if (ShortValue(ifd->predictor) == 2) {
        ifd->predictorWork =
            static_cast<u8*>(MemZalloc(size_t(spp) * LongValue(ifd->imageWidth) + 12));
        ifd->predictorRow = static_cast<u8*>(MemZalloc(size_t(bpr) + 12));
        if (ifd->predictorWork == nullptr || ifd->predictorRow == nullptr)
            return Failed(ifd, SetupStatus::kNoMemory);
    }

    if (compression == kCompressionLzw) {
        if (u64(rows) * bpr > 0xFFFFFFFFu) return Failed(ifd, SetupStatus::kTooLarge);
        if (LzwStateCreate(ifd) != SetupStatus::kOk) return Failed(ifd, SetupStatus::kNoMemory);
    }
    return SetupStatus::kOk;
}

void StripBuffersRelease(IfdInfo* ifd) {
    if (ifd->layoutReader != nullptr) LayoutRelease(ifd);
    if (ifd->stripDecoders != nullptr) {
        for (u32 i = 0; i < ifd->stripCount; ++i) {
            StripDecoderPair& p = ifd->stripDecoders[i];
            HsRelease(p.decoder);  // the decoder reads through the sub-stream
            HsRelease(p.subStream);
            p.decoder = nullptr;
            p.subStream = nullptr;
        }
        MemRelease(ifd->stripDecoders);
    }
    if (ifd->lzwState != nullptr) LzwStateFree(ifd);
    MemRelease(ifd->rowBuffer);
    MemRelease(ifd->expandBuffer);
    MemRelease(ifd->stripBuffer);
    MemRelease(ifd->packedBuffer);
    MemRelease(ifd->stagingBuffer);
    MemRelease(ifd->predictorWork);
    MemRelease(ifd->predictorRow);
    ifd->packedSize = 0;
    ifd->cachedStrip = kNoCachedStrip;
}

RowPlace LocateRow(const IfdInfo* ifd, u32 r) {
    u32 rows = LongValue(ifd->rowsPerStrip);
    u32 length = LongValue(ifd->imageLength);
    RowPlace p{0, 0, 0};
    if (rows == 0) return p;
    p.strip = r / rows;
    p.row = r - p.strip * rows;
    // Rows of the strip: rowsPerStrip, fewer in the strip the image ends
    // in, never more (the strip buffer holds rowsPerStrip rows).
    u64 start = u64(p.strip) * rows;
    u64 left = start < length ? length - start : 0;
    p.rows = left < rows ? static_cast<u32>(left) : rows;
    return p;
}

}  // namespace tj
