// Argument parsing (getopt_long), host-option set-up and filter loading.
#include "cli/options.h"

#include <getopt.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/console.h"
#include "cli/limits.h"
#include "hostkit/hostlibs.h"
#include "tj_version.h"

namespace cli {

namespace {

// Values that getopt_long hands back for each option. The three with a short form use the letter
// itself, so `-o` and `--output` arrive as the same value; the long-only ones start at 256, above
// any character getopt can return, including '?' and ':'.
enum : int {
    kOptOutput = 'o',
    kOptJobs = 'j',
    kOptHelp = 'h',
    kOptFilter = 256,
    kOptFormat,
    kOptPage,
    kOptAll,
    kOptOrient,
    kOptJson,
    kOptProgress,
    kOptNoProgress,
    kOptMaxPixels,
    kOptMaxMemory,
    kOptFileId,
    kOptExtendedMetadata,
    kOptBaseline,
    kOptRefuseLzw,
    kOptRefuseJfif,
    kOptIoBufferKb,
    kOptHeadersOnly,
    kOptPassThrough,
    kOptFitHeight,
    kOptFitWidth,
    kOptXmp,
    kOptVersion,
    kOptHtml,
    kOptNoVerify,
    kOptShard,
    kOptResume,
    kOptThumbnailSize,
};

// A null third field makes getopt_long return the fourth as its result. The all-null row ends the
// table for getopt_long and has to stay last. ParseOptions also walks the table to tell a missing
// value from an unknown option, so the second field shapes the error text as well.
constexpr option kLongOptions[] = {
    {"output", required_argument, nullptr, kOptOutput},
    {"jobs", required_argument, nullptr, kOptJobs},
    {"help", no_argument, nullptr, kOptHelp},
    {"version", no_argument, nullptr, kOptVersion},
    {"filter", required_argument, nullptr, kOptFilter},
    {"format", required_argument, nullptr, kOptFormat},
    {"page", required_argument, nullptr, kOptPage},
    {"all", no_argument, nullptr, kOptAll},
    {"orient", no_argument, nullptr, kOptOrient},
    {"json", no_argument, nullptr, kOptJson},
    {"progress", no_argument, nullptr, kOptProgress},
    {"no-progress", no_argument, nullptr, kOptNoProgress},
    {"max-pixels", required_argument, nullptr, kOptMaxPixels},
    {"max-memory", required_argument, nullptr, kOptMaxMemory},
    {"file-id", required_argument, nullptr, kOptFileId},
    {"extended-metadata", no_argument, nullptr, kOptExtendedMetadata},
    {"baseline", no_argument, nullptr, kOptBaseline},
    {"refuse-lzw", no_argument, nullptr, kOptRefuseLzw},
    {"refuse-jfif", no_argument, nullptr, kOptRefuseJfif},
    {"io-buffer-kb", required_argument, nullptr, kOptIoBufferKb},
    {"headers-only", no_argument, nullptr, kOptHeadersOnly},
    {"pass-through", no_argument, nullptr, kOptPassThrough},
    {"fit-height", required_argument, nullptr, kOptFitHeight},
    {"fit-width", required_argument, nullptr, kOptFitWidth},
    {"xmp", required_argument, nullptr, kOptXmp},
    {"html", required_argument, nullptr, kOptHtml},
    {"no-verify", no_argument, nullptr, kOptNoVerify},
    {"shard", required_argument, nullptr, kOptShard},
    {"resume", required_argument, nullptr, kOptResume},
    {"thumbnail-size", required_argument, nullptr, kOptThumbnailSize},
    {nullptr, 0, nullptr, 0},
};

// Options that only some commands take; the others refuse them.
struct CommandOnly {
    // Compared with the value getopt_long returned, so one row covers both the short and the long
    // spelling.
    int option;
    const char* name;
    // Matched by Takes as whole words; keep exactly one space between two names.
    const char* commands;  // space-separated
};
// An option without a row here is accepted by every command, as `--filter` and `--max-pixels` are.
// A new option meant for some commands needs a row as well as its entry in kLongOptions.
constexpr CommandOnly kCommandOnly[] = {
    {kOptOutput, "--output", "convert"},
    {kOptFormat, "--format", "convert"},
    {kOptPage, "--page", "convert"},
    {kOptAll, "--all", "convert"},
    {kOptOrient, "--orient", "convert"},
    {kOptJobs, "--jobs", "convert check"},
    {kOptProgress, "--progress", "convert check"},
    {kOptNoProgress, "--no-progress", "convert check"},
    {kOptJson, "--json", "info check merge"},
    {kOptHtml, "--html", "check merge"},
    {kOptNoVerify, "--no-verify", "check"},
    {kOptShard, "--shard", "check"},
    {kOptResume, "--resume", "check"},
    {kOptThumbnailSize, "--thumbnail-size", "check"},
};

// `--help` and `--version` are recognised before this list is searched, so the bare words `help`
// and `version` are refused as unknown commands.
constexpr const char* kCommands[] = {"convert", "info", "check", "merge", "trace"};
constexpr const char* kFormats[] = {"png", "ppm", "pgm", "pbm", "pam"};

// Reads a plain decimal number within lo..hi, both included; `*out` is written only on success.
bool ParseNumber(const char* s, u64 lo, u64 hi, u64* out) {
    // The first character must be a digit because strtoull would also take leading blanks and a
    // sign, and would turn "-1" into a huge positive number.
    if (s == nullptr || *s < '0' || *s > '9') return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success. The largest 64-bit value
    // is a legal result, so errno is what tells it from an overflow.
    errno = 0;
    unsigned long long v = std::strtoull(s, &end, 10);
    // A character left after the digits refuses the whole text: "12x" is not read as 12.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// True when the command is one of the words in the row's list.
bool Takes(const CommandOnly& c, const std::string& command) {
    // Blanks at both ends let a search for " check " match whole words only: it is found in "
    // convert check ", while " che " is not.
    std::string list = std::string(" ") + c.commands + " ";
    return list.find(" " + command + " ") != std::string::npos;
}

// The folder of the running executable, or "." when the link cannot be read. For a program
// directly under the root the result is empty, and the callers' "/" still makes a right path.
std::string SelfDir() {
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so one byte of the buffer is kept back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    std::string p(buf);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Returns the first candidate that loads, or null with `*error` set. A path named by the user is
// the sole candidate: if it fails, the usual places are not tried in its stead.
std::shared_ptr<hk::Filter> LoadFilter(const Options& o, std::string* error) {
    std::vector<std::string> candidates;
    if (!o.filterPath.empty()) {
        candidates.push_back(o.filterPath);
    } else if (const char* env = std::getenv("TIFFJFIF_FILTER"); env && *env) {
        // The variable counts only when it is not empty, and `--filter` goes before it.
        candidates.push_back(env);
    } else {
        // Beside the tool, or where the install layout puts it (relative
        // to the tool's folder unless it is an absolute path).
        std::string dir = SelfDir();
        const std::string installed = TJ_FILTER_FROM_BINDIR;
        candidates.push_back(dir + "/libtiffjfif.so");
        candidates.push_back(installed.front() == '/' ? installed : dir + "/" + installed);
    }
    std::string firstError;
    for (const std::string& c : candidates) {
        std::string e;
        if (auto f = hk::Filter::Load(c, &e)) return f;
        // The reason kept is that of the first candidate, the preferred place, even when later
        // ones fail too.
        if (firstError.empty()) firstError = e;
    }
    *error = "cannot load the filter: " + firstError;
    return nullptr;
}

}  // namespace

// Takes the command word, then loops over options and inputs, then checks what depends on several
// options together; those checks wait for the end because options may come in any order. When it
// returns false, `o` may be partly filled.
bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
    if (argc < 2) {
        *error = "no command given";
        return false;
    }
    std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        o->command = "help";
        return true;
    }
    if (first == "--version") {
        o->command = "version";
        return true;
    }
    bool known = false;
    for (const char* c : kCommands) known = known || first == c;
    if (!known) {
        *error = "unknown command '" + first + "'";
        return false;
    }
    o->command = first;

    // getopt_long takes argv[0] as the program name: the command stands in.
    optind = 1;
    // Stops getopt_long from printing its own messages; the caller gets the text through `*error`.
    opterr = 0;
    char** args = argv + 1;
    const int count = argc - 1;
    for (;;) {
        // Kept from before the call, which moves optind on: it finds the word for error messages
        // and shows whether parsing stopped at `--`.
        int at = optind;
        // The leading '+' makes getopt_long stop at the first word that is not an option instead
        // of reordering the arguments. The loop collects that word and calls again: `check a.tif
        // --json b.tif` gives the inputs a.tif and b.tif, in that order, and sets json between
        // them.
        int c = getopt_long(count, args, "+o:j:h", kLongOptions, nullptr);
        if (c == -1) {
            // -1 has three causes: `--`, the end of the arguments, or a plain word. For `--`,
            // getopt_long has already stepped over it, so optind is the first input after it.
            if (at < count && std::strcmp(args[at], "--") == 0) {
                // `--` ends the options: everything after it is an input.
                for (int k = optind; k < count; ++k) o->inputs.push_back(args[k]);
                break;
            }
            if (optind >= count) break;
            // A word that is not an option: an input. Options may follow it.
            o->inputs.push_back(args[optind++]);
            continue;
        }
        const char* word = at < count ? args[at] : "";
        if (c == '?' || c == ':') {
            // A missing value and an unknown option both come back as '?'. For short options the
            // letter in optopt decides, since `o` and `j` are the ones that take a value.
            bool missing = optopt != 0 && std::strchr("oj", optopt) != nullptr;
            std::string w = word;
            if (w.rfind("--", 0) == 0) {
                size_t eq = w.find('=');
                // Drops the value, so `--foo=1` is reported as `--foo`.
                if (eq != std::string::npos) w.resize(eq);
                for (const option& lo : kLongOptions)
                    if (lo.name && w == std::string("--") + lo.name && lo.has_arg == required_argument)
                        missing = true;
            } else if (optopt != 0) {
                // Names just the refused letter: `-xyz` is reported as `-x`.
                w = std::string("-") + static_cast<char>(optopt);
            }
            *error = missing ? w + " needs a value" : "unknown option " + w;
            return false;
        }
        // Done before the value is looked at, so `info --shard zz` is told that the option is
        // misplaced, not that zz is malformed.
        for (const CommandOnly& only : kCommandOnly)
            if (only.option == c && !Takes(only, o->command)) {
                *error = std::string(only.name) + " is not an option of " + o->command;
                return false;
            }
        u64 n = 0;
        // Leaves the number in `n` for the case that called it, or sets `*error`. The option is
        // named as typed, up to any '=': `--page=x` gives "--page takes a number from 0 to
        // 2147483647, not 'x'".
        auto number = [&](u64 lo, u64 hi) {
            if (ParseNumber(optarg, lo, hi, &n)) return true;
            *error = std::string(word).substr(0, std::string(word).find('=')) +
                     " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                     ", not '" + optarg + "'";
            return false;
        };
        switch (c) {
            // Returns at once, so the checks after the loop, such as the one for inputs, do not
            // apply. A mistake earlier on the line is still reported first.
            case kOptHelp: o->command = "help"; return true;
            case kOptVersion: o->command = "version"; return true;
            case kOptOutput: o->output = optarg; break;
            case kOptFilter: o->filterPath = optarg; break;
            case kOptFormat: {
                o->format = optarg;
                bool ok = false;
                for (const char* f : kFormats) ok = ok || o->format == f;
                if (!ok) {
                    *error = "--format takes png, ppm, pgm, pbm or pam, not '" + o->format + "'";
                    return false;
                }
                break;
            }
            case kOptPage:
                // The upper bound keeps the cast to int exact.
                if (!number(0, INT_MAX)) return false;
                o->page = static_cast<int>(n);
                break;
            case kOptAll: o->all = true; break;
            case kOptOrient: o->orient = true; break;
            case kOptJson: o->json = true; break;
            case kOptJobs:
                // 0 is refused because Options uses it for "not given".
                if (!number(1, 1024)) return false;
                o->jobs = static_cast<int>(n);
                break;
            // Of `--progress` and `--no-progress`, the last one given wins.
            case kOptProgress: o->progress = Progress::kOn; break;
            case kOptNoProgress: o->progress = Progress::kOff; break;
            case kOptMaxPixels:
                if (!number(0, UINT64_MAX)) return false;
                o->maxPixels = n;
                break;
            case kOptMaxMemory:
                if (!ParseBytes(optarg, &o->maxMemory)) {
                    *error = std::string("--max-memory takes a number of bytes (K, M or G may follow), not '") +
                             optarg + "'";
                    return false;
                }
                break;
            case kOptFileId:
                if (!number(0, 65535)) return false;
                o->fileId = static_cast<int>(n);
                break;
            case kOptExtendedMetadata: o->extendedMetadata = true; break;
            case kOptBaseline: o->baseline = true; break;
            case kOptRefuseLzw: o->refuseLzw = true; break;
            case kOptRefuseJfif: o->refuseJfif = true; break;
            case kOptIoBufferKb:
                // 0 is a value of its own here: "not given" is -1, and SetUpHost passes on
                // anything from 0 up.
                if (!number(0, 1 << 20)) return false;
                o->ioBufferKb = static_cast<int>(n);
                break;
            case kOptHeadersOnly: o->headersOnly = true; break;
            case kOptPassThrough: o->passThrough = true; break;
            case kOptFitHeight:
                // The bound is what fits the u32 that SetUpHost passes on. The field is a long
                // with -1 for "not given", so long must be wider than 32 bits for the upper half
                // of the range to stay positive.
                if (!number(0, 0xFFFFFFFFu)) return false;
                o->fitHeight = static_cast<long>(n);
                break;
            case kOptFitWidth:
                if (!number(0, 0xFFFFFFFFu)) return false;
                o->fitWidth = static_cast<long>(n);
                break;
            case kOptXmp:
                o->xmp = optarg;
                if (o->xmp != "parse" && o->xmp != "attach") {
                    *error = "--xmp takes parse or attach, not '" + o->xmp + "'";
                    return false;
                }
                break;
            case kOptHtml: o->html = optarg; break;
            case kOptNoVerify: o->noVerify = true; break;
            case kOptResume: o->resume = optarg; break;
            case kOptThumbnailSize:
                if (!number(kMinThumbnail, kMaxThumbnail)) return false;
                o->thumbnailSize = static_cast<u32>(n);
                break;
            case kOptShard: {
                // This `n` hides the one `number` fills; both parts of K/N are parsed here by
                // hand.
                unsigned long long k = 0, n = 0;
                char* end = nullptr;
                const char* a = optarg;
                errno = 0;
                // Each part must begin with a digit, for the same reason as in ParseNumber. If K
                // does not, `end` stays null and the test below refuses the text.
                if (*a >= '0' && *a <= '9') k = std::strtoull(a, &end, 10);
                // For "2/8" the first call stops at '/', and this one reads 8 and leaves `end` on
                // the closing zero. For "2/" it is skipped, `end` stays on '/', and the text is
                // refused.
                if (end != nullptr && *end == '/' && end[1] >= '0' && end[1] <= '9')
                    n = std::strtoull(end + 1, &end, 10);
                // K counts from 0, so "0/8" to "7/8" pass and "8/8" does not. With N held to 32
                // bits and K below N, both casts that follow are exact.
                if (errno != 0 || end == nullptr || *end != '\0' || n == 0 || k >= n ||
                    n > 0xFFFFFFFFu) {
                    *error = std::string("--shard takes K/N with 0 <= K < N, not '") + optarg + "'";
                    return false;
                }
                o->shardIndex = static_cast<u32>(k);
                o->shardCount = static_cast<u32>(n);
                break;
            }
            default: break;
        }
    }
    if (o->inputs.empty()) {
        *error = o->command == "check"   ? "no file or directory to check"
                 : o->command == "merge" ? "no report to merge"
                                         : "no input file";
        return false;
    }
    if (o->command == "trace" && o->inputs.size() != 1) {
        *error = "trace takes one input file";
        return false;
    }
    if (o->command == "convert" && o->output.empty()) {
        *error = "convert needs -o OUTPUT";
        return false;
    }
    // A size counts as given when it differs from the default, which a fresh Options supplies so
    // that the number is not repeated here.
    if (o->thumbnailSize != Options{}.thumbnailSize && o->html.empty()) {
        *error = "--thumbnail-size is for the report page: give --html too";
        return false;
    }
    // Page 0 is the default, so a conflict is seen only for a later page.
    if (o->all && o->page != 0) {
        *error = "--page and --all exclude each other";
        return false;
    }
    return true;
}

// Loads the filter first and touches no option if that fails. Both option stores are then cleared
// before being filled, so values from an earlier set-up do not linger.
bool SetUpHost(const Options& o, Host* host) {
    std::string error;
    host->filter = LoadFilter(o, &error);
    if (!host->filter) {
        Console::Get().Message(error);
        return false;
    }
    HkClearGlobalOptions();
    if (o.extendedMetadata) HkSetGlobalOption(TJ_OPT_EXTENDED_METADATA, 1);
    // The sense is reversed: extended reading is switched on unless `--baseline` was given.
    if (!o.baseline) HkSetGlobalOption(TJ_OPT_EXTENDED_READING, 1);
    if (o.refuseLzw) HkSetGlobalOption(TJ_OPT_REFUSE_LZW, 1);
    if (o.refuseJfif) HkSetGlobalOption(TJ_OPT_REFUSE_JFIF, 1);
    if (o.ioBufferKb >= 0) HkSetGlobalOption(TJ_OPT_IO_BUFFER_KB, static_cast<u32>(o.ioBufferKb));
    HkClearOptionSet();
    // Negative means not given and leaves the option unset; 0 is passed on as a value.
    if (o.fitHeight >= 0) HkSetOptionSetValue(TJ_OPT_FIT_HEIGHT, static_cast<u32>(o.fitHeight));
    if (o.fitWidth >= 0) HkSetOptionSetValue(TJ_OPT_FIT_WIDTH, static_cast<u32>(o.fitWidth));
    // A reference, so what follows is stored in the caller's Host and travels with it, unlike the
    // process-wide options above.
    hk::HostSettings& s = host->settings;
    if (o.headersOnly) s.documentOptions[TJ_OPT_HEADERS_ONLY] = 1;
    if (o.passThrough) s.documentOptions[TJ_OPT_PASS_THROUGH] = 1;
    // ParseOptions admits only these two words, so at most one of the tests holds; without `--xmp`
    // the flags keep their default.
    if (o.xmp == "parse") s.openFlags = TJ_OPEN_PARSE_XMP;
    if (o.xmp == "attach") s.openFlags = TJ_OPEN_ATTACH_XMP;
    return true;
}

}  // namespace cli
