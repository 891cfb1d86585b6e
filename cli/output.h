// Output names and files for `convert`: page patterns, stems, and files
// written under a temporary name beside their target.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

namespace cli {

// Removes the temporary files of outputs still being written when a signal
// ends the process (every signal whose default action ends it and that can
// be caught, but the faults a sanitizer reports), then ends it as the signal
// would have.
void RemoveTemporariesOnSignals();

// Checks a page pattern: exactly one %d or %0Nd (N from 1 to 9), %% for a
// percent sign, no other conversion.
bool CheckPattern(const std::string& pattern, std::string* error);
// The pattern with its number conversion replaced by n (and %% by %).
std::string ExpandPattern(const std::string& pattern, int n);
// `text` as a pattern part that expands to itself (every % doubled).
std::string EscapePattern(const std::string& text);

// The file name without its folder and last extension ("a/b.tif" -> "b").
std::string Stem(const std::string& path);

// An output written under a temporary name in the target's folder and
// renamed to the target once complete, so that a page that fails leaves no
// file and an earlier file of the name survives. "-" is standard output,
// written directly; so are an existing character device or FIFO. A symbolic
// link is followed: the file it leads to is replaced, the link stays.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Abandon(); }

    bool Create(const std::string& target, std::string* error);
    FILE* file() const { return file_; }
    const std::string& target() const { return target_; }
    bool open() const { return file_ != nullptr; }
    // Closes and renames; false with `error` set when that fails (the
    // temporary file is removed).
    bool Commit(std::string* error);
    // Closes and removes the temporary file.
    void Abandon();

private:
    bool OpenInPlace(const std::string& real, const struct stat& st, std::string* error);
    void Buffer();  // gives file_ the buffer below

    // Files are written through one buffer of 64 KiB, so that a page costs
    // a few large writes rather than one per row or per 4 KiB. A larger one
    // buys no fewer bytes copied, and each fresh page of it is a page fault:
    // on a small output (a bilevel page is about 1 MiB) those faults cost
    // more than the writes they save.
    static constexpr size_t kBufferBytes = 64 << 10;
    std::string target_, temp_;
    std::string real_;      // the target with its symbolic links followed
    bool inPlace_ = false;  // a device or FIFO, written directly
    FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
};

}  // namespace cli
