// Scan-line delivery: the delivery loop every kind of section uses, and
// the row source of a TIFF page of strips. The strip source reads each row
// through the strip reader and turns it into the layout of the line plan
// (row_convert.cpp). The host may stop after any line; linesDelivered,
// part of the position record, makes the next call go on with the
// following row.
#include "strips/deliver.h"

#include <string.h>

#include "filter/stream.h"
#include "host/host.h"
#include "strips/decode.h"
#include "strips/layout.h"
#include "strips/row_convert.h"
#include "strips/strips.h"
#include "tiff/ifd.h"

namespace tj {

DeliveryEnd DeliverLines(StreamRec* s, RowSource* source) {
    SaveRec& r = s->save;
    const u32 count = source->lineCount;
    // Every line is out (a position restored from the last line's break):
    // only the section end is still due.
    if (r.linesDelivered >= count) {
        if (r.sectionEnded) return DeliveryEnd::kNoLine;
        SectionEnd(s);
        return DeliveryEnd::kSectionEnded;
    }
    for (;;) {
        const u8* line = nullptr;
        const RowPull pull = source->next(s, source, &line);
        if (pull == RowPull::kRowFailed) SoFail(s, TJ_FAIL_DAMAGED);
        if (pull == RowPull::kRowNone) return DeliveryEnd::kNoLine;

        if (s->plan.withAlpha) SoScanLineAlpha(s, line, s->alphaLine, r.alphaMode);
        else SoScanLine(s, line);
        ++r.linesDelivered;
        if (source->lineOut != nullptr) source->lineOut(s, source);

        const i32 answer = SoBreak(s, TJ_BREAK_LINE);
        if (source->afterBreak != nullptr) source->afterBreak(s, source);
        // After the last line the section ends whatever the answer: a stop
        // here would only leave a call that delivers nothing but the end.
        if (r.linesDelivered >= count) {
            SectionEnd(s);
            return DeliveryEnd::kSectionEnded;
        }
        if (answer != 0) return DeliveryEnd::kStopped;
    }
}

namespace {

// The row source of a page of strips.
struct StripRows {
    u16 last;  // status of the last row read in this call (0 or kRowDeliverZeros)
};

RowPull NextStripRow(StreamRec* s, RowSource* self, const u8** line) {
    StripRows* rows = static_cast<StripRows*>(self->state);
    IfdInfo* ifd = &s->ifd;
    u8* row = ifd->rowBuffer;
    if (row == nullptr) return RowPull::kRowFailed;
    const u32 bytesPerRow = ifd->bytesPerRow;
    const u16 status = ReadRow(s, ifd, s->save.linesDelivered, bytesPerRow, row);
    if (status == kRowDeliverZeros) memset(row, 0, bytesPerRow);
    else if (status != 0) return RowPull::kRowFailed;
    rows->last = status;
    *line = s->plan.convert(s->plan, row);
    return RowPull::kRowReady;
}

}  // namespace

u16 TiffStripRead(StreamRec* s) {
    if (EndSectionWithoutLines(s)) return TJ_OK;
    const u32 length = LongValue(s->ifd.imageLength);
    // A page without rows: no line and no section end.
    if (length == 0) return TJ_STATUS_BAD_FILE;
    StripRows rows{0};
    // Tiled and planar pages (extended reading): rows from the layout reader.
    const bool layout = s->ifd.layoutReader != nullptr;
    RowSource source{length, layout ? NextLayoutRow : NextStripRow, nullptr, nullptr, &rows};
    DeliverLines(s, &source);
    if (static_cast<i32>(length) <= 0) return TJ_STATUS_BAD_FILE;
    return rows.last;
}

}  // namespace tj
