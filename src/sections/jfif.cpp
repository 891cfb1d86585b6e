// The JPEG/JFIF stream: the JPEG branch of the open (decoder record,
// optional Macintosh file header, SOI, headers up to the first scan), the
// row source over the decoder's lines that JFIF sections and JPEG TIFF
// pages deliver from, the restore of a saved position and the release of
// everything the JPEG decoder holds.
#include "sections/jfif.h"

#include "base/alloc.h"
#include "sections/deliver.h"
#include "host/host.h"
#include "jpeg/jpeg_internal.h"
#include "sections/jpeg_file.h"

namespace tj {

void JpegBindStream(StreamRec* s) {
    JpegBindContext(&s->jpeg, &s->io, &s->fileSize, &s->save, &s->jpegSegments);
}

u16 JpegStreamOpen(StreamRec* s) {
    JpegContext* j = &s->jpeg;
    if (JpegAppendDecoder(j) != JpegStatus::kOk) return TJ_STATUS_NO_MEMORY;
    JpegSelectDecoder(j, i32(j->decoderCount) - 1);
    j->facts.extendedReading = s->extendedReading != 0;
    int first = JpegReadByte(j);
    if (first == 0xFF) {
        JpegUnread(j, first);
    } else if (JpegMacHeaderCheck(j, true) == 0) {
        return TJ_STATUS_BAD_FILE;
    }
    if (JpegNextMarker(j) != 0xD8) return TJ_STATUS_BAD_FILE;
    return JpegHostStatus(JpegReadHeader(j));
}

namespace {

RowPull NextDecodedLine(StreamRec* s, RowSource* self, const u8** line) {
    JpegRows* rows = static_cast<JpegRows*>(self->state);
    JpegContext* j = &s->jpeg;
    if (!JpegBatchDue(j)) {
        if (const u32 fail = JpegResumeOnce(s, rows); fail != 0) {
            self->failCode = fail;
            return RowPull::kRowFailed;
        }
        if (!JpegDecodeBatch(j)) return RowPull::kRowNone;
    }
    *line = JpegBatchLine(j);
    return RowPull::kRowReady;
}

}  // namespace

u32 JpegResumeOnce(StreamRec* s, JpegRows* rows) {
    if (rows->resumed) return 0;
    const u32 fail = JpegResumeDecoding(&s->jpeg);
    if (fail != 0) return fail;
    rows->resumed = true;
    return 0;
}

void JpegBatchLineOut(StreamRec* s, RowSource*) { ++s->save.batchNext; }

void JpegDeliverImage(StreamRec* s) {
    const JpegDecoder* d = s->jpeg.current;
    JpegRows rows{};
    RowSource source{d->firstLine + d->height, NextDecodedLine, JpegBatchLineOut, nullptr, &rows};
    DeliverLines(s, &source);
    JpegSavePosition(&s->jpeg);
}

u16 JpegStreamRead(StreamRec* s) {
    if (EndSectionWithoutLines(s)) return TJ_OK;
    if (s->jpeg.current == nullptr) return TJ_OK;
    JpegDeliverImage(s);
    return TJ_OK;
}

u16 JpegStreamSeek(StreamRec* s) {
    s->loadedIfdOffset = SavedIfdOffset(s->save);
    JpegContext& w = s->jpeg;
    if (w.decoderCount == 0) return TJ_OK;
    i32 index = s->save.decoderIndex;
    // A position taken before any decoder existed names no record: take the
    // stream's image from the start of its scan.
    if (index < 0 || u32(index) >= w.decoderCount) index = w.currentIndex >= 0 ? w.currentIndex : 0;
    if (index != w.currentIndex || w.current != &w.decoders[index]) JpegSelectDecoder(&w, index);
    s->plan = PlanJpegFrameLines(w.current);
    if (JpegRestorePosition(&w) != JpegStatus::kOk) SoFail(s, TJ_FAIL_DAMAGED);
    return TJ_OK;
}

void JpegReleaseAll(StreamRec* s) {
    JpegContext& w = s->jpeg;
    MemRelease(w.crR);
    MemRelease(w.cbB);
    MemRelease(w.crG);
    MemRelease(w.cbG);
    MemRelease(w.rangeLimitBase);
    JpegPageWork& page = s->jpegPage;
    MemRelease(page.tables);
    MemRelease(page.zeroLine);
    page.zeroLineSize = 0;
    JpegFreeBuffers(&w);
    for (u32 i = 0; i < w.decoderCount; ++i) JpegFreeRecord(&w.decoders[i]);
    MemRelease(w.decoders);
    w.decoderCount = 0;
    w.currentIndex = -1;
    w.current = nullptr;
}

}  // namespace tj
