// The line plan of a page of strips (line_plan.h; the JPEG sections make
// theirs in sections/) and its row routines: the routines that turn a fetched row into the line
// the bitmap header announced, one entry of a table each, the choice among
// them made once when the plan is made. A faster routine for one conversion
// replaces its entry in the table (row_convert.cpp).
#pragma once

#include "base/stream_rec.h"
#include "strips/line_plan.h"
#include "strips/row_kernels.h"

namespace tj {

// The conversion of the stream's loaded page of strips.
RowConversion ConversionOf(const StreamRec* s);

// The plan of a TIFF page of strips, made after its buffer set-up and its
// alpha line. At section set-up (`setUp`) the alpha mode is chosen from the
// page and stored in the position record; on a restore it is the record's.
LinePlan PlanStripLines(StreamRec* s, bool setUp);

}  // namespace tj
