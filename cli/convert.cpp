// `tiffjfif convert`: which inputs go to which outputs (names, patterns,
// formats) and the usage rules on them, then one reading per input. The
// pixels are written by the listener (convert_listener.h).
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/convert_listener.h"
#include "cli/options.h"
#include "cli/outcome.h"
#include "cli/output.h"
#include "cli/parallel.h"
#include "cli/reader.h"

namespace cli {

namespace {

struct Job {
    std::string input, output;  // output: a name, or a page pattern with --all
};

int ConvertOne(const Host& host, const Options& o, const Job& job, const std::string& format) {
    ConvertListener conv(o, job.output, format);
    hk::DriveOptions d;
    if (!o.all) d.onlySection = o.page;
    Reading r;
    ReadInput(host, o, job.input, &conv, d, &r);
    // Reading may stop without a closing break, so an unfinished page is dropped before the result
    // is judged.
    conv.Close();
    Outcome out = Judge(r, o);
    // An error in reading comes before one in writing, and the lack of any written page is
    // reported only when there is neither.
    if (out.error.empty()) out.error = conv.error();
    if (out.error.empty() && conv.written() == 0) {
        // Pages count from 0, so page 3 of a file with 3 sections does not exist, while page 2
        // does and merely had no pixels to write.
        out.error = o.all || conv.sections() > o.page
                        ? "no page with pixels to write"
                        : "there is no page " + std::to_string(o.page) + " (the file has " +
                              std::to_string(conv.sections()) +
                              (conv.sections() == 1 ? " page)" : " pages)");
    }
    Report(job.input, out);
    return out.exit();
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The device and inode of a file that exists.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

// The jobs of a command line and their format; false with `error` set on a
// usage error (nothing has been written then).
bool PlanJobs(const Options& o, std::vector<Job>* jobs, std::string* format, std::string* error) {
    const bool toDirectory = o.output != "-" && (o.inputs.size() > 1 || IsDirectory(o.output));
    if (o.output == "-") {
        if (o.format.empty()) return *error = "-o - needs --format", false;
        if (o.inputs.size() > 1 || o.all)
            return *error = "-o - takes one page of one input (no --all)", false;
    }
    if (o.inputs.size() > 1 && !IsDirectory(o.output))
        return *error = "with several inputs, OUTPUT must be a directory: " + o.output, false;
    if (toDirectory) {
        *format = o.format.empty() ? "png" : o.format;
        std::map<std::string, std::string> seen;  // output -> input
        std::string dir = o.output;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        for (const std::string& in : o.inputs) {
            // The pattern is ours: a % of the folder or the stem is a character.
            std::string out = o.all ? EscapePattern(dir + "/" + Stem(in)) + "-%d." + *format
                                    : dir + "/" + Stem(in) + "." + *format;
            auto [it, fresh] = seen.emplace(out, in);
            if (!fresh)
                return *error = in + " and " + it->second + " would both write " +
                                (o.all ? ExpandPattern(out, 0) : out),
                       false;
            jobs->push_back({in, out});
        }
    } else {
        *format = !o.format.empty() ? o.format : FormatOfName(o.output);
        if (format->empty())
            return *error = "cannot tell the output format from the name " + o.output +
                            ": name it .png, .ppm, .pgm, .pbm or .pam, or give --format",
                   false;
        if (o.all && !CheckPattern(o.output, error)) return false;
        jobs->push_back({o.inputs[0], o.output});
    }
    // Each input and each output looked at once: a batch of many files
    // costs a stat per name, not one per pair.
    std::map<std::pair<dev_t, ino_t>, std::string> inputs;
    for (const std::string& in : o.inputs)
        if (in != "-")
            if (auto id = FileIdentity(in)) inputs.emplace(*id, in);
    for (const Job& j : *jobs) {
        std::string first = o.all ? ExpandPattern(j.output, 0) : j.output;
        if (auto id = FileIdentity(first); id && inputs.count(*id))
            return *error = "the output " + first + " is the input " + inputs[*id], false;
    }
    return true;
}

}  // namespace

int RunConvert(const Options& o) {
    std::vector<Job> jobs;
    std::string format, error;
    if (!PlanJobs(o, &jobs, &format, &error)) {
        Console::Get().Message(error);
        return kExitUsage;
    }
    Host host;
    if (!SetUpHost(o, &host)) return kExitFailed;
    // Set up before the jobs start, so it is in place when the first output file is created.
    RemoveTemporariesOnSignals();
    Console& console = Console::Get();
    console.StartProgress(o.progress == Progress::kOn, o.progress == Progress::kOff, jobs.size());
    std::mutex mu;
    int status = kExitOk;
    ParallelFor(jobs.size(), o.jobs < 1 ? 1 : size_t(o.jobs), [&](size_t i) {
        int s;
        // Caught inside the job, so running out of memory fails this input and the others go on.
        // Unwinding has already destroyed its listener.
        try {
            s = ConvertOne(host, o, jobs[i], format);
        } catch (const std::bad_alloc&) {
            console.Message(jobs[i].input + ": out of memory");
            s = kExitFailed;
        }
        console.FileDone();
        std::lock_guard<std::mutex> lock(mu);
        // Jobs may end in any order on several threads, so the lock guards the merging of their
        // results.
        status = Worse(status, s);
    });
    console.EndProgress();
    return status;
}

}  // namespace cli
