// The basic metadata reporter: a fixed list of TIFF and Exif fields, read
// through the host stream directly. Numbers get a 13-digit number format of
// their own; texts are sent as bytes (XP texts as 16-bit units). Only Exif
// pointers are followed, each IFD at most once.
#include <string.h>

#include "host/host.h"
#include "meta/budget.h"
#include "meta/meta.h"
#include "meta/protocol.h"
#include "meta/reader.h"
#include "tiff/bigtiff.h"
#include "tiff/values.h"

namespace tj {

namespace {

enum class Kind : u8 { kNumber, kText, kUnits };


struct BasicTag {
    u16 tag;
    Kind kind;
    const char* name;
};

constexpr BasicTag kBasicTags[] = {
    {256, Kind::kNumber, "ImageWidth"},
    {257, Kind::kNumber, "ImageLength"},
    {40962, Kind::kNumber, "PixelXDimension"},
    {40963, Kind::kNumber, "PixelYDimension"},
    {270, Kind::kText, "ImageDescription"},
    {271, Kind::kText, "Make"},
    {272, Kind::kText, "Model"},
    {305, Kind::kText, "Software"},
    {306, Kind::kText, "DateTime"},
    {315, Kind::kText, "Artist"},
    {33432, Kind::kText, "Copyright"},
    {36867, Kind::kText, "DateTimeOriginal"},
    {37510, Kind::kText, "UserComment"},
    {40091, Kind::kUnits, "Title"},
    {40092, Kind::kUnits, "Comment"},
    {40093, Kind::kUnits, "Author"},
    {40094, Kind::kUnits, "Keywords"},
    {40095, Kind::kUnits, "Subject"},
};

// IFDs one walk may visit. Every IFD offset is remembered and never visited
// twice, so a cycle of Exif pointers of any length ends; a chain longer
// than this ends as well.
constexpr u32 kMaxIfds = 16;

// Reads exactly `n` bytes at the current host position.
bool ReadExact(HostStream* h, void* dst, u32 n) {
    u32 got = 0;
    return HsRead(h, dst, n, &got) == 0 && got == n;
}

u16 Get16(const u8* p, ByteOrder order) {
    return IsBigEndian(order) ? u16(p[0] << 8 | p[1]) : u16(p[1] << 8 | p[0]);
}
u32 Get32(const u8* p, ByteOrder order) {
    return IsBigEndian(order) ? (u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3])
               : (u32(p[3]) << 24 | u32(p[2]) << 16 | u32(p[1]) << 8 | p[0]);
}


const BasicTag* Find(u16 tag) {
    for (const BasicTag& t : kBasicTags)
        if (t.tag == tag) return &t;
    return nullptr;
}

void PutNumber(StreamRec* s, const BasicTag& t, const IfdEntry& e) {
    u32& counter = s->save.propertyCounter;
    u32 n = counter++;
    BeginProperty(s, n, TJ_CHARSET_DEFAULT, t.name);
    // SHORT, LONG, and a SLONG that is not negative; 0 for anything else.
    u32 value = 0;
    if (e.type == kTypeShort) value = e.shorts[0];
    else if (e.type == kTypeLong || (e.type == kTypeSlong && i32(e.value) >= 0)) value = e.value;
    u32 f = counter;
    SoOpenTag(s, TJ_TAG_NUMBER_FORMAT, f, nullptr);
    for (u32 k = 0; k < 13; ++k) SoFormatElement(s, TJ_FMT_DIGIT);
    SoCloseTag(s, TJ_TAG_NUMBER_FORMAT, f);
    ++counter;
    SoNumberFormat(s, f);
    SoNumber(s, TJ_NUM_UNSIGNED, &value);
    EndProperty(s, n);
}

// Sends `count` bytes of text stored at the host stream's position, as
// bytes or as 16-bit units low byte first (zero units skipped); with
// `dropZeroEnd` the last byte is not sent when it is 0 (a text's
// terminating zero). Stops at a failed read or once the property budget is
// spent.
void SendStoredText(StreamRec* s, HostStream* h, u32 count, bool units, bool dropZeroEnd) {
    u8 chunk[256];
    u32 sent = 0;         // bytes of the text handled so far
    u32 pending = 0x100;  // a low byte waiting for its high byte (0x100: none)
    // Units are taken for byte positions 0, 2, ... below count, so an odd
    // count takes one byte past the text.
    const u32 toRead = units ? count + (count & 1) : count;
    while (sent < toRead) {
        u32 want = toRead - sent < sizeof chunk ? toRead - sent : u32(sizeof chunk);
        u32 got = 0;
        if (HsRead(h, chunk, want, &got) != 0 || got == 0) return;
        if (got > want) got = want;
        for (u32 i = 0; i < got; ++i) {
            if (!units) {
                if (dropZeroEnd && chunk[i] == 0 && sent + i + 1 == count) return;
                if (!PutValueChar(s, chunk[i])) return;
                continue;
            }
            if (pending == 0x100) {
                pending = chunk[i];
            } else {
                u32 unit = pending | u32(chunk[i]) << 8;
                pending = 0x100;
                if (unit != 0 && !PutValueChar(s, unit)) return;
            }
        }
        sent += got;
    }
}

// Bytes of a text entry's data: count values of the entry's type (BYTE,
// ASCII, UNDEFINED: bytes; SHORT: two bytes each).
u64 TextBytes(const IfdEntry& e) {
    u32 size = MetaElementSize(e.type);
    return u64(e.count) * (size == 0 ? 1 : size);
}

void PutText(StreamRec* s, HostStream* h, u32 header, const BasicTag& t, const IfdEntry& e) {
    const bool units = t.kind == Kind::kUnits;
    u32 n = s->save.propertyCounter++;
    BeginProperty(s, n, units ? TJ_CHARSET_UNICODE : TJ_CHARSET_DEFAULT, t.name);
    if (!MetaValueIsOffset(e)) {
        // The data sit in the value field: count values of the entry's type
        // for units (two SHORTs fill it), count bytes for other texts.
        u64 held = units ? TextBytes(e) : e.count;
        u32 bytes = held < 4 ? u32(held) : 4;
        if (units) {
            for (u32 i = 0; i < bytes; i += 2) {
                u32 unit = u32(e.bytes[i]) | u32(i + 1 < 4 ? e.bytes[i + 1] : 0) << 8;
                if (unit != 0 && !PutValueChar(s, unit)) break;
            }
        } else {
            // Every byte but a terminating zero: a text written without one
            // keeps its last character.
            if (bytes != 0 && e.bytes[bytes - 1] == 0) --bytes;
            for (u32 i = 0; i < bytes; ++i)
                if (!PutValueChar(s, e.bytes[i])) break;
        }
    } else {
        u32 back = HsPosition(h);
        if (HsSeek(h, TJ_SEEK_SET, header + e.value) == 0) {
            u32 count = static_cast<u32>(TextBytes(e));
            bool ok = true;
            if (t.tag == kTagUserComment && count >= 9) {
                u8 code[8];
                ok = ReadExact(h, code, 8);
                if (ok && memcmp(code, "UNICODE\0", 8) == 0) SoCharSet(s, TJ_CHARSET_UNICODE);
                else if (ok && memcmp(code, "JIS\0\0\0\0\0", 8) == 0) SoCharSet(s, TJ_CHARSET_JIS);
                count -= 8;
            }
            // A text's last byte is not sent when it is its terminating
            // zero; a UserComment has none and is sent whole.
            const bool dropZeroEnd = !units && t.tag != kTagUserComment;
            if (ok) SendStoredText(s, h, count, units, dropZeroEnd);
        }
        (void)HsSeek(h, TJ_SEEK_SET, back);
    }
    EndProperty(s, n);
}

// Handles one entry; returns the Exif IFD it points to (0 for none).
u32 HandleEntry(StreamRec* s, HostStream* h, u32 header, u32 ifdOffset, const IfdEntry& e) {
    if (e.count == 0 || e.value == 0) return 0;
    if (e.tag == kTagExifIfd) {
        // Only a value field read as one 32-bit number is an offset.
        if (!MetaValueIsU32(e)) return 0;
        return e.value != ifdOffset ? e.value : 0;
    }
    const BasicTag* t = Find(e.tag);
    if (t == nullptr) return 0;
    if (t->kind == Kind::kNumber) {
        if (TakeBudget(s, kPropertyCost)) PutNumber(s, *t, e);
        return 0;
    }
    // A text stored at an offset must lie within the stream.
    if (MetaValueIsOffset(e) && u64(header) + e.value + TextBytes(e) > s->fileSize)
        return 0;
    if (TakeBudget(s, kPropertyCost)) PutText(s, h, header, *t, e);
    return 0;
}

}  // namespace

void PutBasicProperties(StreamRec* s, u32 header, u32 ifdOffset, ByteOrder byteOrder) {
    HostStream* h = HostStreamOf(s);
    u32 p0 = HsPosition(h);
    const bool big = IsBigEndian(byteOrder);
    const u32 fileSize = s->fileSize;
    u32 visited[kMaxIfds];
    u32 visits = 0;
    // Offsets are 32-bit; a stream of 2 GiB or more is not read for metadata.
    if (fileSize > 0x7FFFFFFF) ifdOffset = 0;
    while (ifdOffset != 0 && visits < kMaxIfds && !BudgetSpent(s)) {
        bool seen = false;
        for (u32 i = 0; i < visits; ++i) seen = seen || visited[i] == ifdOffset;
        if (seen) break;
        visited[visits++] = ifdOffset;
        u64 at = u64(header) + ifdOffset;
        u8 raw[kBigEntrySize];
        if (at > 0xFFFFFFFF || HsSeek(h, TJ_SEEK_SET, static_cast<u32>(at)) != 0) break;
        // BigTIFF (tiff/bigtiff.h): an 8-byte count and 20-byte entries.
        const bool bigTiff = s->bigTiff != 0;
        if (!ReadExact(h, raw, bigTiff ? 8 : 2)) break;
        u32 n = Get16(raw, byteOrder);
        if (bigTiff) {
            const u32 first = Get32(raw, byteOrder), second = Get32(raw + 4, byteOrder);
            if ((big ? first : second) != 0) break;
            n = big ? second : first;
            if (n > kMaxBigEntries) break;
        }
        const u32 head = bigTiff ? 8 : 2, stride = bigTiff ? kBigEntrySize : 12;
        u32 next = 0;
        for (u32 i = 0; i < n && TakeBudget(s, kEntryCost); ++i) {
            u64 entryAt = at + head + u64(stride) * i;
            if (entryAt > fileSize || HsSeek(h, TJ_SEEK_SET, static_cast<u32>(entryAt)) != 0 ||
                !ReadExact(h, raw, stride))
                break;
            IfdEntry e;
            u8 classic[12];
            if (bigTiff && !BigEntryAsClassic(raw, static_cast<u32>(entryAt - header), byteOrder, classic))
                continue;
            MetaDecodeEntry(bigTiff ? classic : raw, byteOrder, &e);
            if (e.tag == kTagExifIfd) MetaIfdTypeAsLong(&e, byteOrder);
            u32 exif = HandleEntry(s, h, header, ifdOffset, e);
            if (exif != 0) next = exif;
            u32 pos = HsPosition(h);
            if (pos > fileSize) break;
        }
        ifdOffset = next;
    }
    (void)HsSeek(h, TJ_SEEK_SET, p0);
}

void PutIfdMetadata(StreamRec* s, u32 header, u32 ifdOffset, ByteOrder byteOrder) {
    if (!s->extendedMetadata) {
        PutBasicProperties(s, header, ifdOffset, byteOrder);
        return;
    }
    HostStream* h = HostStreamOf(s);
    const u32 back = HsPosition(h);
    const u32 counter = s->save.propertyCounter;
    s->save.propertyCounter = PutTiffProperties(s, header, ifdOffset, s->fileSize, counter, counter,
                                                byteOrder);
    if (back != kUnknownPosition) (void)HsSeek(h, TJ_SEEK_SET, back);
}

}  // namespace tj
