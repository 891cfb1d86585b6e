// IFD entries and fields: the 12-byte entry reader, the field loader with
// its bounds tests, the type normaliser, the element getter and the chunked
// array reader.
//
// A field whose data fits in four bytes lives in its value word (values
// packed from the first byte, each in host order); a larger one in a heap
// array owned by its TagValue.
#include <string.h>

#include "base/alloc.h"
#include "host/host.h"
#include "tiff/ifd.h"

namespace tj {

namespace {

// Reads element i of a source array of the given type as an unsigned value
// (RATIONAL: the quotient rule of the normaliser).
u32 SourceElement(const u8* src, u16 type, u32 i) {
    switch (type) {
        case kTypeByte: return src[i];
        case kTypeShort: {
            u16 v;
            memcpy(&v, src + 2 * size_t(i), 2);
            return v;
        }
        case kTypeLong: {
            u32 v;
            memcpy(&v, src + 4 * size_t(i), 4);
            return v;
        }
        case kTypeRational: {
            u32 nd[2];
            memcpy(nd, src + 8 * size_t(i), 8);
            if (nd[1] == 0) return 65535;
            u32 q = nd[0] / nd[1];
            return q >= 65535 ? 65535 : q;
        }
        default: return 0;
    }
}

void PutElement(u8* dst, u16 type, u32 i, u32 v) {
    switch (type) {
        case kTypeByte: dst[i] = static_cast<u8>(v > 255 ? 255 : v); break;
        case kTypeShort: {
            u16 w = static_cast<u16>(v > 65535 ? 65535 : v);
            memcpy(dst + 2 * size_t(i), &w, 2);
            break;
        }
        case kTypeLong: memcpy(dst + 4 * size_t(i), &v, 4); break;
        default: break;
    }
}

// The conversions the normaliser knows: integer widening and narrowing
// between BYTE, SHORT and LONG, and RATIONAL to LONG or SHORT.
bool Convertible(u16 from, u16 to) {
    bool intTo = to == kTypeByte || to == kTypeShort || to == kTypeLong;
    bool intFrom = from == kTypeByte || from == kTypeShort || from == kTypeLong;
    if (intFrom && intTo) return true;
    return from == kTypeRational && (to == kTypeLong || to == kTypeShort);
}

}  // namespace

ValueStatus ReadEntry(StreamRec* s, ByteOrder byteOrder, u32 entryOffset, RawEntry* out) {
    memset(out, 0, sizeof *out);
    u16 tt[2] = {0, 0};
    ValueStatus st = ReadValues(s, byteOrder, entryOffset, 2, kTypeShort, tt);
    if (st != kValueOk) return st;
    u32 cv[2] = {0, 0};
    st = ReadValues(s, byteOrder, entryOffset + 4, 2, kTypeLong, cv);
    if (st != kValueOk) return st;
    out->tag = tt[0];
    out->type = tt[1];
    out->count = cv[0];
    out->valueWord = cv[1];
    int size = TypeSize(out->type);
    if (IsBigEndian(byteOrder) && size > 0 && u64(size) * out->count <= 4) {
        // The value word was read as one LONG; give it back its stored
        // layout with each value in host order.
        u32 v = out->valueWord;
        if (size == 2) out->valueWord = (v << 16) | (v >> 16);
        else if (size == 1) SwapCopy32(&v, &out->valueWord, 4);
    }
    return kValueOk;
}

ValueStatus LoadField(StreamRec* s, ByteOrder byteOrder, const RawEntry& e, u32 entryPos,
                      TagValue* out) {
    memset(out, 0, sizeof *out);
    out->valid = 1;
    out->tag = e.tag;
    out->type = e.type;
    out->count = e.count;
    out->entryPos = entryPos;
    int size = TypeSize(e.type);
    if (size < 0) {
        out->valid = 0;
        return kStatusBadValue;
    }
    // The byte count in 64 bits: a product that does not fit in 32 bits is
    // refused, not wrapped. UNDEFINED data is never loaded; only JPEGTables
    // keeps such a field (its offset in value, its length in count).
    u64 bytes = u64(e.count) * u64(size);
    if ((bytes > 0xFFFFFFFFu || bytes < e.count) && e.tag != 347) {
        out->valid = 0;
        return kStatusBadValue;
    }
    if (bytes <= 4) {
        out->value = e.valueWord;
        return kValueOk;
    }
    u32 offset = e.valueWord;
    u32 size32 = s->fileSize;
    if (offset == 0 ||
        (size32 != 0 && (u64(s->tiffBase) + offset > size32 || e.count > size32 ||
                         u64(s->tiffBase) + offset + e.count > size32))) {
        out->valid = 0;
        return kStatusBadValue;
    }
    void* array = MemZalloc(static_cast<size_t>(bytes));
    if (array == nullptr) {
        out->valid = 0;
        return kStatusNoMemory;
    }
    if (ReadValues(s, byteOrder, offset, static_cast<u16>(e.count), e.type, array) != kValueOk) {
        MemFree(array);
        out->valid = 0;
        return kStatusBadValue;
    }
    out->values = array;
    out->loaded = 1;
    memcpy(&out->value, array, 4);
    return kValueOk;
}

ValueStatus NormaliseField(TagValue* f, u16 to) {
    if (f->type == to) return kValueOk;
    int fromSize = TypeSize(f->type);
    if (fromSize < 0) return kStatusBadValue;
    bool fits = u64(fromSize) * f->count <= 4;
    if ((fits && f->loaded) || (!fits && f->values == nullptr)) return kStatusCannotConvert;
    if (!Convertible(f->type, to)) return kStatusCannotConvert;

    u64 outBytes = u64(TypeSize(to)) * f->count;
    u8 word[4] = {0, 0, 0, 0};
    u8* out = word;
    u8* array = nullptr;
    if (outBytes > 4) {
        if (outBytes > 0xFFFFFFFFu) return kStatusNoMemory;
        array = static_cast<u8*>(MemZalloc(static_cast<size_t>(outBytes)));
        if (array == nullptr) return kStatusNoMemory;
        out = array;
    }
    const u8* src = f->loaded ? static_cast<const u8*>(f->values)
                              : reinterpret_cast<const u8*>(&f->value);
    for (u32 i = 0; i < f->count; ++i) PutElement(out, to, i, SourceElement(src, f->type, i));

    if (f->loaded) MemFree(f->values);
    f->type = to;
    if (array != nullptr) {
        f->values = array;
        f->loaded = 1;
        memcpy(&f->value, array, 4);
    } else {
        f->values = nullptr;
        f->loaded = 0;
        memcpy(&f->value, word, 4);
    }
    return kValueOk;
}

void FreeField(TagValue* f) {
    if (f->loaded) MemFree(f->values);
    if (f->high != nullptr) MemFree(f->high);
    f->high = nullptr;
    f->values = nullptr;
    f->loaded = 0;
    f->valid = 0;
}

bool GetElement(const TagValue* f, u32 index, void* dst) {
    if (!f->valid || dst == nullptr || index >= f->count) return true;
    // The store holds elements of BYTE, ASCII, SHORT and LONG fields only.
    if (f->type < kTypeByte || f->type > kTypeLong) return false;
    const u32 size = FieldTypeBytes(f->type);
    if (f->loaded) {
        memcpy(dst, static_cast<const u8*>(f->values) + size_t(index) * size, size);
        return true;
    }
    if (size == 4) {
        memcpy(dst, &f->value, 4);
        return true;
    }
    // A count grown past the value word (extra samples added by the
    // section set-up) has no data there.
    if (u64(index) * size + size > 4) return false;
    memcpy(dst, reinterpret_cast<const u8*>(&f->value) + index * size, size);
    return true;
}

u32 ElementU32(const TagValue* f, u32 index) {
    u32 v = 0;
    GetElement(f, index, &v);
    return v;
}

u64 ElementU64(const TagValue* f, u32 index) {
    const u64 low = ElementU32(f, index);
    return f->high != nullptr && f->valid && index < f->count ? low | u64(f->high[index]) << 32 : low;
}

ValueStatus ReadArray(StreamRec* s, ByteOrder byteOrder, u32 offset, u32 count, u16 type, void* dst,
              u8* scratch) {
    int size = TypeSize(type);
    if (count == 0) return kValueOk;
    if (size <= 0) return kStatusBadValue;
    u32 perChunk = 4096u / u32(size);
    u8* out = static_cast<u8*>(dst);
    while (count != 0) {
        u32 n = count < perChunk ? count : perChunk;
        ValueStatus st = ReadValues(s, byteOrder, offset, static_cast<u16>(n), type, scratch);
        if (st != kValueOk) return st;
        memcpy(out, scratch, size_t(n) * u32(size));
        out += size_t(n) * u32(size);
        offset += n * u32(size);
        count -= n;
    }
    return kValueOk;
}

}  // namespace tj
