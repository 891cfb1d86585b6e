// The bytes of one file, read once.
#include "cli/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/reader.h"

namespace cli {

namespace {

// Reads until the end of `fd` into `out`; false with errno set on failure.
bool ReadAll(int fd, std::vector<u8>* out, size_t expected) {
    out->clear();
    // The buffer must not start empty: doubling 0 would never make room.
    out->resize(expected > 0 ? expected : 1 << 16);
    size_t have = 0;
    for (;;) {
        // Growing a full buffer first keeps the requested count above 0, so a result of 0 can only
        // mean the end of the input.
        if (have == out->size()) out->resize(out->size() * 2);
        ssize_t n = ::read(fd, out->data() + have, out->size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    out->resize(have);
    return true;
}

}  // namespace

FileBytes::~FileBytes() {
    // fd_ is set only for a file read in pieces and is this object's own, even for standard input,
    // where it is a duplicate.
    if (fd_ >= 0) ::close(fd_);
}

bool FileBytes::Open(const std::string& path, std::string* error) {
    bool handled = false;
    if (!ReadUnseekable(path, 0, &bytes_, &handled, error)) return false;
    // An input handled there leaves fd_ at -1, so data() and size() answer from bytes_.
    if (handled) return true;
    const bool standardInput = path == "-";
    int fd = standardInput ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || (!standardInput && !S_ISREG(st.st_mode))) {
        *error = std::string("cannot open: ") +
                 (S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file");
        if (!standardInput) ::close(fd);
        return false;
    }
    // A pipe or terminal has no useful st_size; counted as 0, it is read into memory whatever its
    // length.
    const size_t size = S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
    if (size > kReadWhole) {
        // Standard input redirected from a large file: a descriptor of its own.
        fd_ = standardInput ? ::fcntl(0, F_DUPFD_CLOEXEC, 0) : fd;
        if (fd_ < 0) {
            *error = std::string("cannot read standard input: ") + std::strerror(errno);
            return false;
        }
        size_ = size;
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return true;
    }
    // One read more than the size tells the end (a file that grew is read
    // to its new end).
    const bool ok = ReadAll(fd, &bytes_, size + 1);
    // close may overwrite errno, so the cause of a failed read is kept first.
    const int err = errno;
    if (!standardInput) ::close(fd);
    if (!ok) {
        *error = std::string(standardInput ? "cannot read standard input: " : "cannot read: ") +
                 std::strerror(err);
        return false;
    }
    return true;
}

size_t FileBytes::ReadAt(u64 at, void* dst, size_t count) const {
    const u64 total = size();
    // This test also keeps total - at from wrapping. With 100 bytes, at 90 and count 20, the next
    // line cuts count to 10.
    if (at >= total) return 0;
    if (count > total - at) count = size_t(total - at);
    if (fd_ < 0) {
        std::memcpy(dst, bytes_.data() + at, count);
        return count;
    }
    size_t have = 0;
    while (have < count) {
        // pread leaves the descriptor's offset alone, so threads can share fd_ without disturbing
        // each other.
        const ssize_t n = ::pread(fd_, static_cast<u8*>(dst) + have, count - have,
                                  static_cast<off_t>(at + have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Both an error and an end before size() land here; the caller sees only a smaller
            // count, and Changed reports it later.
            short_ = true;
            break;
        }
        have += size_t(n);
    }
    return have;
}

bool FileBytes::Changed(std::string* words) const {
    if (fd_ < 0) return false;
    struct stat st {};
    const bool statted = fstat(fd_, &st) == 0;
    // short_ counts even when the sizes agree, as after a file was cut and then grew back to its
    // old length.
    if (!short_ && statted && size_t(st.st_size) == size_) return false;
    *words = "the file changed while it was checked: " + std::to_string(size_) + " bytes when opened";
    if (statted) *words += ", " + std::to_string(st.st_size) + " now";
    *words += "; check it again";
    return true;
}

i32 ViewStream::Read(void* buf, u32 count, u32* got) {
    const size_t n = bytes_.ReadAt(pos_, buf, count);
    // The position moves only by what was copied, so a read at the end gives a count of 0 with the
    // same status 0.
    pos_ += n;
    *got = static_cast<u32>(n);
    return 0;
}

}  // namespace cli
