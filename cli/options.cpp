// Argument parsing, host-option set-up and filter loading for the tool.
#include "cli/options.h"

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostkit/hostlibs.h"

namespace cli {

namespace {

bool ParseLong(const std::string& s, long lo, long hi, long* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

std::string SelfDir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    std::string p(buf);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
    if (argc < 2) {
        *error = "no command given";
        return false;
    }
    o->command = argv[1];
    if (o->command == "--help" || o->command == "-h" || o->command == "--version") return true;
    if (o->command != "convert" && o->command != "info" && o->command != "trace") {
        *error = "unknown command '" + o->command + "'";
        return false;
    }
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) {
                *error = a + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        auto number = [&](long lo, long hi, long* out) {
            std::string v;
            if (!value(&v)) return false;
            if (!ParseLong(v, lo, hi, out)) {
                *error = a + ": not a number in range: " + v;
                return false;
            }
            return true;
        };
        long n = 0;
        std::string v;
        if (a == "-o" || a == "--output") {
            if (!value(&o->output)) return false;
        } else if (a == "--filter") {
            if (!value(&o->filterPath)) return false;
        } else if (a == "--format") {
            if (!value(&o->format)) return false;
            if (o->format != "png" && o->format != "ppm" && o->format != "pam") {
                *error = "--format takes png, ppm or pam";
                return false;
            }
        } else if (a == "--page") {
            if (!number(0, INT_MAX, &n)) return false;
            o->page = static_cast<int>(n);
        } else if (a == "--all") {
            o->all = true;
        } else if (a == "--orient") {
            o->orient = true;
        } else if (a == "--json") {
            o->json = true;
        } else if (a == "--jobs") {
            if (!number(1, 256, &n)) return false;
            o->jobs = static_cast<int>(n);
        } else if (a == "--file-id") {
            if (!number(0, 65535, &n)) return false;
            o->fileId = static_cast<int>(n);
        } else if (a == "--extended-metadata") {
            o->extendedMetadata = true;
        } else if (a == "--refuse-lzw") {
            o->refuseLzw = true;
        } else if (a == "--refuse-jfif") {
            o->refuseJfif = true;
        } else if (a == "--io-buffer-kb") {
            if (!number(0, 1 << 20, &n)) return false;
            o->ioBufferKb = static_cast<int>(n);
        } else if (a == "--headers-only") {
            o->headersOnly = true;
        } else if (a == "--pass-through") {
            o->passThrough = true;
        } else if (a == "--fit-height") {
            if (!number(0, 0xFFFFFFFFL, &n)) return false;
            o->fitHeight = n;
        } else if (a == "--fit-width") {
            if (!number(0, 0xFFFFFFFFL, &n)) return false;
            o->fitWidth = n;
        } else if (a == "--xmp") {
            if (!value(&o->xmp)) return false;
            if (o->xmp != "parse" && o->xmp != "attach") {
                *error = "--xmp takes parse or attach";
                return false;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            *error = "unknown option " + a;
            return false;
        } else {
            o->inputs.push_back(a);
        }
    }
    if (o->inputs.empty()) {
        *error = "no input file";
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
    return true;
}

hk::HostSettings ApplyHostOptions(const Options& o) {
    HkClearGlobalOptions();
    if (o.extendedMetadata) HkSetGlobalOption(TJ_OPT_EXTENDED_METADATA, 1);
    if (o.refuseLzw) HkSetGlobalOption(TJ_OPT_REFUSE_LZW, 1);
    if (o.refuseJfif) HkSetGlobalOption(TJ_OPT_REFUSE_JFIF, 1);
    if (o.ioBufferKb >= 0) HkSetGlobalOption(TJ_OPT_IO_BUFFER_KB, static_cast<u32>(o.ioBufferKb));
    HkClearOptionSet();
    if (o.fitHeight >= 0) HkSetOptionSetValue(TJ_OPT_FIT_HEIGHT, static_cast<u32>(o.fitHeight));
    if (o.fitWidth >= 0) HkSetOptionSetValue(TJ_OPT_FIT_WIDTH, static_cast<u32>(o.fitWidth));
    hk::HostSettings s;
    if (o.headersOnly) s.documentOptions[TJ_OPT_HEADERS_ONLY] = 1;
    if (o.passThrough) s.documentOptions[TJ_OPT_PASS_THROUGH] = 1;
    if (o.xmp == "parse") s.openFlags = TJ_OPEN_PARSE_XMP;
    if (o.xmp == "attach") s.openFlags = TJ_OPEN_ATTACH_XMP;
    return s;
}

int ReportDocument(const std::string& path, const hk::DocumentSummary& d) {
    if (d.openFailed && !d.failed) {
        std::fprintf(stderr, "tiffjfif: %s: the filter could not open the file (status %u)\n",
                     path.c_str(), d.openStatus);
        return 1;
    }
    if (d.failed) {
        std::fprintf(stderr, "tiffjfif: %s: the filter reported failure code %u\n", path.c_str(),
                     d.failCode);
        return 1;
    }
    for (const hk::SectionSummary& s : d.sections)
        if (s.status != 0) {
            std::fprintf(stderr, "tiffjfif: %s: section %d ended with status %u\n", path.c_str(),
                         s.index, s.status);
            return 1;
        }
    return 0;
}

std::shared_ptr<hk::Filter> LoadFilter(const Options& o, std::string* error) {
    std::vector<std::string> candidates;
    if (!o.filterPath.empty()) {
        candidates.push_back(o.filterPath);
    } else if (const char* env = std::getenv("TIFFJFIF_FILTER"); env && *env) {
        candidates.push_back(env);
    } else {
        std::string dir = SelfDir();
        candidates.push_back(dir + "/libtiffjfif.so");
        candidates.push_back(dir + "/../lib/libtiffjfif.so");
    }
    std::string firstError;
    for (const std::string& c : candidates) {
        std::string e;
        if (auto f = hk::Filter::Load(c, &e)) return f;
        if (firstError.empty()) firstError = e;
    }
    *error = "cannot load the filter: " + firstError;
    return nullptr;
}

}  // namespace cli
