// BigTIFF IFDs read as classic ones (bigtiff.h).
#include "tiff/bigtiff.h"

#include <string.h>

#include "base/alloc.h"
#include "host/host.h"
#include "tiff/values.h"

namespace tj {

namespace {

u64 Get64(const u8* p, ByteOrder order) {
    const bool mm = IsBigEndian(order);
    u64 v = 0;
    for (int i = 0; i < 8; ++i) v |= u64(p[mm ? i : 7 - i]) << (8 * (7 - i));
    return v;
}

void Put32(u8* p, u32 v, ByteOrder order) {
    const bool mm = IsBigEndian(order);
    for (int i = 0; i < 4; ++i) p[mm ? 3 - i : i] = static_cast<u8>(v >> (8 * i));
}

u16 Get16(const u8* p, ByteOrder order) {
    return IsBigEndian(order) ? u16(p[0] << 8 | p[1]) : u16(p[1] << 8 | p[0]);
}

// Bytes per value of the types of TIFF 6.0 (1 to 13) and the 8-byte types
// of BigTIFF; 0 for any other type.
constexpr u8 kSizes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};

u32 SizeOf(u16 type) { return type < sizeof kSizes ? kSizes[type] : 0; }

bool IsLong8(u16 type) { return type == kTypeLong8 || type == kTypeSlong8 || type == kTypeIfd8; }

// Strip and tile offsets: the fields whose values may lie past 32 bits
// (their high halves kept in TagValue::high).
bool IsBlockOffsets(u16 tag) { return tag == 273 || tag == 324; }

// Reads `n` bytes at TIFF offset `at` as they are stored.
ValueStatus ReadBytes(StreamRec* s, u64 at, u32 n, u8* out) {
    return ReadValues(s, kOrderII, at, static_cast<u16>(n), kTypeByte, out);
}

// True for an offset past 4 GiB (and below 2^63) whose `bytes` bytes lie
// inside a stream of known 64-bit length: anything else past 32 bits is
// treated as before, as a value the reader does not take.
bool Past4GiBInStream(const StreamRec* s, u64 offset, u64 bytes) {
    return offset >> 63 == 0 && s->bigFileSize != 0 && offset <= s->bigFileSize &&
           bytes <= s->bigFileSize - offset;
}

}  // namespace

bool ReadBigTiffHeader(StreamRec* s) {
    u8 head[12];
    if (ReadBytes(s, 4, 12, head) != kValueOk) return false;
    const ByteOrder order = s->byteOrder;
    if (Get16(head, order) != 8 || Get16(head + 2, order) != 0) return false;
    const u64 first = Get64(head + 4, order);
    // The length in 64 bits, for IFDs and data that lie past 4 GiB (read
    // through the host's 64-bit routines).
    HostStream* h = HostStreamOf(s);
    u64 end = 0;
    if (HsHas64(h) && HsSeek(h, TJ_SEEK_END, 0) == 0 && HsTell64(h, &end) == 0) s->bigFileSize = end;
    if (first > 0xFFFFFFFFu && !Past4GiBInStream(s, first, 8)) return false;
    s->firstIfdOffset = static_cast<u32>(first);
    s->bigFirstIfdOffset = first;
    s->bigTiff = 1;
    return true;
}

bool BigEntryAsClassic(const u8 raw[20], u32 entryPos, ByteOrder byteOrder, u8 out[12]) {
    const bool mm = IsBigEndian(byteOrder);
    const u16 type = Get16(raw + 2, byteOrder);
    const u64 count = Get64(raw + 4, byteOrder);
    const u32 size = SizeOf(type);
    if (size == 0 || count > 0xFFFFFFFFu) return false;
    memcpy(out, raw, 4);  // tag and type as stored
    Put32(out + 4, static_cast<u32>(count), byteOrder);
    const u64 field = Get64(raw + 12, byteOrder);
    if (IsLong8(type) && count == 1) {
        if (field > 0xFFFFFFFFu) return false;
        const u16 asLong = kTypeLong;
        out[mm ? 2 : 3] = 0;
        out[mm ? 3 : 2] = static_cast<u8>(asLong);
        Put32(out + 8, static_cast<u32>(field), byteOrder);
        return true;
    }
    const u64 bytes = count * size;
    if (bytes <= 4) {
        memcpy(out + 8, raw + 12, 4);
    } else if (bytes <= 8) {
        // The data sit in the entry's own value field.
        if (u64(entryPos) + 12 > 0xFFFFFFFFu) return false;
        Put32(out + 8, entryPos + 12, byteOrder);
    } else {
        if (field > 0xFFFFFFFFu) return false;
        Put32(out + 8, static_cast<u32>(field), byteOrder);
    }
    return true;
}

ValueStatus ReadBigEntryCount(StreamRec* s, ByteOrder byteOrder, u64 ifdOffset, u32* count) {
    u8 raw[8];
    const ValueStatus st = ReadBytes(s, ifdOffset, 8, raw);
    if (st != kValueOk) return st;
    const u64 n = Get64(raw, byteOrder);
    if (n > kMaxBigEntries) return kStatusStreamError;
    *count = static_cast<u32>(n);
    return kValueOk;
}

ValueStatus ReadBigEntry(StreamRec* s, ByteOrder byteOrder, u64 entryOffset, RawEntry* out) {
    memset(out, 0, sizeof *out);
    u8 raw[kBigEntrySize];
    const ValueStatus st = ReadBytes(s, entryOffset, kBigEntrySize, raw);
    if (st != kValueOk) return st;
    const u16 type = Get16(raw + 2, byteOrder);
    const u64 count = Get64(raw + 4, byteOrder);
    const u64 field = Get64(raw + 12, byteOrder);
    const u32 size = SizeOf(type);
    if (size == 0 || count > 0xFFFFFFFFu) return kStatusBadValue;
    out->tag = Get16(raw, byteOrder);
    out->type = type;
    out->count = static_cast<u32>(count);
    const u64 bytes = count * size;
    u64 offset = field;
    if (IsLong8(type) && count == 1) {
        if (field <= 0xFFFFFFFFu) {
            // One 8-byte value that fits: a LONG.
            out->type = kTypeLong;
            out->valueWord = static_cast<u32>(field);
            return kValueOk;
        }
        // One strip or tile offset past 32 bits: read as a LONG8 array of
        // one value, the 8 bytes in the entry's own value field.
        if (!IsBlockOffsets(out->tag)) return kStatusBadValue;
        offset = entryOffset + 12;
    } else if (bytes <= 4 && !IsLong8(type)) {
        // Inline data as stored, each value in host order.
        memcpy(&out->valueWord, raw + 12, 4);
        if (size == 2) {
            const u16 a = Get16(raw + 12, byteOrder), b = Get16(raw + 14, byteOrder);
            memcpy(&out->valueWord, &a, 2);
            memcpy(reinterpret_cast<u8*>(&out->valueWord) + 2, &b, 2);
        } else if (size == 4) {
            const bool mm = IsBigEndian(byteOrder);
            u32 word = 0;
            for (int i = 0; i < 4; ++i) word |= u32(raw[12 + (mm ? 3 - i : i)]) << (8 * i);
            out->valueWord = word;
        }
        return kValueOk;
    } else if (bytes <= 8) {
        // The data sit in the entry's own value field.
        offset = entryOffset + 12;
    }
    // An offset past 32 bits is taken only inside a stream of known length.
    if (offset > 0xFFFFFFFFu && !Past4GiBInStream(s, offset, bytes)) return kStatusBadValue;
    out->valueWord = static_cast<u32>(offset);
    out->valueHigh = static_cast<u32>(offset >> 32);
    return kValueOk;
}

ValueStatus LoadBigField(StreamRec* s, ByteOrder byteOrder, const RawEntry& e, u32 entryPos, TagValue* out) {
    if (!IsLong8(e.type)) return LoadField(s, byteOrder, e, entryPos, out);
    // Several 8-byte values: read in pieces, each made a LONG.
    memset(out, 0, sizeof *out);
    out->tag = e.tag;
    out->type = kTypeLong;
    out->count = e.count;
    out->entryPos = entryPos;
    if (e.count == 0) {
        out->valid = 1;
        return kValueOk;
    }
    const u64 bytes = u64(e.count) * 8;
    const u64 offset = e.valueWord | u64(e.valueHigh) << 32;
    const u64 size = s->bigFileSize != 0 ? s->bigFileSize : s->fileSize;
    if (offset == 0 || (size != 0 && u64(s->tiffBase) + offset + bytes > size)) return kStatusBadValue;
    u32* values = static_cast<u32*>(MemZalloc(size_t(e.count) * 4));
    if (values == nullptr) return kStatusNoMemory;
    u32* high = nullptr;
    u8 piece[512];
    for (u32 done = 0; done < e.count;) {
        const u32 n = e.count - done < 64 ? e.count - done : 64;
        bool bad = ReadBytes(s, offset + u64(done) * 8, n * 8, piece) != kValueOk;
        for (u32 i = 0; i < n && !bad; ++i) {
            const u64 v = Get64(piece + 8 * i, byteOrder);
            values[done + i] = static_cast<u32>(v);
            if (v <= 0xFFFFFFFFu) continue;
            // Past 32 bits: only strip and tile offsets, and below 2^63.
            if (!IsBlockOffsets(e.tag) || v >> 63 != 0) {
                bad = true;
            } else if (high == nullptr &&
                       (high = static_cast<u32*>(MemZalloc(size_t(e.count) * 4))) == nullptr) {
                MemFree(values);
                return kStatusNoMemory;
            }
            if (!bad) high[done + i] = static_cast<u32>(v >> 32);
        }
        if (bad) {
            MemFree(values);
            if (high != nullptr) MemFree(high);
            return kStatusBadValue;
        }
        done += n;
    }
    out->valid = 1;
    out->loaded = 1;
    out->values = values;
    out->high = high;
    out->value = values[0];
    return kValueOk;
}

u64 ReadBigLink(StreamRec* s, ByteOrder byteOrder, u64 linkPos) {
    u8 raw[8];
    if (ReadBytes(s, linkPos, 8, raw) != kValueOk) return 0;
    const u64 link = Get64(raw, byteOrder);
    return link > 0xFFFFFFFFu && !Past4GiBInStream(s, link, 8) ? 0 : link;
}

ValueStatus ReadFieldEntry(StreamRec* s, const TagValue& field, RawEntry* out) {
    if (s->bigTiff == 0) return ReadEntry(s, s->byteOrder, field.entryPos, out);
    const u64 ifd = SavedIfdOffset(s->save);
    const u64 last = ifd + 8 + u64(kBigEntrySize) * kMaxBigEntries;
    if (last > 0xFFFFFFFFu || field.entryPos < ifd) {
        memset(out, 0, sizeof *out);
        return kStatusBadValue;
    }
    return ReadBigEntry(s, s->byteOrder, field.entryPos, out);
}

}  // namespace tj
