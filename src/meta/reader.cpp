// Metadata reader over the LocalIoBuffer.
//
// The buffer holds bufHeld bytes of the stream from bufPos on; bufLeft counts
// the bytes still to be taken. A refill first brings the host stream back to
// the end of the held bytes when other code moved it, so the metadata walks
// and the TIFF value reader (which reads the host stream directly) can be
// interleaved freely.
#include "meta/reader.h"

#include <string.h>

#include "host/host.h"
#include "tiff/bigtiff.h"
#include "tiff/values.h"

namespace tj {

// The metadata code knows the types up to DOUBLE; an IFD-typed entry is
// taken as LONG before its size is asked for (MetaIfdTypeAsLong).
u32 MetaElementSize(u16 type) { return type <= kTypeDouble ? FieldTypeBytes(type) : 0; }

bool MetaValueIsU32(const IfdEntry& e) {
    u32 size = MetaElementSize(e.type);
    if (size == 0) return false;
    u32 product = e.count * size;  // wraps as the entry reader's does
    return product >= 5 || size >= 4;
}

void MetaIfdTypeAsLong(IfdEntry* e, ByteOrder byteOrder) {
    if (e->type != kTypeIfd) return;
    const u8* b = e->bytes;
    e->type = kTypeLong;
    e->value = IsBigEndian(byteOrder) ? u32(b[0]) << 24 | u32(b[1]) << 16 | u32(b[2]) << 8 | b[3]
                         : u32(b[3]) << 24 | u32(b[2]) << 16 | u32(b[1]) << 8 | b[0];
}

bool MetaValueIsOffset(const IfdEntry& e) {
    u32 size = MetaElementSize(e.type);
    return size != 0 && e.count * size >= 5;
}

u32 MetaRefill(LocalIoBufferRec* b) {
    HostStream* h = b->stream;
    i32 status = 0;
    b->bufPos += b->bufHeld;
    if (HsHas64(h)) {
        u64 p = 0;
        (void)HsTell64(h, &p);
        if (p != static_cast<u64>(b->bufPos)) status = HsSeek64(h, static_cast<u64>(b->bufPos));
    } else {
        u32 p = 0;
        (void)HsTell(h, &p);
        if (static_cast<i64>(p) != b->bufPos) status = HsSeek(h, TJ_SEEK_SET, static_cast<u32>(b->bufPos));
    }
    u32 got = 0;
    if (status == 0) {
        u32 want = b->bufSize < kMaxHostRequest ? b->bufSize : kMaxHostRequest;
        if (HsRead(h, b->bufBase, want, &got) != 0) got = 0;
        if (got > want) got = want;  // never trust a count beyond the request
    }
    b->bufHeld = got;
    b->bufNext = b->bufBase + 1;
    if (got == 0) {
        b->bufLeft = 0;
        return kMetaEndOfData;
    }
    b->bufLeft = static_cast<i32>(got - 1);
    return b->bufBase[0];
}

i32 MetaSeek(LocalIoBufferRec* b, u32 x) {
    i64 at = x;
    if (b->bufPos <= at && at < b->bufPos + static_cast<i64>(b->bufHeld)) {
        b->bufLeft = static_cast<i32>(b->bufPos + b->bufHeld - at);
        b->bufNext = b->bufBase + (at - b->bufPos);
        return 0;
    }
    b->bufLeft = 0;
    b->bufHeld = 0;
    i32 status = HsSeek(b->stream, TJ_SEEK_SET, x);
    b->bufPos = at;  // the next refill tries this position again
    return status;
}

u32 MetaReadU16(LocalIoBufferRec* b, ByteOrder byteOrder) {
    u32 b0 = MetaGetByte(b) & 0xFF;
    u32 b1 = MetaGetByte(b) & 0xFF;
    return IsBigEndian(byteOrder) ? (b0 << 8 | b1) : (b1 << 8 | b0);
}

u32 MetaReadU32(LocalIoBufferRec* b, ByteOrder byteOrder) {
    u32 v[4];
    for (u32& x : v) x = MetaGetByte(b) & 0xFF;
    if (IsBigEndian(byteOrder)) return v[0] << 24 | v[1] << 16 | v[2] << 8 | v[3];
    return v[3] << 24 | v[2] << 16 | v[1] << 8 | v[0];
}

void MetaReadEntry(LocalIoBufferRec* b, IfdEntry* e, ByteOrder byteOrder) {
    e->tag = static_cast<u16>(MetaReadU16(b, byteOrder));
    e->type = static_cast<u16>(MetaReadU16(b, byteOrder));
    e->count = MetaReadU32(b, byteOrder);
    u32 size = MetaElementSize(e->type);
    u32 product = e->count * size;
    if (product < 5 && size == 2) {
        e->shorts[0] = static_cast<u16>(MetaReadU16(b, byteOrder));
        e->shorts[1] = static_cast<u16>(MetaReadU16(b, byteOrder));
    } else if (product >= 5 || size >= 4) {
        e->value = MetaReadU32(b, byteOrder);
    } else {
        for (u8& x : e->bytes) x = static_cast<u8>(MetaGetByte(b));
    }
}

void MetaDecodeEntry(const u8 raw[12], ByteOrder byteOrder, IfdEntry* e) {
    auto get16 = [&](const u8* p) { return IsBigEndian(byteOrder) ? u16(p[0] << 8 | p[1]) : u16(p[1] << 8 | p[0]); };
    auto get32 = [&](const u8* p) {
        return IsBigEndian(byteOrder) ? (u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3])
                         : (u32(p[3]) << 24 | u32(p[2]) << 16 | u32(p[1]) << 8 | p[0]);
    };
    e->tag = get16(raw);
    e->type = get16(raw + 2);
    e->count = get32(raw + 4);
    u32 size = MetaElementSize(e->type);
    u32 product = e->count * size;
    if (product < 5 && size == 2) {
        e->shorts[0] = get16(raw + 8);
        e->shorts[1] = get16(raw + 10);
    } else if (product >= 5 || size >= 4) {
        e->value = get32(raw + 8);
    } else {
        memcpy(e->bytes, raw + 8, 4);
    }
}

void MetaReadBigEntry(LocalIoBufferRec* b, IfdEntry* e, ByteOrder byteOrder, u32 entryPos) {
    u8 raw[kBigEntrySize], classic[12];
    for (u8& x : raw) x = static_cast<u8>(MetaGetByte(b));
    if (BigEntryAsClassic(raw, entryPos, byteOrder, classic)) {
        MetaDecodeEntry(classic, byteOrder, e);
    } else {
        memset(e, 0, sizeof *e);
    }
}

u32 MetaReadBigCount(LocalIoBufferRec* b, ByteOrder byteOrder) {
    const u32 first = MetaReadU32(b, byteOrder), second = MetaReadU32(b, byteOrder);
    const u32 high = IsBigEndian(byteOrder) ? first : second, low = IsBigEndian(byteOrder) ? second : first;
    return high != 0 || low > kMaxBigEntries ? 0xFFFFFFFFu : low;
}

u32 MetaStreamSize(LocalIoBufferRec* b, bool* failed) {
    u32 p0 = MetaTell(b);
    bool bad = true;
    if (HsSeek(b->stream, TJ_SEEK_END, 0) == 0) {
        u32 end = 0;
        if (HsTell(b->stream, &end) == 0 && MetaSeek(b, end) == 0) bad = false;
    }
    u32 size = MetaTell(b);
    (void)MetaSeek(b, p0);
    *failed = bad;
    return size;
}

}  // namespace tj
