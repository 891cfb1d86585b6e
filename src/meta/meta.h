// Metadata and document properties: the entry points the section set-ups
// call. Every reporter reads through the stream record's LocalIoBuffer and
// restores the stream position it found; none of them fails a section.
#pragma once

#include "filter/filter.h"

namespace tj {

// One 12-byte IFD entry as the metadata code holds it.
struct IfdEntry {
    u16 tag;
    u16 type;
    u32 count;
    u32 value;  // value field (data or offset) as a 32-bit number in host order
    u8 raw[4];  // value field as stored
};

// Three image properties (ids 235 width, 236 height, 237 depth); advances
// *counter by 3.
void PutImageProperties(StreamRec* s, u32* counter, u32 width, u32 height, u32 depth);

// Extended reporter: the IFD at ifdOffset (relative to the TIFF header at
// stream position `header`) and its Exif, GPS and interoperability IFDs.
// Returns the next property number.
u32 PutTiffProperties(StreamRec* s, u32 header, u32 ifdOffset, u32 size, u32 first,
                      u32 formatBase, bool bigEndian);
// Basic reporter (fixed tag list).
void PutBasicProperties(StreamRec* s, u32 header, u32 ifdOffset, u16 byteOrder);
// Comments of the current JpegDecoder.
void PutJpegComments(StreamRec* s);
// Hands an XMP packet at a stream offset to the host.
void PutXmpPacket(StreamRec* s, u32 offset, u32 length);
// Finds `tag` in the IFD: 1 found, 0 not, 0xFFFF error.
u16 MetaFindTag(StreamRec* s, u32 header, u32 ifdOffset, u32 size, u16 tag, IfdEntry* entry,
                bool bigEndian);

}  // namespace tj
