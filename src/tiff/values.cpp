// Typed value reader: seeks to tiffBase + offset, reads in pieces of at most
// kMaxHostRequest bytes and converts big-endian values to host order.
#include "tiff/values.h"

#include <string.h>

#include "host/host.h"

namespace tj {

int TypeSize(u16 type) {
    if (type == kTypePrivate) return int(FieldTypeBytes(kTypeLong));
    if (type == kTypeUndefined) return 0;
    if (type < kTypeByte || type > kTypeSbyte) return -1;
    return int(FieldTypeBytes(type));
}

// Both bytes of a word are loaded before either is stored, which lets src and dst be the same
// buffer. An odd last byte is not copied: 5 bytes give 2 words.
void SwapCopy16(const void* src, void* dst, u32 byteCount) {
    const u8* s = static_cast<const u8*>(src);
    u8* d = static_cast<u8*>(dst);
    u32 n = byteCount / 2;
    // With dst starting inside the source range, a forward copy would overwrite words not yet
    // read, so the copy runs from the last word down.
    if (d > s && d < s + byteCount) {
        for (u32 i = n; i-- > 0;) {
            u8 a = s[2 * i], b = s[2 * i + 1];
            d[2 * i] = b;
            d[2 * i + 1] = a;
        }
    } else {
        for (u32 i = 0; i < n; ++i) {
            u8 a = s[2 * i], b = s[2 * i + 1];
            d[2 * i] = b;
            d[2 * i + 1] = a;
        }
    }
}

void SwapCopy32(const void* src, void* dst, u32 byteCount) {
    const u8* s = static_cast<const u8*>(src);
    u8* d = static_cast<u8*>(dst);
    u32 n = byteCount / 4;
    auto one = [&](u32 i) {
        u8 a = s[4 * i], b = s[4 * i + 1], c = s[4 * i + 2], e = s[4 * i + 3];
        d[4 * i] = e;
        d[4 * i + 1] = c;
        d[4 * i + 2] = b;
        d[4 * i + 3] = a;
    };
    if (d > s && d < s + byteCount) {
        for (u32 i = n; i-- > 0;) one(i);
    } else {
        for (u32 i = 0; i < n; ++i) one(i);
    }
}

bool SeekStreamTo(StreamRec* s, u64 pos) {
    HostStream* h = HostStreamOf(s);
    if (pos <= 0xFFFFFFFFull) return HsSeek(h, TJ_SEEK_SET, static_cast<u32>(pos)) == 0;
    return s->bigTiff && HsHas64(h) && HsSeek64(h, pos) == 0;
}

ValueStatus ReadValues(StreamRec* s, ByteOrder byteOrder, u64 offset, u16 count, u16 type,
                       void* dst) {
    if (count == 0) return kValueOk;
    int size = TypeSize(type);
    if (size < 0) return kStatusBadValue;
    HostStream* h = HostStreamOf(s);
    // Classic offsets are 32-bit sums, as the file's words are; BigTIFF
    // positions are 64-bit.
    const u64 pos = s->bigTiff ? u64(s->tiffBase) + offset : u32(s->tiffBase + static_cast<u32>(offset));
    if (!SeekStreamTo(s, pos)) return kStatusStreamError;
    u32 total = u32(count) * u32(size);
    u8* out = static_cast<u8*>(dst);
    u32 got = 0;
    // Whole pieces of the request limit before the last piece; only the
    // last one's result counts.
    while (total > kMaxHostRequest) {
        HsRead(h, out, kMaxHostRequest, &got);
        out += kMaxHostRequest;
        total -= kMaxHostRequest;
    }
    if (total != 0) {
        HsRead(h, out, total, &got);
        if (got == 0) return kStatusStreamError;
    }
    if (IsBigEndian(byteOrder)) {
        u32 bytes = u32(count) * u32(size);
        if (size == 2) SwapCopy16(dst, dst, bytes);
        else if (size == 4 || size == 8) SwapCopy32(dst, dst, bytes);
    }
    return kValueOk;
}

}  // namespace tj
