// The section of a TIFF page and its page operations: the section set-up
// (page walk, strip reader or JPEG decoder, line plan, bitmap header,
// compressed-data description, metadata, palette), the read of a page of
// strips, the restore of a position on a TIFF stream, and the release of the
// loaded page.
#pragma once

#include "base/stream_rec.h"

namespace tj {

// The next TIFF page as a section; its status.
u16 TiffSection(StreamRec* s);
// VwStreamRead for a TIFF page of strips: its rows through the strip reader
// (or the layout reader) and the delivery loop.
u16 TiffStripRead(StreamRec* s);
// VwStreamSeek on a TIFF stream: reloads the page of the restored position
// when another is loaded, then restores the decoder (JPEG pages) and the
// line plan. A status.
u16 TiffStreamSeek(StreamRec* s);
// Releases the loaded page of the stream: the strip reader's state and the
// IFD's fields.
void TiffRelease(StreamRec* s);

}  // namespace tj
