// Routines shared by the units of the JPEG decoder: byte source, markers
// and headers, Huffman decoding, inverse DCT, upsampling and colour
// conversion, and the decode driver. Everything works on the decoder's
// context (its current JpegDecoder and its buffers), never on the stream
// record, and calls nothing of the host but its stream: failures come back
// as statuses for the owner to report.
#pragma once

#include "base/stream_rec.h"
#include "host/host.h"

namespace tj {

// ---- Context, byte source and decoder records -----------------------------

// Binds the context to what its owner holds: the I/O buffer of the call in
// progress, the stream's size, the position record and the segments record.
void JpegBindContext(JpegContext* j, LocalIoBuffer* const* io, const u32* streamSize,
                     SaveRec* position, JpegSegments* segments);
// The host stream the byte source reads (null when there is none).
inline HostStream* JpegStream(const JpegContext* j) {
    return j->io != nullptr && *j->io != nullptr ? IoRec(*j->io)->stream : nullptr;
}

// Appends a zero-filled decoder record; kOk or kNoMemory (count unchanged).
JpegStatus JpegAppendDecoder(JpegContext* j);
// Makes record `index` current (no check).
void JpegSelectDecoder(JpegContext* j, i32 index);
// Frees a record's component array, comment positions and Huffman tables.
void JpegFreeRecord(JpegDecoder* d);

int JpegFillInput(JpegContext* j);
inline int JpegReadByte(JpegContext* j) {
    JpegDecoder* d = j->current;
    if (--d->bufferLeft < 0) return JpegFillInput(j);
    return *d->nextByte++;
}
inline int JpegReadWord(JpegContext* j) {
    int hi = JpegReadByte(j);
    return (hi << 8) | JpegReadByte(j);
}
void JpegSkip(JpegContext* j, i32 n);  // n <= 0 skips nothing
void JpegUnread(JpegContext* j, int b);
int JpegNextMarker(JpegContext* j);
u32 JpegStreamOffset(JpegContext* j);
// Drops the buffer content: the next read refills from the stream position.
void JpegDropInput(JpegContext* j);
inline u8* JpegInputStart(JpegContext* j) { return j->inputArea + kJpegInputSpare; }

// Bytes of the Macintosh file header that may precede a JPEG file's data.
constexpr u32 kMacHeaderSize = 128;
// 1 when the stream holds JPEG data behind a 128-byte Macintosh file header.
// With `position`, the byte source is left at offset 128 (open); without, the
// byte source and the stream position are left as they were (section).
int JpegMacHeaderCheck(JpegContext* j, bool position);

// ---- Markers and headers ----------------------------------------------------

// Reads marker segments up to the next marker that ends the loop (a frame,
// SOI, EOI or SOS), whose code goes to *marker. kOk, or the status of a
// segment that cannot be taken (*marker then left as it was).
JpegStatus JpegReadMarkers(JpegContext* j, int* marker);
JpegStatus JpegReadHeader(JpegContext* j);
JpegStatus JpegReadFrame(JpegContext* j);
JpegStatus JpegReadScan(JpegContext* j);
JpegStatus JpegReadDht(JpegContext* j);
// Reads the 16 code-length counts of a Huffman table into counts[1..16]
// (counts[0] = 0) and returns their sum.
u32 JpegReadHuffCounts(JpegContext* j, u8 counts[17]);
// The table in `slot`, made (zeroed, on the decoder's list) when empty; null
// when out of memory. `*made`, unless null, tells whether it was made now.
HuffTable* JpegHuffTableIn(JpegDecoder* d, HuffTable** slot, bool* made);
// Sets a table's counts and its `total` symbols (the rest zero).
void JpegStoreHuffTable(HuffTable* t, const u8 counts[17], const u8* symbols, u32 total);
JpegStatus JpegReadDqt(JpegContext* j);
JpegStatus JpegReadApp0(JpegContext* j);
JpegStatus JpegReadApp1(JpegContext* j);
JpegStatus JpegReadApp13(JpegContext* j);
JpegStatus JpegReadApp14(JpegContext* j);
// MCU geometry of the scan (single component or interleaved); kOk, or kBad
// for an MCU of more than 10 blocks.
JpegStatus JpegLayOutMcu(JpegDecoder* d);
// True for a strip of a new-style JPEG TIFF page (compression 7).
inline bool JpegIsNewStyleTiff(const JpegContext* j) { return j->facts.newStyleStrip != 0; }

// Natural (row-major) index of each zigzag position.
inline constexpr u8 kJpegNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// ---- Huffman decoding ---------------------------------------------------------

JpegStatus JpegBuildTable(HuffTable* t);
JpegStatus JpegBuildTables(JpegContext* j);
void JpegFillBits(JpegContext* j, int need);
// Takes n bits (1..16) from the bit reader, filling it as needed.
inline int JpegTakeBits(JpegContext* j, JpegDecoder* d, int n) {
    if (d->bitsLeft < n) JpegFillBits(j, n);
    d->bitsLeft = i16(d->bitsLeft - n);
    return int((d->bitBuffer >> d->bitsLeft) & ((1u << n) - 1));
}
// The signed value of r, n bits of magnitude (n >= 1).
inline int JpegExtend(int r, int n) { return r < (1 << (n - 1)) ? r - (1 << n) + 1 : r; }
int JpegHuffDecodeSlow(JpegContext* j, const HuffTable* t, int minLength);
void JpegDecodeRowSingle(JpegContext* j, i16* const* coef);
void JpegDecodeRowInterleaved(JpegContext* j, i16* const* coef);
void JpegRestart(JpegContext* j);

// ---- Inverse DCT ------------------------------------------------------------------

void JpegIdctBlock(i16* block);
void JpegOutputMcuRow(JpegContext* j, i16* const* coef, u8** const* set, u32 firstRow);
// Creates the range-limit table when the stream has none; false when the
// heap refuses.
bool JpegEnsureRangeLimit(JpegContext* j);
inline const u8* JpegRangeLimit(JpegContext* j) { return j->rangeLimitBase + 256; }

// ---- Upsampling and colour conversion --------------------------------------------

void JpegChooseColour(JpegContext* j);
JpegStatus JpegInitYcc(JpegContext* j);
JpegStatus JpegChooseUpsamplers(JpegContext* j);
void JpegUpsampleGroup(JpegContext* j, u8** const* set, int current, int outputGroup);
void JpegUpsampleCopy(JpegContext* j, int ci, u8* const* in, u8* const* out);
void JpegUpsampleReplicate(JpegContext* j, int ci, u8* const* in, u8* const* out);
// Vertical replication only (the horizontal half is left to the colour kernel).
void JpegUpsampleTall(JpegContext* j, int ci, u8* const* in, u8* const* out);
void JpegYccH2ToRgb(JpegContext* j, u32 n, u32 width, u8* const* planes, u8* const* lines);
void JpegYccToRgb(JpegContext* j, u32 n, u32 width, u8* const* planes, u8* const* lines);
void JpegYcckToRgb(JpegContext* j, u32 n, u32 width, u8* const* planes, u8* const* lines);
void JpegPlanesToRgb(JpegContext* j, u32 n, u32 width, u8* const* planes, u8* const* lines);
void JpegTiffCmykToRgb(JpegContext* j, u32 n, u32 width, u8* const* planes, u8* const* lines);
void JpegCopyPlane(JpegContext* j, u32 n, u32 width, u8* const* planes, u8* const* lines);

// ---- Driver -----------------------------------------------------------------------

// Makes the coefficient buffer and row-group sets fit the current scan;
// false when the heap refuses.
bool JpegSizeScanBuffers(JpegContext* j);
// Before decoding in a call: the range-limit table and the buffers sized
// for the current scan, the stream put back where the byte source left off.
// 0, or the failure code for SOFail (the range-limit table's, or damaged
// data when a buffer cannot be made).
u32 JpegResumeDecoding(JpegContext* j);
// Decodes MCU rows of the current image until the lines of one are due
// (the position record's linesDelivered tells the next line due): they
// become the current batch (batchSize lines of lineRows, the next at
// batchNext, both in the position record). False when the image has no
// line left.
bool JpegDecodeBatch(JpegContext* j);
// True while the current batch holds a line not yet delivered.
inline bool JpegBatchDue(const JpegContext* j) {
    return j->position->batchNext < j->position->batchSize;
}
inline const u8* JpegBatchLine(const JpegContext* j) {
    return j->lineRows[j->position->batchNext];
}
// The resume state due for the next line, packed into the position record
// with the decoder's index and strip.
void JpegSavePosition(JpegContext* j);
// The decoder state unpacked from the position record (after VwSetData);
// kOk, or kBad when the scan buffers cannot be made.
JpegStatus JpegRestorePosition(JpegContext* j);
// Records the decoder state as the start of the scan (end of JpegReadHeader).
void JpegMarkScanStart(JpegContext* j);
// Entropy decoding from the top of the scan: no MCU row done, an empty bit
// buffer, DC predictions zero; then the scan start is recorded and saved.
void JpegBeginScan(JpegContext* j);
// Frees every decoding buffer (planes, lines, coefficients, row groups).
void JpegFreeBuffers(JpegContext* j);

}  // namespace tj
