// The bytes of one file, read once.
#include "cli/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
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
    out->resize(expected > 0 ? expected : 1 << 16);
    size_t have = 0;
    for (;;) {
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
    if (mapped_ != nullptr) munmap(mapped_, mappedSize_);
}

bool FileBytes::Open(const std::string& path, std::string* error) {
    bool handled = false;
    if (!ReadUnseekable(path, 0, &bytes_, &handled, error)) return false;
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
    bool ok = true;
    const size_t size = S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
    if (S_ISREG(st.st_mode) && size > kReadWhole) {
        void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            ok = false;
        } else {
            mapped_ = static_cast<u8*>(p);
            mappedSize_ = size;
            madvise(p, size, MADV_SEQUENTIAL);
        }
    } else {
        // One read more than the size tells the end (a file that grew is
        // read to its new end).
        ok = ReadAll(fd, &bytes_, size + 1);
    }
    const int err = errno;
    if (!standardInput) ::close(fd);
    if (!ok) {
        *error = std::string(standardInput ? "cannot read standard input: " : "cannot read: ") +
                 std::strerror(err);
        return false;
    }
    return true;
}

i32 ViewStream::Read(void* buf, u32 count, u32* got) {
    const u64 avail = pos_ < size_ ? size_ - pos_ : 0;
    const u32 n = static_cast<u32>(avail < count ? avail : count);
    if (n != 0) std::memcpy(buf, data_ + pos_, n);
    pos_ += n;
    *got = n;
    return 0;
}

}  // namespace cli
