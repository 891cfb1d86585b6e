// `tiffjfif trace`: every call the filter makes to the host, one line per
// call in the order made (docs/trace-format.md).
#include <cstdio>

#include "cli/console.h"
#include "cli/options.h"
#include "cli/outcome.h"
#include "cli/reader.h"
#include "hostkit/recorder.h"

namespace cli {

int RunTrace(const Options& o) {
    Host host;
    if (!SetUpHost(o, &host)) return kExitFailed;
    hk::TracePrinter printer(stdout);
    Reading r;
    ReadInput(host, o, o.inputs[0], &printer, {}, &r, [](const Input& in) {
        std::printf("# file %s, file id %u\n", Printable(in.path).c_str(), in.fileId);
    });
    std::fflush(stdout);
    Outcome out = Judge(r, o);
    Report(r.path, out);
    return out.exit();
}

}  // namespace cli
