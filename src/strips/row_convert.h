// Row conversion: the routines that turn a fetched row into the line the
// bitmap header announced, and the choice among them, made once from the
// page's layout before a delivery loop. A faster routine for one conversion
// replaces its entry in the table (row_convert.cpp).
#pragma once

#include "filter/filter.h"
#include "strips/row_kernels.h"

namespace tj {

// What the routines need to know about the page's rows.
struct RowPlan {
    const u8* (*convert)(const RowPlan& plan, u8* row);  // returns the line to hand over
    bool withAlpha;      // the line goes with an alpha line (SOScanLineAlpha)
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

// The conversions a TIFF page of strips can need.
enum class RowConversion : u8 {
    kStored,        // as stored (8-bit and lower samples)
    kNarrow16,      // 16-bit samples: the most significant byte of each
    kWidenBits,     // 1-bit RGB: one byte, 0 or 255, per bit
    kCmykToRgb,     // CMYK (8 or 16 bits) to RGB
    kSplitExtra,    // extra samples dropped, the alpha sample split off
};

// The conversion of the stream's loaded page.
RowConversion ConversionOf(const StreamRec* s);
// The plan for the loaded page: the conversion's routine and its layout.
RowPlan PlanRows(StreamRec* s);

}  // namespace tj
