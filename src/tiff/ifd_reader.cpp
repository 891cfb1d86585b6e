// The IFD reader: reads one IFD into IfdInfo (defaults, every entry loaded
// and stored, the page checks), records the link to the next IFD also when
// the IFD fails, and releases what an IfdInfo holds.
#include <string.h>

#include "host/host.h"
#include "tiff/bigtiff.h"
#include "tiff/ifd.h"

namespace tj {

namespace {

constexpr u16 kTagSubIfds = 330;

}  // namespace

namespace {

void SetDefaults(IfdInfo* ifd, ByteOrder byteOrder, u16 magic, u64 offset) {
    ifd->byteOrder = byteOrder;
    ifd->magic = magic;
    ifd->offset = offset;
    ifd->bitsPerSample.value = 1;
    ifd->samplesPerPixel.value = 1;
    ifd->predictor.value = 1;
    ifd->compression.value = kCompressionNone;
    ifd->photometric.value = kPhotometricWhiteIsZero;
    ifd->alphaSample = -1;
    ifd->cachedStrip = kNoCachedStrip;
}

}  // namespace

IfdStatus ReadIfd(StreamRec* s, u64 ifdOffset, ByteOrder byteOrder, u16 magic, IfdInfo* ifd) {
    SetSavedNextIfdOffset(&s->save, 0);
    // Whatever fields the record still holds go first; then it starts empty.
    FreeAllFields(ifd);
    memset(ifd, 0, sizeof *ifd);
    SetDefaults(ifd, byteOrder, magic, ifdOffset);

    // A BigTIFF IFD (bigtiff.h): an 8-byte count, 20-byte entries, an
    // 8-byte link.
    const bool big = s->bigTiff != 0;
    u32 entries = 0;
    ValueStatus counted = kValueOk;
    if (big) {
        counted = ReadBigEntryCount(s, byteOrder, ifdOffset, &entries);
    } else {
        u16 n = 0;
        counted = ReadValues(s, byteOrder, ifdOffset, 1, kTypeShort, &n);
        entries = n;
    }
    if (counted != kValueOk) return IfdStatusOf(counted);
    IfdStatus status = IfdStatus::kOk;
    // Positions in a classic IFD are 32-bit sums; a BigTIFF IFD may lie
    // past 4 GiB.
    const u32 stride = big ? kBigEntrySize : 12;
    const u64 first = big ? ifdOffset + 8 : u32(ifdOffset + 2);
    const u64 linkPos = big ? first + u64(stride) * entries : u32(first + stride * entries);
    ifd->fileSize = s->fileSize;
    ifd->tiffBase = s->tiffBase;
    ifd->bigFileSize = s->bigFileSize;

    bool broken = false;
    for (u32 i = 0; i < entries && !broken; ++i) {
        const u64 at = big ? first + u64(stride) * i : u32(first + stride * i);
        // The entry's position as the field store keeps it (32 bits).
        const u32 at32 = static_cast<u32>(at);
        RawEntry e;
        ValueStatus st = big ? ReadBigEntry(s, byteOrder, at, &e) : ReadEntry(s, byteOrder, at32, &e);
        if (st == kStatusBadValue) continue;
        if (st != kValueOk) {
            status = IfdStatusOf(st);
            broken = true;
            break;
        }
        // SubIFDs may be written with the IFD type: its elements are LONGs.
        if (e.tag == kTagSubIfds && e.type == kTypeIfd) e.type = kTypeLong;
        TagValue field;
        st = big ? LoadBigField(s, byteOrder, e, at32, &field) : LoadField(s, byteOrder, e, at32, &field);
        if (st == kValueOk) {
            st = StoreField(&field, ifd);
            if (st != kValueOk) {
                status = IfdStatusOf(st);
                broken = true;
            }
        } else if (st == kStatusBadValue) {
            // A field the page needs but that cannot be read at all ends
            // the stream; others are ignored. Nothing is held here: the
            // loader freed its array, stored fields hang off ifd.
            if (IsRecognisedTag(e.tag)) SoFail(s, TJ_FAIL_DAMAGED);
        } else {
            status = IfdStatusOf(st);
            broken = true;
        }
    }
    if (!broken) status = PageChecks(s, ifd);

    if (big) {
        if (entries != 0)
            SetSavedNextIfdOffset(&s->save, ChainLink(s, ifdOffset, ReadBigLink(s, byteOrder, linkPos)));
    } else if (entries != 0) {
        u32 link = 0;
        u16 after = 0;
        if (ReadValues(s, byteOrder, linkPos, 1, kTypeLong, &link) == kValueOk &&
            ReadValues(s, byteOrder, linkPos + 4, 1, kTypeShort, &after) == kValueOk)
            SetSavedNextIfdOffset(&s->save, ChainLink(s, ifdOffset, link));
    }
    return status;
}

}  // namespace tj
