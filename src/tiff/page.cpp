// Section set-up of a TIFF page: finds the next readable IFD (skipping
// damaged ones after reporting their metadata), prepares the strip reader,
// declares the bitmap section with its header, describes the compressed
// strips when the host takes compressed data over, reports the page's
// metadata and sends the palette.
#include <string.h>

#include "filter/alloc.h"
#include "filter/stream.h"
#include "host/host.h"
#include "jpeg/jpeg_tiff.h"
#include "meta/meta.h"
#include "strips/strips.h"
#include "tiff/ifd.h"

namespace tj {

namespace {

constexpr u16 kTiffMagic = 42;

// Orientation field value to the header's orientation bits.
constexpr u32 kOrientationBits[9] = {0, 0, 0x400, 0x80, 0, 0x500, 0x40, 0x440, 0x100};

// Photometric interpretation to the colour code of CompressedHeader.
constexpr u32 kColourCodes[7] = {1, 1, 6, 6, 0, 2, 3};

// The host's failure code for the last page-check or IFD-reader status
// when a stream has no readable page.
u32 FailCodeOf(u16 status) {
    switch (status) {
        case kPageUnsupportedPhotometric: return TJ_FAIL_PHOTOMETRIC;
        case kPageTileWidth:
        case kPageSampleDepth: return TJ_FAIL_UNSUPPORTED;
        default: return TJ_FAIL_DAMAGED;
    }
}

// Metadata of the loaded (or just failed) IFD.
void ReportMetadata(StreamRec* s) {
    if (s->extendedMetadata) {
        HostStream* h = HostStreamOf(s);
        u32 pos = 0;
        if (HsTell(h, &pos) != 0) pos = 0xFFFFFFFFu;
        s->save.propertyCounter =
            PutTiffProperties(s, s->tiffBase, s->loadedIfdOffset, s->fileSize,
                              s->save.propertyCounter, s->save.propertyCounter,
                              s->byteOrder == kOrderMM);
        if (pos != 0xFFFFFFFFu) HsSeek(h, TJ_SEEK_SET, pos);
    } else {
        PutBasicProperties(s, s->tiffBase, s->loadedIfdOffset, s->byteOrder);
    }
}

// Reads IFDs from ifdOffset on until one is usable. Returns false when the
// document has ended (SOBreak 2 sent); does not return when no page of the
// stream is readable.
bool FindPage(StreamRec* s) {
    if (s->loadedIfdOffset != 0) TiffRelease(s);
    s->loadedIfdOffset = s->save.ifdOffset;
    u16 status = ReadIfd(s, s->save.ifdOffset, s->byteOrder, kTiffMagic, &s->ifd);
    while (status != 0) {
        ReportMetadata(s);
        TiffRelease(s);
        if (s->save.nextIfdOffset != 0) {
            s->save.ifdOffset = s->loadedIfdOffset = s->save.nextIfdOffset;
            status = ReadIfd(s, s->save.ifdOffset, s->byteOrder, kTiffMagic, &s->ifd);
            continue;
        }
        s->loadedIfdOffset = 0;  // nothing is loaded; a restore reads again
        if (s->pageDelivered) {
            SoBreak(s, TJ_BREAK_END);
            return false;
        }
        SoFail(s, FailCodeOf(status));
    }
    return true;
}

// Bits per pixel of the delivered line. Colour samples after the RGB
// surplus rule; 16-bit samples arrive narrowed to one byte each.
u32 BitsPerPixel(const IfdInfo& ifd, u16 colour) {
    u16 bits = ShortValue(ifd.bitsPerSample);
    u16 photometric = ShortValue(ifd.photometric);
    if (bits == 1 && colour == 3) return 24;
    if (photometric == kPhotometricCmyk) return 24;
    if (bits == 16) return 8u * colour;
    return u32(bits) * colour;
}

void Resolution(const IfdInfo& ifd, u32* x, u32* y) {
    *x = *y = 0;
    if (!ifd.xResolution.valid || !ifd.yResolution.valid) return;
    u16 unit = ifd.resolutionUnit.valid ? ShortValue(ifd.resolutionUnit) : 2;
    if (unit == 2) {
        *x = LongValue(ifd.xResolution);
        *y = LongValue(ifd.yResolution);
    } else if (unit == 3) {
        *x = LongValue(ifd.xResolution) * 254 / 100;
        *y = LongValue(ifd.yResolution) * 254 / 100;
    }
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

u32 ImageFlags(const IfdInfo& ifd, u32 bitsPerPixel) {
    u16 photometric = ShortValue(ifd.photometric);
    u16 compression = ShortValue(ifd.compression);
    bool ccitt = compression == kCompressionCcittT4 || compression == kCompressionCcittT6;
    u32 flags = 0;
    if (ifd.orientation.valid && ShortValue(ifd.orientation) == 4) flags |= TJ_IMG_ORIENT4;
    if (photometric == kPhotometricWhiteIsZero || photometric == kPhotometricBlackIsZero)
        flags |= bitsPerPixel > 1 ? TJ_IMG_GREY : TJ_IMG_BILEVEL;
    if (photometric == kPhotometricPalette) flags |= TJ_IMG_PALETTE;
    if (photometric == kPhotometricRgb || photometric == kPhotometricCmyk || photometric == kPhotometricYCbCr) flags |= TJ_IMG_TRUECOLOR;
    if (photometric == kPhotometricWhiteIsZero || (photometric == kPhotometricBlackIsZero && ccitt)) flags |= TJ_IMG_WHITE_IS_ZERO;
    if (compression == kCompressionOldJpeg || compression == kCompressionJpeg) flags |= TJ_IMG_JPEG;
    return flags;
}

// Makes alphaLine hold at least `width` bytes.
void EnsureAlphaLine(StreamRec* s, u32 width) {
    if (s->alphaLine != nullptr && s->alphaLineSize >= width) return;
    u8* line = static_cast<u8*>(MemRealloc(s->alphaLine, width));
    if (line == nullptr) {
        MemRelease(s->alphaLine);
        s->alphaLineSize = 0;
        SoFail(s, TJ_FAIL_NO_MEMORY);
    }
    s->alphaLine = line;
    s->alphaLineSize = width;
}

void DescribeCompressed(StreamRec* s) {
    const IfdInfo& ifd = s->ifd;
    u16 photometric = ShortValue(ifd.photometric);
    u16 compression = ShortValue(ifd.compression);
    CompressedHeader h;
    memset(&h, 0, sizeof h);
    h.field[0] = sizeof h;
    h.field[1] = photometric < 7 ? kColourCodes[photometric] : 0;
    if (compression == kCompressionCcittT4) h.field[2] = (LongValue(ifd.t4Options) & 1) ? 4 : 3;
    else if (compression == kCompressionCcittT6) h.field[2] = 5;
    else if (compression == kCompressionOldJpeg) h.field[2] = 7;
    h.field[3] = (ifd.fillOrder.valid && ShortValue(ifd.fillOrder) == 2) ? 2 : 0;
    h.field[4] = ifd.stripCount;
    SoCompressedHeader(s, &h);

    u32 left = LongValue(ifd.imageLength);
    u32 rows = LongValue(ifd.rowsPerStrip);
    for (u32 i = 0; i < ifd.stripCount; ++i) {
        u32 offset = ElementU32(&ifd.stripOffsets, i);
        u32 bytes = ElementU32(&ifd.stripByteCounts, i);
        u32 id = 0;
        SoGetDataId(s, &id);
        SoDataRange(s, s->tiffBase + offset, bytes);  // a stream position
        SoDataRangeEnd(s);
        CompressedStrip c;
        c.lines = left < rows ? left : rows;
        c.width = LongValue(ifd.imageWidth);
        c.dataId = id;
        left -= c.lines;
        SoCompressedStrip(s, &c);
    }
}

void SendPalette(StreamRec* s, u32 bitsPerPixel) {
    const TagValue& map = s->ifd.colorMap;
    u16 bits = ShortValue(s->ifd.bitsPerSample);
    if (!map.loaded || !(bits == 1 || bits == 4 || bits == 8)) SoFail(s, TJ_FAIL_DAMAGED);
    SoPaletteStart(s);
    u32 n = map.count / 3;
    bool wide = false;
    for (u32 i = 0; i < map.count && !wide; ++i) wide = ElementU32(&map, i) > 255;
    // No more entries than the pixel values can address (and never more
    // than 65536, whatever a malformed page declares).
    u64 limit = u64(1) << (bitsPerPixel < 16 ? bitsPerPixel : 16);
    u32 shown = u64(n) < limit ? n : static_cast<u32>(limit);
    u32 blue = u32((2 * u64(map.count)) / 3);
    auto component = [&](u32 i) {
        u32 v = ElementU32(&map, i);
        return wide ? (v >> 8) & 0xFF : v & 0xFF;
    };
    for (u32 k = 0; k < shown; ++k)
        SoPaletteEntry(s, component(k), component(k + n), component(k + blue));
    for (u64 k = shown; k < limit; ++k) SoPaletteEntry(s, 0, 0, 0);
    SoPaletteEnd(s);
}

}  // namespace

u16 TiffSection(StreamRec* s) {
    memset(s->save.reserved, 0, sizeof s->save.reserved);
    s->save.linesDelivered = 0;
    s->save.alphaMode = 0;
    if (!FindPage(s)) return 0;
    IfdInfo& ifd = s->ifd;
    s->pageDelivered = 1;

    u16 compression = ShortValue(ifd.compression);
    if (compression == kCompressionLzw) {
        u32 refuse = 0;
        if (OptGlobalU32(TJ_OPT_REFUSE_LZW, &refuse) && refuse != 0) return TJ_STATUS_REFUSED;
    }
    // JPEG pages: an old-style page with JPEGInterchangeFormat is the JPEG
    // file section of its stream; other old-style pages and new-style pages
    // get the decoder set up here, and their header declares what it
    // delivers.
    const bool jpeg = compression == kCompressionOldJpeg || compression == kCompressionJpeg;
    if (compression == kCompressionOldJpeg && ifd.jpegIfOffset.valid) return JpegInterchangeSection(s);
    if (jpeg) JpegPrepareTiffPage(s);
    else if (StripBufferSetup(s, &ifd) != 0) SoFail(s, TJ_FAIL_DAMAGED);

    BitmapHeader h;
    memset(&h, 0, sizeof h);
    u32* f = h.field;
    u32 width = LongValue(ifd.imageWidth);
    u32 height = LongValue(ifd.imageLength);
    f[TJ_BMH_SIZE] = sizeof h;
    f[TJ_BMH_WIDTH] = width;
    f[TJ_BMH_HEIGHT] = height;
    f[TJ_BMH_WIDTH2] = width;
    f[TJ_BMH_LINES_PER_CHUNK] = jpeg ? JpegTiffLinesPerChunk(s) : StripLinesPerChunk(ifd);
    f[TJ_BMH_ONE] = 1;
    Resolution(ifd, &f[TJ_BMH_XRES], &f[TJ_BMH_YRES]);

    u16 photometric = ShortValue(ifd.photometric);
    u16 extra = ifd.extraSamples.valid ? static_cast<u16>(ifd.extraSamples.count) : 0;
    // Samples beyond the colour model's count as extra samples already
    // (page checks).
    u16 colour = static_cast<u16>(ShortValue(ifd.samplesPerPixel) - extra);
    u32 bpp = jpeg ? JpegTiffBitsPerPixel(s) : BitsPerPixel(ifd, colour);
    f[TJ_BMH_BITS_PER_PIXEL] = bpp;

    // The JPEG decoder delivers no alpha line.
    if (jpeg) ifd.alphaSample = -1;
    if (ifd.extraSamples.valid && ifd.alphaSample != -1) EnsureAlphaLine(s, width);
    PutImageProperties(s, &s->save.propertyCounter, width, height,
                       u32(ShortValue(ifd.bitsPerSample)) * colour);

    f[TJ_BMH_FLAGS] = ImageFlags(ifd, bpp);
    if (ifd.orientation.valid) {
        u16 o = ShortValue(ifd.orientation);
        f[TJ_BMH_ORIENTATION] = o < 9 ? kOrientationBits[o] : 0;
    }
    if (photometric == kPhotometricBlackIsZero && (compression == kCompressionCcittT4 || compression == kCompressionCcittT6)) f[TJ_BMH_BYTE8] = 1;

    if (ifd.alphaSample != -1 && s->alphaLine != nullptr) {
        if (photometric == kPhotometricWhiteIsZero || photometric == kPhotometricBlackIsZero) {
            s->save.alphaMode = 32;
            f[TJ_BMH_ALPHA] = 0x1000 | 32;
        } else if (photometric == kPhotometricRgb || photometric == kPhotometricCmyk || photometric == kPhotometricYCbCr) {
            s->save.alphaMode = 1;
            f[TJ_BMH_ALPHA] = 0x1000 | 1;
        } else {
            f[TJ_BMH_ALPHA] = 0x1000;
        }
    }
    if (f[TJ_BMH_XRES] == 1) f[TJ_BMH_XRES] = 0;
    if (f[TJ_BMH_YRES] == 1) f[TJ_BMH_YRES] = 0;

    SoSectionType(s);
    SoBitmapHeader(s, &h);

    bool passable = (compression == kCompressionOldJpeg && photometric == kPhotometricRgb) ||
                    ((compression == kCompressionCcittT4 || compression == kCompressionCcittT6) && ifd.fillOrder.valid &&
                     ShortValue(ifd.fillOrder) == 1);
    if (!passable) s->passThrough = 0;
    if (s->passThrough) DescribeCompressed(s);

    ReportMetadata(s);
    if (ifd.colorMap.valid && photometric == kPhotometricPalette) SendPalette(s, bpp);
    return 0;
}

}  // namespace tj
