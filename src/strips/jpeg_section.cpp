// The section of a JPEG file (and of an old-style JPEG TIFF page with a
// JPEGInterchangeFormat field): the bitmap header from the decoder's frame
// and densities (or a fit-to-page resolution), the image properties, the
// Exif metadata with orientation and resolution, comments, the optional
// description of the whole JPEG stream for hosts that take compressed data
// over, and the XMP packet.
#include "host/host.h"
#include "jpeg/jpeg_internal.h"
#include "meta/meta.h"
#include "tiff/ifd.h"
#include "filter/stream.h"

namespace tj {

namespace {

// Sends the host one JPEG image's section from the decoder's current state. The bitmap header is
// filled first but goes out only after the metadata steps, because these can still change its
// orientation and resolution. The steps that read metadata share the running property counter in
// the record's save area. Most are bracketed by Tell and SeekBack, so that the stream is put back
// where it was before the next step. The pass-through decision comes after the header, since it
// tests the announced depth.
struct OrientationBits {
    u32 orientation;
    u32 bits;
};
// Orientation 4 is not here because it sets a header flag instead; 1 and unknown values match no
// row and leave the field zero.
constexpr OrientationBits kOrientations[] = {
    {2, 0x400}, {3, 0x80}, {5, 0x500}, {6, 0x40}, {7, 0x440}, {8, 0x100},
};

// Reads the option as four bytes, lowest first: A0 05 00 00 gives 1440. A null handle or a failed
// call gives 0, which the caller takes as not set.
u32 FitOption(void* handle, u32 id) {
    u8 area[16] = {};
    u32 size = 4;
    if (handle == nullptr || UTGetOption(handle, id, area, &size) != 0) return 0;
    return u32(area[0]) | u32(area[1]) << 8 | u32(area[2]) << 16 | u32(area[3]) << 24;
}

u32 Tell(StreamRec* s) {
    u32 pos = 0;
    return HsTell(HostStreamOf(s), &pos) == 0 ? pos : 0xFFFFFFFFu;
}

void SeekBack(StreamRec* s, u32 pos) { HsSeek(HostStreamOf(s), TJ_SEEK_SET, pos); }

}  // namespace

u16 JpegFileSection(StreamRec* s) {
    JpegDecoder* d = s->jpeg.current;
    if (d == nullptr) SoFail(s, TJ_FAIL_DAMAGED);
    BitmapHeader h{};
    h.field[TJ_BMH_SIZE] = sizeof(BitmapHeader);
    h.field[TJ_BMH_FLAGS] = d->componentCount == 1 ? TJ_IMG_GREY : TJ_IMG_TRUECOLOR;
    h.field[TJ_BMH_WIDTH] = d->width;
    h.field[TJ_BMH_HEIGHT] = d->height;
    h.field[TJ_BMH_WIDTH2] = d->width;
    // With maxV 2 a chunk is 16 lines; an image of only 10 lines announces 10.
    u32 chunk = 8u * u32(d->maxV);
    h.field[TJ_BMH_LINES_PER_CHUNK] = d->height < chunk ? d->height : chunk;
    // Four components are announced as 24 bits, the same as three, while the image properties
    // below report 32.
    h.field[TJ_BMH_BITS_PER_PIXEL] = d->componentCount == 4 ? 24 : 8u * u32(d->componentCount);
    h.field[TJ_BMH_ONE] = 1;
    h.field[TJ_BMH_XRES] = d->xDensity;
    h.field[TJ_BMH_YRES] = d->yDensity;

    void* options = UTGetGlobalOptionSet();
    u32 fitHeight = FitOption(options, TJ_OPT_FIT_HEIGHT);
    u32 fitWidth = FitOption(options, TJ_OPT_FIT_WIDTH);
    // The larger of the two resolutions is kept so that both sides fit. Height 3000 with fit
    // height 15840 gives 272, width 2000 with fit width 12240 gives 235, so both axes get 272.
    // Neither result goes below 120.
    if (d->xDensity == 0 && d->yDensity == 0 && fitHeight != 0 && fitWidth != 0) {
        double hr = double(d->height) * 1440.0 / double(fitHeight);
        double wr = double(d->width) * 1440.0 / double(fitWidth);
        u16 hv = u16(u32(hr < 120.0 ? 120.0 : hr));
        u16 wv = u16(u32(wr < 120.0 ? 120.0 : wr));
        h.field[TJ_BMH_XRES] = h.field[TJ_BMH_YRES] = hv > wv ? hv : wv;
    }

    PutImageProperties(s, &s->save.propertyCounter, d->width, d->height,
                       8u * u32(d->componentCount));
    SoSectionType(s);

    JpegWork& w = s->jpeg;
    if (w.exifBase != 0) {
        bool big = w.exifByteOrder == 0x4D4D;
        if (s->extendedMetadata) {
            u32 pos = Tell(s);
            s->save.propertyCounter = PutTiffProperties(s, w.exifBase, w.exifFirstIfd, s->fileSize,
                                                        s->save.propertyCounter,
                                                        s->save.propertyCounter, big);
            SeekBack(s, pos);
        } else {
            PutBasicProperties(s, w.exifBase, w.exifFirstIfd, w.exifByteOrder);
        }
        u32 pos = Tell(s);
        IfdEntry entry{};
        // 274 is the TIFF Orientation tag; the header is left alone unless the lookup returns 1.
        if (MetaFindTag(s, w.exifBase, w.exifFirstIfd, s->fileSize, 274, &entry, big) == 1) {
            u32 orientation = entry.value;
            if (orientation == 4) h.field[TJ_BMH_FLAGS] |= TJ_IMG_ORIENT4;
            for (const OrientationBits& o : kOrientations)
                if (o.orientation == orientation) h.field[TJ_BMH_ORIENTATION] = o.bits;
        }
        SeekBack(s, pos);
        // Tests the decoder's densities, not the header's, so a fit-to-page value set above is
        // still replaced by the Exif result.
        if (d->xDensity == 0 && d->yDensity == 0) {
            ReadJpegResolution(s, w.exifBase, w.exifFirstIfd, w.exifByteOrder, &d->xDensity,
                               &d->yDensity);
            h.field[TJ_BMH_XRES] = d->xDensity;
            h.field[TJ_BMH_YRES] = d->yDensity;
        }
    } else if (s->fileId != TJ_FILE_JPEG) {
        // A TIFF page whose JPEG data has no Exif takes its properties from the page's own
        // directory.
        if (s->extendedMetadata) {
            u32 pos = Tell(s);
            s->save.propertyCounter =
                PutTiffProperties(s, s->tiffBase, s->loadedIfdOffset, s->fileSize,
                                  s->save.propertyCounter, s->save.propertyCounter,
                                  s->byteOrder == 0x4D4D);
            SeekBack(s, pos);
        } else {
            PutBasicProperties(s, s->tiffBase, s->loadedIfdOffset, s->byteOrder);
        }
    }
    if (d->commentCount != 0) PutJpegComments(s);
    // Runs after the Exif step so that a 1 from either source goes out as 0, each axis on its own.
    if (h.field[TJ_BMH_XRES] == 1) h.field[TJ_BMH_XRES] = 0;
    if (h.field[TJ_BMH_YRES] == 1) h.field[TJ_BMH_YRES] = 0;
    SoBitmapHeader(s, &h);

    bool passable = h.field[TJ_BMH_BITS_PER_PIXEL] >= 24 &&
                    d->scanComponentCount == d->componentCount &&
                    (d->colourSpace == JcsGrey || d->colourSpace == JcsRgb);
    // Cleared in the record itself, so later readers of the flag see the refusal too.
    if (!passable) s->passThrough = 0;
    if (s->passThrough) {
        CompressedHeader ch{};
        ch.field[0] = sizeof(CompressedHeader);
        ch.field[1] = d->colourSpace == JcsGrey ? 1 : 6;
        ch.field[2] = 7;
        ch.field[3] = 0;
        ch.field[4] = 1;
        SoCompressedHeader(s, &ch);
        u32 pos = Tell(s);
        int mac = JpegMacHeaderCheck(s, false);
        SeekBack(s, pos);
        u32 id = 0;
        SoGetDataId(s, &id);
        // When the Mac header check succeeds, the range starts at byte 128 instead of 0.
        SoDataRange(s, mac ? 128 : 0, s->fileSize);
        SoDataRangeEnd(s);
        CompressedStrip strip{d->height, d->width, id};
        SoCompressedStrip(s, &strip);
    }

    JpegSavePosition(s);
    if (!JpegEnsureRangeLimit(s)) SoFail(s, TJ_FAIL_TABLE_MEMORY);
    if (s->fileId == TJ_FILE_JPEG && s->headersOnly) SoBreak(s, TJ_BREAK_END);
    if (w.xmpOffset != 0 && w.xmpLength != 0) PutXmpPacket(s, w.xmpOffset, w.xmpLength);
    return TJ_OK;
}

}  // namespace tj
