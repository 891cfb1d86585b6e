// Interim field getters and IFD reader for the strip reader, until the tag
// store lands (weak: the tag store's own definitions take precedence).
// To be deleted with the merge of the tag store.
#include <string.h>

#include "tiff/ifd.h"

namespace tj {

__attribute__((weak)) u16 GetElement(const TagValue* f, u32 index, void* dst) {
    int size = f->type == kTypeShort ? 2 : f->type == kTypeLong ? 4 : 1;
    if (f->type != kTypeShort && f->type != kTypeLong && f->type != kTypeByte &&
        f->type != kTypeAscii)
        return 0xFFFF;
    if (f->loaded && f->values) {
        memcpy(dst, static_cast<const u8*>(f->values) + size_t(index) * size, size);
    } else {
        u8 word[4];
        memcpy(word, &f->value, 4);
        if (u32(index) * size + size > 4) return 0xFFFF;
        memcpy(dst, word + index * size, size);
    }
    return 0;
}

__attribute__((weak)) u32 ElementU32(const TagValue* f, u32 index) {
    if (f == nullptr || !f->valid || index >= f->count) return 0;
    u8 buf[4] = {0, 0, 0, 0};
    if (GetElement(f, index, buf) != 0) return 0;
    if (f->type == kTypeShort) {
        u16 v;
        memcpy(&v, buf, 2);
        return v;
    }
    if (f->type == kTypeLong) {
        u32 v;
        memcpy(&v, buf, 4);
        return v;
    }
    return buf[0];
}

__attribute__((weak)) u16 ReadIfd(StreamRec*, u32, u16, u16, IfdInfo*) { return 0xFFFF; }

}  // namespace tj
