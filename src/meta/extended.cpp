// The extended metadata reporter: the walk of one TIFF IFD (its fields, the
// XP texts, the XMP packet of tag 700) and the walks of the Exif, GPS and
// interoperability IFDs it reaches. All four are one loop over the entries
// with the reader; they differ in their names, in which entries they
// report and in the sub-IFDs they note.
//
// The walks nest to a fixed depth (TIFF -> Exif -> interoperability, TIFF
// -> GPS) and a walk never follows a pointer found in an IFD of its own
// kind, so pointer cycles of any length end after at most four IFDs.
#include <stdio.h>
#include <string.h>

#include "host/host.h"
#include "meta/budget.h"
#include "meta/meta.h"
#include "meta/protocol.h"
#include "meta/reader.h"
#include "tiff/bigtiff.h"

namespace tj {

namespace {

struct TagName {
    u16 tag;
    const char* name;
};

constexpr TagName kTiffNames[] = {
    {256, "ImageWidth"},  {257, "ImageLength"}, {270, "ImageDescription"},
    {271, "Make"},        {272, "Model"},       {305, "Software"},
    {306, "DateTime"},    {315, "Artist"},      {33432, "Copyright"},
    {40091, "Title"},     {40092, "Comment"},   {40093, "Author"},
    {40094, "Keywords"},  {40095, "Subject"},
};

constexpr TagName kExifNames[] = {
    {36867, "DateTimeOriginal"},
    {37510, "UserComment"},
    {40962, "PixelXDimension"},
    {40963, "PixelYDimension"},
};

// Exif fields reported whatever their type and count: ExifVersion,
// UserComment, FlashpixVersion.
constexpr u16 kExifAlwaysReported[] = {36864, kTagUserComment, 40960};

constexpr u16 kTagXmp = 700;
constexpr u16 kTagGpsIfd = 34853;
constexpr u16 kTagInteropIfd = 40965;
constexpr u16 kFirstXpTag = 40091;
constexpr u16 kLastXpTag = 40095;
constexpr u32 kNameBufferSize = 32;

enum class Walk { kTiff, kExif, kGps, kInterop };

struct WalkKind {
    const char* prefix;
    const TagName* names;
    u32 nameCount;
};

constexpr WalkKind kWalks[] = {
    {"TIFF_", kTiffNames, sizeof kTiffNames / sizeof kTiffNames[0]},
    {"EXIF_", kExifNames, sizeof kExifNames / sizeof kExifNames[0]},
    {"EXIF_GPS_", nullptr, 0},
    {"EXIF_INTEROP_", nullptr, 0},
};

// The name of a tag in a walk: its fixed name, or prefix + decimal tag.
void NameOf(Walk w, u16 tag, char* out) {
    const WalkKind& k = kWalks[static_cast<int>(w)];
    memset(out, 0, kNameBufferSize);
    for (u32 i = 0; i < k.nameCount; ++i)
        if (k.names[i].tag == tag) {
            snprintf(out, kNameBufferSize, "%s", k.names[i].name);
            return;
        }
    snprintf(out, kNameBufferSize, "%s%d", k.prefix, tag);
}

bool Selected(Walk w, const IfdEntry& e) {
    if (e.type == kTypeAscii || e.count < 2) return true;
    if (w == Walk::kExif)
        for (u16 t : kExifAlwaysReported)
            if (e.tag == t) return true;
    return false;
}

// An offset taken from a pointer or packet entry: only a value field read
// as one 32-bit number gives one.
u32 PointerOf(const IfdEntry& e) { return MetaValueIsU32(e) ? e.value : 0; }

struct WalkState {
    StreamRec* s;
    LocalIoBufferRec* b;
    u32 header;
    u32 size;
    u32 next;
    u32 formatBase;
    ByteOrder byteOrder;
    bool error;
    bool bigTiff;  // BigTIFF IFDs (tiff/bigtiff.h)
};

// Determines the bound of the walk; false when the stream is not read.
bool WalkSize(WalkState* w) {
    if (w->size == 0) {
        bool failed = false;
        w->size = MetaStreamSize(w->b, &failed);
        if (failed) w->error = true;
    }
    return w->size != 0 && w->size <= 0x7FFFFFFF;
}

// Positions at the IFD and reads its entry count; sets error when the
// table does not lie within the stream.
u32 OpenIfd(WalkState* w, u32 ifdOffset) {
    if (w->error) return 0;
    u64 at = u64(w->header) + ifdOffset;
    if (at >= w->size || MetaSeek(w->b, static_cast<u32>(at)) != 0) {
        w->error = true;
        return 0;
    }
    u32 n = 0;
    if (w->bigTiff) {
        n = MetaReadBigCount(w->b, w->byteOrder);
        if (n == 0xFFFFFFFFu || at + 8 + u64(kBigEntrySize) * n > w->size) {
            w->error = true;
            return 0;
        }
        return n;
    }
    n = MetaReadU16(w->b, w->byteOrder);
    if (at + 12ull * n > w->size) {
        w->error = true;
        return 0;
    }
    return n;
}

// False when the property budget is spent (the walk's loop ends).
bool PutEntry(WalkState* w, const IfdEntry& e, const char* name) {
    if (!TakeBudget(w->s, kPropertyCost)) return false;
    u32 n = w->next++;
    BeginProperty(w->s, n, TJ_CHARSET_DEFAULT, name);
    PutPropertyValue(w->s, w->header, e, w->formatBase, w->byteOrder, w->size);
    EndProperty(w->s, n);
    return true;
}

// A text of 16-bit units (XP tags), always low byte first. False when the
// walk's loop must end (text beyond the stream, positioning failed,
// property budget spent).
bool PutXpText(WalkState* w, const IfdEntry& e, const char* name) {
    // Only a text stored at an offset can run past the stream; a short one
    // sits in the value field itself. The text's bytes are count values of
    // the entry's type (BYTE: bytes, SHORT: two bytes each).
    const bool stored = MetaValueIsOffset(e);
    const u32 size = MetaElementSize(e.type);
    const u64 bytes = u64(e.count) * (size == 0 ? 1 : size);
    if (stored && u64(w->header) + e.value + bytes > w->size) return false;
    if (!TakeBudget(w->s, kPropertyCost)) return false;
    u32 n = w->next++;
    BeginProperty(w->s, n, TJ_CHARSET_UNICODE, name);
    if (!stored) {
        // count values of the entry's type: two SHORTs fill the field.
        u32 inlineBytes = bytes < 4 ? u32(bytes) : 4;
        for (u32 i = 0; i < inlineBytes; i += 2) {
            u32 unit = u32(e.bytes[i]) | u32(i + 1 < 4 ? e.bytes[i + 1] : 0) << 8;
            if (unit != 0 && !PutValueChar(w->s, unit)) break;
        }
        EndProperty(w->s, n);
        return true;
    }
    u32 p0 = MetaTell(w->b);
    if (MetaSeek(w->b, w->header + e.value) != 0) {
        (void)MetaSeek(w->b, p0);
        EndProperty(w->s, n);
        return false;
    }
    for (u64 i = 0; i < bytes; i += 2) {
        u32 lo = MetaGetByte(w->b);
        u32 hi = MetaGetByte(w->b);
        if (lo == kMetaEndOfData || hi == kMetaEndOfData) break;
        u32 unit = lo | hi << 8;
        if (unit != 0 && !PutValueChar(w->s, unit)) break;
    }
    (void)MetaSeek(w->b, p0);
    EndProperty(w->s, n);
    return true;
}

// The loop over the entries of one IFD. Notes the sub-IFD offsets of the
// walk in sub[0] (Exif or interoperability) and sub[1] (GPS).
void WalkEntries(WalkState* w, Walk kind, u32 count, u32 sub[2]) {
    char name[kNameBufferSize];
    IfdEntry e;
    for (u32 i = 0; i < count && !w->error && TakeBudget(w->s, kEntryCost); ++i) {
        if (w->bigTiff) MetaReadBigEntry(w->b, &e, w->byteOrder, MetaTell(w->b) - w->header);
        else MetaReadEntry(w->b, &e, w->byteOrder);
        if (e.type == 0xFFFF || e.count == 0xFFFFFFFF) break;
        NameOf(kind, e.tag, name);
        if ((kind == Walk::kTiff && (e.tag == kTagExifIfd || e.tag == kTagGpsIfd)) ||
            (kind == Walk::kExif && e.tag == kTagInteropIfd))
            MetaIfdTypeAsLong(&e, w->byteOrder);
        if (kind == Walk::kTiff) {
            if (e.tag == kTagExifIfd) sub[0] = PointerOf(e);
            if (e.tag == kTagGpsIfd) sub[1] = PointerOf(e);
            if (e.tag == kTagXmp) {
                name[0] = 0;
                u32 at = PointerOf(e);
                // Only a packet that lies within the stream is handed over.
                if (at != 0 && u64(w->header) + at + e.count <= w->size)
                    PutXmpPacket(w->s, w->header + at, e.count);
            }
        } else if (kind == Walk::kExif && e.tag == kTagInteropIfd) {
            sub[0] = PointerOf(e);
        }
        if (Selected(kind, e)) {
            if (!PutEntry(w, e, name)) break;
        } else if (kind == Walk::kTiff && e.tag >= kFirstXpTag && e.tag <= kLastXpTag) {
            if (!PutXpText(w, e, name)) break;
        }
        if (MetaTell(w->b) > w->size) w->error = true;
    }
}

// Reports one IFD's entries as properties and follows the IFDs it points
// to: Exif and GPS from the TIFF IFD, Interoperability from Exif. The
// metadata reader is left where it was.
u32 WalkIfd(Walk kind, StreamRec* s, u32 header, u32 ifdOffset, u32 size, u32 first,
            u32 formatBase, ByteOrder byteOrder) {
    LocalIoBufferRec* b = MetaReader(s);
    if (b == nullptr || BudgetSpent(s)) return first;
    WalkState w{s, b, header, size, first, formatBase, byteOrder, false, s->bigTiff != 0};
    u32 p0 = MetaTell(b);
    if (WalkSize(&w)) {
        u32 sub[2] = {0, 0};
        u32 n = OpenIfd(&w, ifdOffset);
        if (kind == Walk::kTiff && !w.error) DefineNumberFormats(s, formatBase);
        WalkEntries(&w, kind, n, sub);
        if (kind == Walk::kTiff) {
            if (sub[0] != 0)
                w.next = WalkIfd(Walk::kExif, s, header, sub[0], w.size, w.next, formatBase,
                                 byteOrder);
            if (sub[1] != 0)
                w.next = WalkIfd(Walk::kGps, s, header, sub[1], w.size, w.next, formatBase,
                                 byteOrder);
        } else if (kind == Walk::kExif && sub[0] != 0) {
            w.next = WalkIfd(Walk::kInterop, s, header, sub[0], w.size, w.next, formatBase,
                             byteOrder);
        }
    }
    (void)MetaSeek(b, p0);
    return w.next;
}

}  // namespace

u32 PutTiffProperties(StreamRec* s, u32 header, u32 ifdOffset, u32 size, u32 first,
                      u32 formatBase, ByteOrder byteOrder) {
    return WalkIfd(Walk::kTiff, s, header, ifdOffset, size, first, formatBase, byteOrder);
}

u32 PutExifProperties(StreamRec* s, u32 header, u32 ifdOffset, u32 size, u32 first,
                      u32 formatBase, ByteOrder byteOrder) {
    return WalkIfd(Walk::kExif, s, header, ifdOffset, size, first, formatBase, byteOrder);
}

u32 PutGpsProperties(StreamRec* s, u32 header, u32 ifdOffset, u32 size, u32 first,
                     u32 formatBase, ByteOrder byteOrder) {
    return WalkIfd(Walk::kGps, s, header, ifdOffset, size, first, formatBase, byteOrder);
}

u32 PutInteropProperties(StreamRec* s, u32 header, u32 ifdOffset, u32 size, u32 first,
                         u32 formatBase, ByteOrder byteOrder) {
    return WalkIfd(Walk::kInterop, s, header, ifdOffset, size, first, formatBase, byteOrder);
}

}  // namespace tj
