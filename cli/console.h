// The tool's standard error and its progress line.
//
// Every message and every line of a command's report goes through the one
// Console, which takes the progress line down before writing and puts it
// back after, so a message always starts on a line of its own. Safe to call
// from several threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace cli {

// `text` with its control characters (below 0x20, and 0x7F) written as
// \xHH, as property values are shown: a file name cannot move the cursor,
// clear the screen or start a line of its own in a message.
std::string Printable(const std::string& text);

class Console {
public:
    static Console& Get();

    // "tiffjfif: TEXT" on standard error, control characters escaped.
    void Message(const std::string& text);
    // One line of a report on standard output.
    void Out(const std::string& line);

    // The progress line: off, forced on, or on when standard error is a
    // terminal. It appears once the work is long: several files, or after
    // about a second.
    void StartProgress(bool forced, bool never, size_t files);
    void FileDone();
    // More files to do than StartProgress said (a walk that finds them as
    // it goes).
    void MoreFiles(size_t n);
    // Lines of the page being read now (throttled: cheap to call per line).
    void Lines(int page, unsigned lines, unsigned height);
    // Whether the progress line is on (between StartProgress and EndProgress);
    // Lines does nothing while it is off.
    bool ProgressEnabled() const { return enabled_; }
    void EndProgress();

private:
    Console() = default;
    void Draw();    // with mu_ held
    void Erase();   // with mu_ held
    // One line to `to` with the progress line taken down and redrawn round it.
    void Print(std::FILE* to, const char* prefix, const std::string& text);

    std::mutex mu_;
    std::atomic<bool> enabled_{false};
    bool terminal_ = false;
    bool shown_ = false;       // the progress line is on the screen
    size_t files_ = 0, done_ = 0;
    int page_ = -1;
    unsigned lines_ = 0, height_ = 0;
    std::chrono::steady_clock::time_point start_, lastDraw_;
    std::atomic<unsigned> sinceCheck_{0};
};

}  // namespace cli
