// The JPEG/JFIF stream: the JPEG branch of the open (decoder record,
// optional Macintosh file header, SOI, headers up to the first scan), the
// scan-line delivery of a JFIF section, the restore of a saved position and
// the release of everything the JPEG decoder holds.
#include "jpeg/jpeg_stream.h"

#include "filter/alloc.h"
#include "filter/stream.h"
#include "host/host.h"
#include "jpeg/jpeg_internal.h"
#include "strips/row_convert.h"

namespace tj {

u16 JpegStreamOpen(StreamRec* s) {
    if (JpegAppendDecoder(s) != 0) {
        StreamCloseAll(s);
        return TJ_STATUS_NO_MEMORY;
    }
    JpegSelectDecoder(s, i32(s->jpeg.decoderCount) - 1);
    int first = JpegReadByte(s);
    if (first == 0xFF) {
        JpegUnread(s, first);
    } else if (JpegMacHeaderCheck(s, true) == 0) {
        StreamCloseAll(s);
        return TJ_STATUS_BAD_FILE;
    }
    if (JpegNextMarker(s) != 0xD8) {
        StreamCloseAll(s);
        return TJ_STATUS_BAD_FILE;
    }
    u16 status = JpegReadHeader(s);
    if (status != 0) {
        StreamCloseAll(s);
        return status;
    }
    return TJ_OK;
}

u16 JpegStreamRead(StreamRec* s) {
    if (EndSectionWithoutLines(s)) return TJ_OK;
    if (s->jpeg.current == nullptr) return TJ_OK;
    JpegRows rows;
    RowSource source = JpegImageRows(s, &rows);
    DeliverLines(s, &source);
    JpegSavePosition(s);
    return TJ_OK;
}

u16 JpegStreamSeek(StreamRec* s) {
    s->loadedIfdOffset = s->save.ifdOffset;
    JpegWork& w = s->jpeg;
    if (w.decoderCount == 0) return TJ_OK;
    i32 index = s->save.decoderIndex;
    // A position taken before any decoder existed names no record: take the
    // stream's image from the start of its scan.
    if (index < 0 || u32(index) >= w.decoderCount) index = w.currentIndex >= 0 ? w.currentIndex : 0;
    if (index != w.currentIndex || w.current != &w.decoders[index]) JpegSelectDecoder(s, index);
    s->plan = PlanJpegFrameLines(w.current);
    return JpegRestorePosition(s);
}

void JpegReleaseAll(StreamRec* s) {
    JpegWork& w = s->jpeg;
    MemRelease(w.crR);
    MemRelease(w.cbB);
    MemRelease(w.crG);
    MemRelease(w.cbG);
    MemRelease(w.rangeLimitBase);
    MemRelease(w.tables);
    MemRelease(w.zeroLine);
    w.zeroLineSize = 0;
    JpegFreeBuffers(s);
    for (u32 i = 0; i < w.decoderCount; ++i) JpegFreeRecord(&w.decoders[i]);
    MemRelease(w.decoders);
    w.decoderCount = 0;
    w.currentIndex = -1;
    w.current = nullptr;
}

}  // namespace tj
