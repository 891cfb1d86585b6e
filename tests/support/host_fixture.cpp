/*
 * Drives the filter library in this process and the command-line tool as a child process, and
 * reduces what they deliver to lines, a hash or text. Bytes become a memory stream, a session
 * reads it to the end, and the Run that comes back holds the recorder and summary which the line
 * helpers and tests look into.
 */
#include "support/host_fixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>

namespace tjt {

std::shared_ptr<hk::Filter> TestFilter() {
    // Loaded on first use and shared by all later sessions; a failed load ends the whole test
    // program.
    static std::shared_ptr<hk::Filter> filter = [] {
        std::string error;
        auto f = hk::Filter::Load(TJ_FILTER_PATH, &error);
        if (!f) {
            std::fprintf(stderr, "cannot load the filter: %s\n", error.c_str());
            std::abort();
        }
        return f;
    }();
    return filter;
}

std::vector<u8> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

std::vector<u8> ReadSourceFile(const std::string& relative) {
    return ReadFile(std::string(TJ_SOURCE_DIR) + "/" + relative);
}

std::unique_ptr<Run> ReadDocumentFrom(hk::Stream& stream, u16 fileId, hk::HostSettings settings) {
    auto run = std::make_unique<Run>();
    hk::SummaryListener summary(&run->recorder);
    {
        // The inner block ends the session before the summary is taken, so anything reported while
        // closing is included.
        hk::Session session(TestFilter(), stream, summary, std::move(settings));
        hk::DriveDocument(session, summary, fileId);
    }
    run->summary = summary.summary();
    return run;
}

std::unique_ptr<Run> ReadDocument(const std::vector<u8>& bytes, u16 fileId,
                                  hk::HostSettings settings) {
    hk::MemoryStream stream(bytes);
    return ReadDocumentFrom(stream, fileId, std::move(settings));
}

ToolResult RunTool(const std::string& args, bool withStderr) {
    // The shell splits args, so callers quote names that hold spaces.
    std::string cmd = std::string(TJ_CLI_PATH) + " " + args + (withStderr ? " 2>&1" : " 2>/dev/null");
    ToolResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // Output is drained first, since a child blocked on a full pipe would never exit. Death by a
    // signal gives -1.
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::vector<std::vector<u8>> LinesOf(const Run& run, int section) {
    std::vector<std::vector<u8>> lines;
    // Sections count from 0, so lines ahead of the first section belong to none.
    int current = -1;
    for (const hk::Recorded& r : run.recorder.calls()) {
        if (r.id == SO_SECTION_TYPE) ++current;
        if (current == section && (r.id == SO_SCAN_LINE || r.id == SO_SCAN_LINE_ALPHA))
            lines.push_back(r.line);
    }
    return lines;
}

u64 ScanLinesHash(const hk::Recorder& rec) {
    u64 h = 1469598103934665603ull;
    u32 lines = 0;
    for (const hk::Recorded& r : rec.calls()) {
        if (r.id != SO_SCAN_LINE) continue;
        ++lines;
        for (u8 b : r.line) h = (h ^ b) * 1099511628211ull;
    }
    // 0 marks a recording without plain scan lines; alpha lines do not count.
    return lines == 0 ? 0 : h;
}

}  // namespace tjt
