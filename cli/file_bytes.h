// The bytes of one file, read from disk once and shared by every reader of
// `check`: the filter (through a ViewStream), libjpeg-turbo and libtiff.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "hostkit/streams.h"

namespace cli {

class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    // Reads `path` ("-": standard input). Files up to kReadWhole bytes are
    // read into memory; larger ones stay open and are read in pieces where
    // each reader wants them (no mapping: a file cut short by someone else
    // during the check then reads short instead of ending the process).
    // False with `error` in words ("cannot open: ...") when the file cannot
    // be read.
    bool Open(const std::string& path, std::string* error);
    // The bytes when they are in memory; null for a file read in pieces.
    const u8* data() const { return fd_ < 0 ? bytes_.data() : nullptr; }
    size_t size() const { return fd_ < 0 ? bytes_.size() : size_; }
    // Copies up to `count` bytes from `at` (at most to size()); the number
    // copied. Safe on several threads at once.
    size_t ReadAt(u64 at, void* dst, size_t count) const;
    // True, with `words`, when a file read in pieces changed size or read
    // short while it was read: what the readers saw is not the file.
    bool Changed(std::string* words) const;

    static constexpr size_t kReadWhole = 64u << 20;

private:
    std::vector<u8> bytes_;
    int fd_ = -1;      // a file read in pieces
    size_t size_ = 0;  // its size when opened
    mutable std::atomic<bool> short_{false};
};

// A host stream over a file's bytes, held by a FileBytes (not copied).
class ViewStream : public hk::Stream {
public:
    explicit ViewStream(const FileBytes& bytes) : bytes_(bytes) {}
    i32 Read(void* buf, u32 count, u32* got) override;
    u64 Size() const override { return bytes_.size(); }

private:
    const FileBytes& bytes_;
};

}  // namespace cli
