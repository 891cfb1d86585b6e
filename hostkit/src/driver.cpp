// hostkit document driver.
#include "hostkit/driver.h"

#include <cstring>

namespace hk {

// Null until the first section is recorded, so callers test the result. The pointer leads into the
// sections vector and a later push_back may leave it dangling, which is why each event and each
// step of Drive fetches it again.
SectionSummary* SummaryListener::current() {
    if (summary_.sections.empty()) return nullptr;
    return &summary_.sections.back();
}

void SummaryListener::OnEvent(const Event& e) {
    // Scan lines, the most frequent call, only count.
    if (e.id == SO_SCAN_LINE || e.id == SO_SCAN_LINE_ALPHA) {
        // Drive compares this count before and after a Read to tell whether the filter still makes
        // progress. Lines that arrive before any section are passed on but not counted.
        if (!summary_.sections.empty()) ++summary_.sections.back().lines;
        if (inner_ != nullptr) inner_->OnEvent(e);
        return;
    }
    switch (e.id) {
        case SO_SECTION_TYPE: {
            SectionSummary s;
            // The size before the push is the new index, so the first section gets 0 and an index
            // equals its place in the vector.
            s.index = static_cast<int>(summary_.sections.size());
            summary_.sections.push_back(s);
            break;
        }
        case SO_BITMAP_HEADER:
            if (SectionSummary* s = current()) {
                s->hasHeader = true;
                // The header is copied into the summary, so the record must hold at least
                // sizeof(BitmapHeader) bytes.
                std::memcpy(&s->header, e.record, sizeof(BitmapHeader));
            }
            break;
        case SO_PALETTE_START:
            if (SectionSummary* s = current()) s->paletteEntries = 0;
            break;
        case SO_PALETTE_ENTRY:
            if (SectionSummary* s = current()) {
                // A count below zero is lifted to 0 first, so an entry that comes without
                // SO_PALETTE_START counts as 1.
                if (s->paletteEntries < 0) s->paletteEntries = 0;
                ++s->paletteEntries;
                s->palette.push_back({static_cast<u8>(e.args[0]), static_cast<u8>(e.args[1]),
                                      static_cast<u8>(e.args[2])});
            }
            break;
        case SO_COMPRESSED_HEADER:
            if (SectionSummary* s = current()) {
                s->hasCompressed = true;
                std::memcpy(&s->compressed, e.record, sizeof(CompressedHeader));
            }
            break;
        case SO_COMPRESSED_STRIP:
            if (SectionSummary* s = current()) {
                CompressedStrip c;
                std::memcpy(&c, e.record, sizeof c);
                s->strips.push_back(c);
            }
            break;
        case SO_BREAK:
            // Both marks stay set until ResetBreaks; Drive looks at them after the session call
            // has returned.
            if (e.args[0] == TJ_BREAK_END) sawEnd_ = true;
            if (e.args[0] == TJ_BREAK_SECTION) sawSectionBreak_ = true;
            break;
        case SO_FAIL:
            // The document keeps the code of the first failure, while the section takes the code
            // of each later one as well.
            if (!summary_.failed) {
                summary_.failed = true;
                summary_.failCode = e.args[0];
            }
            if (SectionSummary* s = current()) {
                s->failed = true;
                s->failCode = e.args[0];
            }
            break;
        case SO_SECTION_FLAGS:
            ++sectionsStarted_;
            break;
        default:
            if (IsPropertyCall(e.id) && keepProperties_) CollectProperty(e);
            break;
    }
    // The inner listener sees an event after the summary has taken it in, as with scan lines
    // above.
    if (inner_ != nullptr) inner_->OnEvent(e);
}

void SummaryListener::CollectProperty(const Event& e) {
    // SO_SECTION_FLAGS events number the section: after two of them a property belongs to section
    // 1. Before the first, the last recorded section is used, or 0 if there is none.
    int section = sectionsStarted_ > 0 ? sectionsStarted_ - 1
                  : summary_.sections.empty()
                      ? 0
                      : static_cast<int>(summary_.sections.size()) - 1;
    // One event may finish no property, one or several. Whatever lies past the old size is new and
    // goes to the summary; the list is then emptied so that nothing is handed over twice.
    size_t before = properties_.properties().size();
    properties_.OnEvent(e, section);
    auto& done = properties_.properties();
    for (size_t i = before; i < done.size(); ++i) summary_.properties.push_back(done[i]);
    done.clear();
}

namespace {

// A call that ended in a failure the filter did not report through SOFail
// (the host ran out of memory in a listener) still fails the document.
void NoteFailure(DocumentSummary& doc, const CallResult& r) {
    // If SO_FAIL was already recorded, its code stands and the call's result does not replace it.
    if (doc.failed) return;
    doc.failed = true;
    doc.failCode = r.failCode;
    if (!doc.sections.empty()) {
        doc.sections.back().failed = true;
        doc.sections.back().failCode = r.failCode;
    }
}

}  // namespace

namespace {
void Drive(Session& session, SummaryListener& summary, u16 fileId, const DriveOptions& options);
}

// Drive returns from many places; filling in the limits and the pixel count here covers all of
// them.
void DriveDocument(Session& session, SummaryListener& summary, u16 fileId,
                   const DriveOptions& options) {
    Drive(session, summary, fileId, options);
    DocumentSummary& doc = summary.summary();
    doc.limits = session.limits();
    doc.pixelsDelivered = session.pixelsDelivered();
}

namespace {

// Opens the file, then alternates one Section call with Reads until that section breaks.
// doc.complete is set when the filter ends the document or the walk passes onlySection; a failure,
// a limit, a nonzero status or a read without progress returns without setting it.
void Drive(Session& session, SummaryListener& summary, u16 fileId, const DriveOptions& options) {
    DocumentSummary& doc = summary.summary();
    doc.fileId = fileId;
    CallResult r = session.Open(fileId);
    doc.openStatus = r.status;
    if (r.failed || r.status != 0) {
        doc.openFailed = true;
        // A nonzero status alone sets openFailed but not failed. A code that SO_FAIL recorded
        // during Open is kept.
        if (r.failed && !doc.failed) {
            doc.failed = true;
            doc.failCode = r.failCode;
        }
        return;
    }
    for (int n = 0; n < options.maxSections; ++n) {
        // A section break left over from the previous section would end the read loop after its
        // first Read.
        summary.ResetBreaks();
        // The size before the call shows afterwards whether the filter declared a section in it.
        size_t before = doc.sections.size();
        r = session.Section();
        if (r.failed) return NoteFailure(doc, r);
        if (r.status == 0 && summary.sawEnd()) {
            // The filter ended the document in the section call (a last IFD
            // it cannot read after a delivered page): the host stops here,
            // reading nothing for a section that was never declared.
            doc.complete = true;
            return;
        }
        if (r.status != 0) {
            // The status needs an entry of its own; without one it would land on the previous
            // section.
            if (doc.sections.size() == before) {
                SectionSummary fresh;
                fresh.index = static_cast<int>(doc.sections.size());
                doc.sections.push_back(fresh);
            }
            summary.current()->status = r.status;
            return;
        }
        if (doc.sections.size() == before) {
            SectionSummary s;  // the filter declared no section type
            // Without this entry the lines read next would be counted on the previous section.
            s.index = static_cast<int>(doc.sections.size());
            doc.sections.push_back(s);
        }
        bool wantLines = options.readLines &&
                         (options.onlySection < 0 || options.onlySection == n);
        // With onlySection 1, sections 0 and 1 are read through and the walk stops at n = 2, after
        // that section's call and before its first Read.
        if (!wantLines && options.onlySection >= 0 && n > options.onlySection) {
            doc.complete = true;
            return;
        }
        // Read until the section ends. A read that delivers nothing and
        // ends nothing means the filter has nothing more to give.
        for (;;) {
            u32 linesBefore = summary.current() ? summary.current()->lines : 0;
            // If this counter moves during the Read, the filter asked for data at the end of the
            // stream, and the section is marked as cut short.
            u32 endsBefore = session.stream().counts().readsAtEnd;
            r = session.Read();
            if (session.stream().counts().readsAtEnd != endsBefore && summary.current())
                summary.current()->dataEndedEarly = true;
            // Tested before r.failed, so that a page over a limit is recorded as too large, with
            // the limit and its memory, and does not go through NoteFailure.
            if (r.limit != Limit::kNone) {
                if (SectionSummary* s = summary.current()) {
                    s->tooLarge = true;
                    s->limit = r.limit;
                    s->memory = session.pageMemory();
                }
                return;
            }
            if (r.failed) return NoteFailure(doc, r);
            // The end of the document is tested before the section break, so it wins if one Read
            // brings both. Both come before the status, which is not recorded in either case.
            if (summary.sawEnd()) {
                doc.complete = true;
                return;
            }
            if (summary.sawSectionBreak()) break;
            if (r.status != 0) {
                if (SectionSummary* s = summary.current()) s->status = r.status;
                return;
            }
            u32 linesAfter = summary.current() ? summary.current()->lines : 0;
            // Status 0 with no break and no new line would repeat for ever, so the walk ends here.
            if (linesAfter == linesBefore) return;
            (void)wantLines;
        }
    }
}

}  // namespace

}  // namespace hk
