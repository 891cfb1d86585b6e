// VwStreamSeek and VwStreamClose: bring the stream in line with a restored
// position record, and release everything a stream holds.
#include "filter/alloc.h"
#include "host/host.h"
#include "strips/strips.h"
#include "tiff/ifd.h"
#include "tiff/stream.h"

using namespace tj;

namespace tj {

void StreamCloseAll(StreamRec* s) {
    if (s->fileId != TJ_FILE_JPEG) TiffRelease(s);
    ChainRelease(s);
    JpegReleaseAll(s);
    MemRelease(s->alphaLine);
    s->alphaLineSize = 0;
}
}  // namespace tj

extern "C" __attribute__((visibility("default"))) u16 VwStreamSeek(LocalIoBuffer* io,
                                                                   FilterProc* proc) {
    StreamRec* s = &ProcRec(proc)->stream;
    TJ_FAIL_GUARD(s, return TJ_STATUS_BAD_FILE);
    s->io = io;
    if (s->fileId == TJ_FILE_JPEG) {
        s->loadedIfdOffset = s->save.ifdOffset;
        return JpegStreamSeek(s);
    }
    return TiffStreamSeek(s);
}

extern "C" __attribute__((visibility("default"))) void VwStreamClose(LocalIoBuffer* /*io*/,
                                                                     FilterProc* proc) {
    StreamRec* s = &ProcRec(proc)->stream;
    StreamCloseAll(s);
}
