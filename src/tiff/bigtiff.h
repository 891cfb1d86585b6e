// BigTIFF (extended reading): version 43 files, whose IFDs have an 8-byte
// entry count, 20-byte entries (8-byte count and value field) and an 8-byte
// link, and whose offsets are 8 bytes. Every entry is read as the 12-byte
// entry of a classic TIFF file would hold it, so that the field loader and
// the metadata reporters take it unchanged: data of up to 4 bytes stays in
// the value word, data of 5 to 8 bytes (held in the entry itself) is read
// at the entry's value field as at an offset, and LONG8, SLONG8 and IFD8
// values become LONGs. IFDs and values may lie past 4 GiB, read through
// the host's 64-bit seek inside the stream's 64-bit length; strip and tile
// offsets may be values past 32 bits (their high halves kept in
// TagValue::high); other values and all counts must fit in 32 bits. The
// metadata reporters take the classic form of an entry (BigEntryAsClassic),
// which holds 32-bit offsets only.
#pragma once

#include "base/stream_rec.h"
#include "tiff/ifd.h"

namespace tj {

constexpr u16 kBigTiffMagic = 43;
constexpr u16 kTypeLong8 = 16;
constexpr u16 kTypeSlong8 = 17;
constexpr u16 kTypeIfd8 = 18;
constexpr u32 kBigEntrySize = 20;
// Entries of one BigTIFF IFD the reader takes, as many as a classic one.
constexpr u64 kMaxBigEntries = 65535;

// The rest of a BigTIFF header (byte size 8, zero, 8-byte first IFD
// offset) after the classic fields were read: sets bigTiff and
// firstIfdOffset. False when it is not a header this reader takes.
bool ReadBigTiffHeader(StreamRec* s);

// The 20 bytes of a BigTIFF entry at TIFF offset entryPos as the 12 bytes
// of the classic entry (file byte order `mm`); false when the entry cannot
// be expressed in 32 bits (count, offset, or a LONG8 value of more than 32
// bits) or has a type of unknown size. A LONG8/SLONG8/IFD8 field of more
// than one value keeps its type, its value word the offset of its 8-byte
// values.
bool BigEntryAsClassic(const u8 raw[20], u32 entryPos, ByteOrder byteOrder, u8 out[12]);

// The IFD reader's steps for a BigTIFF IFD: the entry count (0 or a
// status; more than kMaxBigEntries is a stream error), one entry (0, a
// status, or kStatusBadValue for an entry that is skipped), one field
// (LoadField, or the LONG8 array loader), and the link (0 when absent, or
// past 4 GiB and not inside the stream's 64-bit length). Entries carry
// 64-bit offsets (RawEntry::valueHigh).
ValueStatus ReadBigEntryCount(StreamRec* s, ByteOrder byteOrder, u64 ifdOffset, u32* count);
ValueStatus ReadBigEntry(StreamRec* s, ByteOrder byteOrder, u64 entryOffset, RawEntry* out);
ValueStatus LoadBigField(StreamRec* s, ByteOrder byteOrder, const RawEntry& e, u32 entryPos, TagValue* out);
u64 ReadBigLink(StreamRec* s, ByteOrder byteOrder, u64 linkPos);

// The entry a loaded field of the current page came from, read again: the
// 12-byte entry of a classic file, or the 20-byte entry of a BigTIFF file
// in its classic form. The field store keeps 32-bit entry positions, so in
// a BigTIFF IFD that reaches past 4 GiB the entry cannot be found again:
// kStatusBadValue.
ValueStatus ReadFieldEntry(StreamRec* s, const TagValue& field, RawEntry* out);

}  // namespace tj
