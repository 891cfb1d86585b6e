// `tiffjfif check`: reads every section of every file to its end, as a host
// would, without writing pixels; directories are walked recursively and
// their files recognised by their bytes. One line per file, then a summary.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "cli/json.h"
#include "cli/limits.h"
#include "cli/options.h"
#include "cli/outcome.h"
#include "cli/parallel.h"
#include "cli/reader.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// The files to check: those given, and the TIFF and JPEG files under the
// directories given, in name order.
std::vector<std::string> Collect(const Options& o) {
    std::vector<std::string> files;
    for (const std::string& path : o.inputs) {
        std::error_code ec;
        if (path == "-" || !fs::is_directory(path, ec)) {
            files.push_back(path);
            continue;
        }
        std::vector<std::string> found;
        fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            Input in;
            std::string why;
            Options probe;  // the file id from the bytes, whatever --file-id says
            if (OpenInput(it->path().string(), probe, &in, &why)) found.push_back(in.path);
        }
        if (ec) files.push_back(path);  // reported when read: the walk failed
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

struct Result {
    bool ready = false;
    std::string text;   // the report line, or the JSON object
    size_t pages = 0, lines = 0, warnings = 0;
    int exit = kExitOk;
};

Result CheckOne(const Host& host, const Options& o, const std::string& path) {
    Reading r;
    ReadInput(host, o, path, nullptr, {}, &r);
    Outcome out = Judge(r, o);
    Result res;
    res.exit = out.exit();
    res.pages = r.summary.sections.size();
    for (const hk::SectionSummary& s : r.summary.sections) res.lines += s.lines;
    res.warnings = out.warnings.size();
    if (o.json) {
        res.text = DocumentJson(r, out, false);
    } else if (!out.error.empty()) {
        res.text = Printable(path + ": failed: " + out.error);
    } else if (!out.warnings.empty()) {
        res.text = path + ": warning: " + out.warnings[0];
        for (size_t i = 1; i < out.warnings.size(); ++i) res.text += "; " + out.warnings[i];
        res.text = Printable(res.text);
    } else {
        res.text = Printable(path) + ": ok";
    }
    return res;
}

}  // namespace

int RunCheck(const Options& o) {
    Host host;
    if (!SetUpHost(o, &host)) return kExitFailed;
    const std::vector<std::string> files = Collect(o);
    Console& console = Console::Get();
    std::vector<Result> results(files.size());
    std::mutex mu;
    size_t printed = 0;
    if (o.json) std::printf("[");
    console.StartProgress(o.progress == Progress::kOn, o.progress == Progress::kOff, files.size());
    const size_t jobs = JobsWithinMemory(
        o, o.jobs > 0 ? size_t(o.jobs) : std::max(1u, std::thread::hardware_concurrency()));
    ParallelFor(files.size(), jobs, [&](size_t i) {
        Result res;
        try {
            res = CheckOne(host, o, files[i]);
        } catch (const std::bad_alloc&) {
            Reading r;
            r.path = files[i];
            Outcome out;
            out.error = "out of memory";
            out.unreadable = true;
            res.text = o.json ? DocumentJson(r, out, false) : files[i] + ": failed: out of memory";
            res.exit = kExitFailed;
        }
        console.FileDone();
        // Lines come out in the order of the files, as each one's
        // predecessors are done.
        std::lock_guard<std::mutex> lock(mu);
        res.ready = true;
        results[i] = std::move(res);
        for (; printed < results.size() && results[printed].ready; ++printed) {
            const std::string& t = results[printed].text;
            console.Out(o.json ? (printed ? "," : "") + t : t);
            results[printed].text.clear();
        }
    });
    console.EndProgress();
    int status = kExitOk;
    size_t pages = 0, lines = 0, warnings = 0, failures = 0;
    for (const Result& r : results) {
        status = Worse(status, r.exit);
        pages += r.pages;
        lines += r.lines;
        warnings += r.warnings;
        failures += r.exit == kExitFailed;
    }
    if (o.json) {
        std::printf("]\n");
    } else {
        auto count = [](size_t n, const char* noun) {
            return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
        };
        console.Out(count(files.size(), "file") + ", " + count(pages, "page") + ", " +
                    count(lines, "line") + ", " + count(warnings, "warning") + ", " +
                    count(failures, "failure"));
    }
    return status;
}

}  // namespace cli
