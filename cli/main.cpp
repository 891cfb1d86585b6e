// tiffjfif: converts and checks TIFF and JPEG pages and prints what the
// filter reports, acting as a host for the filter library.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cli/console.h"
#include "cli/options.h"
#include "cli/outcome.h"
#include "tj_version.h"

namespace {

// Entry point of the tool: parses the command line, runs one command and turns its result into the
// exit status. Control goes from main to Run, which picks the command and returns its status, and
// then to Finish, which flushes standard output and may change a success into a failure. Usage
// text is kept apart from the long help, so that a mistyped option brings up the short form on
// standard error while help prints both on standard output.
const char kUsage[] =
    "usage:\n"
    "  tiffjfif convert INPUT... -o OUTPUT [--page N | --all] [--format FORMAT]\n"
    "                   [--orient] [--jobs N] [--progress | --no-progress] [OPTIONS]\n"
    "  tiffjfif info    INPUT... [--json] [OPTIONS]\n"
    "  tiffjfif check   PATH... [--json] [--html REPORT.html [--thumbnail-size N]]\n"
    "                   [--no-verify] [--shard K/N] [--resume REPORT.json] [--jobs N]\n"
    "                   [--progress | --no-progress] [OPTIONS]\n"
    "  tiffjfif merge   REPORT.json... [--json] [--html REPORT.html]\n"
    "  tiffjfif trace   INPUT [OPTIONS]\n"
    "  tiffjfif --help | --version\n";

// Starts with an empty line because it is printed straight after kUsage. It contains %d and %0Nd
// as plain text, so it must go through fputs and not serve as a printf format. The defaults and
// limits are literal figures: changing one in the code, such as hk::kDocumentPixelsPerByte, means
// changing the wording here as well.
const char kHelp[] =
    "\n"
    "commands:\n"
    "  convert   write the pixels of a page (or of every page) as an image file\n"
    "  info      print every page in words (compression, photometric, samples,\n"
    "            orientation, alpha, flags), its bitmap header, palette, compressed\n"
    "            strips and line count, why a refused page is refused, and every\n"
    "            document property under the name people know and the filter's own\n"
    "  check     read every page of every file (directories: recursively) without\n"
    "            writing anything; one line per file and a summary. Each file is\n"
    "            also read by libjpeg-turbo or libtiff, and as a host with default\n"
    "            options reads it\n"
    "  merge     join reports of check --json (shards, resumed runs) into one\n"
    "  trace     print every call the filter makes to the host, in order\n"
    "\n"
    "An INPUT of - is standard input. --page 3 and --page=3 are the same; -- ends\n"
    "the options.\n"
    "\n"
    "convert:\n"
    "  -o, --output OUTPUT    the output file; - is standard output (needs --format).\n"
    "                         With several inputs a directory: each file keeps its stem.\n"
    "                         With --all it holds %d or %0Nd for the page number.\n"
    "  --page N               the page to write, counted from 0 (default 0)\n"
    "  --all                  write every page\n"
    "  --format FORMAT        png, ppm, pgm, pbm or pam (default: from OUTPUT's extension)\n"
    "  --orient               turn and mirror the page as its orientation says\n"
    "                         (holds the whole page in memory)\n"
    "  -j, --jobs N           convert N files at once (default 1)\n"
    "\n"
    "info, check:\n"
    "  --json                 one JSON array with an object per file (shape version\n"
    "                         2, every member described in the manual)\n"
    "  -j, --jobs N           (check) read N files at once (default: one per core)\n"
    "\n"
    "check, merge:\n"
    "  --html REPORT.html     also write a report page: a row per file with its\n"
    "                         status, reasons and a thumbnail of each page\n"
    "  --thumbnail-size N     (check) longest side of the thumbnails, 16 to 1024\n"
    "                         pixels (default 256)\n"
    "  --no-verify            (check) no second reading by libjpeg-turbo or libtiff\n"
    "  --shard K/N            (check) only the files whose path hashes to K of N\n"
    "                         (the same on every machine)\n"
    "  --resume REPORT.json   (check) skip the files that report already holds\n"
    "\n"
    "every command:\n"
    "  --max-pixels N         refuse pages of more than N pixels, and documents of\n"
    "                         more than N or 131072 per byte of the file, whichever\n"
    "                         is more (default 1073741824; 0: no limit)\n"
    "  --max-memory N         refuse pages whose reading needs more than N bytes\n"
    "                         (K, M, G may follow; default 1G; 0: no limit); check\n"
    "                         runs no more jobs at once than memory holds at N each\n"
    "\n"
    "convert, check:\n"
    "  --progress             show a progress line on long work\n"
    "  --no-progress          never show it (default: shown when standard error is a\n"
    "                         terminal)\n"
    "\n"
    "how the filter reads (every command):\n"
    "  --filter PATH          the filter library (else $TIFFJFIF_FILTER, else beside\n"
    "                         the tool)\n"
    "  --file-id N            open the file as this file id: 1501 TIFF, 1504 TIFF\n"
    "                         after a prefix, 1535 JPEG (default: from the bytes)\n"
    "  --extended-metadata    report TIFF, Exif, GPS and interoperability fields in\n"
    "                         full (else the basic set)\n"
    "  --baseline             read as a host with default options does: leave the\n"
    "                         extended-reading option (tiles, separate planes,\n"
    "                         BigTIFF, progressive and arithmetic JPEG ...) unset;\n"
    "                         the tool sets it otherwise\n"
    "  --refuse-lzw           refuse LZW-compressed pages\n"
    "  --refuse-jfif          refuse JPEG files\n"
    "  --io-buffer-kb N       the filter's read buffer, in KiB\n"
    "  --headers-only         describe the pages without delivering their lines\n"
    "  --pass-through         describe CCITT and JPEG strips for the host to take over\n"
    "                         instead of decoding them\n"
    "  --fit-height T         the page height to fit, in 1/1440 inch\n"
    "  --fit-width T          the page width to fit, in 1/1440 inch\n"
    "  --xmp parse|attach     hand XMP packets to the host's parser, or attach them\n"
    "                         to the document\n"
    "\n"
    "exit status:\n"
    "  0  every file was read to its end\n"
    "  1  a file could not be opened or read, the filter reported a failure, or an\n"
    "     output could not be written\n"
    "  2  usage error (nothing was written)\n"
    "  3  every file was read, but with warnings (image data that ends early, or\n"
    "     complaints of the second reader)\n";

// A report that never reached standard output (a full disk, a closed pipe)
// is a failure, not a success.
int Finish(int status) {
    // Buffered text may fail only when it is flushed, so this has to run after the command's last
    // output. errno is saved at once, before another library call can overwrite it.
    const int err = std::fflush(stdout) != 0 ? errno : 0;
    // A flush can succeed although an earlier write failed, so the stream's error flag is asked
    // too. A status that already means failure or wrong usage is kept, because it says more than
    // the lost output; success and warnings are replaced by kExitFailed.
    if ((err == 0 && !std::ferror(stdout)) || status == cli::kExitFailed || status == cli::kExitUsage)
        return status;
    // When only the error flag is set, the errno of the failed write is long gone, hence the
    // general words instead of strerror. The message goes through Console and not to standard
    // output, which has just proved unusable.
    cli::Console::Get().Message(std::string("cannot write standard output: ") +
                                (err != 0 ? std::strerror(err) : "write error"));
    return cli::kExitFailed;
}

int Run(int argc, char** argv) {
    // Option parsing is inside the block as well, so running out of memory there ends in the same
    // message and status as in a command.
    try {
        cli::Options o;
        std::string error;
        // On failure no command is started and `o` is not used further, which is what lets the
        // help text promise that a usage error writes nothing.
        if (!cli::ParseOptions(argc, argv, &o, &error)) {
            cli::Console::Get().Message(error);
            std::fprintf(stderr, "%s(tiffjfif --help tells more)\n", kUsage);
            return cli::kExitUsage;
        }
        // Help and version are answered here and need no input file. They return like other
        // commands, so a closed pipe or full disk still turns them into a failure in Finish.
        if (o.command == "help") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            // The codes come from a function and not from kHelp, so that part of the help is
            // produced at run time. The temporary string lives until fputs returns, which makes
            // c_str() valid for the call.
            std::fputs(cli::CodesHelp().c_str(), stdout);
            return cli::kExitOk;
        }
        if (o.command == "version") {
            std::printf("tiffjfif %s\n", TJ_VERSION_STRING);
            return cli::kExitOk;
        }
        if (o.command == "info") return cli::RunInfo(o);
        if (o.command == "trace") return cli::RunTrace(o);
        if (o.command == "check") return cli::RunCheck(o);
        if (o.command == "merge") return cli::RunMerge(o);
        // Convert is the fallback and is not compared by name. A new command needs its own test
        // above this line, or it would be run as a conversion.
        return cli::RunConvert(o);
    } catch (const std::bad_alloc&) {
        // Writes a constant with fputs: Console::Message is given std::string text elsewhere here,
        // and building one could need the memory that has just run out. By now the command's
        // objects have been destroyed by unwinding, and the status still passes through Finish.
        std::fputs("tiffjfif: out of memory\n", stderr);
        return cli::kExitFailed;
    }
}

}  // namespace

// Run is evaluated completely before Finish starts, so each path out of it, the out-of-memory one
// included, has its output checked. The exit status is whatever Finish returns, not what the
// command returned.
int main(int argc, char** argv) { return Finish(Run(argc, argv)); }
