// `tiffjfif check`: reads every section of every file to its end, as a host
// would, without writing pixels; directories are walked recursively and
// their files recognised by their bytes. Each file is read once from disk;
// the filter reads its bytes as the tool's host does and as a host with
// default options does, and an independent decoder reads them too. One
// line (or JSON object) per file as soon as the files before it are done,
// then a summary; the report page beside it with --html.
#include <sys/stat.h>

#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "cli/file_bytes.h"
#include "cli/json.h"
#include "cli/json_read.h"
#include "cli/limits.h"
#include "cli/options.h"
#include "cli/outcome.h"
#include "cli/parallel.h"
#include "cli/reader.h"
#include "cli/report.h"
#include "cli/thumbnail.h"
#include "cli/verify.h"
#include "cli/walk.h"
#include "hostkit/hostlibs.h"

namespace cli {

namespace {

// Files of this size or more are read by their three readers at once.
constexpr size_t kSideBySide = 1 << 20;

struct Checked {
    bool skipped = false;  // found in a directory, not a TIFF or JPEG file
    std::string raw;       // the file's JSON object
};

// While alive, the calling thread's filter reads as a host with default
// options: the extended-reading option, set for the whole process, is
// hidden from this thread only.
class DefaultHostScope {
public:
    DefaultHostScope() { HkHideGlobalOptionOnThread(TJ_OPT_EXTENDED_READING, 1); }
    ~DefaultHostScope() { HkHideGlobalOptionOnThread(TJ_OPT_EXTENDED_READING, 0); }
    DefaultHostScope(const DefaultHostScope&) = delete;
    DefaultHostScope& operator=(const DefaultHostScope&) = delete;
};

std::string Join(const std::vector<std::string>& parts, const char* between) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? between : "") + parts[i];
    return out;
}

std::string Quoted(const std::vector<std::string>& messages) {
    std::vector<std::string> q;
    for (const std::string& m : messages) q.push_back("\"" + m + "\"");
    return Join(q, ", ");
}

// Adds what the second reader found to the file's outcome, quoting the
// filter's view beside it: complaints of either reader are warnings, and a
// file one reads and the other refuses is said to be so.
void AddSecondOpinion(const Verification& v, Outcome* out) {
    if (v.reader.empty()) return;
    const std::string filter =
        !out->error.empty()      ? "the filter says: " + out->error
        : !out->warnings.empty() ? "the filter says: " + Join(out->warnings, "; ")
                                 : "the filter read every page to its end without a complaint";
    if (v.refused) {
        out->warnings.push_back(v.reader + " cannot read the file: " + Quoted(v.messages) + "; " +
                                (out->error.empty() ? "the filter reads it" : filter));
    } else if (!v.messages.empty()) {
        out->warnings.push_back(v.reader + " says " + Quoted(v.messages) + "; " + filter);
    } else if (!out->error.empty()) {
        out->warnings.push_back(v.reader + " reads " + std::to_string(v.pages) +
                                (v.pages == 1 ? " page" : " pages") + " without a complaint; " +
                                filter);
    }
}

std::string VerifyJson(const Verification& v) {
    std::string j = "{\"reader\":";
    JsonString(&j, v.reader);
    j += ",\"status\":";
    j += v.refused ? "\"refused\"" : v.messages.empty() ? "\"ok\"" : "\"complaints\"";
    j += ",\"pages\":" + std::to_string(v.pages) + ",\"messages\":[";
    for (size_t i = 0; i < v.messages.size(); ++i) {
        if (i) j += ",";
        JsonString(&j, v.messages[i]);
    }
    return j + "]}";
}

// The filter set up as the tool's host, and as one that sets the pages up
// without reading their lines (for the first look of a default host).
struct CheckHosts {
    struct Way {
        Host host;
        Options options;
    };
    Way full, setUpOnly;
};

Checked CheckFile(const Host& host, const CheckHosts& hosts, const Options& o,
                  const std::string& path, bool named) {
    Checked c;
    FileBytes bytes;
    Reading r;
    r.path = path;
    u16 fileId = 0;
    if (!bytes.Open(path, &r.error)) {
        c.skipped = !named;
    } else if (bytes.size() == 0) {
        r.error = "the file is empty";
        c.skipped = !named;
    } else {
        ViewStream probe(bytes);
        const u16 found = hk::FileIdFromBytes(probe);
        c.skipped = !named && found == 0;
        fileId = o.fileId != 0 ? static_cast<u16>(o.fileId) : found;
        if (fileId == 0) r.error = "not a TIFF or JPEG file";
    }
    if (c.skipped) return c;
    std::vector<std::string> thumbnails;
    Verification v;
    if (r.error.empty()) {
        // The three readings share the bytes and nothing else: the tool's,
        // a default host's (the option hidden on its thread) and the second
        // reader's.
        auto own = [&] {
            Input in;
            in.path = path;
            in.fileId = fileId;
            in.stream = std::make_unique<ViewStream>(bytes);
            ThumbnailListener thumbs(o.thumbnailSize);
            ReadOpened(host, o, in, o.html.empty() ? nullptr : &thumbs, {}, &r);
            if (!o.html.empty()) thumbnails = std::move(thumbs.Finish());
        };
        // As a default host: the pages set up without their lines first.
        // Every layout such a host refuses is refused when its page is set
        // up, so that read settles most files; where the lines could still
        // part the two ways of reading (old-style LZW, read only with the
        // option, or data at fault in the tool's own reading) the lines are
        // read too.
        int defaultReads = -1;
        auto asDefaultHost = [&](bool lines) {
            if (o.baseline) return;
            DefaultHostScope scope;
            Input again;
            again.path = path;
            again.fileId = fileId;
            again.stream = std::make_unique<ViewStream>(bytes);
            Reading d;
            d.extendedReading = false;
            const CheckHosts::Way& as = lines ? hosts.full : hosts.setUpOnly;
            ReadOpened(as.host, as.options, again, nullptr, {}, &d, nullptr, false);
            defaultReads = Judge(d, as.options).error.empty() ? 1 : 0;
        };
        auto linesMayPart = [&] {
            if (defaultReads != 1 || o.baseline) return false;
            if (!r.inspected) return true;
            for (const hk::PageFacts& p : r.facts.pages)
                if (p.oldStyleLzw) return true;
            const Outcome own = Judge(r, o);
            return !own.error.empty() || !own.warnings.empty();
        };
        auto second = [&] {
            if (!o.noVerify) v = Verify(fileId, bytes, o.maxPixels);
        };
        if (bytes.size() < kSideBySide) {
            own();
            asDefaultHost(false);
            second();
        } else {
            // A large file's readings run side by side, so that its time is
            // that of the longest, not of all three.
            std::exception_ptr failed[3];
            auto guarded = [&failed](int k, const std::function<void()>& f) {
                try {
                    f();
                } catch (...) {
                    failed[k] = std::current_exception();
                }
            };
            std::thread a(guarded, 1, [&] { asDefaultHost(false); }), b(guarded, 2, second);
            guarded(0, own);
            a.join();
            b.join();
            for (const std::exception_ptr& e : failed)
                if (e) std::rethrow_exception(e);
        }
        if (linesMayPart()) asDefaultHost(true);
        r.defaultHostReads = defaultReads;
        // What the readers saw is not the file when it changed under them.
        if (std::string changed; bytes.Changed(&changed)) r.error = changed;
    }
    Outcome out = Judge(r, o);
    if (o.baseline && r.error.empty()) r.defaultHostReads = out.error.empty() ? 1 : 0;
    AddSecondOpinion(v, &out);
    std::string j = DocumentJson(r, out, false);
    j.pop_back();  // the closing brace: the check's own members follow
    j += ",\"size\":" + std::to_string(bytes.size());
    j += ",\"verify\":" + (v.reader.empty() ? std::string("null") : VerifyJson(v));
    if (!o.html.empty()) {
        j += ",\"thumbnails\":[";
        for (size_t i = 0; i < thumbnails.size(); ++i) {
            if (i) j += ",";
            if (thumbnails[i].empty()) j += "null";
            else JsonString(&j, thumbnails[i]);
        }
        j += "]";
    }
    c.raw = j + "}";
    return c;
}

Checked OutOfMemory(const std::string& path) {
    Reading r;
    r.path = path;
    Outcome out;
    out.error = "out of memory";
    out.unreadable = true;
    return {false, DocumentJson(r, out, false)};
}

// The path hashes of the files a report holds (one cut short by an
// interrupted run included).
bool ReadDone(const std::string& report, std::vector<u64>* done, std::string* error) {
    ReportReader reader;
    if (!reader.Open(report, error)) return false;
    std::string raw;
    JValue v;
    for (;;) {
        switch (reader.Next(&raw, &v, error)) {
            case ReportReader::kElement: done->push_back(PathHash(v.Str("file"))); break;
            case ReportReader::kEnd:
            case ReportReader::kCut: return true;
            case ReportReader::kBad: return false;
        }
    }
}

}  // namespace

int RunCheck(const Options& o) {
    Host host;
    if (!SetUpHost(o, &host)) return kExitFailed;
    CheckHosts hosts{{host, o}, {host, o}};
    hosts.setUpOnly.host.settings.documentOptions[TJ_OPT_HEADERS_ONLY] = 1;
    hosts.setUpOnly.options.headersOnly = true;
    Console& console = Console::Get();
    FileWalk walk(o.inputs);
    if (o.shardCount != 0) walk.SetShard(o.shardIndex, o.shardCount);
    if (!o.resume.empty()) {
        // `check --resume r.json > r.json`: the shell has emptied the report
        // before the tool starts, and the run would begin again from nothing.
        struct stat report {}, out {};
        if (stat(o.resume.c_str(), &report) == 0 && fstat(1, &out) == 0 &&
            report.st_dev == out.st_dev && report.st_ino == out.st_ino && S_ISREG(out.st_mode)) {
            console.Message("--resume " + o.resume +
                            " is also standard output: write the new report to another file and "
                            "join the two with merge");
            return kExitUsage;
        }
        std::vector<u64> done;
        std::string error;
        if (!ReadDone(o.resume, &done, &error)) {
            console.Message(o.resume + ": " + error);
            return kExitFailed;
        }
        walk.SetSkip(std::move(done));
    }
    ReportWriter writer(o.json);
    if (!o.html.empty() && !writer.OpenPage(o.html)) return kExitFailed;

    const size_t jobs = JobsWithinMemory(
        o, o.jobs > 0 ? size_t(o.jobs) : std::max(1u, std::thread::hardware_concurrency()));
    // Files are taken in walk order and reported in it. A file may start
    // only while fewer than kAhead files wait for one before them, so the
    // results held stay bounded, whatever the number of files.
    const size_t ahead = 4 * jobs;
    std::mutex mu;
    std::condition_variable room;
    size_t taken = 0, reported = 0;
    bool walked = false;
    std::map<size_t, Checked> finished;
    console.StartProgress(o.progress == Progress::kOn, o.progress == Progress::kOff, 0);
    auto worker = [&] {
        for (;;) {
            std::string path;
            bool named = false;
            size_t index;
            {
                std::unique_lock<std::mutex> lock(mu);
                room.wait(lock, [&] { return walked || taken - reported < ahead; });
                if (walked || !walk.Next(&path, &named)) {
                    walked = true;
                    room.notify_all();
                    return;
                }
                index = taken++;
                console.MoreFiles(1);
            }
            Checked c;
            try {
                c = CheckFile(host, hosts, o, path, named);
            } catch (const std::bad_alloc&) {
                c = OutOfMemory(path);
            }
            console.FileDone();
            std::lock_guard<std::mutex> lock(mu);
            finished.emplace(index, std::move(c));
            for (auto it = finished.begin(); it != finished.end() && it->first == reported;
                 it = finished.erase(it), ++reported) {
                if (it->second.skipped) continue;
                JValue v;
                std::string error;
                if (ParseJson(it->second.raw, &v, &error)) writer.Add(it->second.raw, v);
            }
            room.notify_all();
        }
    };
    if (jobs <= 1) {
        worker();
    } else {
        std::vector<std::thread> pool;
        for (size_t t = 0; t < jobs; ++t) pool.emplace_back(worker);
        for (std::thread& t : pool) t.join();
    }
    console.EndProgress();
    return writer.Finish();
}

}  // namespace cli
