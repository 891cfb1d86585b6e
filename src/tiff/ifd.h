// The IFD reader and tag store: reading one IFD into IfdInfo, the page
// checks, the field helpers other subsystems use, and the resolution reader
// for TIFF directories inside JPEG data.
#pragma once

#include "filter/filter.h"
#include "tiff/values.h"

namespace tj {

// One 12-byte IFD entry as read: tag, type, count, value word (for data that
// fits in 4 bytes, the data as stored with each value in host order).
struct RawEntry {
    u16 tag;
    u16 type;
    u32 count;
    u32 valueWord;
};

// Entry reader: returns 0 or the value reader's status.
u16 ReadEntry(StreamRec* s, u16 byteOrder, u32 entryOffset, RawEntry* out);
// Field loader: 0, 2 (out of memory) or kStatusBadValue.
u16 LoadField(StreamRec* s, u16 byteOrder, const RawEntry& e, u32 entryPos, TagValue* out);
// Type normaliser: 0, 1, 2 or kStatusBadValue.
u16 NormaliseField(TagValue* field, u16 storageType);
// Frees a field's array and clears it.
void FreeField(TagValue* field);

// IFD reader: reads the IFD at ifdOffset into ifd and runs the page checks.
// Always sets s->save.nextIfdOffset. Returns 0 or a status.
u16 ReadIfd(StreamRec* s, u32 ifdOffset, u16 byteOrder, u16 magic, IfdInfo* ifd);
// Releases everything the IFD holds (fields and strip-reader state).
void ReleaseIfd(StreamRec* s, IfdInfo* ifd);
// Releases the loaded IFD of the stream, if any.
void TiffRelease(StreamRec* s);

// Element getter: element `index` of a field in its stored width into dst
// (BYTE/ASCII 1 byte, SHORT 2, LONG 4). 0, or 0xFFFF for other types.
u16 GetElement(const TagValue* field, u32 index, void* dst);
// Element `index` widened to 32 bits (0 when absent or out of range).
u32 ElementU32(const TagValue* field, u32 index);

// Array reader: count values in chunks through a 4096-byte scratch buffer.
u16 ReadArray(StreamRec* s, u16 byteOrder, u32 offset, u32 count, u16 type, void* dst,
              u8* scratch);

// Resolution reader for a TIFF directory inside JPEG data (base = stream
// position of its TIFF header): fills the current JpegDecoder's densities.
void ReadJpegResolution(StreamRec* s, u32 base, u32 ifdOffset, u16 byteOrder);

}  // namespace tj
