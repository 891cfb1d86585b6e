// The tool's standard error and its progress line.
#include "cli/console.h"

#include <unistd.h>

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;
// Serves twice: the wait before a single file's progress shows, and the gap between progress lines
// when standard error is not a terminal.
constexpr auto kLongWork = std::chrono::seconds(1);
constexpr auto kRedraw = std::chrono::milliseconds(100);

}  // namespace

std::string Printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Taken as unsigned, so bytes from 0x80 up (UTF-8 names) pass unchanged; as a signed char they
    // would be negative and test below 0x20. Byte 0x1B gives digits 1 and 11, written \x1B.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

Console& Console::Get() {
    static Console console;
    return console;
}

void Console::Erase() {
    if (!shown_) return;
    // On a terminal the line is cleared; elsewhere it is ended.
    std::fputs(terminal_ ? "\r\033[K" : "\n", stderr);
    shown_ = false;
}

void Console::Draw() {
    if (!enabled_) return;
    Clock::time_point now = Clock::now();
    // Returns before lastDraw_ is set, so Lines keeps trying until the second has passed.
    if (files_ < 2 && now - start_ < kLongWork) return;
    lastDraw_ = now;
    std::string line = "tiffjfif: " + std::to_string(done_) + "/" + std::to_string(files_) +
                       (files_ == 1 ? " file" : " files");
    if (page_ >= 0)
        line += ", page " + std::to_string(page_) + ": " + std::to_string(lines_) + "/" +
                std::to_string(height_) + " lines";
    std::fprintf(stderr, "%s%s", terminal_ ? "\r\033[K" : (shown_ ? "\r" : ""), line.c_str());
    // The line is ended at once and shown_ stays false, leaving Erase nothing to take down.
    if (!terminal_) {
        std::fputs("\n", stderr);
        return;
    }
    shown_ = true;
    std::fflush(stderr);
}

void Console::Print(std::FILE* to, const char* prefix, const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    Erase();
    std::fprintf(to, "%s%s\n", prefix, text.c_str());
    std::fflush(to);
    // Redrawn only on a terminal; elsewhere each message would add another progress line to the
    // log.
    if (terminal_) Draw();
}

void Console::Message(const std::string& text) { Print(stderr, "tiffjfif: ", Printable(text)); }

void Console::Out(const std::string& line) { Print(stdout, "", line); }

void Console::StartProgress(bool forced, bool never, size_t files) {
    std::lock_guard<std::mutex> lock(mu_);
    terminal_ = isatty(2) != 0;
    enabled_ = !never && (forced || terminal_);
    files_ = files;
    done_ = 0;
    page_ = -1;
    start_ = lastDraw_ = Clock::now();
    Draw();
}

void Console::FileDone() {
    std::lock_guard<std::mutex> lock(mu_);
    ++done_;
    // Drops the page part until Lines reports again.
    page_ = -1;
    if (enabled_ && terminal_) Draw();
}

void Console::MoreFiles(size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    // No redraw here: the new total appears with the next draw.
    files_ += n;
}

void Console::Lines(int page, unsigned lines, unsigned height) {
    // Only every 64th call, counted over all threads, goes on to the lock and the clock.
    if (!enabled_ || (++sinceCheck_ & 63) != 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    page_ = page;
    lines_ = lines;
    height_ = height;
    if (Clock::now() - lastDraw_ >= (terminal_ ? kRedraw : kLongWork)) Draw();
}

void Console::EndProgress() {
    std::lock_guard<std::mutex> lock(mu_);
    Erase();
    // From here Draw returns at once, so later messages bring no progress line back.
    enabled_ = false;
}

}  // namespace cli
