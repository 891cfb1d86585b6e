// Scan-line delivery for TIFF pages of strips: each row from the strip
// reader goes through the page's row conversion (row_convert.cpp) into the
// layout the bitmap header announced and is handed to the host, followed by
// a line break. The host may stop after any line; linesDelivered, part of
// the position record, makes the next call go on with the following row.
#include <string.h>

#include "filter/stream.h"
#include "host/host.h"
#include "strips/decode.h"
#include "strips/row_convert.h"
#include "strips/strips.h"
#include "tiff/ifd.h"

namespace tj {

u16 TiffStripRead(StreamRec* s) {
    if (EndSectionWithoutLines(s)) return TJ_OK;
    IfdInfo* ifd = &s->ifd;

    const u32 length = LongValue(ifd->imageLength);
    const u32 bytesPerRow = ifd->bytesPerRow;
    const RowPlan plan = PlanRows(s);
    u8* row = ifd->rowBuffer;

    // Every row is out (a position restored from the last row's break): only
    // the section end is still due.
    if (length > 0 && s->save.linesDelivered >= length && !s->sectionEnded) {
        SectionEnd(s);
        return TJ_OK;
    }

    u16 last = 0;
    while (s->save.linesDelivered < length) {
        if (row == nullptr) SoFail(s, TJ_FAIL_DAMAGED);
        const u32 r = s->save.linesDelivered;
        u16 status = ReadRow(s, ifd, r, bytesPerRow, row);
        if (status == kRowDeliverZeros) {
            memset(row, 0, bytesPerRow);
        } else if (status != 0) {
            SoFail(s, TJ_FAIL_DAMAGED);
        }
        last = status;
        s->save.linesDelivered = r + 1;

        const u8* line = plan.convert(plan, row);
        if (plan.withAlpha) SoScanLineAlpha(s, line, s->alphaLine, s->save.alphaMode);
        else SoScanLine(s, line);

        if (s->save.linesDelivered == length) {
            SoBreak(s, TJ_BREAK_LINE);
            SectionEnd(s);
            break;
        }
        if (SoBreak(s, TJ_BREAK_LINE) != 0) break;
    }
    if (static_cast<i32>(length) <= 0) return TJ_STATUS_BAD_FILE;
    return last;
}

}  // namespace tj
