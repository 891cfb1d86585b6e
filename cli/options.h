// Command-line options of the tiffjfif tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/driver.h"
#include "hostkit/session.h"

namespace cli {

struct Options {
    std::string command;
    std::vector<std::string> inputs;
    std::string output;
    std::string filterPath;
    std::string format;     // png, ppm, pam; empty: from the output's extension
    int page = 0;
    bool all = false;
    bool orient = false;
    bool json = false;
    int jobs = 1;
    int fileId = 0;         // 0: chosen from the file's bytes
    // Host options.
    bool extendedMetadata = false, refuseLzw = false, refuseJfif = false;
    int ioBufferKb = -1;
    bool headersOnly = false, passThrough = false;
    long fitHeight = -1, fitWidth = -1;
    std::string xmp;        // "", "parse", "attach"
};

// Parses argv; on a usage error returns false with `error` set.
bool ParseOptions(int argc, char** argv, Options* o, std::string* error);

// Applies the global host options to the option store and returns the
// per-stream host settings.
hk::HostSettings ApplyHostOptions(const Options& o);

// Finds and loads the filter library.
std::shared_ptr<hk::Filter> LoadFilter(const Options& o, std::string* error);

// Prints the failure of a document read to its end, if any, naming the
// file; returns the exit code for it (0 or 1).
int ReportDocument(const std::string& path, const hk::DocumentSummary& d);

int RunInfo(const Options& o);
int RunTrace(const Options& o);
int RunConvert(const Options& o);

}  // namespace cli
