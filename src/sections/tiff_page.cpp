// Section set-up of a TIFF page: finds the next readable IFD (skipping
// damaged ones after reporting their metadata), prepares the strip reader,
// declares the bitmap section with its header, describes the compressed
// strips when the host takes compressed data over, reports the page's
// metadata and sends the palette.
#include <string.h>

#include "sections/tiff_page.h"

#include "base/alloc.h"
#include "host/host.h"
#include "meta/meta.h"
#include "sections/deliver.h"
#include "sections/jpeg_page.h"
#include "sections/section_steps.h"
#include "strips/layout.h"
#include "strips/row_convert.h"
#include "strips/strips.h"
#include "tiff/ifd.h"

namespace tj {

namespace {

constexpr u16 kTiffMagic = 42;

// Photometric interpretation to the colour code of CompressedHeader.
constexpr u32 kColourCodes[7] = {
    TJ_CH_COLOUR_GREY, TJ_CH_COLOUR_GREY,  TJ_CH_COLOUR_RGB,   TJ_CH_COLOUR_RGB,
    TJ_CH_COLOUR_NONE, TJ_CH_COLOUR_CMYK,  TJ_CH_COLOUR_YCBCR,
};

// The host's failure code for the last page-check or IFD-reader status
// when a stream has no readable page.
u32 FailCodeOf(IfdStatus status) {
    switch (status) {
        case IfdStatus::kUnsupportedPhotometric: return TJ_FAIL_PHOTOMETRIC;
        case IfdStatus::kTileWidth:
        case IfdStatus::kSampleDepth:
        case IfdStatus::kTileSize:
        case IfdStatus::kLayoutCompression:
        case IfdStatus::kBandTooLarge: return TJ_FAIL_UNSUPPORTED;
        default: return TJ_FAIL_DAMAGED;
    }
}

// Metadata of the loaded (or just failed) IFD.
void ReportMetadata(StreamRec* s) {
    // The metadata reporters take 32-bit offsets: a BigTIFF IFD past 4 GiB
    // reports none.
    if (s->loadedIfdOffset > 0xFFFFFFFFu) return;
    PutIfdMetadata(s, s->tiffBase, static_cast<u32>(s->loadedIfdOffset), s->byteOrder);
}

// Reads IFDs from ifdOffset on until one is usable. Returns false when the
// document has ended (SOBreak 2 sent); does not return when no page of the
// stream is readable.
bool FindPage(StreamRec* s) {
    TiffRelease(s);
    s->loadedIfdOffset = SavedIfdOffset(s->save);
    IfdStatus status = ReadIfd(s, s->loadedIfdOffset, s->byteOrder, kTiffMagic, &s->ifd);
    while (status != IfdStatus::kOk) {
        ReportMetadata(s);
        TiffRelease(s);
        if (SavedNextIfdOffset(s->save) != 0) {
            s->loadedIfdOffset = SavedNextIfdOffset(s->save);
            SetSavedIfdOffset(&s->save, s->loadedIfdOffset);
            status = ReadIfd(s, s->loadedIfdOffset, s->byteOrder, kTiffMagic, &s->ifd);
            continue;
        }
        s->loadedIfdOffset = 0;  // nothing is loaded; a restore reads again
        if (s->pageSetUp) {
            // The document ends here. A read after it (a host that does not
            // stop at the end) delivers nothing: the decoder and the strip
            // buffers still belong to the page before.
            s->save.sectionEnded = 1;
            SoBreak(s, TJ_BREAK_END);
            return false;
        }
        SoFail(s, FailCodeOf(status));
    }
    return true;
}

void Resolution(StreamRec* s, const IfdInfo& ifd, u32* x, u32* y) {
    *x = *y = 0;
    if (!ifd.xResolution.valid || !ifd.yResolution.valid) return;
    u16 unit = ifd.resolutionUnit.valid ? ShortValue(ifd.resolutionUnit) : 2;
    if (unit == 2) {
        *x = LongValue(ifd.xResolution);
        *y = LongValue(ifd.yResolution);
    } else if (unit == 3) {
        *x = PageCentimetreDpi(s, ifd.xResolution);
        *y = PageCentimetreDpi(s, ifd.yResolution);
    }
}

// CCITT T.4 and T.6 pages (not the modified-Huffman RLE of compression 2).
bool IsCcittT4T6(u16 compression) {
    return compression == kCompressionCcittT4 || compression == kCompressionCcittT6;
}

u32 ImageFlags(const IfdInfo& ifd, u32 bitsPerPixel) {
    const u16 photometric = ShortValue(ifd.photometric);
    u32 flags = 0;
    if (IsGreyPhotometric(photometric)) flags |= bitsPerPixel > 1 ? TJ_IMG_GREY : TJ_IMG_BILEVEL;
    if (photometric == kPhotometricPalette) flags |= TJ_IMG_PALETTE;
    if (IsTrueColourPhotometric(photometric)) flags |= TJ_IMG_TRUECOLOR;
    if (photometric == kPhotometricWhiteIsZero ||
        (photometric == kPhotometricBlackIsZero && IsCcittT4T6(ShortValue(ifd.compression))))
        flags |= TJ_IMG_WHITE_IS_ZERO;
    if (IsJpegCompressed(ifd)) flags |= TJ_IMG_JPEG;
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
    CompressedHeader h{};
    h.size = sizeof h;
    h.colour = photometric < 7 ? kColourCodes[photometric] : u32(TJ_CH_COLOUR_NONE);
    if (compression == kCompressionCcittT4)
        h.compression = (LongValue(ifd.t4Options) & 1) ? TJ_CH_CCITT_T4_2D : TJ_CH_CCITT_T4_1D;
    else if (compression == kCompressionCcittT6) h.compression = TJ_CH_CCITT_T6;
    else if (compression == kCompressionOldJpeg) h.compression = TJ_CH_JPEG;
    h.flags = (ifd.fillOrder.valid && ShortValue(ifd.fillOrder) == 2) ? TJ_CH_FLAG_LSB_FIRST : 0;
    h.strips = ifd.stripCount;
    SoCompressedHeader(s, &h);

    u32 left = LongValue(ifd.imageLength);
    const u32 rows = LongValue(ifd.rowsPerStrip);
    for (u32 i = 0; i < ifd.stripCount; ++i) {
        const u32 lines = left < rows ? left : rows;
        // The range is a stream position: offsets count from the TIFF header.
        DescribeCompressedRange(s, s->tiffBase + ElementU32(&ifd.stripOffsets, i),
                                ElementU32(&ifd.stripByteCounts, i), lines,
                                LongValue(ifd.imageWidth));
        left -= lines;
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

// The bitmap header of a prepared page; also makes the alpha line and the
// page's line plan, and reports the image size properties.
BitmapHeader PageHeader(StreamRec* s, bool jpeg) {
    IfdInfo& ifd = s->ifd;
    const u32 width = LongValue(ifd.imageWidth);
    const u32 height = LongValue(ifd.imageLength);

    // The JPEG decoder delivers no alpha line.
    if (jpeg) ifd.alphaSample = -1;
    if (ifd.extraSamples.valid && ifd.alphaSample != -1) EnsureAlphaLine(s, width);
    s->plan = jpeg ? PlanJpegPageLines(s) : PlanStripLines(s, true);
    const LinePlan& plan = s->plan;

    BitmapHeader h = BitmapHeaderFrame(width, height);
    h.linesPerChunk = plan.linesPerChunk;
    Resolution(s, ifd, &h.xResolution, &h.yResolution);
    h.bitsPerPixel = plan.bitsPerPixel;
    const u16 extra = ifd.extraSamples.valid ? static_cast<u16>(ifd.extraSamples.count) : 0;
    // Samples beyond the colour model's count as extra samples already
    // (page checks).
    const u16 colour = static_cast<u16>(ShortValue(ifd.samplesPerPixel) - extra);
    // The depth as stored, also where the rows go out at another one.
    const u32 storedBits = ifd.fileBits != 0 ? ifd.fileBits : ShortValue(ifd.bitsPerSample);
    PutImageProperties(s, &s->save.propertyCounter, width, height, storedBits * colour);

    h.flags = ImageFlags(ifd, h.bitsPerPixel);
    if (ifd.orientation.valid) MarkOrientation(&h, ShortValue(ifd.orientation));
    if (ShortValue(ifd.photometric) == kPhotometricBlackIsZero &&
        IsCcittT4T6(ShortValue(ifd.compression)))
        h.ccittMinIsBlack = 1;
    h.alpha = plan.alphaWord;
    DropUnitResolution(&h);
    return h;
}

// Pages whose strips a host may take over unchanged: old-style JPEG RGB,
// and CCITT T.4/T.6 stored most significant bit first.
bool Passable(const IfdInfo& ifd) {
    // Tiled and planar pages are always decoded.
    if (ifd.layout != 0) return false;
    const u16 compression = ShortValue(ifd.compression);
    if (compression == kCompressionOldJpeg) return ShortValue(ifd.photometric) == kPhotometricRgb;
    return IsCcittT4T6(compression) && ifd.fillOrder.valid && ShortValue(ifd.fillOrder) == 1;
}

}  // namespace

u16 TiffSection(StreamRec* s) {
    memset(s->save.reserved, 0, sizeof s->save.reserved);
    s->save.linesDelivered = 0;
    s->save.alphaMode = 0;
    if (!FindPage(s)) return TJ_OK;
    IfdInfo& ifd = s->ifd;
    s->pageSetUp = 1;

    const u16 compression = ShortValue(ifd.compression);
    if (compression == kCompressionLzw) {
        u32 refuse = 0;
        if (OptGlobalU32(TJ_OPT_REFUSE_LZW, &refuse) && refuse != 0) return TJ_STATUS_REFUSED;
    }
    // JPEG pages: an old-style page with JPEGInterchangeFormat is the JPEG
    // file section of its stream; other old-style pages and new-style pages
    // get the decoder set up here, and their header declares what it
    // delivers.
    if (compression == kCompressionOldJpeg && ifd.jpegIfOffset.valid)
        return JpegInterchangeSection(s);
    const bool jpeg = IsJpegPage(ifd);
    if (compression == kCompressionOldJpeg) {
        // A page built from its tag tables is still read through its strips:
        // their geometry must hold as for any strip page. The JPEG decoder
        // keeps buffers of its own, so the strip buffers go again at once.
        if (StripBufferSetup(s, &ifd) != SetupStatus::kOk) SoFail(s, TJ_FAIL_DAMAGED);
        StripBuffersRelease(&ifd);
    }
    if (jpeg) JpegPrepareTiffPage(s);
    else if (StripBufferSetup(s, &ifd) != SetupStatus::kOk) SoFail(s, TJ_FAIL_DAMAGED);

    const BitmapHeader h = PageHeader(s, jpeg);
    SoSectionType(s);
    SoBitmapHeader(s, &h);

    if (!Passable(ifd)) s->passThrough = 0;
    if (s->passThrough) DescribeCompressed(s);

    ReportMetadata(s);
    if (ifd.colorMap.valid && ShortValue(ifd.photometric) == kPhotometricPalette)
        SendPalette(s, h.bitsPerPixel);
    return TJ_OK;
}

void TiffRelease(StreamRec* s) {
    StripBuffersRelease(&s->ifd);
    FreeAllFields(&s->ifd);
}

u16 TiffStripRead(StreamRec* s) {
    if (EndSectionWithoutLines(s)) return TJ_OK;
    const u32 length = LongValue(s->ifd.imageLength);
    // A page without rows: no line and no section end.
    if (length == 0) return TJ_STATUS_BAD_FILE;
    StripRows rows{kRowOk};
    // Tiled and planar pages (extended reading): rows from the layout reader.
    const bool layout = s->ifd.layoutReader != nullptr;
    RowSource source{length, layout ? NextLayoutRow : NextStripRow, nullptr, nullptr, &rows};
    DeliverLines(s, &source);
    // ImageLength counts as a signed 32-bit number for the read's status: a
    // page of 2^31 lines or more (which no host can take as a line count)
    // has its lines delivered all the same but the read reports it as
    // unreadable.
    if (static_cast<i32>(length) <= 0) return TJ_STATUS_BAD_FILE;
    return RowStatusForHost(rows.last);
}


}  // namespace tj
