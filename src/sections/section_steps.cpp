// Steps of section set-up shared by TIFF pages (page.cpp) and JPEG file
// sections (strips/jpeg_section.cpp): header frame, orientation, resolution
// rule, one IFD's metadata, one compressed range, position keeping.
#include "sections/section_steps.h"

#include "host/host.h"
#include "meta/meta.h"
#include "tiff/values.h"

namespace tj {

namespace {

struct OrientationBits {
    u32 orientation;
    u32 bits;
};
constexpr OrientationBits kOrientations[] = {
    {2, TJ_ORIENT_2}, {3, TJ_ORIENT_3}, {5, TJ_ORIENT_5},
    {6, TJ_ORIENT_6}, {7, TJ_ORIENT_7}, {8, TJ_ORIENT_8},
};
constexpr u32 kOrientationFlipped = 4;  // marked by a flag, not by bits

}  // namespace

BitmapHeader BitmapHeaderFrame(u32 width, u32 height) {
    BitmapHeader h{};
    h.size = sizeof h;
    h.width = width;
    h.height = height;
    h.width2 = width;
    h.one = 1;
    return h;
}

void MarkOrientation(BitmapHeader* h, u32 orientation) {
    if (orientation == kOrientationFlipped) h->flags |= TJ_IMG_ORIENT4;
    for (const OrientationBits& o : kOrientations)
        if (o.orientation == orientation) h->orientation = o.bits;
}

void DropUnitResolution(BitmapHeader* h) {
    if (h->xResolution == 1) h->xResolution = 0;
    if (h->yResolution == 1) h->yResolution = 0;
}

void DescribeCompressedRange(StreamRec* s, u32 position, u32 length, u32 lines, u32 width) {
    u32 id = 0;
    SoGetDataId(s, &id);
    SoDataRange(s, position, length);
    SoDataRangeEnd(s);
    const CompressedStrip strip{lines, width, id};
    SoCompressedStrip(s, &strip);
}

u32 TellPosition(StreamRec* s) { return HsPosition(HostStreamOf(s)); }

void SeekBackTo(StreamRec* s, u32 pos) {
    if (pos != kUnknownPosition) HsSeek(HostStreamOf(s), TJ_SEEK_SET, pos);
}

}  // namespace tj
