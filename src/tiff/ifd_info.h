// The loaded description of one TIFF page: TagValue (one field as loaded)
// and IfdInfo (all fields the filter understands, the page-check results and
// the strip reader's working buffers).
#pragma once

#include "base/byte_order.h"
#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

namespace tj {

struct TagValue {
    u32 valid;    // 1 when the field was read and loaded
    u32 loaded;   // 1 when the values live in `values` (heap, owned here)
    u16 tag;
    u16 type;     // storage type after normalisation
    u32 count;
    void* values; // heap array when loaded
    u32 value;    // value word (data packed from its first byte) or first 32 bits of values
    u32 entryPos; // offset of the 12-byte entry the field came from
    // BigTIFF strip and tile offsets only: the high 32 bits of each value
    // (heap, owned here, beside `values`), or null when every value fits.
    u32* high;
};

struct LzwState;      // strip decoding (LZW)
struct LayoutReader;  // tiles, separate planes, other sample depths (strips/layout.h)

struct StripDecoderPair {
    HostStream* subStream;
    HostStream* decoder;
};

// The offsets of the main IFD chain in link order, kept so that a link back
// into the chain or a chain without end stops the walk instead of looping.
// `slots` indexes `offsets` by offset (open addressing, index + 1, 0 empty).
struct IfdChain {
    u32* offsets;
    u32* slots;
    u32 count;
    u32 capacity;  // entries of offsets; slots has 2 * capacity
};

// cachedStrip when no strip's rows are held.
constexpr u32 kNoCachedStrip = 65535;

// The tag store keeps every field below that its tag table names; fields
// marked "kept, unread" are stored (and freed) but read by no part of the
// filter: the page record holds them as the file gave them.
struct IfdInfo {
    ByteOrder byteOrder;
    u16 magic;                   // kept, unread
    u32 offset;                  // the IFD's offset; kept, unread
    TagValue newSubfileType;     // 254, kept, unread
    TagValue imageWidth;         // 256
    TagValue imageLength;        // 257
    TagValue bitsPerSample;      // 258
    TagValue compression;        // 259
    TagValue photometric;        // 262
    TagValue fillOrder;          // 266
    TagValue stripOffsets;       // 273
    TagValue samplesPerPixel;    // 277
    TagValue rowsPerStrip;       // 278
    TagValue stripByteCounts;    // 279
    TagValue xResolution;        // 282
    TagValue yResolution;        // 283
    TagValue planarConfig;       // 284
    TagValue grayResponseUnit;   // 290, kept, unread
    TagValue grayResponseCurve;  // 291, kept, unread
    TagValue t4Options;          // 292
    TagValue resolutionUnit;     // 296
    TagValue predictor;          // 317
    TagValue colorMap;           // 320
    TagValue subIfds;            // 330, kept, unread
    TagValue jpegProc;           // 512, kept, unread
    TagValue jpegIfOffset;       // 513
    TagValue jpegIfByteCount;    // 514, kept, unread
    TagValue jpegRestartInterval;// 515
    TagValue jpegQTables;        // 519
    TagValue jpegDcTables;       // 520
    TagValue jpegAcTables;       // 521
    TagValue yCbCrCoefficients;  // 529, kept, unread
    TagValue yCbCrSubSampling;   // 530
    TagValue yCbCrPositioning;   // 531, kept, unread
    TagValue referenceBlackWhite;// 532, kept, unread
    TagValue tileWidth;          // 322
    TagValue tileLength;         // 323
    TagValue tileOffsets;        // 324
    TagValue tileByteCounts;     // 325
    TagValue orientation;        // 274
    TagValue jpegTables;         // 347
    TagValue extraSamples;       // 338
    u32 pageValid;               // set by the page checks; kept, unread
    u32 bytesPerRow;
    i32 alphaSample;             // -1 when there is none

    // Strip reader working state.
    u8* rowBuffer;
    u8* expandBuffer;
    u8* stripBuffer;
    u8* packedBuffer;
    u32 packedSize;
    u8* stagingBuffer;
    u32 cachedStrip;             // kNoCachedStrip = none
    // Predictor 2 working buffers: still allocated, so that a page fails
    // set-up when they do not fit, but unused since the predictor is undone
    // straight into the delivered row.
    u8* predictorWork;
    u8* predictorRow;
    u32 stripCount;
    LzwState* lzwState;
    StripDecoderPair* stripDecoders;
    u32 fileSize;
    u32 tiffBase;                // copy of StreamRec tiffBase, for the bounds tests
    u64 bigFileSize;             // copy of StreamRec bigFileSize (BigTIFF only)

    // Extended reading only (all zero otherwise): the layouts the page
    // checks accepted beyond strips of chunky samples (kLayout* bits), the
    // sample depth as stored when the rows are delivered at another depth,
    // and the reader that assembles the page's rows.
    u32 layout;
    u16 fileBits;
    LayoutReader* layoutReader;
};

}  // namespace tj
