// Property budget: the property output of one pass over a document is
// bounded by the size of its stream, so that a small file whose entries all
// point at one long value cannot make the host hold (or the filter emit)
// gigabytes of text. docs/limits.md gives the rule.
//
// The budget is counted in units: every property begun costs
// kPropertyCost, every character of a value one unit, every IFD entry a
// reporter reads kEntryCost (many pages may point at one large Exif IFD,
// which each page's walk reads again), an XMP packet handed to the host its
// length in bytes. Once a request does not fit, the budget is spent for the
// rest of the pass: the value in progress ends there (its property is still
// closed) and every later property of the pass is skipped. What has been
// spent lives in the position record (SaveRec.propertySpent), so a restored
// position spends again from where it was taken: a section read again
// reports the same properties, and no pass over the document (open, then
// sections in order, or any run of them from a restored position) spends
// more than the budget.
#pragma once

#include <string.h>

#include "base/stream_rec.h"
#include "host/host.h"

namespace tj {

constexpr u64 kBudgetBase = u64(1) << 20;   // units every document may use
constexpr u64 kBudgetPerByte = 8;           // units per byte of the stream
constexpr u64 kPropertyCost = 32;           // a property's groups and name
constexpr u64 kEntryCost = 8;               // one IFD entry read by a reporter

// The budget of a stream of `fileSize` bytes (0 or kUnknownPosition: size
// unknown).
u64 PropertyBudgetFor(u32 fileSize);

// Units spent so far, as the position record holds them.
inline u64 SpentUnits(const StreamRec* s) {
    u64 spent;
    memcpy(&spent, s->save.propertySpent, sizeof spent);
    return spent;
}
inline void SetSpentUnits(StreamRec* s, u64 spent) {
    memcpy(s->save.propertySpent, &spent, sizeof spent);
}

// Takes `units` from the budget; false, and the budget spent, when they do
// not fit.
bool TakeBudget(StreamRec* s, u64 units);

inline bool BudgetSpent(const StreamRec* s) { return SpentUnits(s) >= s->propertyBudget; }

// One character of a property value; false (nothing emitted) once the
// budget is spent, which ends the value.
inline bool PutValueChar(StreamRec* s, u32 ch) {
    const u64 spent = SpentUnits(s);
    if (spent >= s->propertyBudget) return false;
    SetSpentUnits(s, spent + 1);
    SoTextChar(s, ch);
    return true;
}

}  // namespace tj
