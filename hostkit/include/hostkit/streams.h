// hostkit host streams: the HostStream objects a host hands the filter.
//
// A Stream is a C++ object that carries a HostStream record (the slot table
// the filter calls) and answers the slots through virtual functions. File and
// memory streams are owned by the host program; derived objects (sub-streams,
// kind 8, and decoding streams, kind 19) are created by the filter through
// slot 6 and deleted when it calls their release slot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

namespace hk {

class Stream;

// The record the filter sees; `owner` leads back to the C++ object.
struct StreamHandle {
    HostStream hs;
    Stream* owner;
};

class Stream {
public:
    Stream();
    virtual ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    HostStream* handle() { return &handle_.hs; }
    static Stream* FromHandle(HostStream* h);

    virtual i32 Read(void* buf, u32 count, u32* got) = 0;
    virtual i32 Seek(i32 whence, u32 offset);  // whence 0 absolute, 2 end
    virtual i32 Tell(u32* pos);
    virtual i32 Info(u32 code, u32 arg);       // (24, 0) -> 0: 64-bit slots usable
    virtual i32 Seek64(u64 offset);
    virtual i32 Tell64(u64* pos);
    virtual u64 Size() const = 0;
    // Derived objects delete themselves on release; host-owned ones do not.
    virtual i32 Release() { return 0; }

    // Counts of slot calls, for tests.
    struct Counts {
        u32 reads = 0, seeks = 0, tells = 0, infos = 0, opens = 0, seek64s = 0, tell64s = 0;
        u64 bytesRead = 0;
        // Reads that asked for bytes and got none: the reader is at or past
        // the end of the data.
        u32 readsAtEnd = 0;
    };
    const Counts& counts() const { return counts_; }

protected:
    u64 pos_ = 0;
    Counts counts_;

private:
    StreamHandle handle_;
    friend struct StreamThunks;
};

// A file read with positioned reads; the file is never loaded whole.
// Reads are served from a read-ahead window of kWindow bytes, filled by one
// positioned read at the first byte asked for that it does not hold, so the
// filter's many small reads (4 KiB strip pieces, IFD entries) cost a copy
// each and seeks cost nothing. A request of a whole window or more goes to
// the file directly.
class FileStream : public Stream {
public:
    static constexpr u32 kWindow = 256 * 1024;
    static std::unique_ptr<FileStream> Open(const std::string& path, std::string* error);
    ~FileStream() override;
    i32 Read(void* buf, u32 count, u32* got) override;
    u64 Size() const override { return size_; }
    // Positioned reads the file has been asked for, for tests.
    u32 fileReads() const { return fileReads_; }

private:
    FileStream(int fd, u64 size) : fd_(fd), size_(size) {}
    // Positioned read of up to `count` bytes at `at`, retried on EINTR;
    // the byte count, or -1.
    i64 ReadAt(u8* dst, u32 count, u64 at);
    int fd_;
    u64 size_;
    std::unique_ptr<u8[]> window_;
    u64 windowStart_ = 0;
    u32 windowBytes_ = 0;
    u32 fileReads_ = 0;
};

// Bytes in memory (copied in).
class MemoryStream : public Stream {
public:
    explicit MemoryStream(std::vector<u8> bytes) : bytes_(std::move(bytes)) {}
    MemoryStream(const void* data, size_t size)
        : bytes_(static_cast<const u8*>(data), static_cast<const u8*>(data) + size) {}
    i32 Read(void* buf, u32 count, u32* got) override;
    u64 Size() const override { return bytes_.size(); }
    const std::vector<u8>& bytes() const { return bytes_; }

private:
    std::vector<u8> bytes_;
};

// Kind 8: a byte range of a parent stream, [first, last] inclusive.
class SubStream : public Stream {
public:
    SubStream(HostStream* parent, u64 first, u64 last);
    ~SubStream() override;
    i32 Read(void* buf, u32 count, u32* got) override;
    u64 Size() const override { return size_; }
    i32 Release() override;
    HostStream* parent() const { return parent_; }
    u64 first() const { return first_; }

private:
    HostStream* parent_;
    u64 first_;
    u64 size_;
};

// Wraps another stream and injects faults, for tests.
class FaultStream : public Stream {
public:
    struct Faults {
        i64 failReadAt = -1;       // a read covering this offset fails ...
        bool shortRead = false;    // ... or stops short just before it
        bool refuseSeek = false;   // every seek fails
        bool refuseEndSeek = false;// seeks from the end fail
        bool refuseTell = false;   // tell fails
        bool no64 = false;         // info(24) refuses the 64-bit slots
        i64 failAfterReads = -1;   // reads beyond this count fail
    };
    FaultStream(Stream& inner, Faults faults) : inner_(inner), faults_(faults) {}
    i32 Read(void* buf, u32 count, u32* got) override;
    i32 Seek(i32 whence, u32 offset) override;
    i32 Tell(u32* pos) override;
    i32 Info(u32 code, u32 arg) override;
    i32 Seek64(u64 offset) override;
    u64 Size() const override { return inner_.Size(); }

private:
    Stream& inner_;
    Faults faults_;
};

// Fault injection across every stream the calling thread uses, host-owned
// and derived alike: the slot calls chosen by `ops` are counted in call
// order, and the failAt-th of them fails (returns -1) or, with shortRead,
// a read delivers only half of what was asked and still succeeds. With
// sticky every counted call from failAt on fails.
struct FaultPlan {
    enum Op : u32 {
        kRead = 1, kSeek = 2, kTell = 4, kSeek64 = 8, kTell64 = 16, kOpen = 32,
        kAll = kRead | kSeek | kTell | kSeek64 | kTell64 | kOpen,
    };
    u32 ops = kAll;          // the operations that count
    u64 failAt = 0;          // 1-based; 0: nothing fails (the plan only counts)
    bool shortRead = false;
    bool sticky = false;
    u64 counted = 0;         // counted operations so far
    u32 fired = 0;           // the Op that failed first (0: none)
};
// Installs `plan` for the calling thread; null removes it.
void SetFaultPlan(FaultPlan* plan);

// Sub-streams (kind 8) currently open on any thread, for tests.
u32 LiveSubStreams();

// Kind 19: opens a decoding stream over a sub-stream (decoders.cpp). Returns
// 0 and the new stream, or non-zero for parameters it does not support.
i32 OpenDecoderStream(const TjDecoderParams& params, Stream** out);
// Decoding streams currently open (not yet released), for tests.
u32 LiveDecoderStreams();

}  // namespace hk
