// Resolution of a TIFF directory inside JPEG data (the Exif APP1 of a JPEG
// file): XResolution, YResolution and ResolutionUnit turned into dots per
// inch for the JPEG decoder's densities.
//
// base is an absolute stream position; the value reader adds tiffBase, so
// positions are handed to it as (position - tiffBase).
#include "filter/alloc.h"
#include "host/host.h"
#include "tiff/ifd.h"

namespace tj {

void ReadJpegResolution(StreamRec* s, u32 base, u32 ifdOffset, u16 byteOrder, u16* xDensity,
                        u16* yDensity) {
    if (base == 0) return;
    HostStream* h = HostStreamOf(s);
    const u32 back = HsPosition(h);
    u32 shift = base - s->tiffBase;  // stream position -> TIFF offset
    u32 at = ifdOffset + shift;
    u16 unit = 2;
    u16 entries = 0;
    if (HsSeek(h, TJ_SEEK_SET, base + ifdOffset) == 0 &&
        ReadValues(s, byteOrder, at, 1, kTypeShort, &entries) == 0) {
        at += 2;
        for (u32 i = 0; i < entries; ++i, at += 12) {
            RawEntry e;
            if (ReadEntry(s, byteOrder, at, &e) != 0 || e.count == 0 || e.valueWord == 0) break;
            u16 storage = 0;
            if (e.tag == 282 || e.tag == 283) {
                if (e.type == kTypeRational) e.valueWord += shift;
                storage = kTypeLong;
            } else if (e.tag == 296) {
                storage = kTypeShort;
            }
            if (storage != 0) {
                TagValue f;
                u16 st = LoadField(s, byteOrder, e, 0, &f);
                if (st == 0) st = NormaliseField(&f, storage);
                u32 v = f.value;
                FreeField(&f);
                if (st != 0) break;
                if (e.tag == 296) unit = static_cast<u16>(v);
                else if (v > 0) *(e.tag == 282 ? xDensity : yDensity) = static_cast<u16>(v);
            }
            u32 pos = 0;
            if (HsTell(h, &pos) == 0 && s->fileSize != 0 && pos > s->fileSize) break;
        }
    }
    if (unit == 3) {
        *xDensity = static_cast<u16>(u32(*xDensity) * 254 / 100);
        *yDensity = static_cast<u16>(u32(*yDensity) * 254 / 100);
    } else if (unit != 2) {
        *xDensity = *yDensity = 0;
    }
    if (*xDensity == 0) *yDensity = 0;
    else if (*yDensity == 0) *xDensity = 0;
    if (back != kUnknownPosition) HsSeek(h, TJ_SEEK_SET, back);
}

}  // namespace tj
