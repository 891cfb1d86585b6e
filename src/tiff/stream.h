// Stream-level operations shared by the entry points: closing (release of
// everything a stream holds) and the file-type names.
#pragma once

#include "filter/filter.h"

namespace tj {

// Releases everything the stream allocated; every pointer freed is set to
// null, so a second call frees nothing.
void StreamCloseAll(StreamRec* s);

// Display name of a file id from the file-type table.
const char* FileTypeName(u16 id);

// JPEG branch of the open (JPEG subsystem); returns the open status.
u16 JpegStreamOpen(StreamRec* s);
// JPEG file section (Part of the strip/JPEG subsystem); returns its status.
u16 JpegFileSection(StreamRec* s);
// Scan lines of a JFIF stream.
u16 JpegStreamRead(StreamRec* s);
// Restore of a JPEG position after VwSetData.
u16 JpegStreamSeek(StreamRec* s);
// Frees the JPEG workspace and every decoder record.
void JpegReleaseAll(StreamRec* s);

}  // namespace tj
