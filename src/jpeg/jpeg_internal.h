// Routines shared by the units of the JPEG decoder: byte source, markers
// and headers, Huffman decoding, inverse DCT, upsampling and colour
// conversion, and the decode driver. Everything works on the stream
// record's current JpegDecoder and JPEG workspace.
#pragma once

#include "filter/filter.h"
#include "strips/deliver.h"

namespace tj {

// ---- Byte source and decoder records --------------------------------------

// Appends a zero-filled decoder record; 0 or 13 (count unchanged).
u16 JpegAppendDecoder(StreamRec* s);
// Makes record `index` current (no check).
void JpegSelectDecoder(StreamRec* s, i32 index);
// Frees a record's component array, comment positions and Huffman tables.
void JpegFreeRecord(JpegDecoder* d);

int JpegFillInput(StreamRec* s);
inline int JpegReadByte(StreamRec* s) {
    JpegDecoder* d = s->jpeg.current;
    if (--d->bufferLeft < 0) return JpegFillInput(s);
    return *d->nextByte++;
}
inline int JpegReadWord(StreamRec* s) {
    int hi = JpegReadByte(s);
    return (hi << 8) | JpegReadByte(s);
}
void JpegSkip(StreamRec* s, i32 n);  // n <= 0 skips nothing
void JpegUnread(StreamRec* s, int b);
int JpegNextMarker(StreamRec* s);
u32 JpegStreamOffset(StreamRec* s);
// Drops the buffer content: the next read refills from the stream position.
void JpegDropInput(StreamRec* s);
inline u8* JpegInputStart(StreamRec* s) { return s->jpeg.inputArea + kJpegInputSpare; }

// Bytes of the Macintosh file header that may precede a JPEG file's data.
constexpr u32 kMacHeaderSize = 128;
// 1 when the stream holds JPEG data behind a 128-byte Macintosh file header.
// With `position`, the byte source is left at offset 128 (open); without, the
// byte source and the stream position are left as they were (section).
int JpegMacHeaderCheck(StreamRec* s, bool position);

// ---- Markers and headers ----------------------------------------------------

constexpr u16 kJpegStatusSegment = 1;
constexpr u16 kJpegStatusBadDht = 0xFFFF;
constexpr u16 kJpegStatusBad = 9;
constexpr u16 kJpegStatusNoMemory = 13;
constexpr u16 kJpegStatusUnsupported = 14;

u16 JpegReadMarkers(StreamRec* s);
u16 JpegReadHeader(StreamRec* s);
u16 JpegReadFrame(StreamRec* s);
u16 JpegReadScan(StreamRec* s);
u16 JpegReadDht(StreamRec* s);
// Reads the 16 code-length counts of a Huffman table into counts[1..16]
// (counts[0] = 0) and returns their sum.
u32 JpegReadHuffCounts(StreamRec* s, u8 counts[17]);
// The table in `slot`, made (zeroed, on the decoder's list) when empty; null
// when out of memory. `*made`, unless null, tells whether it was made now.
HuffTable* JpegHuffTableIn(JpegDecoder* d, HuffTable** slot, bool* made);
// Sets a table's counts and its `total` symbols (the rest zero).
void JpegStoreHuffTable(HuffTable* t, const u8 counts[17], const u8* symbols, u32 total);
u16 JpegReadDqt(StreamRec* s);
u16 JpegReadApp0(StreamRec* s);
u16 JpegReadApp1(StreamRec* s);
u16 JpegReadApp13(StreamRec* s);
u16 JpegReadApp14(StreamRec* s);
// MCU geometry of the scan (single component or interleaved); 0 or 9 for
// an MCU of more than 10 blocks.
u16 JpegLayOutMcu(JpegDecoder* d);
// True for a new-style JPEG TIFF page (compression 7).
bool JpegIsNewStyleTiff(StreamRec* s);

// Natural (row-major) index of each zigzag position.
inline constexpr u8 kJpegNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// ---- Huffman decoding ---------------------------------------------------------

u16 JpegBuildTable(HuffTable* t);
u16 JpegBuildTables(StreamRec* s);
void JpegFillBits(StreamRec* s, int need);
// Takes n bits (1..16) from the bit reader, filling it as needed.
inline int JpegTakeBits(StreamRec* s, JpegDecoder* d, int n) {
    if (d->bitsLeft < n) JpegFillBits(s, n);
    d->bitsLeft = i16(d->bitsLeft - n);
    return int((d->bitBuffer >> d->bitsLeft) & ((1u << n) - 1));
}
// The signed value of r, n bits of magnitude (n >= 1).
inline int JpegExtend(int r, int n) { return r < (1 << (n - 1)) ? r - (1 << n) + 1 : r; }
int JpegHuffDecodeSlow(StreamRec* s, const HuffTable* t, int minLength);
void JpegDecodeRowSingle(StreamRec* s, i16* const* coef);
void JpegDecodeRowInterleaved(StreamRec* s, i16* const* coef);
void JpegRestart(StreamRec* s);

// ---- Inverse DCT ------------------------------------------------------------------

void JpegIdctBlock(i16* block);
void JpegOutputMcuRow(StreamRec* s, i16* const* coef, u8** const* set, u32 firstRow);
// Creates the range-limit table when the stream has none; false when the
// heap refuses.
bool JpegEnsureRangeLimit(StreamRec* s);
inline const u8* JpegRangeLimit(StreamRec* s) { return s->jpeg.rangeLimitBase + 256; }

// ---- Upsampling and colour conversion --------------------------------------------

void JpegChooseColour(StreamRec* s);
u16 JpegInitYcc(StreamRec* s);
u16 JpegChooseUpsamplers(StreamRec* s);
void JpegUpsampleGroup(StreamRec* s, u8** const* set, int current, int outputGroup);
void JpegUpsampleCopy(StreamRec* s, int ci, u8* const* in, u8* const* out);
void JpegUpsampleReplicate(StreamRec* s, int ci, u8* const* in, u8* const* out);
// Vertical replication only (the horizontal half is left to the colour kernel).
void JpegUpsampleTall(StreamRec* s, int ci, u8* const* in, u8* const* out);
void JpegYccH2ToRgb(StreamRec* s, u32 n, u32 width, u8* const* planes, u8* const* lines);
void JpegYccToRgb(StreamRec* s, u32 n, u32 width, u8* const* planes, u8* const* lines);
void JpegYcckToRgb(StreamRec* s, u32 n, u32 width, u8* const* planes, u8* const* lines);
void JpegPlanesToRgb(StreamRec* s, u32 n, u32 width, u8* const* planes, u8* const* lines);
void JpegTiffCmykToRgb(StreamRec* s, u32 n, u32 width, u8* const* planes, u8* const* lines);
void JpegCopyPlane(StreamRec* s, u32 n, u32 width, u8* const* planes, u8* const* lines);

// ---- Driver -----------------------------------------------------------------------

// Makes the coefficient buffer and row-group sets fit the current scan;
// false when the heap refuses.
bool JpegSizeScanBuffers(StreamRec* s);
// Before decoding in a call: the range-limit table and the buffers sized
// for the current scan, the stream put back where the byte source left off.
void JpegResumeDecoding(StreamRec* s);
// Decodes MCU rows of the current image until the lines of one are due:
// they become the current batch (save.batchSize lines of lineRows, the
// next at save.batchNext). False when the image has no line left.
bool JpegDecodeBatch(StreamRec* s);
// True while the current batch holds a line not yet delivered.
inline bool JpegBatchDue(const StreamRec* s) { return s->save.batchNext < s->save.batchSize; }
inline const u8* JpegBatchLine(const StreamRec* s) { return s->jpeg.lineRows[s->save.batchNext]; }

// The row source over the current decoder's image (strips/deliver.h): the
// rest of an interrupted batch first, then batch after batch; its lines end
// with the image (firstLine + height).
struct JpegRows {
    bool resumed;  // JpegResumeDecoding has run in this call
};
RowSource JpegImageRows(StreamRec* s, JpegRows* rows);
// The source's lineOut: the batch's next line.
void JpegBatchLineOut(StreamRec* s, RowSource* self);
void JpegSavePosition(StreamRec* s);
u16 JpegRestorePosition(StreamRec* s);
// Records the decoder state as the start of the scan (end of JpegReadHeader).
void JpegMarkScanStart(StreamRec* s);
// Entropy decoding from the top of the scan: no MCU row done, an empty bit
// buffer, DC predictions zero; then the scan start is recorded and saved.
void JpegBeginScan(StreamRec* s);
// Frees every decoding buffer (planes, lines, coefficients, row groups).
void JpegFreeBuffers(StreamRec* s);

}  // namespace tj
