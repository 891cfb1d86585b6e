// The section of a JFIF stream (also of an old-style JPEG TIFF page that
// holds a whole JPEG stream).
#pragma once

#include "base/stream_rec.h"

namespace tj {

// The section from the current decoder's headers; its status.
u16 JpegFileSection(StreamRec* s);
// The line plan of a JPEG file section, from the decoder's frame.
LinePlan PlanJpegFrameLines(const JpegDecoder* d);

}  // namespace tj
