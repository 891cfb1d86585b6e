// Reading one input through the filter.
#include "cli/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cli/console.h"
#include "cli/limits.h"
#include "hostkit/session.h"

namespace cli {

namespace {

// Reads fd into `bytes` until it ends or `bytes` holds `limit` bytes.
bool ReadAll(int fd, const char* what, std::vector<u8>* bytes, size_t limit, std::string* error) {
    u8 buf[1 << 16];
    while (bytes->size() < limit) {
        const size_t want = std::min(sizeof buf, limit - bytes->size());
        ssize_t n = ::read(fd, buf, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("cannot read ") + what + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        bytes->insert(bytes->end(), buf, buf + n);
    }
    return true;
}

// A stream that cannot be sought (standard input, a pipe): its first bytes
// say whether it is a TIFF or JPEG file before the rest is read into memory,
// so that a stream of anything else is refused at once however long it is.
// A header after a prefix (file id 1504) is looked for within the first
// 64 MiB.
bool ReadStream(int fd, const char* what, u16 fileId, std::vector<u8>* bytes, std::string* error) {
    constexpr size_t kHead = 80, kPrefixReach = size_t(64) << 20;
    if (!ReadAll(fd, what, bytes, kHead, error)) return false;
    if (fileId == 0 && bytes->size() >= 2) {
        hk::MemoryStream head(*bytes);
        u16 id = hk::FileIdFromBytes(head);
        if (id == 0 && bytes->size() >= 24) {
            const u8* b = bytes->data();
            const u64 at = u64(b[20]) | u64(b[21]) << 8 | u64(b[22]) << 16 | u64(b[23]) << 24;
            if (at + 2 <= kPrefixReach) {
                if (!ReadAll(fd, what, bytes, at + 2, error)) return false;
                hk::MemoryStream more(*bytes);
                id = hk::FileIdFromBytes(more);
            }
        }
        if (id == 0) return true;  // typed again by the caller: refused
    }
    return ReadAll(fd, what, bytes, SIZE_MAX, error);
}

const char* KindOf(mode_t mode) {
    return S_ISDIR(mode) ? "is a directory" : S_ISCHR(mode) ? "is a character device"
         : S_ISBLK(mode) ? "is a block device" : S_ISSOCK(mode) ? "is a socket" : "not a regular file";
}

// A FIFO is read as a stream when a process writes to it; one without a
// writer is refused instead of waiting for one.
bool ReadFifo(const std::string& path, u16 fileId, std::vector<u8>* bytes, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    u8 first = 0;
    ssize_t n;
    while ((n = ::read(fd, &first, 1)) < 0 && errno == EINTR) {
    }
    if (n == 0) {
        ::close(fd);
        *error = "cannot open: a FIFO that no process writes to";
        return false;
    }
    if (n < 0 && errno != EAGAIN) {
        *error = std::string("cannot read: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (n == 1) bytes->push_back(first);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool ok = ReadStream(fd, "the FIFO", fileId, bytes, error);
    ::close(fd);
    return ok;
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
    u64 HeldBytes(const BitmapHeader& h) const override { return inner_ ? inner_->HeldBytes(h) : 0; }

private:
    hk::Listener* inner_;
    int section_ = -1;
    u32 lines_ = 0, height_ = 0;
};

}  // namespace

bool ReadUnseekable(const std::string& path, u16 fileId, std::vector<u8>* bytes, bool* handled,
                    std::string* error) {
    struct stat st;
    *handled = true;
    if (path == "-") return ReadStream(0, "standard input", fileId, bytes, error);
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
        *handled = false;
        return true;
    }
    if (S_ISFIFO(st.st_mode)) return ReadFifo(path, fileId, bytes, error);
    *error = std::string("cannot open: ") + KindOf(st.st_mode);
    return false;
}

bool OpenInput(const std::string& path, const Options& o, Input* in, std::string* error) {
    in->path = path;
    std::vector<u8> bytes;
    bool handled = false;
    if (!ReadUnseekable(path, static_cast<u16>(o.fileId), &bytes, &handled, error)) return false;
    if (handled) {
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
    // Only info and trace show properties; convert and check are handed none.
    // The progress line is fed only while it can be shown: otherwise the
    // calls go straight on.
    ProgressTap tap(inner);
    hk::Listener* next = Console::Get().ProgressEnabled() ? &tap : inner;
    hk::SummaryListener summary(next, o.command == "info" || o.command == "trace");
    {
        hk::HostSettings settings = host.settings;
        settings.limits = LimitsFor(o, in.stream->Size());
        hk::Session session(host.filter, *in.stream, summary, settings);
        if (before) before(in);
        hk::DriveDocument(session, summary, in.fileId, drive);
    }
    out->summary = std::move(summary.summary());
    out->extendedReading = !o.baseline;
    hk::Refusal refused;
    // convert looks at a TIFF file's directories for pages the filter
    // skipped (with --all, and before the page it writes).
    const bool pagesLooked = o.command == "convert" && in.fileId != TJ_FILE_JPEG;
    if (inspect && (o.command == "info" || o.command == "check" || pagesLooked ||
                    hk::RefusalOf(out->summary, &refused))) {
        out->facts = hk::InspectFile(*in.stream, in.fileId);
        out->inspected = true;
        out->directories = hk::SectionDirectories(out->facts, out->summary, out->extendedReading);
    }
}

}  // namespace cli
