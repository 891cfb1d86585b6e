// The roof's own table of page operations (how a section's lines are read,
// how a restored position is brought in, what a page holds and releases),
// chosen by the kind of section, and the stream steps the entry points
// share (close, file-type names).
#pragma once

#include "base/stream_rec.h"

namespace tj {

// The operations that differ by kind of section. One instance each for a
// JFIF stream, a TIFF page of strips and a JPEG-compressed TIFF page.
struct PageOps {
    u16 (*read)(StreamRec* s);      // VwStreamRead: deliver the lines due
    u16 (*seek)(StreamRec* s);      // VwStreamSeek: continue from the restored SaveRec
    void (*release)(StreamRec* s);  // free what the section's page holds
};

// The operations of the stream's current section, found from the file id
// and the loaded page's compression (the stream record stores no pointer).
const PageOps& PageOpsOf(const StreamRec* s);

// Releases everything the stream allocated; every pointer freed is set to
// null, so a second call frees nothing.
void StreamCloseAll(StreamRec* s);

// Copies the display name of file id `id` from the file-type table into
// the host's open record (an unknown id is named as the first type).
void CopyFileTypeName(StreamOpenInfo* info, u16 id);

}  // namespace tj
