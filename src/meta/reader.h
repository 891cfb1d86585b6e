// The metadata reader: byte-wise reading through the LocalIoBuffer, with
// positioning inside the held bytes, 16/32-bit numbers in either byte order,
// IFD entries, the stream size and a single-tag lookup. It never allocates;
// it only moves the buffer's window over the stream.
#pragma once

#include "base/stream_rec.h"
#include "meta/meta.h"

namespace tj {

// Tags both reporters treat specially: the Exif IFD pointer, and
// UserComment with its 8-byte character-code prefix.
constexpr u16 kTagExifIfd = 34665;
constexpr u16 kTagUserComment = 37510;

// What MetaGetByte yields when no byte can be had.
constexpr u32 kMetaEndOfData = 0xFFFF;

// Status of MetaFindTag for an inconsistency or the end of data.
constexpr u16 kMetaError = 0xFFFF;

// Bytes per value of a field type as the metadata code sees it: 1 for BYTE,
// ASCII, SBYTE, UNDEFINED; 2 for SHORT, SSHORT; 4 for LONG, SLONG, FLOAT;
// 8 for RATIONAL, SRATIONAL, DOUBLE; 0 for every other type.
u32 MetaElementSize(u16 type);

// True when the entry's value field holds one 32-bit number (an offset, or
// a 4/8-byte value): the field can then be used as a sub-IFD or packet
// offset.
bool MetaValueIsU32(const IfdEntry& e);

// A sub-IFD pointer of type 13 (IFD) becomes the LONG it stands for: its
// value field, taken from the entry's bytes in file order, as one 32-bit
// number in the file's byte order. Any other entry is left as it is.
void MetaIfdTypeAsLong(IfdEntry* e, ByteOrder byteOrder);

// True when the value field holds the offset of the data (count x element
// size of 5 or more): the data are not in the value field.
bool MetaValueIsOffset(const IfdEntry& e);

// Logical position: bufPos + bufHeld - bufLeft, in 32-bit arithmetic.
inline u32 MetaTell(const LocalIoBufferRec* b) {
    return static_cast<u32>(b->bufPos) + b->bufHeld - static_cast<u32>(b->bufLeft);
}

// First byte of a new fill, or kMetaEndOfData.
u32 MetaRefill(LocalIoBufferRec* b);

// Next byte (0..255) or kMetaEndOfData.
inline u32 MetaGetByte(LocalIoBufferRec* b) {
    if (--b->bufLeft >= 0) return *b->bufNext++;
    return MetaRefill(b);
}

// Moves to stream offset x: inside the held bytes without a host call,
// otherwise through a host seek (whose status is the result).
i32 MetaSeek(LocalIoBufferRec* b, u32 x);

u32 MetaReadU16(LocalIoBufferRec* b, ByteOrder byteOrder);
u32 MetaReadU32(LocalIoBufferRec* b, ByteOrder byteOrder);

// Reads one 12-byte entry; the value field is filled by the entry's
// count x element size (see IfdEntry).
void MetaReadEntry(LocalIoBufferRec* b, IfdEntry* e, ByteOrder byteOrder);

// One entry from its 12 file bytes, the value field filled as
// MetaReadEntry fills it.
void MetaDecodeEntry(const u8 raw[12], ByteOrder byteOrder, IfdEntry* e);
// Reads one 20-byte BigTIFF entry (at TIFF offset entryPos) as the classic
// entry it stands for (tiff/bigtiff.h); an entry that has none reads as
// tag 0, type 0, count 0.
void MetaReadBigEntry(LocalIoBufferRec* b, IfdEntry* e, ByteOrder byteOrder, u32 entryPos);
// The 8-byte entry count of a BigTIFF IFD, or 0xFFFFFFFF above 65535.
u32 MetaReadBigCount(LocalIoBufferRec* b, ByteOrder byteOrder);

// Size of the stream (through an end seek and a 32-bit tell); *failed is
// set when it cannot be determined. The logical position is kept.
u32 MetaStreamSize(LocalIoBufferRec* b, bool* failed);

// The reader of a stream record.
inline LocalIoBufferRec* MetaReader(StreamRec* s) { return IoRec(s->io); }

}  // namespace tj
