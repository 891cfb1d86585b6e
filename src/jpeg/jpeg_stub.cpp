// Placeholder for the JPEG subsystem until the decoder lands: JPEG files are
// reported as unreadable.
#include "host/host.h"
#include "tiff/stream.h"

namespace tj {
u16 JpegStreamOpen(StreamRec*) { return TJ_STATUS_BAD_FILE; }
u16 JpegFileSection(StreamRec* s) { SoFail(s, TJ_FAIL_DAMAGED); }
u16 JpegStreamRead(StreamRec* s) { SoFail(s, TJ_FAIL_DAMAGED); }
u16 JpegStreamSeek(StreamRec*) { return 0; }
void JpegReleaseAll(StreamRec*) {}
}  // namespace tj
