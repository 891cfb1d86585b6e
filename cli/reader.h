// Reading one input through the filter: opening the file (or standard
// input), the session, and the drive to the document's end. Every command
// reads its inputs this way.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "hostkit/driver.h"
#include "hostkit/reasons.h"
#include "hostkit/streams.h"

namespace cli {

struct Input {
    std::string path;
    std::unique_ptr<hk::Stream> stream;
    u16 fileId = 0;
};

// Reads an input that cannot be sought: standard input ("-") or a FIFO,
// typed from its first bytes before it is read whole (a stream of anything
// else stops there, and is refused when typed again); a FIFO that no process
// writes to, a directory or a device is refused in words, never waited on.
// `handled` is false for a regular file (or a missing one): the caller opens
// it.
bool ReadUnseekable(const std::string& path, u16 fileId, std::vector<u8>* bytes, bool* handled,
                    std::string* error);

// Opens `path` ("-": standard input, read whole); false with `error` set to
// the reason in words when it cannot be read or is not a TIFF or JPEG file.
bool OpenInput(const std::string& path, const Options& o, Input* in, std::string* error);

struct Reading {
    std::string path;
    u16 fileId = 0;
    std::string error;          // the file could not be opened at all
    hk::DocumentSummary summary;
    // What the file itself says of its pages (for refusals in words and
    // whether a default host reads it): read for info and check, and for
    // any file the filter refused.
    bool inspected = false;
    hk::FileFacts facts;
    std::vector<size_t> directories;  // the directory of each section (hk::SectionDirectories)
    bool extendedReading = true;  // the option was set for this read
    // Whether a host with default options read the file to its end, found
    // by reading it as one (check): 1 or 0; -1 when not read so, and the
    // file's facts tell.
    int defaultHostReads = -1;
};

// Reads an input already open to its end, as ReadInput does; with
// `inspect` false the file's facts are not looked at.
void ReadOpened(const Host& host, const Options& o, Input& in, hk::Listener* inner,
                hk::DriveOptions drive, Reading* out,
                const std::function<void(const Input&)>& before = nullptr, bool inspect = true);

// Reads `path` to its end; `inner` (may be null) sees every call of the
// filter, `before` runs once the file is open and before the first call.
void ReadInput(const Host& host, const Options& o, const std::string& path, hk::Listener* inner,
               hk::DriveOptions drive, Reading* out,
               const std::function<void(const Input&)>& before = nullptr);

}  // namespace cli
