// hostkit recorder: keeps every call the filter made (with copies of the
// records and lines it was given) and renders calls as trace lines.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hostkit/session.h"

namespace hk {

// An Event with its own copies of the record and lines.
struct Recorded {
    int id = 0;
    std::vector<u32> args;
    std::vector<u8> record;
    std::vector<u8> line;
    std::vector<u8> alpha;
    i32 result = 0;

    u32 RecordWord(int k) const;  // u32 at byte 4k of the record, 0 past its end
};

// One line of the trace format (docs/trace-format.md) for a call.
std::string FormatEvent(const Event& e);

// CRC-32 (the zlib polynomial) of a byte range.
u32 Crc32(const u8* data, size_t size, u32 crc = 0);

class Recorder : public Listener {
public:
    void OnEvent(const Event& e) override;
    i32 BreakAnswer(u32 kind) override;

    // Calls in order.
    const std::vector<Recorded>& calls() const { return calls_; }
    std::vector<const Recorded*> Of(int id) const;
    void Clear() { calls_.clear(); }

    // The answer to SOBreak(8) after the n-th delivered line (1-based), by
    // default 0. Used to stop delivery at chosen lines.
    std::function<i32(u32 linesSoFar)> stopAfter;
    // Keep scan-line bytes (default) or only their length and CRC.
    bool keepLines = true;

    u32 lines() const { return lines_; }

private:
    std::vector<Recorded> calls_;
    u32 lines_ = 0;
};

// Prints every call as a trace line to a FILE*, keeping nothing but the
// last SOFail code, which the entry point's "failed" line explains.
class TracePrinter : public Listener {
public:
    explicit TracePrinter(FILE* out) : out_(out) {}
    void OnEvent(const Event& e) override;
    void OnEntry(const char* name, u16 status, bool failed) override;

private:
    FILE* out_;
    u32 failCode_ = 0;
};

// The comment line that follows a stream entry point in a trace:
// "# NAME -> STATUS" with the status's meaning in words when it is not 0,
// or "# NAME failed: MEANING (failure code N)" when it ended in SOFail.
std::string FormatEntry(const char* name, u16 status, bool failed, u32 failCode);

}  // namespace hk
