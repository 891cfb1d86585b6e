// The page operations of a JFIF stream and the JPEG branch of the open.
#pragma once

#include "filter/filter.h"

namespace tj {

// The decoder of a JFIF stream with the headers up to the first scan; the
// open status (everything allocated is released on failure).
u16 JpegStreamOpen(StreamRec* s);
// Scan lines of a JFIF stream.
u16 JpegStreamRead(StreamRec* s);
// Restore of a JPEG position after VwSetData.
u16 JpegStreamSeek(StreamRec* s);
// Frees the JPEG workspace and every decoder record.
void JpegReleaseAll(StreamRec* s);

}  // namespace tj
