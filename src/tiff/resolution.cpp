// Resolutions in dots per inch: of a TIFF directory inside JPEG data (the
// Exif APP1 of a JPEG file: XResolution, YResolution and ResolutionUnit
// turned into the JPEG decoder's densities), and the conversion from dots
// per centimetre that TIFF pages use too. Whole dots per inch are reported,
// truncated, computed from the stored rational rather than from its
// already truncated quotient.
//
// base is an absolute stream position; the value reader adds tiffBase, so
// positions are handed to it as (position - tiffBase).
#include <string.h>

#include "base/alloc.h"
#include "host/host.h"
#include "tiff/bigtiff.h"
#include "tiff/ifd.h"

namespace tj {

u32 CentimetreDpi(u32 quotient, u32 numerator, u32 denominator) {
    // Without the rational the quotient came from (an integer field, a zero
    // denominator, a quotient the field loader capped): the quotient.
    if (denominator == 0 || numerator / denominator != quotient) return quotient * 254 / 100;
    return static_cast<u32>(u64(numerator) * 254 / (u64(denominator) * 100));
}

u32 PageCentimetreDpi(StreamRec* s, const TagValue& field) {
    const u32 quotient = LongValue(field);
    // The loaded field holds the quotient only: the rational is read again
    // from the entry it came from, and the stream position kept.
    HostStream* h = HostStreamOf(s);
    const u32 back = HsPosition(h);
    RawEntry e;
    u32 nd[2] = {0, 0};
    const bool rational = ReadFieldEntry(s, field, &e) == kValueOk &&
                          e.tag == field.tag && e.type == kTypeRational && e.count != 0 &&
                          ReadValues(s, s->byteOrder, e.valueWord, 2, kTypeLong, nd) == kValueOk;
    if (back != kUnknownPosition) HsSeek(h, TJ_SEEK_SET, back);
    return rational ? CentimetreDpi(quotient, nd[0], nd[1]) : CentimetreDpi(quotient, 0, 0);
}

void ReadJpegResolution(StreamRec* s, u32 base, u32 ifdOffset, ByteOrder byteOrder, u16* xDensity,
                        u16* yDensity) {
    if (base == 0) return;
    HostStream* h = HostStreamOf(s);
    const u32 back = HsPosition(h);
    u32 shift = base - s->tiffBase;  // stream position -> TIFF offset
    u32 at = ifdOffset + shift;
    u16 unit = 2;
    u16 entries = 0;
    u32 rational[2][2] = {{0, 0}, {0, 0}};  // numerator, denominator of X and Y
    if (HsSeek(h, TJ_SEEK_SET, base + ifdOffset) == 0 &&
        ReadValues(s, byteOrder, at, 1, kTypeShort, &entries) == kValueOk) {
        at += 2;
        for (u32 i = 0; i < entries; ++i, at += 12) {
            RawEntry e;
            if (ReadEntry(s, byteOrder, at, &e) != kValueOk || e.count == 0 || e.valueWord == 0) break;
            u16 storage = 0;
            if (e.tag == 282 || e.tag == 283) {
                if (e.type == kTypeRational) e.valueWord += shift;
                storage = kTypeLong;
            } else if (e.tag == 296) {
                storage = kTypeShort;
            }
            if (storage != 0) {
                TagValue f;
                ValueStatus st = LoadField(s, byteOrder, e, 0, &f);
                if (st == kValueOk && f.type == kTypeRational && f.loaded)
                    memcpy(rational[e.tag == 282 ? 0 : 1], f.values, 8);
                if (st == kValueOk) st = NormaliseField(&f, storage);
                u32 v = f.value;
                FreeField(&f);
                if (st != kValueOk) break;
                if (e.tag == 296) unit = static_cast<u16>(v);
                else if (v > 0) *(e.tag == 282 ? xDensity : yDensity) = static_cast<u16>(v);
            }
            u32 pos = 0;
            if (HsTell(h, &pos) == 0 && s->fileSize != 0 && pos > s->fileSize) break;
        }
    }
    if (unit == 3) {
        *xDensity = static_cast<u16>(CentimetreDpi(*xDensity, rational[0][0], rational[0][1]));
        *yDensity = static_cast<u16>(CentimetreDpi(*yDensity, rational[1][0], rational[1][1]));
    } else if (unit != 2) {
        *xDensity = *yDensity = 0;
    }
    if (*xDensity == 0) *yDensity = 0;
    else if (*yDensity == 0) *xDensity = 0;
    if (back != kUnknownPosition) HsSeek(h, TJ_SEEK_SET, back);
}

}  // namespace tj
