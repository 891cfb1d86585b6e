// The stream entry points: VwStreamOpen, VwStreamSection, VwStreamRead,
// VwStreamSeek and VwStreamClose. Each arms the SOFail fallback, takes the
// call's I/O buffer and hands over to the kind of stream or section: the
// open and the section set-up tell TIFF from JFIF, read, seek and close go
// through the section's page operations.
#include <string.h>

#include "filter/exports.h"
#include "filter/page_ops.h"
#include "host/host.h"
#include "sections/jfif.h"
#include "sections/jpeg_file.h"
#include "sections/tiff_page.h"
#include "tiff/ifd.h"
#include "meta/budget.h"

using namespace tj;

TJ_EXPORT u16 VwStreamOpen(LocalIoBuffer* io, u16 fileId, void* /*unused*/, StreamOpenInfo* info,
                           FilterProc* proc) {
    StreamRec* s = &BlockOf(proc)->stream;
    memset(s, 0, sizeof *s);
    s->fileId = fileId;
    s->save.decoderIndex = -1;
    s->jpeg.currentIndex = -1;
    JpegBindStream(s);
    s->save.propertyCounter = kFirstPropertyNumber;
    s->io = io;
    TJ_FAIL_GUARD(s, return TJ_STATUS_BAD_FILE);

    HostStream* h = HostStreamOf(s);
    if (HsSeek(h, TJ_SEEK_END, 0) == 0) s->fileSize = HsPosition(h);
    HsSeek(h, TJ_SEEK_SET, 0);
    s->propertyBudget = PropertyBudgetFor(s->fileSize);

    if (info != nullptr) {
        if (info->context != nullptr) memcpy(&s->hostContext, info->context, sizeof(HostContext));
        if (info->flags & TJ_OPEN_PARSE_XMP) s->parseXmp = 1;
        else if (info->flags & TJ_OPEN_ATTACH_XMP) s->attachXmp = 1;
        info->flags = TJ_OPEN_ANSWER_FLAGS;
        info->version = TJ_OPEN_ANSWER_VERSION;
    }

    u32 extended = 0;
    if (OptGlobalU32(TJ_OPT_EXTENDED_METADATA, &extended) && extended != 0) s->extendedMetadata = 1;
    u32 reading = 0;
    if (OptGlobalU32(TJ_OPT_EXTENDED_READING, &reading) && reading != 0) s->extendedReading = 1;

    if (fileId == TJ_FILE_JPEG) {
        u32 refuse = 0;
        if (OptGlobalU32(TJ_OPT_REFUSE_JFIF, &refuse) && refuse != 0) return TJ_STATUS_REFUSED;
        if (info != nullptr) CopyFileTypeName(info, TJ_FILE_JPEG);
        const u16 status = JpegStreamOpen(s);
        if (status != TJ_OK) StreamCloseAll(s);
        return status;
    }
    if (info != nullptr) CopyFileTypeName(info, fileId);
    return TiffStreamOpen(s);
}

TJ_EXPORT u16 VwStreamSection(LocalIoBuffer* io, FilterProc* proc) {
    StreamRec* s = &BlockOf(proc)->stream;
    TJ_FAIL_GUARD(s, return TJ_STATUS_BAD_FILE);
    SoSectionFlags(s, TJ_SECTION_FLAGS);
    s->io = io;
    s->save.sectionEnded = 0;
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

TJ_EXPORT u16 VwStreamRead(LocalIoBuffer* io, FilterProc* proc) {
    StreamRec* s = &BlockOf(proc)->stream;
    TJ_FAIL_GUARD(s, return TJ_STATUS_BAD_FILE);
    s->io = io;
    // After the section's end break, also in a position taken after it and
    // restored, a read delivers nothing and ends nothing (headers-only and
    // pass-through sections end at every read, as they always have).
    if (s->save.sectionEnded && !s->headersOnly && !s->passThrough) return TJ_OK;
    return PageOpsOf(s).read(s);
}

TJ_EXPORT u16 VwStreamSeek(LocalIoBuffer* io, FilterProc* proc) {
    StreamRec* s = &BlockOf(proc)->stream;
    TJ_FAIL_GUARD(s, return TJ_STATUS_BAD_FILE);
    s->io = io;
    // A position taken after its section's end holds nothing of that
    // section to restore (ifdOffset may already name the next page, which
    // only VwStreamSection reads): the loaded page and decoder stay as they
    // are, and the next read delivers nothing.
    if (s->save.sectionEnded) return TJ_OK;
    return PageOpsOf(s).seek(s);
}

TJ_EXPORT void VwStreamClose(LocalIoBuffer* /*io*/, FilterProc* proc) {
    // The block itself stays allocated until VwFreeProc.
    StreamCloseAll(&BlockOf(proc)->stream);
}
