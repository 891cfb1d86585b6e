// The delivery loop: the one routine that hands a section's lines to the
// host, with the section end every kind of section shares. Every kind of
// section pulls its lines from a row source (strips/row_source.h) through
// it.
#pragma once

#include "strips/row_source.h"

namespace tj {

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

// Ends the section after its last line: SOBreak 3 when another IFD follows
// (it becomes the next section), otherwise SOBreak 2. The break's answer.
i32 SectionEnd(StreamRec* s);
// Headers-only and pass-through sections deliver no lines: a read ends the
// section at once. True when it did.
bool EndSectionWithoutLines(StreamRec* s);

}  // namespace tj
