// hostkit host streams: slot thunks, file (with its read-ahead window),
// memory, sub-stream and fault-injecting streams.
#include "hostkit/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace hk {

namespace {

// Calls on a host stream arrive through C function pointers; static thunks find the owning C++
// object, count the call where a counter exists, let the calling thread's fault plan fail it where
// the operation can fault, and pass it on. The base class keeps one 64-bit position that seeks set
// without a range check and reads advance. A sub-stream reads back out through its parent's slots,
// so one read of it is also counted, and can be failed, at the parent.
thread_local FaultPlan* tPlan = nullptr;
std::atomic<u32> gLiveSubStreams{0};

// Counts a slot call against the thread's plan; true when it must fail.
// *shorten is set when a read is to come back short instead.
bool Faulted(u32 op, bool* shorten = nullptr) {
    // Calls are numbered from 1, and only operations in the plan's mask advance the count. With
    // failAt 3, calls 1 and 2 pass, call 3 fails and call 4 passes unless sticky is set; failAt 0
    // counts without failing.
    FaultPlan* p = tPlan;
    if (p == nullptr || (p->ops & op) == 0) return false;
    ++p->counted;
    if (p->failAt == 0 || p->counted < p->failAt) return false;
    if (p->counted > p->failAt && !p->sticky) return false;
    if (p->fired == 0) p->fired = op;
    // A short read answers false because the thunk must still perform it, yet it has already been
    // recorded in fired.
    if (p->shortRead && op == FaultPlan::kRead && shorten != nullptr) {
        *shorten = true;
        return false;
    }
    return true;
}

}  // namespace

// Only the pointer is kept, and only for the calling thread, so the plan must stay alive until it
// is replaced or cleared with null.
void SetFaultPlan(FaultPlan* plan) { tPlan = plan; }
u32 LiveSubStreams() { return gLiveSubStreams.load(); }

struct StreamThunks {
    // The cast holds only for handles embedded in a Stream, with the slot table at the very start
    // of StreamHandle.
    static Stream* S(HostStream* h) { return reinterpret_cast<StreamHandle*>(h)->owner; }
    static i32 Release(HostStream* h) { return S(h)->Release(); }
    static i32 Read(HostStream* h, void* buf, u32 count, u32* got) {
        Stream* s = S(h);
        ++s->counts_.reads;
        // Substituting a local lets the Read methods write through got without testing it.
        u32 dummy = 0;
        if (got == nullptr) got = &dummy;
        *got = 0;
        bool shorten = false;
        if (Faulted(FaultPlan::kRead, &shorten)) return -1;
        // A count of 10 becomes 5; a count of 1 becomes 0, which the test below then keeps out of
        // readsAtEnd.
        if (shorten) count /= 2;
        i32 r = s->Read(buf, count, got);
        s->counts_.bytesRead += *got;
        if (count != 0 && *got == 0) ++s->counts_.readsAtEnd;
        return r;
    }
    static i32 Seek(HostStream* h, i32 whence, u32 offset) {
        ++S(h)->counts_.seeks;
        if (Faulted(FaultPlan::kSeek)) return -1;
        return S(h)->Seek(whence, offset);
    }
    static i32 Tell(HostStream* h, u32* pos) {
        ++S(h)->counts_.tells;
        if (Faulted(FaultPlan::kTell)) return -1;
        return S(h)->Tell(pos);
    }
    static i32 Info(HostStream* h, u32 code, u32 arg) {
        ++S(h)->counts_.infos;
        return S(h)->Info(code, arg);
    }
    static i32 Open(HostStream** out, u32 kind, void* params, u32 /*one*/) {
        if (out == nullptr || params == nullptr) return -1;
        *out = nullptr;
        if (Faulted(FaultPlan::kOpen)) return -1;
        if (kind == TJ_KIND_SUBSTREAM) {
            u64 words[3];
            std::memcpy(words, params, sizeof words);
            auto* parent = reinterpret_cast<HostStream*>(static_cast<uintptr_t>(words[0]));
            // The last offset is inclusive, so first 10 with last 9 is accepted as an empty range,
            // while last 8 is refused.
            if (parent == nullptr || words[2] + 1 < words[1]) return -1;
            ++S(parent)->counts_.opens;
            auto* sub = new SubStream(parent, words[1], words[2]);
            *out = sub->handle();
            return 0;
        }
        if (kind == TJ_KIND_DECODER) {
            TjDecoderParams p;
            std::memcpy(&p, params, sizeof p);
            if (p.subStream == 0) return -1;
            Stream* dec = nullptr;
            if (OpenDecoderStream(p, &dec) != 0 || dec == nullptr) return -1;
            *out = dec->handle();
            return 0;
        }
        return -1;
    }
    static i32 Seek64(HostStream* h, u32 /*zero*/, u64 offset) {
        ++S(h)->counts_.seek64s;
        if (Faulted(FaultPlan::kSeek64)) return -1;
        return S(h)->Seek64(offset);
    }
    static i32 Tell64(HostStream* h, u64* pos) {
        ++S(h)->counts_.tell64s;
        if (Faulted(FaultPlan::kTell64)) return -1;
        return S(h)->Tell64(pos);
    }
};

// The handle holds this object's address, so the object must stay where it is while a host uses
// the handle. Clearing first leaves the unused slot null.
Stream::Stream() {
    std::memset(&handle_, 0, sizeof handle_);
    handle_.hs.release = &StreamThunks::Release;
    handle_.hs.read = &StreamThunks::Read;
    handle_.hs.seek = &StreamThunks::Seek;
    handle_.hs.tell = &StreamThunks::Tell;
    handle_.hs.info = &StreamThunks::Info;
    handle_.hs.open = &StreamThunks::Open;
    handle_.hs.seek64 = &StreamThunks::Seek64;
    handle_.hs.tell64 = &StreamThunks::Tell64;
    handle_.owner = this;
}

Stream::~Stream() = default;

Stream* Stream::FromHandle(HostStream* h) { return StreamThunks::S(h); }

i32 Stream::Seek(i32 whence, u32 offset) {
    if (whence == TJ_SEEK_SET) {
        pos_ = offset;
        return 0;
    }
    // The offset is ignored here: an end seek lands exactly on Size().
    if (whence == TJ_SEEK_END) {
        pos_ = Size();
        return 0;
    }
    return -1;
}

i32 Stream::Tell(u32* pos) {
    // A position beyond 32 bits fails rather than being truncated; Tell64 can still report it.
    if (pos == nullptr || pos_ > 0xFFFFFFFFull) return -1;
    *pos = static_cast<u32>(pos_);
    return 0;
}

i32 Stream::Info(u32 code, u32 /*arg*/) { return code == TJ_INFO_HAS64 ? 0 : -1; }

i32 Stream::Seek64(u64 offset) {
    pos_ = offset;
    return 0;
}

i32 Stream::Tell64(u64* pos) {
    if (pos == nullptr) return -1;
    *pos = pos_;
    return 0;
}

// ---- FileStream ---------------------------------------------------------------

std::unique_ptr<FileStream> FileStream::Open(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
        ::close(fd);
        return nullptr;
    }
    // The size is fixed at open, so bytes appended to the file later are not read.
    return std::unique_ptr<FileStream>(new FileStream(fd, static_cast<u64>(st.st_size)));
}

FileStream::~FileStream() { ::close(fd_); }

// Reads at an explicit offset, leaving the descriptor's own offset alone. The result may be short,
// and 0 means end of file; interrupted attempts are retried and each one is counted.
i64 FileStream::ReadAt(u8* dst, u32 count, u64 at) {
    for (;;) {
        ++fileReads_;
        ssize_t n = ::pread(fd_, dst, count, static_cast<off_t>(at));
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

// Each turn either copies from the window, refills it, or reads straight into the caller's buffer
// when at least a whole window is still wanted. A request may mix these, for instance taking the
// window's tail first and the rest directly.
i32 FileStream::Read(void* buf, u32 count, u32* got) {
    u8* out = static_cast<u8*>(buf);
    u32 done = 0;
    while (done < count && pos_ < size_) {
        if (pos_ >= windowStart_ && pos_ < windowStart_ + windowBytes_) {
            u64 at = pos_ - windowStart_;
            u32 n = static_cast<u32>(std::min<u64>(windowBytes_ - at, count - done));
            std::memcpy(out + done, window_.get() + at, n);
            done += n;
            pos_ += n;
            continue;
        }
        const u32 left = count - done;
        const bool direct = left >= kWindow;
        if (!direct && !window_) window_.reset(new u8[kWindow]);
        u32 want = direct ? left : static_cast<u32>(std::min<u64>(kWindow, size_ - pos_));
        i64 n = ReadAt(direct ? out + done : window_.get(), want, pos_);
        // Bytes delivered before the failure are still reported, and pos_ already stands after
        // them.
        if (n < 0) {
            *got = done;
            return -1;
        }
        // The file can end before size_ if it shrank after opening; stopping here avoids an
        // endless loop and gives a short, successful read.
        if (n == 0) break;
        if (direct) {
            done += static_cast<u32>(n);
            pos_ += static_cast<u64>(n);
        } else {
            // The position is not advanced: the next turn finds it inside the new window and
            // copies from there.
            windowStart_ = pos_;
            windowBytes_ = static_cast<u32>(n);
        }
    }
    *got = done;
    return 0;
}

// ---- MemoryStream -------------------------------------------------------------

i32 MemoryStream::Read(void* buf, u32 count, u32* got) {
    // The test keeps the unsigned subtraction from wrapping after a seek past the end.
    u64 avail = pos_ < bytes_.size() ? bytes_.size() - pos_ : 0;
    u32 n = static_cast<u32>(avail < count ? avail : count);
    if (n) std::memcpy(buf, bytes_.data() + pos_, n);
    pos_ += n;
    *got = n;
    return 0;
}

// ---- SubStream ------------------------------------------------------------------

SubStream::SubStream(HostStream* parent, u64 first, u64 last)
    : parent_(parent), first_(first), size_(last + 1 - first) {
    // Paired with the decrement in the destructor, so LiveSubStreams shows how many have not been
    // destroyed.
    ++gLiveSubStreams;
}

SubStream::~SubStream() { --gLiveSubStreams; }

i32 SubStream::Read(void* buf, u32 count, u32* got) {
    *got = 0;
    if (pos_ >= size_) return 0;
    u64 avail = size_ - pos_;
    u32 want = static_cast<u32>(avail < count ? avail : count);
    // The parent is repositioned for every read because others may move it in between. With first_
    // 100 and pos_ 20 the parent is sent to 120.
    u64 at = first_ + pos_;
    i32 r;
    // Without 64-bit support the parent gets a 32-bit seek, and an offset that does not fit is an
    // error.
    if (parent_->info && parent_->info(parent_, TJ_INFO_HAS64, 0) == 0)
        r = parent_->seek64(parent_, 0, at);
    else
        r = at > 0xFFFFFFFFull ? -1 : parent_->seek(parent_, TJ_SEEK_SET, static_cast<u32>(at));
    if (r != 0) return r;
    u32 n = 0;
    r = parent_->read(parent_, buf, want, &n);
    // The parent may deliver bytes along with an error, so the position advances before the result
    // is returned.
    pos_ += n;
    *got = n;
    return r;
}

// A sub-stream lives on the heap and ends here, so its handle is dead afterwards; the parent is
// not released.
i32 SubStream::Release() {
    delete this;
    return 0;
}

// ---- FaultStream ----------------------------------------------------------------

i32 FaultStream::Read(void* buf, u32 count, u32* got) {
    *got = 0;
    // The thunk has already counted this call: with failAfterReads 2, reads 1 and 2 pass and the
    // third fails. A negative value disables the test.
    if (faults_.failAfterReads >= 0 && counts_.reads > static_cast<u64>(faults_.failAfterReads))
        return -1;
    // Seeks on this stream move only its own pos_, so the inner stream is aligned before each
    // read. Calling it directly bypasses its thunks, and therefore its counters and the fault
    // plan.
    if (inner_.Seek64(pos_) != 0) return -1;
    if (faults_.failReadAt >= 0) {
        u64 at = static_cast<u64>(faults_.failReadAt);
        // With pos_ 100, count 50 and failReadAt 120, a short read yields at most 20 bytes. One
        // starting at 120 yields none and succeeds.
        if (pos_ <= at && at < pos_ + count) {
            if (!faults_.shortRead) return -1;
            count = static_cast<u32>(at - pos_);
        }
    }
    u32 n = 0;
    i32 r = count ? inner_.Read(buf, count, &n) : 0;
    pos_ += n;
    *got = n;
    return r;
}

i32 FaultStream::Seek(i32 whence, u32 offset) {
    if (faults_.refuseSeek) return -1;
    if (whence == TJ_SEEK_END && faults_.refuseEndSeek) return -1;
    return Stream::Seek(whence, offset);
}

i32 FaultStream::Tell(u32* pos) {
    if (faults_.refuseTell) return -1;
    return Stream::Tell(pos);
}

i32 FaultStream::Info(u32 code, u32 arg) {
    // Refusing the query makes a SubStream above this one fall back to 32-bit seeks; Seek64 itself
    // still works.
    if (faults_.no64) return -1;
    return Stream::Info(code, arg);
}

i32 FaultStream::Seek64(u64 offset) {
    if (faults_.refuseSeek) return -1;
    return Stream::Seek64(offset);
}

}  // namespace hk
