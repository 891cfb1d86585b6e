// VwStreamRead: delivers the lines of the current section (TIFF strips or
// JPEG MCU rows).
#include "host/host.h"
#include "strips/strips.h"
#include "tiff/stream.h"

using namespace tj;

extern "C" __attribute__((visibility("default"))) u16 VwStreamRead(LocalIoBuffer* io,
                                                                   FilterProc* proc) {
    StreamRec* s = &ProcRec(proc)->stream;
    TJ_FAIL_GUARD(s, return TJ_STATUS_BAD_FILE);
    s->io = io;
    // Headers-only and pass-through sections of either kind end at once,
    // which the TIFF delivery does.
    if (s->fileId == TJ_FILE_JPEG && !s->headersOnly && !s->passThrough)
        return JpegStreamRead(s);
    return TiffStreamRead(s);
}
