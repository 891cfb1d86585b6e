// The line plan of each kind of section (line_plan.h) and the row routines
// of a page of strips: the routines that turn a fetched row into the line
// the bitmap header announced, one entry of a table each, the choice among
// them made once when the plan is made. A faster routine for one conversion
// replaces its entry in the table (row_convert.cpp).
#pragma once

#include "filter/filter.h"
#include "strips/line_plan.h"
#include "strips/row_kernels.h"

namespace tj {

// The conversion of the stream's loaded page of strips.
RowConversion ConversionOf(const StreamRec* s);

// The plan of a TIFF page of strips, made after its buffer set-up and its
// alpha line. At section set-up (`setUp`) the alpha mode is chosen from the
// page and stored in the position record; on a restore it is the record's.
LinePlan PlanStripLines(StreamRec* s, bool setUp);
// The plan of a JPEG-compressed TIFF page whose decoder is prepared (grey
// colour space 8 bits per pixel, otherwise 24; a chunk of a strip's rows
// for old-style pages, single lines for new-style ones).
LinePlan PlanJpegPageLines(const StreamRec* s);
// The plan of a JPEG file section from the decoder's frame.
LinePlan PlanJpegFrameLines(const JpegDecoder* d);

}  // namespace tj
