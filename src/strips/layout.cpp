// The layout reader: tiles of any size, separate planes and other sample
// depths (extended reading). A page is a grid of blocks per plane (tiles,
// or strips as wide as the image); block (plane p, block row t, column c)
// is element (p × down + t) × across + c of the offset and byte-count
// fields. One row of blocks of every plane is decoded into the band, with
// the predictor undone per block row, and each image row is assembled from
// the band: samples of every plane interleaved into chunky pixels, 2- and
// 12-bit samples brought to 8 bits. The band is the only per-page buffer
// that grows with the page: one row of blocks, whatever the page's height.
#include "strips/layout.h"

#include <string.h>

#include "base/alloc.h"
#include "host/host.h"
#include "sections/jpeg_page.h"
#include "strips/decode.h"
#include "strips/row_convert.h"
#include "strips/strips.h"
#include "tiff/ifd.h"

namespace tj {

struct LayoutReader {
    u32 planes;         // 1, or samplesPerPixel for separate planes
    u32 blockSamples;   // samples of a pixel within a block
    u32 fileBits;       // bits per sample as stored
    u32 rowBits;        // bits per sample as delivered
    u32 blockWidth;
    u32 blockLength;
    u32 across;         // blocks of a block row (1 for strips)
    u32 down;           // block rows of a plane
    u32 blockRowBytes;  // decoded bytes of one row of a block
    u32 blockBytes;     // decoded bytes of a whole block
    u32 bandRow;        // block row the band holds, kNoBand for none
    bool tiles;
    bool widen;         // 2-bit samples of a page that is not a palette: v × 85
    u8* band;           // planes × across blocks
    u8* packed;         // stored bytes of one block, largest count + 16
    StripDecoderPair pair;  // open only while a block is decoded
};

namespace {

constexpr u32 kNoBand = 0xFFFFFFFFu;
// Past the band: the LZW decoder reads one byte past its room, the sample
// reader two bytes past a row.
constexpr u32 kBandSlack = 128;

struct Grid {
    u32 planes, blockSamples, width, length, across, down;
    u64 rowBytes;
};

bool Tiled(const IfdInfo& ifd) { return (ifd.layout & kLayoutTiles) != 0; }
const TagValue& Offsets(const IfdInfo& ifd) { return Tiled(ifd) ? ifd.tileOffsets : ifd.stripOffsets; }
const TagValue& Counts(const IfdInfo& ifd) {
    return Tiled(ifd) ? ifd.tileByteCounts : ifd.stripByteCounts;
}

u32 CeilDiv(u32 a, u32 b) { return b == 0 ? 0 : static_cast<u32>((u64(a) + b - 1) / b); }

Grid GridOf(const IfdInfo& ifd, u32 bits) {
    u32 spp = ShortValue(ifd.samplesPerPixel);
    if (spp == 0) spp = 1;
    const bool planar = (ifd.layout & kLayoutPlanes) != 0;
    Grid g{};
    g.planes = planar ? spp : 1;
    g.blockSamples = planar ? 1 : spp;
    const u32 width = LongValue(ifd.imageWidth), length = LongValue(ifd.imageLength);
    g.width = Tiled(ifd) ? LongValue(ifd.tileWidth) : width;
    g.length = Tiled(ifd) ? LongValue(ifd.tileLength) : LongValue(ifd.rowsPerStrip);
    g.across = CeilDiv(width, g.width);
    g.down = CeilDiv(length, g.length);
    g.rowBytes = (u64(g.width) * g.blockSamples * bits + 7) / 8;
    return g;
}

bool IsReadCompression(u16 c) {
    switch (c) {
        case kCompressionNone:
        case kCompressionCcittRle:
        case kCompressionCcittT4:
        case kCompressionCcittT6:
        case kCompressionLzw:
        case kCompressionDeflate:
        case kCompressionDeflateOld:
        case kCompressionPackBits:
        case kCompressionJpeg: return true;
        default: return false;
    }
}

bool UsesPredictor(u16 c) {
    return c == kCompressionLzw || c == kCompressionDeflate || c == kCompressionDeflateOld ||
           c == kCompressionPackBits;
}

// Sample `index` of `bits` bits (at most 16) of a packed row, most
// significant bit first; reads up to two bytes past the sample.
inline u32 GetBits(const u8* row, u64 index, u32 bits) {
    const u64 bit = index * bits;
    const u8* p = row + (bit >> 3);
    const u32 window = (u32(p[0]) << 16) | (u32(p[1]) << 8) | p[2];
    return (window >> (24 - (bit & 7) - bits)) & ((1u << bits) - 1);
}

// Sets sample `index` of `bits` bits (at most 8) of a zeroed packed row.
inline void PutBits(u8* row, u64 index, u32 bits, u32 v) {
    const u64 bit = index * bits;
    u8* p = row + (bit >> 3);
    const u32 used = static_cast<u32>(bit & 7);
    const u32 shifted = v << (16 - used - bits);
    p[0] = static_cast<u8>(p[0] | (shifted >> 8));
    if (used + bits > 8) p[1] = static_cast<u8>(p[1] | (shifted & 0xFF));
}

// Rows block row `t` really holds: a strip at the image's foot is shorter;
// tiles are stored whole.
u32 RowsOfBlock(const IfdInfo& ifd, const LayoutReader& L, u32 t) {
    if (L.tiles) return L.blockLength;
    const u32 length = LongValue(ifd.imageLength);
    const u64 start = u64(t) * L.blockLength;
    const u64 left = start < length ? length - start : 0;
    return left < L.blockLength ? static_cast<u32>(left) : L.blockLength;
}

// Decodes block `index` (of block row `t`) into out: blockBytes bytes, rows
// the data does not reach zero. 0, kRowFailed or an LZW status.
RowStatus DecodeBlock(StreamRec* s, IfdInfo* ifd, LayoutReader* L, u32 index, u32 t, u8* out) {
    const u64 offset = ElementU64(&Offsets(*ifd), index);
    const u32 count = ElementU32(&Counts(*ifd), index);
    const u32 rows = RowsOfBlock(*ifd, *L, t);
    const u32 bytes = rows * L->blockRowBytes;
    const u16 compression = ShortValue(ifd->compression);
    const bool reversed = ShortValue(ifd->fillOrder) == 2;
    memset(out, 0, L->blockBytes);
    RowStatus status = kRowOk;
    if (compression == kCompressionJpeg) {
        // Lines of the tile's JPEG stream, colour converted as for a page.
        // JPEG tiles are read below 4 GiB only.
        if (offset > 0xFFFFFFFFu) return kRowFailed;
        const bool decoded =
            JpegDecodeTile(s, static_cast<u32>(offset), L->blockWidth, rows, out, L->blockRowBytes);
        return decoded ? kRowOk : kRowFailed;
    }
    if (compression == kCompressionNone) {
        // Bytes that do not arrive read as zero; a block of which none
        // arrives (an offset beyond the stream) fails.
        const u32 want = count < bytes ? count : bytes;
        const u32 got = ReadStreamAt(s, u64(s->tiffBase) + offset, out, want);
        if (want != 0 && got == 0) return kRowFailed;
        if (reversed) ReverseBitOrder(out, got);
        return kRowOk;
    }
    if (IsHostDecodedPage(*ifd)) {
        if (count == 0) return kRowFailed;
        status = ReadHostDecodedBlock(s, ifd, offset, count, L->blockWidth, rows, &L->pair, out,
                                      bytes);
    } else {
        // The packed buffer holds the largest block; counts cannot change.
        const u32 got = ReadStreamAt(s, u64(s->tiffBase) + offset, L->packed, count);
        if (count != 0 && got == 0) return kRowFailed;
        memset(L->packed + got, 0, count - got + 2);
        if (reversed) ReverseBitOrder(L->packed, count);
        if (compression == kCompressionLzw) {
            if (ifd->lzwState == nullptr) return kRowNoLzwTables;
            status = IsOldStyleLzw(L->packed, count)
                         ? OldLzwDecodeStrip(ifd->lzwState, L->packed, count, out, bytes)
                         : LzwDecodeStrip(ifd->lzwState, L->packed, count, out, bytes);
        } else {
            PackBitsDecode(L->packed, count, out, rows, L->blockRowBytes);
        }
    }
    if (status != kRowOk) return status;
    if (ShortValue(ifd->predictor) == 2 && UsesPredictor(compression)) {
        const ByteOrder order = s->byteOrder;
        for (u32 k = 0; k < rows; ++k) {
            u8* row = out + size_t(k) * L->blockRowBytes;
            if (L->fileBits == 16) UndoHorizontalPredictor16(row, L->blockWidth, L->blockSamples, order);
            else UndoHorizontalPredictor(row, row, L->blockWidth, L->blockSamples);
        }
    }
    return kRowOk;
}

// Decodes block row t of every plane into the band.
RowStatus FillBand(StreamRec* s, IfdInfo* ifd, LayoutReader* L, u32 t) {
    L->bandRow = kNoBand;
    for (u32 p = 0; p < L->planes; ++p)
        for (u32 c = 0; c < L->across; ++c) {
            const u32 slot = p * L->across + c;
            const u32 index = (p * L->down + t) * L->across + c;
            const RowStatus status =
                DecodeBlock(s, ifd, L, index, t, L->band + size_t(slot) * L->blockBytes);
            if (status != kRowOk) return status;
        }
    L->bandRow = t;
    return kRowOk;
}

// Row k of the band's blocks as one chunky image row.
void Assemble(const IfdInfo& ifd, const LayoutReader& L, u32 k, u8* dst) {
    const u32 width = LongValue(ifd.imageWidth);
    const u32 spp = L.planes * L.blockSamples;
    const size_t rowAt = size_t(k) * L.blockRowBytes;
    if (L.fileBits == 8 && (L.planes == 3 || L.planes == 4)) {
        // Three or four planes of bytes (RGB, RGBA, CMYK): each pixel
        // written whole, left to right.
        for (u32 c = 0; c < L.across; ++c) {
            const u8* src[4];
            for (u32 p = 0; p < L.planes; ++p)
                src[p] = L.band + size_t(p * L.across + c) * L.blockBytes + rowAt;
            const u32 x0 = c * L.blockWidth;
            const u32 n = width - x0 < L.blockWidth ? width - x0 : L.blockWidth;
            u8* out = dst + size_t(x0) * spp;
            if (L.planes == 3) {
                for (u32 i = 0; i < n; ++i, out += 3) {
                    out[0] = src[0][i];
                    out[1] = src[1][i];
                    out[2] = src[2][i];
                }
            } else {
                for (u32 i = 0; i < n; ++i, out += 4) {
                    out[0] = src[0][i];
                    out[1] = src[1][i];
                    out[2] = src[2][i];
                    out[3] = src[3][i];
                }
            }
        }
        return;
    }
    if (L.fileBits == L.rowBits && L.fileBits % 8 == 0) {
        const u32 b = L.fileBits / 8;
        for (u32 p = 0; p < L.planes; ++p)
            for (u32 c = 0; c < L.across; ++c) {
                const u8* src = L.band + size_t(p * L.across + c) * L.blockBytes + rowAt;
                const u32 x0 = c * L.blockWidth;
                const u32 n = width - x0 < L.blockWidth ? width - x0 : L.blockWidth;
                if (L.planes == 1) {
                    memcpy(dst + size_t(x0) * spp * b, src, size_t(n) * spp * b);
                    continue;
                }
                u8* out = dst + (size_t(x0) * spp + p) * b;
                if (b == 1) {
                    for (u32 i = 0; i < n; ++i) out[size_t(i) * spp] = src[i];
                } else {
                    for (u32 i = 0; i < n; ++i) memcpy(out + size_t(i) * spp * b, src + size_t(i) * b, b);
                }
            }
        return;
    }
    memset(dst, 0, ifd.bytesPerRow);
    for (u32 p = 0; p < L.planes; ++p)
        for (u32 c = 0; c < L.across; ++c) {
            const u8* src = L.band + size_t(p * L.across + c) * L.blockBytes + rowAt;
            const u32 x0 = c * L.blockWidth;
            const u32 n = width - x0 < L.blockWidth ? width - x0 : L.blockWidth;
            for (u32 i = 0; i < n; ++i)
                for (u32 j = 0; j < L.blockSamples; ++j) {
                    u32 v = GetBits(src, u64(i) * L.blockSamples + j, L.fileBits);
                    if (L.fileBits == 12) v >>= 4;
                    else if (L.fileBits == 2 && L.widen) v *= 85;
                    const u64 at = u64(x0 + i) * spp + (L.planes > 1 ? p : j);
                    PutBits(dst, at, L.rowBits, v);
                }
        }
}

}  // namespace

bool LayoutKeepsTiles(const IfdInfo& ifd) {
    if (ShortValue(ifd.compression) == kCompressionOldJpeg) return false;
    const bool planar = ifd.planarConfig.valid && ShortValue(ifd.samplesPerPixel) > 1 &&
                        ShortValue(ifd.planarConfig) != 1;
    return LongValue(ifd.tileWidth) != LongValue(ifd.imageWidth) || planar;
}

bool LayoutReadsDepth(u16 bits, u16 compression) {
    if (compression == kCompressionOldJpeg || compression == kCompressionJpeg) return false;
    return bits == 2 || bits == 12 || bits == 16;
}

u16 LayoutRowBits(u16 bits) { return bits == 2 || bits == 12 ? 8 : bits; }

IfdStatus LayoutPageCheck(const IfdInfo& ifd) {
    const u16 compression = ShortValue(ifd.compression);
    const u16 bits = ShortValue(ifd.bitsPerSample);
    if (!IsReadCompression(compression)) return IfdStatus::kLayoutCompression;
    // Palette indexes are never narrowed: 12-bit ones would name other
    // colours.
    if (bits == 12 && ShortValue(ifd.photometric) == kPhotometricPalette)
        return IfdStatus::kSampleDepth;
    if (IsHostDecodedPage(ifd) && compression != kCompressionDeflate &&
        compression != kCompressionDeflateOld && bits != 1)
        return IfdStatus::kLayoutCompression;
    // JPEG tiles: one JPEG image of grey or colour samples per tile, the
    // decoder's lines taken as stored rows (CMYK, extra samples and
    // separate planes are not read).
    const u16 spp = ShortValue(ifd.samplesPerPixel);
    if (compression == kCompressionJpeg &&
        ((ifd.layout & kLayoutPlanes) != 0 || bits != 8 || ifd.extraSamples.valid ||
         !(spp == 1 || (spp == 3 && ShortValue(ifd.photometric) != kPhotometricCmyk))))
        return IfdStatus::kLayoutCompression;
    if (Tiled(ifd)) {
        const u32 w = LongValue(ifd.tileWidth), l = LongValue(ifd.tileLength);
        if (w == 0 || l == 0 || w > kMaxTileSide || l > kMaxTileSide) return IfdStatus::kTileSize;
    }
    const Grid g = GridOf(ifd, bits);
    if (g.width == 0 || g.length == 0) return IfdStatus::kTileSize;
    const TagValue& counts = Counts(ifd);
    if (!counts.valid) return IfdStatus::kNoByteCounts;
    const u64 need = u64(g.planes) * g.across * g.down;
    if (Offsets(ifd).count < need || counts.count < need) return IfdStatus::kTileGrid;
    if (g.rowBytes * g.length * g.across * g.planes > kMaxBandBytes)
        return IfdStatus::kBandTooLarge;
    return IfdStatus::kOk;
}

SetupStatus LayoutSetup(StreamRec* s, IfdInfo* ifd) {
    const u16 compression = ShortValue(ifd->compression);
    const u32 fileBits = ifd->fileBits;
    const Grid g = GridOf(*ifd, fileBits);
    LayoutReader* L = static_cast<LayoutReader*>(MemZalloc(sizeof(LayoutReader)));
    if (L == nullptr) return SetupStatus::kNoMemory;
    ifd->layoutReader = L;
    L->planes = g.planes;
    L->blockSamples = g.blockSamples;
    L->fileBits = fileBits;
    L->rowBits = ShortValue(ifd->bitsPerSample);
    L->blockWidth = g.width;
    L->blockLength = g.length;
    L->across = g.across;
    L->down = g.down;
    L->blockRowBytes = static_cast<u32>(g.rowBytes);  // the band bound keeps these in 32 bits
    L->blockBytes = static_cast<u32>(g.rowBytes * g.length);
    L->bandRow = kNoBand;
    L->tiles = Tiled(*ifd);
    L->widen = ShortValue(ifd->photometric) != kPhotometricPalette;
    const u64 band = u64(L->blockBytes) * g.across * g.planes;
    L->band = static_cast<u8*>(MemZalloc(static_cast<size_t>(band + kBandSlack)));
    if (L->band == nullptr) return SetupStatus::kNoMemory;

    if (compression == kCompressionLzw || compression == kCompressionPackBits) {
        const TagValue& counts = Counts(*ifd);
        const u32 blocks = g.planes * g.across * g.down;
        u32 largest = 0;
        for (u32 i = 0; i < blocks; ++i) {
            const u32 v = ElementU32(&counts, i);
            if (v > largest) largest = v;
        }
        if (s->fileSize != 0 && largest > s->fileSize) return SetupStatus::kCountBeyondStream;
        L->packed = static_cast<u8*>(MemZalloc(size_t(largest) + 16));
        if (L->packed == nullptr) return SetupStatus::kNoMemory;
    }
    if (compression == kCompressionLzw && LzwStateCreate(ifd) != SetupStatus::kOk) return SetupStatus::kNoMemory;
    return SetupStatus::kOk;
}

void LayoutRelease(IfdInfo* ifd) {
    LayoutReader* L = ifd->layoutReader;
    if (L == nullptr) return;
    ReleasePair(&L->pair);
    MemRelease(L->band);
    MemRelease(L->packed);
    MemRelease(ifd->layoutReader);
}

RowPull NextLayoutRow(StreamRec* s, RowSource*, const u8** line) {
    IfdInfo* ifd = &s->ifd;
    u8* row = ifd->rowBuffer;
    if (row == nullptr || ifd->layoutReader == nullptr) return RowPull::kRowFailed;
    if (LayoutReadRow(s, ifd, s->save.linesDelivered, row) != kRowOk) return RowPull::kRowFailed;
    *line = s->plan.convert(s->plan, row);
    return RowPull::kRowReady;
}

RowStatus LayoutReadRow(StreamRec* s, IfdInfo* ifd, u32 r, u8* dst) {
    LayoutReader* L = ifd->layoutReader;
    const u32 t = r / L->blockLength;
    if (t >= L->down) return kRowFailed;
    if (t != L->bandRow) {
        const RowStatus status = FillBand(s, ifd, L, t);
        if (status != kRowOk) return status;
    }
    Assemble(*ifd, *L, r - t * L->blockLength, dst);
    return kRowOk;
}

}  // namespace tj
