// Stand-in for the host's platform library: answers whether a failed stack
// check should raise a catchable fault (non-zero) or end the process (0).
#include <atomic>

#include "hostkit/hostlibs.h"

namespace {
std::atomic<i32> gUseNewHandler{1};
}

extern "C" {
__attribute__((visibility("default"))) i32 Win32VGetUseNewSBOHandler(void) {
    return gUseNewHandler.load();
}
__attribute__((visibility("default"))) void HkSetUseNewSboHandler(i32 value) {
    gUseNewHandler.store(value);
}
}
