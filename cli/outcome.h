// What a read came to: the error and the warnings of one input, in words,
// and the exit status they give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/reader.h"

namespace cli {

// Exit statuses of the tool.
enum Exit : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitWarnings = 3 };

struct Outcome {
    std::string error;                  // empty when the file was read to its end
    bool unreadable = false;            // the error came before any page: nothing was read
    std::vector<std::string> warnings;  // each "page N: ..."
    int exit() const { return !error.empty() ? kExitFailed : !warnings.empty() ? kExitWarnings : kExitOk; }
};

// Judges a read: failures, refused pages, pages without pixels or lines,
// image data that ended early.
Outcome Judge(const Reading& r, const Options& o);

// The TIFF directories the filter did not read although the document went
// on without a refusal, each as "page N: " and the conditions found in it,
// as hostkit's reasons name them; empty when none was or the file was not
// inspected. `middleOnly`: only those the filter skipped to read a later
// one (a last page it cannot read ends the document instead). `before`:
// only directories below that one.
std::vector<std::string> SkippedPages(const Reading& r, bool middleOnly, size_t before = SIZE_MAX);

// Prints the error and warnings on standard error, each naming the file.
void Report(const std::string& path, const Outcome& outcome);

// The worse of two exit statuses (failure over warnings over success).
int Worse(int a, int b);

// The meaning of a filter failure code or stream status, with the number
// after it: "unsupported layout (failure code 14)".
std::string FailureText(unsigned code);
std::string StatusText(unsigned status);

// The list of statuses and failure codes with their meanings, for --help.
std::string CodesHelp();

}  // namespace cli
