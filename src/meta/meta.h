// Metadata and document properties: the entry points the section set-ups
// call. The reporters read through the stream record's LocalIoBuffer (the
// basic reporter and the comments through its host stream) and restore the
// position they found; none of them fails a section.
//
// Offsets: `header` is the absolute stream position of a TIFF header (the
// stream's tiffBase, or the Exif base inside a JPEG file); IFD offsets and
// the offsets read from entries are relative to it.
#pragma once

#include "base/stream_rec.h"

namespace tj {

// One 12-byte IFD entry as the metadata code holds it. The value field is
// filled by count x element size (unsigned 32-bit product): below 5 with
// 2-byte elements two 16-bit numbers in host order (shorts); below 5 with
// 4/8-byte elements, or 5 and more, one 32-bit number in host order (value:
// the data, or the offset of the data relative to the TIFF header);
// otherwise the four bytes as they stand in the file (bytes).
struct IfdEntry {
    u16 tag;
    u16 type;
    u32 count;
    union {
        u32 value;
        u16 shorts[2];
        u8 bytes[4];
    };
};
static_assert(sizeof(IfdEntry) == 12, "IfdEntry is 12 bytes");

// Three image properties (ids 235 width, 236 height, 237 depth), numbered
// from *counter; advances *counter by 3.
void PutImageProperties(StreamRec* s, u32* counter, u32 width, u32 height, u32 depth);

// Extended reporter: the IFD at ifdOffset and its Exif (with its
// interoperability IFD) and GPS IFDs. size: bound of all reads (0: measure
// the stream). Numbers properties from `first`, defines its number formats
// from `formatBase`; returns the next free property number.
u32 PutTiffProperties(StreamRec* s, u32 header, u32 ifdOffset, u32 size, u32 first,
                      u32 formatBase, ByteOrder byteOrder);
// The sub-IFD walks of the extended reporter (same arguments).
u32 PutExifProperties(StreamRec* s, u32 header, u32 ifdOffset, u32 size, u32 first,
                      u32 formatBase, ByteOrder byteOrder);
u32 PutGpsProperties(StreamRec* s, u32 header, u32 ifdOffset, u32 size, u32 first,
                     u32 formatBase, ByteOrder byteOrder);
u32 PutInteropProperties(StreamRec* s, u32 header, u32 ifdOffset, u32 size, u32 first,
                         u32 formatBase, ByteOrder byteOrder);

// Basic reporter (fixed tag list, Exif pointers followed); numbers from and
// advances s->save.propertyCounter. byteOrder: 0x4949 or 0x4D4D.
void PutBasicProperties(StreamRec* s, u32 header, u32 ifdOffset, ByteOrder byteOrder);

// The metadata report of one IFD as the section set-ups make it: with
// extendedMetadata the extended reporter (bounded by fileSize, numbers and
// formats from propertyCounter, which takes the result) between a tell and
// a seek back of the host stream (none when the tell failed); otherwise the
// basic reporter. The one place that chooses between the two.
void PutIfdMetadata(StreamRec* s, u32 header, u32 ifdOffset, ByteOrder byteOrder);

// JPEG comments, one "Comment" property each, from the list of comment
// positions the marker reader recorded (stream offsets of the COM
// segments' length fields, in stream order).
void PutJpegComments(StreamRec* s, const u32* positions, u32 count);

// Hands the XMP packet at stream offset `offset` to the host (attached as a
// data range or parsed by the host's XMP reader, by the open flags).
void PutXmpPacket(StreamRec* s, u32 offset, u32 length);

// Finds `tag` in the IFD: kMetaFound (entry filled), 0 not present, 0xFFFF
// on any inconsistency. size 0: measure the stream. Restores the position.
constexpr u16 kMetaFound = 1;
u16 MetaFindTag(StreamRec* s, u32 header, u32 ifdOffset, u32 size, u16 tag, IfdEntry* entry,
                ByteOrder byteOrder);

}  // namespace tj
