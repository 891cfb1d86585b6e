// hostkit document driver: reads a whole stream the way a host does (open,
// every section, every line) and summarises what the filter reported.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "hostkit/properties.h"
#include "hostkit/session.h"

namespace hk {

struct SectionSummary {
    int index = 0;
    bool hasHeader = false;
    BitmapHeader header{};
    int paletteEntries = -1;  // -1: no palette
    std::vector<std::array<u8, 3>> palette;
    bool hasCompressed = false;
    CompressedHeader compressed{};
    std::vector<CompressedStrip> strips;
    u32 lines = 0;
    bool failed = false;
    u32 failCode = 0;
    u16 status = 0;           // a non-zero section or read status
    // The filter read at the end of the stream while delivering lines: the
    // image data ends before the file claims (a cut JPEG scan, strips past
    // the end of the file). The missing part was delivered as the filter
    // completes it.
    bool dataEndedEarly = false;
    // A bound of the session's Limits refused the page before its lines
    // were read (`limit` says which), or stopped it (document pixels).
    bool tooLarge = false;
    Limit limit = Limit::kNone;
    u64 memory = 0;           // what the page needs, with a memory bound set
};

struct DocumentSummary {
    u16 fileId = 0;
    u16 openStatus = 0;
    bool openFailed = false;
    u32 failCode = 0;         // SOFail code of the first failure, 0 when none
    bool failed = false;
    std::vector<SectionSummary> sections;
    std::vector<Property> properties;
    bool complete = false;    // the filter reported the end of the document
    Limits limits;            // the session's
    u64 pixelsDelivered = 0;
};

// A listener that builds a DocumentSummary and passes every event on to an
// optional inner listener (which also answers SOBreak). With keepProperties
// false it asks for no property calls at all: the summary then has no
// properties and the inner listener sees none either (convert, check).
class SummaryListener : public Listener {
public:
    explicit SummaryListener(Listener* inner = nullptr, bool keepProperties = true)
        : inner_(inner), keepProperties_(keepProperties) {}
    void OnEvent(const Event& e) override;
    i32 BreakAnswer(u32 kind) override { return inner_ ? inner_->BreakAnswer(kind) : 0; }
    void OnEntry(const char* name, u16 status, bool failed) override {
        if (inner_) inner_->OnEntry(name, status, failed);
    }
    bool WantsProperties() const override { return keepProperties_; }
    // The summary needs no line breaks; the inner listener may.
    bool WantsLineBreaks() const override { return inner_ != nullptr && inner_->WantsLineBreaks(); }
    u64 HeldBytes(const BitmapHeader& h) const override { return inner_ ? inner_->HeldBytes(h) : 0; }
    DocumentSummary& summary() { return summary_; }
    bool sawEnd() const { return sawEnd_; }
    bool sawSectionBreak() const { return sawSectionBreak_; }
    void ResetBreaks() { sawEnd_ = sawSectionBreak_ = false; }
    SectionSummary* current();

private:
    void CollectProperty(const Event& e);

    Listener* inner_;
    bool keepProperties_;
    DocumentSummary summary_;
    bool sawEnd_ = false;
    bool sawSectionBreak_ = false;
    PropertyCollector properties_;
    int sectionsStarted_ = 0;  // SOSectionFlags seen: properties come before SOSectionType
};

struct DriveOptions {
    int maxSections = 100000;
    int onlySection = -1;     // >= 0: read lines of this section only; others' headers only
    bool readLines = true;
    // Bounds on pixels and memory are the session's (HostSettings::limits).
};

// Opens the session's stream as fileId and reads it to its end.
// The listener given to the session must be `summary`.
void DriveDocument(Session& session, SummaryListener& summary, u16 fileId,
                   const DriveOptions& options = {});

}  // namespace hk
