// VwStreamSection: common first steps of every section (section flags, the
// per-document options read once), then the JPEG file section or the next
// TIFF page.
#include "host/host.h"
#include "tiff/stream.h"

using namespace tj;

namespace tj {
u16 TiffSection(StreamRec* s);
}

extern "C" __attribute__((visibility("default"))) u16 VwStreamSection(LocalIoBuffer* io,
                                                                      FilterProc* proc) {
    StreamRec* s = &ProcRec(proc)->stream;
    TJ_FAIL_GUARD(s, return TJ_STATUS_BAD_FILE);
    SoSectionFlags(s, TJ_SECTION_FLAGS);
    s->io = io;
    if (s->save.optionsRead == 0) {
        if (s->hostContext.optionHandle != nullptr) {
            if (OptDocumentU32(s, TJ_OPT_HEADERS_ONLY) & 1) s->headersOnly = 1;
            s->passThrough = OptDocumentU32(s, TJ_OPT_PASS_THROUGH);
        }
        s->save.optionsRead = 1;
    }
    if (s->fileId == TJ_FILE_JPEG) return JpegFileSection(s);
    return TiffSection(s);
}
