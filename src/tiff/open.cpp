// VwStreamOpen: initialises the stream record, measures the stream, takes
// the host's open settings and identifies the file (TIFF header, with the
// second header position of file id 1504; JPEG branch handed to the JPEG
// subsystem).
#include <string.h>

#include "host/host.h"
#include "meta/budget.h"
#include "tiff/stream.h"
#include "tiff/values.h"

using namespace tj;

namespace {

void CopyName(StreamOpenInfo* info, const char* name) {
    if (info == nullptr) return;
    size_t n = strlen(name);
    memcpy(info->name, name, n + 1);
}

// Reads the 8-byte header at tiffBase. Returns false on a read failure.
bool ReadTiffHeader(StreamRec* s) {
    u16 order = 0;
    if (ReadValues(s, kOrderII, 0, 1, kTypeShort, &order) != 0) return false;
    s->byteOrder = order;
    if (order != kOrderII && order != kOrderMM) return true;
    if (ReadValues(s, order, 2, 1, kTypeShort, &s->tiffMagic) != 0) return false;
    if (ReadValues(s, order, 4, 1, kTypeLong, &s->firstIfdOffset) != 0) return false;
    return true;
}

bool IsByteOrder(u16 v) { return v == kOrderII || v == kOrderMM; }

u16 OpenTiff(StreamRec* s, StreamOpenInfo* info) {
    CopyName(info, "TIFF");
    if (!ReadTiffHeader(s)) return TJ_STATUS_BAD_FILE;
    if (!IsByteOrder(s->byteOrder)) {
        if (s->fileId != TJ_FILE_TIFF_PREFIXED) return TJ_STATUS_BAD_FILE;
        HostStream* h = StreamOf(s);
        if (HsSeek(h, TJ_SEEK_SET, 20) != 0) return TJ_STATUS_BAD_FILE;
        u8 word[4] = {0, 0, 0, 0};
        u32 got = 0;
        HsRead(h, word, 4, &got);
        if (got < 4) return TJ_STATUS_BAD_FILE;
        s->tiffBase = u32(word[0]) | u32(word[1]) << 8 | u32(word[2]) << 16 | u32(word[3]) << 24;
        if (!ReadTiffHeader(s) || !IsByteOrder(s->byteOrder)) return TJ_STATUS_BAD_FILE;
    }
    s->save.ifdOffset = s->firstIfdOffset;
    s->loadedIfdOffset = 0;
    s->save.nextIfdOffset = 0;
    s->save.linesDelivered = 0;
    return TJ_OK;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) u16 VwStreamOpen(LocalIoBuffer* io, u16 fileId,
                                                                   void* /*unused*/,
                                                                   StreamOpenInfo* info,
                                                                   FilterProc* proc) {
    StreamRec* s = &ProcRec(proc)->stream;
    memset(s, 0, sizeof *s);
    s->fileId = fileId;
    s->save.decoderIndex = -1;
    s->jpeg.currentIndex = -1;
    s->save.propertyCounter = 500;
    s->io = io;
    TJ_FAIL_GUARD(s, return TJ_STATUS_BAD_FILE);

    HostStream* h = StreamOf(s);
    if (HsSeek(h, TJ_SEEK_END, 0) == 0) {
        u32 pos = 0;
        s->fileSize = HsTell(h, &pos) == 0 ? pos : 0xFFFFFFFFu;
    }
    HsSeek(h, TJ_SEEK_SET, 0);
    s->propertyBudget = PropertyBudgetFor(s->fileSize);

    if (info != nullptr) {
        if (info->context != nullptr) memcpy(&s->hostContext, info->context, sizeof(HostContext));
        if (info->flags & TJ_OPEN_PARSE_XMP) s->parseXmp = 1;
        else if (info->flags & TJ_OPEN_ATTACH_XMP) s->attachXmp = 1;
        info->flags = 4;
        info->version = 0x10100;
    }

    u32 extended = 0;
    if (OptGlobalU32(TJ_OPT_EXTENDED_METADATA, &extended) && extended != 0) s->extendedMetadata = 1;

    if (fileId == TJ_FILE_JPEG) {
        u32 refuse = 0;
        if (OptGlobalU32(TJ_OPT_REFUSE_JFIF, &refuse) && refuse != 0) return TJ_STATUS_REFUSED;
        CopyName(info, FileTypeName(TJ_FILE_JPEG));
        s->save.linesDelivered = 0;
        return JpegStreamOpen(s);
    }
    return OpenTiff(s, info);
}
