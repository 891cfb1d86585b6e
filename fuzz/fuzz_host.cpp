// Fuzz target: drives the filter through hostkit the way a host does (open,
// every section, reads with stop answers, a saved and restored position,
// close) over arbitrary bytes.
//
// Input layout: byte 0 picks the file id (1501, 1504, 1535: byte 0 % 3),
// the host's stop pattern (byte 0 / 3 % 8) and the host options (byte 0 /
// 24: bit 0 the extended metadata reporter, bit 1 pass-through, bit 2
// headers only, bit 3 XMP hand-off); byte 1 picks the line after which a
// position is saved (bits 0..5), how XMP is handed over (bit 6: as an
// attached data range, else to the host's XMP reader; bit 6 also sets the
// extended-reading option) and, with bit 7, a
// second run with the portable JPEG and TIFF row kernels that must deliver
// the same lines; the rest is the file.
//
// The host keeps no property; it counts the property text the filter
// emits (outside the host XMP reader's own output) and traps when one pass
// over a document (from the open, or from the restored position) exceeds
// the filter's property budget. It reads with hostkit's limits (a page
// bound, a document bound of kFuzzPixelsPerByte per byte and a memory bound,
// so that the page layouts are read too) and traps when the lines handed to
// it pass the document bound.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostkit/driver.h"
#include "hostkit/hostlibs.h"
#include "hostkit/properties.h"
#include "hostkit/session.h"
#include "hostkit/streams.h"
#include "jpeg/jpeg_kernels.h"
#include "strips/row_kernels.h"

extern "C" void VwGetRtns(void** table, u16 version);

namespace {

class FuzzListener : public hk::Listener {
public:
    explicit FuzzListener(u8 stopEvery) : stopEvery_(stopEvery) {}
    void OnEvent(const hk::Event& e) override {
        // Touch every byte the filter hands over, so that a short buffer is
        // caught by the sanitizers.
        u32 sum = 0;
        for (u32 i = 0; e.line && i < e.lineSize; ++i) {
            sum += e.line[i];
            lineHash = (lineHash ^ e.line[i]) * 1099511628211ull;
        }
        for (u32 i = 0; e.alpha && i < e.alphaSize; ++i) sum += e.alpha[i];
        const u8* r = static_cast<const u8*>(e.record);
        for (u32 i = 0; r && i < e.recordSize; ++i) sum += r[i];
        sink_ = sink_ + sum;
        if (e.id == SO_BREAK && e.args[0] == TJ_BREAK_END) ended = true;
        if (e.id == SO_BREAK && e.args[0] == TJ_BREAK_SECTION) sectionEnded = true;
        if (e.id == SO_SCAN_LINE || e.id == SO_SCAN_LINE_ALPHA) {
            ++lines;
            pixels += session->header().width;
        }
        if (e.id == SO_OPEN_TAG && e.args[0] == TJ_TAG_DOC_PROPERTIES) ++inXmp_;
        if (e.id == SO_CLOSE_TAG && e.args[0] == TJ_TAG_DOC_PROPERTIES && inXmp_ > 0) --inXmp_;
        if (inXmp_ == 0 && e.id == SO_TEXT_CHAR) ++textChars;
        if (inXmp_ == 0 && e.id == SO_OPEN_TAG && e.args[0] == TJ_TAG_PROPERTY) ++properties;
    }
    i32 BreakAnswer(u32 kind) override {
        if (kind != TJ_BREAK_LINE) return 0;
        if (OverBudget()) return 1;
        if (stopEvery_ == 0) return 0;
        return (++answers_ % stopEvery_) == 0 ? 1 : 0;
    }
    // A page may claim far more pixels than its file holds (a few bytes of
    // CCITT or LZW can stand for a huge page); delivering them is correct,
    // and the session's document bound stops the run.
    bool OverBudget() const { return session != nullptr && session->stopped(); }
    const hk::Session* session = nullptr;
    u64 pixels = 0;  // of the lines handed over, at the session's current width
    bool ended = false, sectionEnded = false;
    u64 lineHash = 1469598103934665603ull;
    u32 lines = 0;
    u64 textChars = 0, properties = 0;

private:
    int inXmp_ = 0;
    u8 stopEvery_;
    u32 answers_ = 0;
    volatile u32 sink_ = 0;
};

}  // namespace

// One run over the input; the hash of every line delivered.
static u64 RunOnce(const uint8_t* data, size_t size) {
    static const u16 kIds[3] = {TJ_FILE_TIFF, TJ_FILE_TIFF_PREFIXED, TJ_FILE_JPEG};
    u16 fileId = kIds[data[0] % 3];
    u8 stopEvery = static_cast<u8>((data[0] / 3) % 8);
    u32 saveAt = data[1] & 0x3F;
    const u32 options = data[0] / 24;
    if (options & 1) HkSetGlobalOption(TJ_OPT_EXTENDED_METADATA, 1);
    else HkClearGlobalOption(TJ_OPT_EXTENDED_METADATA);
    if (data[1] & 0x40) HkSetGlobalOption(TJ_OPT_EXTENDED_READING, 1);
    else HkClearGlobalOption(TJ_OPT_EXTENDED_READING);
    hk::HostSettings settings;
    if (options & 2) settings.documentOptions[TJ_OPT_PASS_THROUGH] = 1;
    if (options & 4) settings.documentOptions[TJ_OPT_HEADERS_ONLY] = 1;
    if (options & 8) settings.openFlags = (data[1] & 0x40) ? TJ_OPEN_ATTACH_XMP : TJ_OPEN_PARSE_XMP;
    static std::shared_ptr<hk::Filter> filter = hk::Filter::FromGetRtns(&VwGetRtns);
    // The tool's rule at a scale a fuzz run can reach: pages of up to 2^20
    // pixels, documents of that or 64 pixels per byte.
    constexpr u64 kFuzzPagePixels = u64(1) << 20, kFuzzPixelsPerByte = 64;
    settings.limits.pagePixels = kFuzzPagePixels;
    settings.limits.documentPixels = hk::DocumentPixelBound(kFuzzPagePixels, size - 2, kFuzzPixelsPerByte);
    settings.limits.pageMemory = u64(256) << 20;

    hk::MemoryStream stream(data + 2, size - 2);
    FuzzListener listener(stopEvery);
    hk::Session session(filter, stream, listener, settings);
    listener.session = &session;
    hk::CallResult r = session.Open(fileId);
    if (r.failed || r.status != 0) return listener.lineHash;
    std::vector<u8> saved;
    bool restored = false;
    // The budget: 8 units per stream byte plus 1 MiB; a property's name
    // is covered by its fixed cost, with one character of slack each (the
    // "/" of a rational). It bounds each pass: the spend comes back with a
    // restored position, so the text counts from what it was at the save.
    const u64 budget = 8 * u64(size - 2) + (u64(1) << 20);
    u64 textAtSave = 0, propertiesAtSave = 0;
    // A position taken after a section's last line lies before the next
    // section: after restoring it the host asks for that section first.
    bool savedBetweenSections = false;
    // Bounded: at most 64 sections and 4096 read calls in all.
    int reads = 0;
    for (int section = 0; section < 64 && session.open(); ++section) {
        listener.sectionEnded = false;
        r = session.Section();
        if (r.failed || r.status != 0) break;
        while (session.open() && reads < 4096) {
            u32 before = listener.lines;
            r = session.Read();
            ++reads;
            if (r.failed || r.limit != hk::Limit::kNone || listener.ended || listener.OverBudget()) break;
            if (!restored && saved.empty() && listener.lines >= saveAt) {
                session.GetData(&saved);
                savedBetweenSections = listener.sectionEnded;
                textAtSave = listener.textChars;
                propertiesAtSave = listener.properties;
            }
            if (!restored && !saved.empty() && listener.lines >= saveAt + 3) {
                if (listener.textChars > budget + listener.properties) __builtin_trap();
                listener.textChars = textAtSave;
                listener.properties = propertiesAtSave;
                session.SetData(saved);
                r = session.Seek();
                restored = true;
                if (r.failed || savedBetweenSections) break;
                continue;
            }
            if (listener.sectionEnded || r.status != 0) break;
            if (listener.lines == before) break;
        }
        if (listener.ended || !session.open() || r.status != 0 || r.limit != hk::Limit::kNone ||
            listener.OverBudget())
            break;
    }
    session.Close();
    if (listener.textChars > budget + listener.properties) __builtin_trap();
    if (listener.pixels > settings.limits.documentPixels) __builtin_trap();
    return listener.lineHash;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    u64 best = RunOnce(data, size);
    if (data[1] & 0x80) {
        tj::JpegLimitKernels(tj::kCpuScalar);
        tj::RowLimitKernels(tj::kCpuScalar);
        u64 portable = RunOnce(data, size);
        tj::JpegLimitKernels(-1);
        tj::RowLimitKernels(-1);
        if (portable != best) __builtin_trap();
    }
    return 0;
}
