// The row source interface: what the delivery loop (sections/deliver.h)
// pulls a section's lines from. Row sources live with what they read: the
// strip and layout readers here (strips/), the JPEG decoder's batches and
// the zero lines of a JPEG page in sections/.
//
// How a row source plugs in. A source fills a RowSource with
//   - lineCount: the lines of the section; the section ends after the last;
//   - next: gives the line numbered s->save.linesDelivered, in the layout
//     of the section's line plan (s->plan), or reports that it has none in
//     this call (kRowNone: the loop stops without ending the section) or
//     that the row cannot be read (kRowFailed: the loop reports SOFail with
//     the source's failCode, damaged data when it left it 0);
//   - lineOut (optional): called once the line has gone out and been
//     counted, before its break, to advance the source's own counters;
//   - afterBreak (optional): called after the line's SOBreak 8, before its
//     answer is looked at, for a source that moves on at its own boundaries
//     (the strips of a new-style JPEG page).
// The source knows nothing of the host: it never calls SoScanLine, SoBreak
// or SectionEnd. New layouts (tiles, separate planes, other JPEG
// processes) are new sources, or new next routines of an existing one; the
// loop stays as it is.
#pragma once

#include "base/stream_rec.h"

namespace tj {

// What a row fetch, and each decoder it is built from, gives besides the
// row. A type of its own: the value readers' and the JPEG decoder's
// statuses share numbers with it (0xFFFF) and cannot pass as one. Only
// kRowDeliverZeros reaches the host, as VwStreamRead's status
// (RowStatusForHost): a CCITT row the host could not decode is delivered
// as zeros.
enum class RowStatus : u16 {
    kOk = 0,
    kUnsupported = 1,  // compression the filter does not decode
    kDeliverZeros = TJ_STATUS_ZERO_ROW,
    kNoLzwTables = 1002,
    kLzwInconsistent = 2001,
    kLzwNoClear = 2002,
    kFailed = 0xFFFF,  // missing strip, unreadable bytes, decoder failure
};

constexpr RowStatus kRowOk = RowStatus::kOk;
constexpr RowStatus kRowDeliverZeros = RowStatus::kDeliverZeros;
constexpr RowStatus kRowFailed = RowStatus::kFailed;
constexpr RowStatus kRowUnsupported = RowStatus::kUnsupported;
constexpr RowStatus kRowNoLzwTables = RowStatus::kNoLzwTables;
constexpr RowStatus kLzwInconsistent = RowStatus::kLzwInconsistent;
constexpr RowStatus kLzwNoClear = RowStatus::kLzwNoClear;

// The stream status a row's result gives VwStreamRead.
constexpr u16 RowStatusForHost(RowStatus status) { return static_cast<u16>(status); }


enum class RowPull : u8 {
    kRowReady,   // *line is the next line
    kRowNone,    // no line in this call
    kRowFailed,  // the row cannot be read: SOFail 9
};

struct RowSource {
    u32 lineCount;
    RowPull (*next)(StreamRec* s, RowSource* self, const u8** line);
    void (*lineOut)(StreamRec* s, RowSource* self);
    void (*afterBreak)(StreamRec* s, RowSource* self);
    void* state;       // the source's own
    u32 failCode = 0;  // the SOFail code of a kRowFailed; 0: damaged data
};

}  // namespace tj
