// What the stream entry points share: the table of page operations (how a
// section's lines are read, how a restored position is brought in, what a
// page holds and releases), chosen by the kind of section, and the stream
// steps every kind uses (section end, close, file-type names).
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

// Ends the section after its last line: SOBreak 3 when another IFD follows
// (it becomes the next section), otherwise SOBreak 2. The break's answer.
i32 SectionEnd(StreamRec* s);
// Headers-only and pass-through sections deliver no lines: a read ends the
// section at once. True when it did.
bool EndSectionWithoutLines(StreamRec* s);

// Releases everything the stream allocated; every pointer freed is set to
// null, so a second call frees nothing.
void StreamCloseAll(StreamRec* s);

// Copies the display name of file id `id` from the file-type table into
// the host's open record (an unknown id is named as the first type).
void CopyFileTypeName(StreamOpenInfo* info, u16 id);

// ---- The kinds' own steps (tiff/, strips/, jpeg/) ----------------------------

// The TIFF header at the start of the stream (or at the position a 1504
// file gives); the open status.
u16 TiffStreamOpen(StreamRec* s);
// The next TIFF page as a section; its status.
u16 TiffSection(StreamRec* s);
// The section of a JFIF stream (also of an old-style JPEG TIFF page that
// holds a whole JPEG stream); its status.
u16 JpegFileSection(StreamRec* s);

}  // namespace tj
