// The filter's own stack-protection failure handler.
//
// The filter is compiled with -fstack-protector-strong; a smashed canary calls
// __stack_chk_fail, which this library defines itself (hidden, so its own
// code binds to it and the C library's handler is not used). It asks the host
// (Win32VGetUseNewSBOHandler in libvozere) what to do:
//   non-zero: raise a fault the host can catch. The Linux equivalent of a
//             non-continuable structured exception is SIGSEGV raised at the
//             failing thread; if a handler returns, the process ends as below.
//   zero:     end the process at once, the equivalent of a fail-fast report:
//             SIGABRT with its default action restored and unblocked, so no
//             handler of the host runs and the kernel reports the crash.
// The Windows form is stack_guard_win.cpp.
#ifndef _WIN32
#include <signal.h>
#include <unistd.h>

#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

namespace {

[[noreturn]] void FailFast() {
    static const char kMsg[] = "tiffjfif: stack protection check failed\n";
    (void)!write(2, kMsg, sizeof kMsg - 1);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGABRT, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGABRT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGABRT);
    _exit(134);
}

}  // namespace

extern "C" __attribute__((visibility("hidden"), noreturn)) void __stack_chk_fail(void) {
    if (Win32VGetUseNewSBOHandler() != 0) raise(SIGSEGV);
    FailFast();
}
#endif  // !_WIN32
