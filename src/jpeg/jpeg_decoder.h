// JPEG decoder state: the per-image JpegDecoder record (frame, tables,
// scan, byte-source and bit-reader state, chosen routines) and the
// decoder's own context JpegContext, one per stream (decoder array, byte
// source, range-limit and colour tables, the decoding buffers with the
// geometry they were sized for, and what its owner tells it of the image).
// The decoder's stages take the context, never the stream record: what
// belongs to the sections that use the decoder lives with them
// (jpeg_section_records.h).
#pragma once

#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

namespace tj {

struct JpegContext;
struct JpegExt;
struct JpegKernels;
struct JpegSegments;
struct SaveRec;

enum JpegColourSpace : u16 {
    JcsUnknown = 0,
    JcsGrey = 1,
    JcsRgb = 2,
    JcsYCbCr = 3,
    JcsOther = 4,
    JcsCmyk = 5,
    JcsNoTransform = 6,
    JcsYcck = 7,
};

// What the decoder's stages report. A type of its own: the row fetch, the
// value readers and the TIFF sections have statuses of the same numbers
// (0xFFFF among them), and none may pass for another. A status leaves the
// decoder only through JpegHostStatus (a stream entry point's status) or
// JpegExtFailCode (an SOFail code).
enum class JpegStatus : u16 {
    kOk = 0,
    kSegment = 1,       // a table, restart or scan segment that cannot be taken
    kBad = 9,           // damaged data, or a frame the decoder cannot lay out
    kNoMemory = 13,
    kUnsupported = 14,  // a process or colour layout the decoder does not read
    kPrecision = 15,    // 12-bit samples (extended reading)
    kTooLarge = 16,     // a coefficient store above kJpegMaxCoefBytes (extended reading)
    kBadDht = 0xFFFF,   // a Huffman table segment that overruns itself or names no slot
};

// The stream status a header or restore status is reported as: the same
// number (the statuses the header reader hands out are the open's own).
constexpr u16 JpegHostStatus(JpegStatus status) { return static_cast<u16>(status); }
static_assert(JpegHostStatus(JpegStatus::kOk) == TJ_OK);
static_assert(JpegHostStatus(JpegStatus::kBad) == TJ_STATUS_BAD_FILE);
static_assert(JpegHostStatus(JpegStatus::kNoMemory) == TJ_STATUS_NO_MEMORY);
static_assert(JpegHostStatus(JpegStatus::kUnsupported) == TJ_STATUS_UNSUPPORTED);
static_assert(JpegHostStatus(JpegStatus::kPrecision) == TJ_STATUS_JPEG_PRECISION);
static_assert(JpegHostStatus(JpegStatus::kTooLarge) == TJ_STATUS_JPEG_TOO_LARGE);

constexpr int kJpegInputSize = 4096;
constexpr int kJpegInputSpare = 4;  // room to push two bytes back before a fresh buffer
constexpr int kJpegMaxBlocksInMcu = 10;
constexpr int kJpegFastBits = 10;  // lookahead of the combined Huffman table

struct JpegComponent {
    u16 id;
    u16 index;  // position in the frame header
    u16 h, v;
    u16 quantTable;
    u16 dcTable, acTable;
    u32 sampleWidth;
    u32 sampleHeight;
    u16 mcuWidth, mcuHeight;
    u16 mcuBlocks;
    u32 paddedWidth;
    u32 paddedHeight;
};

// One Huffman table slot with its lookup data.
struct HuffTable {
    HuffTable* next;  // link of the record's huffTableList
    u8 counts[17];    // index 0 unused
    u8 symbols[256];
    u16 valPtr[17];
    u32 minCode[17];
    i32 maxCode[18];  // -1: no code of that length; [17] = 0xFFFFF sentinel
    u16 lookNbits[256];
    u8 lookSym[256];
    // By the next kJpegFastBits bits: bits 0..4 the bits a decode consumes
    // (0: decode the usual way), bit 5 set when the coefficient value is
    // included (code and magnitude bits both within the lookahead), bits
    // 8..15 the symbol, bits 16..31 the sign-extended value.
    u32 fast[1 << kJpegFastBits];
};

// What decoding one block gives once the entropy data has ended (zero bits
// from then on, an empty bit buffer), for one scan component and bit count
// of the reader: the rest of a frame is then produced without Huffman work.
struct JpegNoDataBlock {
    i16 bitsAfter;  // the reader's bit count afterwards; -1 not known yet
    u8 acZero;     // 1 when ac[] is all zero
    i16 dcStep;    // added to the component's DC predictor
    i16 ac[64];    // the block as decoded ([0] unused)
};
struct JpegNoData {
    JpegNoDataBlock entry[4][33];
};

// Where decoding can resume: the decoder state at the start of an MCU row
// (byte source, bit reader, DC predictions, restart state). The decoder
// keeps one for the rows held in its two row-group sets and one for the
// start of the scan; JpegSavePosition packs the one due into the position
// record and JpegRestorePosition unpacks it (jpeg_driver.cpp), each with
// one routine.
struct JpegResume {
    i32 row;  // driver row (group of `steps` MCU rows) it starts; -1 none
    u32 mcuRow;
    u16 toggle;
    u32 filePos;  // bufferFilePos, bufferFill, bufferLeft as at that point
    i16 fill;
    i16 left;
    u32 nextByteOffset;
    i16 bitsLeft;
    u32 bitBuffer;
    i16 lastDc[4];
    i16 restartsToGo;
    u16 nextRestart;
};

using JpegColourFn = void (*)(JpegContext* j, u32 lineCount, u32 width, u8* const* planes,
                              u8* const* lines);
using JpegInitFn = JpegStatus (*)(JpegContext* j);
using JpegRowFn = void (*)(JpegContext* j, i16* const* coef);
// Upsamples one row group of scan component `ci`: `in` its v rows, `out`
// maxV rows of the full-resolution plane.
using JpegUpsampleFn = void (*)(JpegContext* j, int ci, u8* const* in, u8* const* out);

struct JpegDecoder {
    u32 stripIndex;
    u32 firstLine;
    u16 height;
    u16 width;
    u16 xDensity;
    u16 yDensity;
    u16 restartInterval;
    i16 componentCount;
    JpegComponent* components;
    JpegComponent* scanComponents[4];
    u16 colourSpace;
    i16 restartsToGo;
    u16 nextRestart;
    i16 maxH, maxV;
    u16 outputComponents;
    i16 scanComponentCount;
    u32 tablesFromTiff;
    u16 quant[4][64];  // zigzag order, as read
    u16 quantNatural[4][64];  // the same in natural order, made when the scan is set up
    HuffTable* dcTables[4];
    HuffTable* acTables[4];
    u32 mcusPerRow;
    u32 mcuRows;
    u16 blocksInMcu;
    i16 mcuMembership[kJpegMaxBlocksInMcu];
    u32 mcuRowsDone;
    u16 rowSetToggle;
    u16 linesPerMcuRow;
    HuffTable* huffTableList;
    u32 bufferFilePos;  // kUnknownPosition when the host could not tell it
    i16 bufferFill;
    i16 bufferLeft;
    u8* nextByte;
    i16 bitsLeft;
    u32 bitBuffer;
    i16 lastDc[4];
    u32 commentCount;
    u32* commentPositions;  // stream offsets of the COM length fields, in stream order
    JpegColourFn colourConvert;
    JpegInitFn colourInit;
    JpegRowFn decodeMcuRow;
    JpegUpsampleFn upsample[4];
    const JpegKernels* kernels;  // chosen once, when the scan is set up

    // Resume points: the state at the start of the MCU rows held in the two
    // row-group sets (indexed by rowSetToggle), and at the start of the scan.
    JpegResume rowStart[2];
    JpegResume scanStart;
    // 1 once the bit reader has met a marker: zero bits from then on without
    // reading the marker again (cleared at a restart and a restore).
    u32 atMarker;
    JpegNoData* noData;  // made when first needed; cleared when a scan is set up
    // 1 when every block of the MCU row just decoded was made after the end
    // of the data: neighbours are then mostly the same block.
    u32 rowNoData;
    // Progressive and arithmetic-coded frames (extended reading): their
    // coefficient store and scan state; null otherwise.
    JpegExt* ext;
};

// Shape of the coefficient and row-group buffers of one scan component.
struct JpegCompGeometry {
    u16 h, v, mcuWidth, mcuHeight;
    u32 paddedWidth;
};

// What the decoder's owner knows of the image before its headers are read:
// a TIFF page's width and photometric interpretation, which the frame must
// agree with, and whether the image is one strip of a new-style JPEG page
// (its colour space then follows the photometric interpretation). All zero
// for a JPEG file.
struct JpegImageFacts {
    u8 inTiff;            // JPEG data of a TIFF page
    u8 newStyleStrip;     // one strip of a compression-7 page
    u8 cmykPage;          // the page's photometric interpretation is CMYK
    u32 pageWidth;        // the page's ImageWidth; 0 none
    u32 photometric;      // the page's PhotometricInterpretation value word
    u8 extendedReading;   // the stream's extended-reading option
};

// The decoder's context, one per stream (part of StreamRec, which binds it
// at the open: JpegBindContext).
struct JpegContext {
    JpegDecoder* decoders;  // growable array
    u32 decoderCount;
    i32 currentIndex;       // -1 while there is none
    JpegDecoder* current;   // null while there is none

    // Byte source: spare bytes, then the 4096-byte input buffer.
    u8 inputArea[kJpegInputSpare + kJpegInputSize];

    // Range-limit table (768 entries) and the YCbCr tables, one per stream.
    u8* rangeLimitBase;
    i16* crR;
    i16* cbB;
    i32* crG;
    i32* cbG;

    // MCU coefficient buffer and row-group sets, per scan component, with
    // the geometry they were built for.
    i16* coef[4];             // mcuHeight block rows of paddedWidth / 8 blocks
    u8* rowSetBlock[4];       // set A rows: 10 × v rows of paddedWidth bytes
    u8** rowSet[2][4];        // [0] set A, [1] set B (groups 6,7 and 8,9 exchanged)
    i16 cacheScanCount;
    u32 cacheWidth;
    i16 cacheMaxH, cacheMaxV;
    JpegCompGeometry cacheComp[4];

    // Full-resolution planes (per frame component) and output lines.
    u8* planeBlock;
    u8** planeRows;  // planeComponents × planeLines row pointers
    u32 planeComponents, planeLines, planeWidth;
    u8* lineBlock;
    u8** lineRows;
    u32 lineComponents, lineLines, lineWidth;

    // The byte source's stream: the host stream of the I/O buffer the owner
    // holds for the call in progress, and the stream's size (0: the end
    // seek failed; kUnknownPosition: unknown).
    LocalIoBuffer* const* io;
    const u32* streamSize;
    // The owner's position record: the lines it has delivered, the batch of
    // lines in delivery, and the resume state the decoder packs into it.
    SaveRec* position;
    // What the owner knows of the image (set before each header is read),
    // and where the marker reader notes the Exif and XMP segments it finds
    // (null: nowhere).
    JpegImageFacts facts;
    JpegSegments* segments;
};

}  // namespace tj
