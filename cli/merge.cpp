// `tiffjfif merge`: joins reports written by `check --json` (the shards of
// one archive, or a run and its --resume) into the report one run over all
// their files would have written: text, JSON, and with --html the page.
// Each report is read one file at a time and the files are taken in path
// order, as the walk of one run gives them.
#include <memory>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/json_read.h"
#include "cli/options.h"
#include "cli/outcome.h"
#include "cli/report.h"

namespace cli {

namespace {

struct Source {
    std::string path;
    ReportReader reader;
    bool has = false;   // `raw` and `value` hold its next file
    bool done = false;
    std::string raw;
    JValue value;
};

}  // namespace

int RunMerge(const Options& o) {
    Console& console = Console::Get();
    std::vector<std::unique_ptr<Source>> sources;
    int status = kExitOk;
    for (const std::string& path : o.inputs) {
        auto s = std::make_unique<Source>();
        s->path = path;
        std::string error;
        if (!s->reader.Open(path, &error)) {
            console.Message(path + ": " + error);
            return kExitFailed;
        }
        sources.push_back(std::move(s));
    }
    ReportWriter writer(o.json);
    if (!o.html.empty() && !writer.OpenPage(o.html)) return kExitFailed;
    auto advance = [&](Source& s) {
        s.has = false;
        if (s.done) return;
        std::string error;
        s.value = JValue{};
        switch (s.reader.Next(&s.raw, &s.value, &error)) {
            case ReportReader::kElement: s.has = true; return;
            case ReportReader::kEnd: break;
            case ReportReader::kCut:
                console.Message(s.path + ": the report ends after " +
                                std::to_string(s.reader.count()) +
                                " files, cut short (an interrupted run)");
                break;
            case ReportReader::kBad:
                console.Message(s.path + ": " + error);
                status = kExitFailed;
                break;
        }
        s.done = true;
    };
    for (auto& s : sources) advance(*s);
    std::string last;
    bool any = false;
    for (;;) {
        Source* next = nullptr;
        for (auto& s : sources)
            if (s->has && (next == nullptr || s->value.Str("file") < next->value.Str("file")))
                next = s.get();
        if (next == nullptr) break;
        const std::string& file = next->value.Str("file");
        if (any && file == last) {
            // The same file in two reports (shards that overlap, a resumed
            // run given the same files): it is counted once.
            console.Message(next->path + ": " + file +
                            " is already in an earlier report; counted once");
        } else {
            writer.Add(next->raw, next->value);
            last = file;
            any = true;
        }
        advance(*next);
    }
    return Worse(status, writer.Finish());
}

}  // namespace cli
