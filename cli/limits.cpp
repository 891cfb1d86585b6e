// The tool's bounds on what one input may cost.
#include "cli/limits.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "cli/console.h"

namespace cli {

// Turns the user's limits into figures the filter session and the job scheduler can use, and puts
// refusals into words. LimitsFor copies the page bounds and derives the document bound from the
// file size; JobsWithinMemory divides the memory found by MachineMemory by the same per-page
// bound. A bound of 0 for page memory leaves the job count unreduced.
hk::Limits LimitsFor(const Options& o, u64 fileSize) {
    hk::Limits l;
    l.pagePixels = o.maxPixels;
    l.documentPixels = hk::DocumentPixelBound(o.maxPixels, fileSize);
    l.pageMemory = o.maxMemory;
    return l;
}

bool ParseBytes(const char* text, u64* out) {
    // strtoull would skip spaces and accept a sign, turning "-1" into a huge number, so a digit
    // must come first.
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it, so an older error would look like
    // one.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0) return false;
    unsigned shift = 0;
    switch (*end) {
        case '\0': break;
        case 'K': case 'k': shift = 10; ++end; break;
        case 'M': case 'm': shift = 20; ++end; break;
        case 'G': case 'g': shift = 30; ++end; break;
        default: return false;
    }
    // Rejects trailing text such as "10KB", and values whose shift would lose high bits. "1G"
    // passes and gives 1 << 30 = 1073741824.
    if (*end != '\0' || (shift != 0 && v > (~0ull >> shift))) return false;
    *out = u64(v) << shift;
    return true;
}

u64 MachineMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    u64 memory = pages > 0 && size > 0 ? u64(pages) * u64(size) : 0;
    // A control group's bound (cgroup v2, then v1) where it is lower.
    for (const char* file : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        std::ifstream in(file);
        unsigned long long v = 0;
        // A missing file, or the word "max" for no bound, fails to read as a number and leaves
        // `memory` alone.
        if (in >> v && v > 0 && (memory == 0 || v < memory)) memory = v;
    }
    return memory;
}

size_t JobsWithinMemory(const Options& o, size_t wanted) {
    const u64 machine = MachineMemory();
    if (o.maxMemory == 0 || machine == 0) return std::max<size_t>(wanted, 1);
    // Rounds down: 8 GiB at 3 GiB each hold 2 jobs. A machine smaller than one share still gets 1.
    const u64 fit = std::max<u64>(machine / o.maxMemory, 1);
    const size_t jobs = static_cast<size_t>(std::min<u64>(std::max<size_t>(wanted, 1), fit));
    if (o.jobs > 0 && jobs < size_t(o.jobs))
        Console::Get().Message("--jobs " + std::to_string(o.jobs) + " lowered to " + std::to_string(jobs) +
                               ": the machine's " + std::to_string(machine) + " bytes of memory hold " +
                               std::to_string(jobs) + " at --max-memory " + std::to_string(o.maxMemory));
    return jobs;
}

std::string LimitText(const hk::SectionSummary& s, const hk::DocumentSummary& d) {
    const std::string size = std::to_string(s.header.width) + " x " + std::to_string(s.header.height);
    switch (s.limit) {
        case hk::Limit::kDocumentPixels:
            return size + " pixels more would take the document past its limit of " +
                   std::to_string(d.limits.documentPixels) + " pixels (" +
                   std::to_string(d.pixelsDelivered) + " delivered before; the limit is " +
                   std::to_string(hk::kDocumentPixelsPerByte) +
                   " pixels per byte of the file, at least --max-pixels)";
        case hk::Limit::kPageMemory:
            return "reading the page needs " + std::to_string(s.memory) +
                   " bytes of memory, more than the limit of " +
                   std::to_string(d.limits.pageMemory) + " bytes (--max-memory)";
        // Also the answer for limit values without a case of their own.
        default:
            return size + " pixels is more than the limit of " +
                   std::to_string(d.limits.pagePixels) + " pixels (--max-pixels)";
    }
}

}  // namespace cli
