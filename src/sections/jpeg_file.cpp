// The section of a JPEG file (and of an old-style JPEG TIFF page with a
// JPEGInterchangeFormat field): the bitmap header from the decoder's frame
// and densities (or a fit-to-page resolution), the image properties, the
// Exif metadata with orientation and resolution, comments, the optional
// description of the whole JPEG stream for hosts that take compressed data
// over, and the XMP packet.
#include "sections/jpeg_file.h"

#include "host/host.h"
#include "jpeg/jpeg_ext.h"
#include "jpeg/jpeg_internal.h"
#include "meta/meta.h"
#include "sections/section_steps.h"
#include "tiff/ifd.h"

namespace tj {

namespace {

constexpr u32 kTagOrientation = 274;

// Smallest resolution a fit-to-page size gives, and the twips per inch the
// fit sizes count in.
constexpr double kFitMinimumDpi = 120.0;
constexpr double kTwipsPerInch = 1440.0;

// The frame's part of the header: size, flags, depth and chunk (from the
// section's line plan) and densities (or the resolution that fits the
// host's page when the file has none).
BitmapHeader FrameHeader(const JpegDecoder* d, const LinePlan& plan) {
    BitmapHeader h = BitmapHeaderFrame(d->width, d->height);
    h.flags = d->componentCount == 1 ? TJ_IMG_GREY : TJ_IMG_TRUECOLOR;
    h.linesPerChunk = plan.linesPerChunk;
    h.bitsPerPixel = plan.bitsPerPixel;
    h.xResolution = d->xDensity;
    h.yResolution = d->yDensity;

    void* options = UTGetGlobalOptionSet();
    const u32 fitHeight = OptSetU32(options, TJ_OPT_FIT_HEIGHT);
    const u32 fitWidth = OptSetU32(options, TJ_OPT_FIT_WIDTH);
    if (d->xDensity == 0 && d->yDensity == 0 && fitHeight != 0 && fitWidth != 0) {
        const double hr = double(d->height) * kTwipsPerInch / double(fitHeight);
        const double wr = double(d->width) * kTwipsPerInch / double(fitWidth);
        const u16 hv = u16(u32(hr < kFitMinimumDpi ? kFitMinimumDpi : hr));
        const u16 wv = u16(u32(wr < kFitMinimumDpi ? kFitMinimumDpi : wr));
        h.xResolution = h.yResolution = hv > wv ? hv : wv;
    }
    return h;
}

// The Exif metadata of the file, its orientation, and its resolution when
// the frame gave none.
void ExifPart(StreamRec* s, JpegDecoder* d, BitmapHeader* h) {
    const JpegSegments& w = s->jpegSegments;
    PutIfdMetadata(s, w.exifBase, w.exifFirstIfd, w.exifByteOrder);
    const u32 pos = TellPosition(s);
    IfdEntry entry{};
    if (MetaFindTag(s, w.exifBase, w.exifFirstIfd, s->fileSize, kTagOrientation, &entry,
                    w.exifByteOrder) == kMetaFound)
        MarkOrientation(h, entry.value);
    SeekBackTo(s, pos);
    if (d->xDensity == 0 && d->yDensity == 0) {
        ReadJpegResolution(s, w.exifBase, w.exifFirstIfd, w.exifByteOrder, &d->xDensity,
                           &d->yDensity);
        h->xResolution = d->xDensity;
        h->yResolution = d->yDensity;
    }
}

// The whole JPEG stream as one compressed strip, for hosts that take it
// over: from the start of the file, or past its Macintosh header.
void DescribeStream(StreamRec* s, const JpegDecoder* d) {
    CompressedHeader ch{};
    ch.size = sizeof ch;
    ch.colour = d->colourSpace == JcsGrey ? TJ_CH_COLOUR_GREY : TJ_CH_COLOUR_RGB;
    ch.compression = TJ_CH_JPEG;
    ch.strips = 1;
    SoCompressedHeader(s, &ch);
    const u32 pos = TellPosition(s);
    const int mac = JpegMacHeaderCheck(&s->jpeg, false);
    SeekBackTo(s, pos);
    DescribeCompressedRange(s, mac ? kMacHeaderSize : 0, s->fileSize, d->height, d->width);
}

}  // namespace

u16 JpegFileSection(StreamRec* s) {
    JpegDecoder* d = s->jpeg.current;
    if (d == nullptr) SoFail(s, TJ_FAIL_DAMAGED);
    s->plan = PlanJpegFrameLines(d);
    BitmapHeader h = FrameHeader(d, s->plan);
    PutImageProperties(s, &s->save.propertyCounter, d->width, d->height,
                       8u * u32(d->componentCount));
    SoSectionType(s);

    const JpegSegments& w = s->jpegSegments;
    if (w.exifBase != 0) ExifPart(s, d, &h);
    // An old-style JPEG TIFF page reports its own IFD.
    else if (s->fileId != TJ_FILE_JPEG)
        PutIfdMetadata(s, s->tiffBase, static_cast<u32>(s->loadedIfdOffset), s->byteOrder);
    if (d->commentCount != 0) PutJpegComments(s, d->commentPositions, d->commentCount);
    DropUnitResolution(&h);
    SoBitmapHeader(s, &h);

    // Progressive and arithmetic-coded data (extended reading) are decoded,
    // never handed over.
    const bool passable = h.bitsPerPixel >= 24 && d->scanComponentCount == d->componentCount &&
                          (d->colourSpace == JcsGrey || d->colourSpace == JcsRgb) &&
                          !JpegExtOwnsScans(d);
    if (!passable) s->passThrough = 0;
    if (s->passThrough) DescribeStream(s, d);

    JpegSavePosition(&s->jpeg);
    if (!JpegEnsureRangeLimit(&s->jpeg)) SoFail(s, TJ_FAIL_TABLE_MEMORY);
    if (s->fileId == TJ_FILE_JPEG && s->headersOnly) SoBreak(s, TJ_BREAK_END);
    if (w.xmpOffset != 0 && w.xmpLength != 0) PutXmpPacket(s, w.xmpOffset, w.xmpLength);
    return TJ_OK;
}

LinePlan PlanJpegFrameLines(const JpegDecoder* d) {
    LinePlan p{};
    const u32 chunk = 8u * u32(d->maxV);
    p.linesPerChunk = d->height < chunk ? d->height : chunk;
    p.bitsPerPixel = d->componentCount == 4 ? 24 : 8u * u32(d->componentCount);
    return p;
}

}  // namespace tj
