// Single-tag lookup in an IFD through the metadata reader (the JPEG file
// section takes the Exif orientation with it).
#include "host/host.h"
#include "meta/meta.h"
#include "meta/reader.h"
#include "tiff/values.h"

namespace tj {

namespace {

u16 FindTag(LocalIoBufferRec* b, u32 header, u32 ifdOffset, u32 size, u16 tag, IfdEntry* entry,
            ByteOrder byteOrder) {
    if (size == 0) {
        bool failed = false;
        size = MetaStreamSize(b, &failed);
        if (failed) return kMetaError;
    }
    if (size == 0 || size > 0x7FFFFFFF) return kMetaError;
    // Sums in 64 bits: an offset that wraps around 2^32 is outside the stream.
    u64 at = u64(header) + ifdOffset;
    if (at >= size) return kMetaError;
    (void)MetaSeek(b, static_cast<u32>(at));
    u32 n = MetaReadU16(b, byteOrder);
    if (at + 12ull * n > size) return kMetaError;
    for (u32 i = 0; i < n; ++i) {
        MetaReadEntry(b, entry, byteOrder);
        if (entry->type == 0xFFFF || entry->count == 0xFFFFFFFF) return kMetaError;
        if (entry->tag == tag) return kMetaFound;
        if (MetaTell(b) > size) return kMetaError;
    }
    return 0;
}

}  // namespace

u16 MetaFindTag(StreamRec* s, u32 header, u32 ifdOffset, u32 size, u16 tag, IfdEntry* entry,
                ByteOrder byteOrder) {
    LocalIoBufferRec* b = MetaReader(s);
    if (b == nullptr) return kMetaError;
    u32 p0 = MetaTell(b);
    u16 r = FindTag(b, header, ifdOffset, size, tag, entry, byteOrder);
    (void)MetaSeek(b, p0);
    return r;
}

}  // namespace tj
