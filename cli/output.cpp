// Output names and files for `convert`.
#include "cli/output.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

// The number conversion of a pattern: where it starts, its length, its
// zero-padded width (0: none). False when there is none or more than one.
struct Conversion {
    size_t at = std::string::npos, length = 0;
    int width = 0;
};

bool FindConversion(const std::string& p, Conversion* c, std::string* error) {
    int found = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] != '%') continue;
        if (i + 1 < p.size() && p[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        int width = 0;
        if (j < p.size() && p[j] == '0' && j + 1 < p.size() && p[j + 1] >= '1' && p[j + 1] <= '9') {
            width = p[j + 1] - '0';
            j += 2;
        }
        if (j >= p.size() || p[j] != 'd') {
            *error = "the page pattern '" + p + "' may hold only %d, %0Nd (N from 1 to 9) and %%";
            return false;
        }
        ++found;
        c->at = i;
        c->length = j + 1 - i;
        c->width = width;
        i = j;
    }
    if (found != 1) {
        *error = found == 0 ? "with --all, OUTPUT must hold %d or %0Nd for the page number"
                            : "the page pattern '" + p + "' holds more than one %d";
        return false;
    }
    return true;
}

// The temporary files being written, for the signal handler: one slot per
// output open at once (at most one per job).
constexpr int kLiveSlots = 1024;
std::atomic<const char*> gLive[kLiveSlots];

void Register(const char* temp) {
    for (auto& slot : gLive) {
        const char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, temp)) return;
    }
}

void Unregister(const char* temp) {
    for (auto& slot : gLive) {
        const char* mine = temp;
        if (slot.compare_exchange_strong(mine, nullptr)) return;
    }
}

extern "C" void RemoveTemporaries(int sig) {
    for (auto& slot : gLive)
        if (const char* temp = slot.load()) ::unlink(temp);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        out.push_back(s[i]);
        if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') ++i;
    }
    return out;
}

// Moves the complete temporary file onto the target. A plain rename over an
// existing file makes some file systems (ext4's replace-by-rename heuristic)
// start writing the whole new file back inside the rename call, which for a
// 36 MB page costs more wall time than decoding it. Swapping the two names
// and then removing the old file under the temporary name replaces the target
// just as atomically (at every moment it names the old or the new file)
// without that flush. Only a regular file is swapped, and a swap that brought
// anything else to the temporary name is undone; where the swap is not
// supported (other systems, file systems without it) a rename does the job.
bool ReplaceTarget(const char* temp, const char* target) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    struct stat st;
    if (::lstat(target, &st) == 0 && S_ISREG(st.st_mode) &&
        ::renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
        if (::lstat(temp, &st) == 0 && S_ISREG(st.st_mode)) {
            // The old file's data goes with this name; its removal failing
            // leaves a hidden file, never a lost output.
            ::unlink(temp);
            return true;
        }
        // Something other than a file reached the target between the check
        // and the swap: put it back and let rename decide.
        if (::renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) != 0) return false;
    }
#endif
    return std::rename(temp, target) == 0;
}

// The path a chain of symbolic links leads to (the path itself when it is
// none; a link to nothing leads to the name it holds). False with errno set
// on a loop or an unreadable link.
bool FollowLinks(const std::string& path, std::string* out) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = p;
            return true;
        }
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return false;
        std::string next(buf, size_t(n));
        if (next.front() != '/') {
            const size_t slash = p.rfind('/');
            next = (slash == std::string::npos ? "" : p.substr(0, slash + 1)) + next;
        }
        p = next;
    }
    errno = ELOOP;
    return false;
}

}  // namespace

// Every signal whose default action ends the process, but the faults a
// sanitizer reports (SIGSEGV, SIGBUS, SIGILL, SIGFPE) and SIGKILL and SIGSTOP,
// which cannot be caught. A signal the tool was started with ignored
// (nohup, a shell's trap '' XFSZ) stays ignored.
static constexpr int kEndingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
    SIGXCPU, SIGXFSZ, SIGPIPE, SIGABRT, SIGTRAP, SIGSYS,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

void RemoveTemporariesOnSignals() {
    struct sigaction sa = {};
    sa.sa_handler = RemoveTemporaries;
    sigemptyset(&sa.sa_mask);
    for (int sig : kEndingSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig : kEndingSignals) {
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

bool CheckPattern(const std::string& pattern, std::string* error) {
    Conversion c;
    return FindConversion(pattern, &c, error);
}

std::string ExpandPattern(const std::string& pattern, int n) {
    Conversion c;
    std::string ignored;
    if (!FindConversion(pattern, &c, &ignored)) return pattern;
    std::string number = std::to_string(n);
    if (number.size() < size_t(c.width)) number.insert(0, size_t(c.width) - number.size(), '0');
    return Unescape(pattern.substr(0, c.at)) + number + Unescape(pattern.substr(c.at + c.length));
}

std::string EscapePattern(const std::string& text) {
    std::string out;
    for (char c : text) {
        out.push_back(c);
        if (c == '%') out.push_back('%');
    }
    return out;
}

std::string Stem(const std::string& path) {
    if (path == "-") return "stdin";
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

bool OutputFile::Create(const std::string& target, std::string* error) {
    Abandon();
    target_ = target;
    if (target == "-") {
        file_ = stdout;
        return true;
    }
    // A symbolic link keeps pointing where it points: the file it leads to
    // is the one replaced.
    std::string real;
    if (!FollowLinks(target, &real)) {
        *error = "cannot write " + target + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::stat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return OpenInPlace(real, st, error);
    size_t slash = real.rfind('/');
    std::string dir = slash == std::string::npos ? "" : real.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
    // The temporary name is registered before the file exists, so that a
    // signal arriving at any moment finds every file there is to remove.
    static std::atomic<unsigned> serial{0};
    const std::string stem = dir + "." + base + ".part-" + std::to_string(::getpid()) + "-";
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp_ = stem + std::to_string(serial.fetch_add(1));
        Register(temp_.c_str());
        fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) Unregister(temp_.c_str());
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *error = "cannot write " + target + ": " + std::strerror(errno);
        temp_.clear();
        return false;
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int err = errno;
        ::close(fd);
        Unregister(temp_.c_str());
        ::unlink(temp_.c_str());
        temp_.clear();
        *error = "cannot write " + target + ": " + std::strerror(err);
        return false;
    }
    real_ = real;
    Buffer();
    return true;
}

void OutputFile::Buffer() {
    if (!buffer_) buffer_.reset(new char[kBufferBytes]);
    std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
}

// A character device or a FIFO is written as it is (there is nothing to
// rename onto it, and replacing the node would lose it); a FIFO that no
// process reads from is refused rather than waited for. Anything else that
// is not a regular file cannot be an output.
bool OutputFile::OpenInPlace(const std::string& real, const struct stat& st, std::string* error) {
    if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        *error = "cannot write " + target_ + ": " +
                 (S_ISDIR(st.st_mode) ? "it is a directory"
                                      : "not a regular file, a character device or a FIFO");
        return false;
    }
    const int fd = ::open(real.c_str(), O_WRONLY | O_CLOEXEC | (S_ISFIFO(st.st_mode) ? O_NONBLOCK : 0));
    if (fd < 0) {
        *error = "cannot write " + target_ + ": " +
                 (errno == ENXIO ? std::string("a FIFO that no process reads from") : std::strerror(errno));
        return false;
    }
    if (S_ISFIFO(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        *error = "cannot write " + target_ + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    inPlace_ = true;
    Buffer();
    return true;
}

bool OutputFile::Commit(std::string* error) {
    if (file_ == nullptr) return false;
    if (file_ == stdout) {
        file_ = nullptr;
        if (std::fflush(stdout) != 0) {
            *error = std::string("cannot write standard output: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    int err = errno;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (inPlace_) {
        inPlace_ = false;
        if (!ok) *error = "cannot write " + target_ + ": " + std::strerror(err);
        return ok;
    }
    if (ok && ReplaceTarget(temp_.c_str(), real_.c_str())) {
        Unregister(temp_.c_str());
        temp_.clear();
        return true;
    }
    if (ok) err = errno;
    *error = "cannot write " + target_ + ": " + std::strerror(err);
    Unregister(temp_.c_str());
    ::unlink(temp_.c_str());
    temp_.clear();
    return false;
}

void OutputFile::Abandon() {
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    file_ = nullptr;
    inPlace_ = false;
    if (!temp_.empty()) {
        Unregister(temp_.c_str());
        ::unlink(temp_.c_str());
    }
    temp_.clear();
}

}  // namespace cli
