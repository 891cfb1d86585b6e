// Scan-line delivery: the delivery loop every kind of section uses and the
// section end. The host may stop after any line; linesDelivered, part of
// the position record, makes the next call go on with the following row.
#include "sections/deliver.h"

#include "host/host.h"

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
        if (pull == RowPull::kRowFailed)
            SoFail(s, source->failCode != 0 ? source->failCode : u32(TJ_FAIL_DAMAGED));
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

i32 SectionEnd(StreamRec* s) {
    s->save.sectionEnded = 1;
    if (SavedNextIfdOffset(s->save) != 0) {
        SetSavedIfdOffset(&s->save, SavedNextIfdOffset(s->save));
        return SoBreak(s, TJ_BREAK_SECTION);
    }
    return SoBreak(s, TJ_BREAK_END);
}

bool EndSectionWithoutLines(StreamRec* s) {
    if (!s->headersOnly && !s->passThrough) return false;
    SectionEnd(s);
    return true;
}

}  // namespace tj
