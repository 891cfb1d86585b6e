// Test helpers: the filter library loaded through hostkit, and one-call
// drivers that read a whole document from bytes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostkit/driver.h"
#include "hostkit/recorder.h"
#include "hostkit/session.h"
#include "hostkit/streams.h"

namespace tjt {

using u8 = ::u8;

// The built filter library, loaded once per test process.
std::shared_ptr<hk::Filter> TestFilter();

// Reads a file of the source tree (tests/data/..., samples/...).
std::vector<u8> ReadSourceFile(const std::string& relative);
std::vector<u8> ReadFile(const std::string& path);

// A document read through hostkit: every call recorded, plus the summary.
struct Run {
    hk::Recorder recorder;
    hk::DocumentSummary summary;
};

// Opens `bytes` as fileId and reads everything (sections and lines).
std::unique_ptr<Run> ReadDocument(const std::vector<u8>& bytes, u16 fileId,
                                  hk::HostSettings settings = {});
// The same over any stream (a FaultStream, say).
std::unique_ptr<Run> ReadDocumentFrom(hk::Stream& stream, u16 fileId,
                                      hk::HostSettings settings = {});

// Runs the built tool with `args` (shell words); returns its exit status
// and what it printed (standard error too unless `withStderr` is false).
struct ToolResult {
    int status = -1;
    std::string out;
};
ToolResult RunTool(const std::string& args, bool withStderr = true);

// FNV-1a over the bytes of every SO_SCAN_LINE call `rec` holds; 0 when
// there is none.
u64 ScanLinesHash(const hk::Recorder& rec);

// The scan lines of section `index` of a run, each as bytes.
std::vector<std::vector<u8>> LinesOf(const Run& run, int section = 0);

}  // namespace tjt
