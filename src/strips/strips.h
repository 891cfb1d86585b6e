// The strip reader: strip and tile geometry with the page's working buffers,
// strip decoding, and scan-line delivery for TIFF pages.
#pragma once

#include "base/stream_rec.h"
#include "strips/row_source.h"

namespace tj {

// The row source of a page of strips (row_source.h): row linesDelivered
// through ReadRow into the row buffer (a row the CCITT decoder cannot
// decode as zero bytes), converted by the page's line plan. Its state:
struct StripRows {
    RowStatus last;  // of the last row read in this call: kRowOk or kRowDeliverZeros
};
RowPull NextStripRow(StreamRec* s, RowSource* self, const u8** line);

// Statuses of the buffer set-up besides 0.
// A type of its own, so that a set-up status is never taken for a page
// check's (whose IfdStatus::kRowTooLong is also 1004) or returned as another.
enum class SetupStatus : u16 {
    kOk = 0,
    kCountsNotLong = 1,       // StripByteCounts missing or not LONG
    kCountBeyondStream = 36,  // a strip larger than the whole stream
    kNoMemory = 1001,
    kTooLarge = 1004,         // a buffer beyond 32-bit sizes
};

// Builds the page's working buffers: kOk or the failure; on failure
// nothing of what it made is kept.
SetupStatus StripBufferSetup(StreamRec* s, IfdInfo* ifd);
// Releases the strip reader's host objects and buffers of a page.
void StripBuffersRelease(IfdInfo* ifd);

// Row location: strip index, row within the strip and rows in that strip.
struct RowPlace {
    u32 strip;
    u32 row;
    u32 rows;
};
RowPlace LocateRow(const IfdInfo* ifd, u32 r);

// LZW decoder tables of a page (created by the buffer set-up for
// compression 5): kOk, or kNoMemory. Free releases them.
SetupStatus LzwStateCreate(IfdInfo* ifd);
void LzwStateFree(IfdInfo* ifd);

}  // namespace tj
