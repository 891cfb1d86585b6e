// The tool's bounds on what one input may cost: pixels per page and per
// document, memory per job, and the number of jobs the machine's memory
// holds at once (docs/limits.md).
#pragma once

#include <cstddef>
#include <string>

#include "cli/options.h"
#include "hostkit/driver.h"

namespace cli {

// The session limits for an input of `fileSize` bytes.
hk::Limits LimitsFor(const Options& o, u64 fileSize);

// Parses a byte count with an optional K, M or G (1024-based) suffix.
bool ParseBytes(const char* text, u64* out);

// The memory of the machine (physical memory, or the control group's limit
// where that is less); 0 when unknown.
u64 MachineMemory();

// At most `wanted` jobs, and no more than the machine's memory holds at
// --max-memory each (at least one); says so when it lowers --jobs.
size_t JobsWithinMemory(const Options& o, size_t wanted);

// Why a bound refused section `s`, in words: "page 2: ..." without the page.
std::string LimitText(const hk::SectionSummary& s, const hk::DocumentSummary& d);

}  // namespace cli
