// tiffjfif: converts TIFF and JPEG pages and prints what the filter reports,
// acting as a host for the filter library.
#include <cstdio>
#include <string>

#include "cli/options.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  tiffjfif convert INPUT... -o OUTPUT [--page N | --all] [--format png|ppm|pam]\n"
    "                   [--orient] [--jobs N] [OPTIONS]\n"
    "  tiffjfif info    INPUT... [--json] [OPTIONS]\n"
    "  tiffjfif trace   INPUT [OPTIONS]\n"
    "  tiffjfif --help | --version\n"
    "\n"
    "options:\n"
    "  --filter PATH          the filter library (else $TIFFJFIF_FILTER, else beside the tool)\n"
    "  --file-id N            file id for the open (default: from the file's bytes)\n"
    "  --extended-metadata    global option 273250 = 1\n"
    "  --refuse-lzw           global option 273246 = 1\n"
    "  --refuse-jfif          global option 273247 = 1\n"
    "  --io-buffer-kb N       global option 112 = N\n"
    "  --headers-only         document option 338781 = 1\n"
    "  --pass-through         document option 87547 = 1\n"
    "  --fit-height T         option 140 = T (1/1440 inch)\n"
    "  --fit-width T          option 141 = T (1/1440 inch)\n"
    "  --xmp parse|attach     open flag 0x100 / 0x80\n";

}  // namespace

int main(int argc, char** argv) {
    cli::Options o;
    std::string error;
    if (!cli::ParseOptions(argc, argv, &o, &error)) {
        std::fprintf(stderr, "tiffjfif: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (o.command == "--help" || o.command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (o.command == "--version") {
        std::printf("tiffjfif %s\n", TJ_VERSION);
        return 0;
    }
    if (o.command == "info") return cli::RunInfo(o);
    if (o.command == "trace") return cli::RunTrace(o);
    return cli::RunConvert(o);
}
