// The bytes of one file, read from disk once and shared by every reader of
// `check`: the filter (through a ViewStream), libjpeg-turbo and libtiff.
#pragma once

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
    // read into memory, larger ones are mapped (the page cache then holds
    // them, not the process). False with `error` in words ("cannot open:
    // ...") when the file cannot be read.
    bool Open(const std::string& path, std::string* error);
    const u8* data() const { return mapped_ != nullptr ? mapped_ : bytes_.data(); }
    size_t size() const { return mapped_ != nullptr ? mappedSize_ : bytes_.size(); }

    static constexpr size_t kReadWhole = 64u << 20;

private:
    std::vector<u8> bytes_;
    u8* mapped_ = nullptr;
    size_t mappedSize_ = 0;
};

// A host stream over bytes held elsewhere (not copied).
class ViewStream : public hk::Stream {
public:
    ViewStream(const u8* data, size_t size) : data_(data), size_(size) {}
    i32 Read(void* buf, u32 count, u32* got) override;
    u64 Size() const override { return size_; }

private:
    const u8* data_;
    size_t size_;
};

}  // namespace cli
