// The delivery loop: the one routine that hands a section's lines to the
// host. Every kind of section pulls its lines from a row source through it.
//
// How a row source plugs in. A source fills a RowSource with
//   - lineCount: the lines of the section; the section ends after the last;
//   - next: gives the line numbered s->save.linesDelivered, in the layout
//     of the section's line plan (s->plan), or reports that it has none in
//     this call (kRowNone: the loop stops without ending the section) or
//     that the row cannot be read (kRowFailed: the loop reports SOFail 9);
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

#include "filter/filter.h"

namespace tj {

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
    void* state;  // the source's own
};

// How a delivery call ended.
enum class DeliveryEnd : u8 {
    kStopped,       // the host answered a line's break with non-zero
    kSectionEnded,  // the last line went out and the section end with it
    kNoLine,        // the source had no line (or the lines were out before)
};

// Delivers the section's lines due, from line s->save.linesDelivered on:
// each line with SOScanLine (SOScanLineAlpha when the plan says so), the
// count advanced, then SOBreak 8. A non-zero answer stops the call, except
// on the last line: there the answer is not looked at and the section end
// (SOBreak 3 or 2) follows at once. When every line was out already and the
// section end is still due (a position saved inside the last line's break),
// only the section end goes out.
DeliveryEnd DeliverLines(StreamRec* s, RowSource* source);

}  // namespace tj
