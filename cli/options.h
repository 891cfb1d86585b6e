// Command-line options of the tiffjfif tool and the host set-up they imply.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/driver.h"
#include "hostkit/session.h"

namespace cli {

enum class Progress { kAuto, kOn, kOff };

// Bounds of --thumbnail-size: large enough to see a page, small enough that a
// page of thousands of rows stays light.
constexpr u32 kMinThumbnail = 16, kMaxThumbnail = 1024;

struct Options {
    std::string command;    // convert, info, check, merge, trace, help, version
    std::vector<std::string> inputs;
    std::string output;
    std::string filterPath;
    std::string format;     // png, ppm, pgm, pbm, pam; empty: from the output's extension
    int page = 0;
    bool all = false;
    bool orient = false;
    bool json = false;
    int jobs = 0;           // 0: one per core for check, one for convert
    Progress progress = Progress::kAuto;
    u64 maxPixels = 1073741824;  // 0: no limit
    u64 maxMemory = 1073741824;  // bytes a page may need to be read; 0: no limit
    int fileId = 0;         // 0: chosen from the file's bytes
    // Host options.
    bool extendedMetadata = false, refuseLzw = false, refuseJfif = false;
    bool baseline = false;  // leave extended reading unset, as a default host does
    int ioBufferKb = -1;
    bool headersOnly = false, passThrough = false;
    long fitHeight = -1, fitWidth = -1;
    std::string xmp;        // "", "parse", "attach"
    // check and merge.
    std::string html;       // the report page to write, or empty
    u32 thumbnailSize = 256;  // longest side of the page's thumbnails
    bool noVerify = false;  // no second reading by libjpeg-turbo or libtiff
    u32 shardIndex = 0, shardCount = 0;  // --shard K/N (count 0: every file)
    std::string resume;     // a report whose files are skipped
};

// Parses argv; on a usage error returns false with `error` set.
bool ParseOptions(int argc, char** argv, Options* o, std::string* error);

// The filter and the host settings every command reads its inputs with.
struct Host {
    std::shared_ptr<hk::Filter> filter;
    hk::HostSettings settings;
};

// Loads the filter and applies the global host options (process-wide, so
// before any thread starts). Prints the reason and returns false when the
// filter cannot be loaded.
bool SetUpHost(const Options& o, Host* host);

int RunInfo(const Options& o);
int RunTrace(const Options& o);
int RunConvert(const Options& o);
int RunCheck(const Options& o);
int RunMerge(const Options& o);

}  // namespace cli
