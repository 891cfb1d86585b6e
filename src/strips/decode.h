// Strip decoding internals: the row fetch that the scan-line delivery calls,
// and the decoders it is built from (LZW, PackBits, the horizontal
// predictor, fill order, host decoder pairs). Shared by the modules of
// src/strips and by the white-box tests.
#pragma once

#include "base/stream_rec.h"
#include "strips/row_source.h"

namespace tj {

// Bytes of the packed buffer past the largest strip of the page. They are
// cleared after each strip's bytes are read, so that the codes the LZW
// decoder completes from bits past a strip's end read zeros, never bytes of
// a strip read before.
constexpr u32 kPackedSlack = 16;

// ---- LZW ---------------------------------------------------------------------

constexpr u32 kLzwTableSize = 4097;  // codes 0 to 4096
constexpr u16 kLzwClear = 256;
constexpr u16 kLzwEnd = 257;
constexpr u16 kLzwFirstFree = 258;
constexpr u16 kLzwNoPrefix = 0xFFFF;

// Eight bytes apart, so that the walk from an entry to its prefix is one
// scaled load.
struct alignas(8) LzwEntry {
    u8 byte;      // last byte of the string
    u16 length;   // length of the string
    u16 prefix;   // code of the string without its last byte
};

struct LzwState {
    LzwEntry table[kLzwTableSize];
};

// Decodes the `size` packed bytes of one strip into out, writing at most
// `room` bytes; the packed buffer must be readable three bytes past `size`
// (the strip reader's has kPackedSlack), the first two of them zero. Bytes the
// codes do not reach are set to zero, also when the strip fails; out must be
// readable one byte past `room` (the strip buffer has 128). 0, kLzwNoClear
// or kLzwInconsistent.
RowStatus LzwDecodeStrip(LzwState* state, const u8* packed, u32 size, u8* out, u32 room);

// ---- PackBits ----------------------------------------------------------------

// Decodes up to `rows` rows of bytesPerRow bytes from `size` packed bytes.
// Bytes the input does not reach (and runs without their byte) are zero.
void PackBitsDecode(const u8* packed, u32 size, u8* out, u32 rows, u32 bytesPerRow);

// ---- Predictor and fill order ------------------------------------------------

// Undoes horizontal differencing on one row of `pixels` pixels of
// `samples` 8-bit samples, reading src and writing dst in the same pass;
// src may be dst.
void UndoHorizontalPredictor(const u8* src, u8* dst, u32 pixels, u32 samples);

// Reverses the bit order of every byte (fill order 2).
void ReverseBitOrder(u8* bytes, u32 count);

// ---- Rows --------------------------------------------------------------------

// The first RowsPerStrip value, as the strip buffer was sized with it.
u32 RowsPerStripOf(const IfdInfo* ifd);

// Fills dst (bytesPerRow bytes) with row r of the page: 0, kRowDeliverZeros,
// kRowFailed, kRowUnsupported, or an LZW status.
RowStatus ReadRow(StreamRec* s, IfdInfo* ifd, u32 r, u32 bytesPerRow, u8* dst);

// Row r through the strip's host decoder pair (compressions 2, 3, 4, 8,
// 32946).
RowStatus ReadHostDecodedRow(StreamRec* s, IfdInfo* ifd, u32 strip, u32 k, u32 bytesPerRow, u8* dst);

// The 40-byte parameter block of a strip's host decoder.
void FillDecoderParams(const IfdInfo* ifd, HostStream* subStream, TjDecoderParams* p);
// Releases a pair's decoder, then its sub-stream.
void ReleasePair(StripDecoderPair* pair);

// Layout reader: `bytes` decoded bytes of the block of `count` stored bytes
// at TIFF offset `offset` (rows of `width` pixels, `length` rows) through a
// pair opened in `pair` and released again. 0 (a CCITT block the host
// cannot decode comes out as zeros) or kRowFailed.
RowStatus ReadHostDecodedBlock(StreamRec* s, IfdInfo* ifd, u64 offset, u32 count, u32 width,
                         u32 length, StripDecoderPair* pair, u8* out, u32 bytes);

// Reads `count` bytes at stream position `pos` into dst in requests of at
// most kMaxHostRequest bytes; the number of bytes that arrived (0 when the
// seek failed).
u32 ReadStreamAt(StreamRec* s, u64 pos, u8* dst, u32 count);
// Seeks the stream to `pos`: the 32-bit seek below 4 GiB, the 64-bit one
// past it (BigTIFF only). False when the seek fails or is not made.
bool SeekStreamTo(StreamRec* s, u64 pos);

// Old-style LZW (extended reading): strips whose codes are packed least
// significant bit first and widen one code late, recognised from the first
// two bytes (a clear code in that order). Decodes like LzwDecodeStrip, with
// the same buffer rules; 0, kLzwNoClear or kLzwInconsistent.
bool IsOldStyleLzw(const u8* packed, u32 size);
RowStatus OldLzwDecodeStrip(LzwState* state, const u8* packed, u32 size, u8* out, u32 room);

// Undoes horizontal differencing on one row of 16-bit samples stored in
// the file's byte order, in place.
void UndoHorizontalPredictor16(u8* row, u32 pixels, u32 samples, ByteOrder byteOrder);

}  // namespace tj
