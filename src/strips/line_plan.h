// The line plan: how the lines of the current section look and how they
// are made, decided once when the section is set up (and again from the
// position record when a position is restored, never kept in it). The
// bitmap header, the delivery loop and the row conversion all read it;
// nothing else decides a delivered line's layout.
#pragma once

#include "internal/tj_types.h"

namespace tj {

struct RowKernels;

// The conversions a TIFF page of strips can need.
enum class RowConversion : u8 {
    kStored,        // as stored (8-bit and lower samples)
    kNarrow16,      // 16-bit samples: the most significant byte of each
    kWidenBits,     // 1-bit RGB: one byte, 0 or 255, per bit
    kCmykToRgb,     // CMYK (8 or 16 bits) to RGB
    kSplitExtra,    // extra samples dropped, the alpha sample split off
};

struct LinePlan {
    // What the bitmap header announces.
    u32 bitsPerPixel;   // of a delivered line
    u32 linesPerChunk;
    u32 alphaWord;      // the header's alpha word: 0, or TJ_ALPHA_PRESENT and the mode

    // How a line goes out.
    bool withAlpha;     // SOScanLineAlpha with the alpha line and the record's alpha mode

    // The row routine of a page of strips (null for JPEG sections, whose
    // decoder hands over finished lines) and what it needs to know.
    const u8* (*convert)(const LinePlan& plan, u8* row);  // returns the line to hand over
    RowConversion conversion;
    u32 bytesPerRow;     // stored bytes of a row
    u32 width;           // pixels of a row
    u32 samples;         // samples per stored pixel
    u32 colour;          // samples per delivered pixel (extra-sample split)
    u32 sampleCount;     // stored samples in a row
    u32 step;            // bytes per stored sample: 1, or 2 for 16-bit samples
    u32 high;            // the byte of a 16-bit sample that is kept
    u32 alphaIndex;      // index of the alpha sample within a pixel
    u8* alpha;           // alpha line, or null when alpha is not delivered
    u32 alphaSize;       // bytes of the alpha line
    u8* expand;          // widened line of a 1-bit RGB page
    const RowKernels* kernels;  // the kernel set of the narrowing, widening and CMYK routines
};

}  // namespace tj
