// Reading one input through the filter.
#include "cli/reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/console.h"
#include "hostkit/session.h"

namespace cli {

namespace {

bool ReadStandardInput(std::vector<u8>* bytes, std::string* error) {
    u8 buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("cannot read standard input: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        bytes->insert(bytes->end(), buf, buf + n);
    }
}

// Passes every call on, and tells the progress line about scan lines.
class ProgressTap : public hk::Listener {
public:
    explicit ProgressTap(hk::Listener* inner) : inner_(inner) {}
    void OnEvent(const hk::Event& e) override {
        if (e.id == SO_SECTION_TYPE) {
            ++section_;
            lines_ = 0;
        } else if (e.id == SO_BITMAP_HEADER) {
            height_ = static_cast<const BitmapHeader*>(e.record)->height;
        } else if (e.id == SO_SCAN_LINE || e.id == SO_SCAN_LINE_ALPHA) {
            Console::Get().Lines(section_, ++lines_, height_);
        }
        if (inner_) inner_->OnEvent(e);
    }
    i32 BreakAnswer(u32 kind) override { return inner_ ? inner_->BreakAnswer(kind) : 0; }
    void OnEntry(const char* name, u16 status, bool failed) override {
        if (inner_) inner_->OnEntry(name, status, failed);
    }
    bool WantsLineBreaks() const override { return inner_ && inner_->WantsLineBreaks(); }

private:
    hk::Listener* inner_;
    int section_ = -1;
    u32 lines_ = 0, height_ = 0;
};

}  // namespace

bool OpenInput(const std::string& path, const Options& o, Input* in, std::string* error) {
    in->path = path;
    if (path == "-") {
        std::vector<u8> bytes;
        if (!ReadStandardInput(&bytes, error)) return false;
        in->stream = std::make_unique<hk::MemoryStream>(std::move(bytes));
    } else {
        std::string why;
        in->stream = hk::FileStream::Open(path, &why);
        if (!in->stream) {
            *error = "cannot open: " + why;
            return false;
        }
    }
    if (in->stream->Size() == 0) {
        *error = "the file is empty";
        return false;
    }
    in->fileId = o.fileId != 0 ? static_cast<u16>(o.fileId) : hk::FileIdFromBytes(*in->stream);
    if (in->fileId == 0) {
        *error = "not a TIFF or JPEG file";
        return false;
    }
    return true;
}

void ReadInput(const Host& host, const Options& o, const std::string& path, hk::Listener* inner,
               hk::DriveOptions drive, Reading* out,
               const std::function<void(const Input&)>& before) {
    out->path = path;
    Input in;
    if (!OpenInput(path, o, &in, &out->error)) return;
    ReadOpened(host, o, in, inner, drive, out, before);
}

void ReadOpened(const Host& host, const Options& o, Input& in, hk::Listener* inner,
                hk::DriveOptions drive, Reading* out,
                const std::function<void(const Input&)>& before, bool inspect) {
    out->path = in.path;
    out->fileId = in.fileId;
    if (o.command != "trace") drive.maxPixels = o.maxPixels;
    // Only info and trace show properties; convert and check are handed none.
    // The progress line is fed only while it can be shown: otherwise the
    // calls go straight on.
    ProgressTap tap(inner);
    hk::Listener* next = Console::Get().ProgressEnabled() ? &tap : inner;
    hk::SummaryListener summary(next, o.command == "info" || o.command == "trace");
    {
        hk::Session session(host.filter, *in.stream, summary, host.settings);
        if (before) before(in);
        hk::DriveDocument(session, summary, in.fileId, drive);
    }
    out->summary = std::move(summary.summary());
    out->extendedReading = !o.baseline;
    hk::Refusal refused;
    if (inspect && (o.command == "info" || o.command == "check" || hk::RefusalOf(out->summary, &refused))) {
        out->facts = hk::InspectFile(*in.stream, in.fileId);
        out->inspected = true;
    }
}

}  // namespace cli
