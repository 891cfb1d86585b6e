// Opening an input file for the tool: the stream, its file id, errors.
#pragma once

#include <memory>
#include <string>

#include "cli/options.h"
#include "hostkit/streams.h"

namespace cli {

struct Input {
    std::string path;
    std::unique_ptr<hk::FileStream> stream;
    u16 fileId = 0;
};

// Opens `path`; on failure prints "tiffjfif: PATH: reason" and returns false.
bool OpenInput(const std::string& path, const Options& o, Input* in);

}  // namespace cli
