// The stack-protection pieces on Windows, white-box: the filter's guard
// and failure handler linked into this program. Each case runs in a child
// process (a smashed frame ends it) started from the same program:
//   guard     the guard after InitStackGuard: non-zero, low byte zero, and
//             different in two processes;
//   raise     the host answers 1: the handler raises the non-continuable
//             exception 0xC0000409, which the host's handler sees;
//   failfast  the host answers 0: the process ends with 0xC0000409 and the
//             host's handler does not run.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "filter/stack_guard.h"
#include "hostkit/hostlibs.h"

namespace {

constexpr DWORD kOverrun = 0xC0000409;
constexpr int kCaught = 7;

LONG CALLBACK HostHandler(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    if (r->ExceptionCode == kOverrun) {
        std::printf("caught %s\n", (r->ExceptionFlags & EXCEPTION_NONCONTINUABLE) ? "non-continuable" : "continuable");
        std::fflush(stdout);
        ExitProcess(kCaught);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// Writes past its own buffer; the check at return finds the guard copy gone.
__attribute__((noinline)) void Smash(size_t n) {
    char buf[16];
    volatile size_t count = n;
    std::memset(buf, 'x', count);
    __asm__ __volatile__("" : : "r"(buf) : "memory");
}

int Child(const std::string& mode) {
    if (mode == "guard") {
        std::printf("%llx\n", static_cast<unsigned long long>(__stack_chk_guard));
        return 0;
    }
    HkSetUseNewSboHandler(mode == "raise" ? 1 : 0);
    AddVectoredExceptionHandler(1, HostHandler);
    Smash(64);
    std::printf("returned\n");
    return 0;
}

// Runs this program with `mode`; returns its exit code and output.
DWORD Run(const char* self, const char* mode, std::string* out) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE readEnd, writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return 0xFFFFFFFF;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::string cmd = std::string("\"") + self + "\" " + mode;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return 0xFFFFFFFF;
    CloseHandle(writeEnd);
    char buf[256];
    DWORD n;
    while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) out->append(buf, n);
    CloseHandle(readEnd);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
}

int failures = 0;
void Expect(bool ok, const std::string& what) {
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
}

int Parent(const char* self) {
    std::string g1, g2, raised, fast;
    Expect(Run(self, "guard", &g1) == 0 && Run(self, "guard", &g2) == 0, "guard runs");
    unsigned long long v1 = std::strtoull(g1.c_str(), nullptr, 16);
    unsigned long long v2 = std::strtoull(g2.c_str(), nullptr, 16);
    Expect(v1 != 0 && v2 != 0 && (v1 & 0xFF) == 0 && (v2 & 0xFF) == 0, "guard: non-zero, low byte zero: " + g1 + g2);
    Expect(v1 != v2, "guard: differs between processes: " + g1 + g2);

    DWORD code = Run(self, "raise", &raised);
    Expect(code == kCaught && raised.find("caught non-continuable") == 0,
           "raise: the host's handler sees a non-continuable 0xC0000409, got " +
               std::to_string(code) + " [" + raised + "]");

    code = Run(self, "failfast", &fast);
    Expect(code == kOverrun && fast.empty(), "failfast: the process ends with 0xC0000409 and no handler, got " +
                                                 std::to_string(code) + " [" + fast + "]");
    if (failures == 0) std::printf("stack guard ok\n");
    return failures == 0 ? 0 : 1;
}

}  // namespace

// Every other function here checks the guard: it is set before any of them
// runs, as DllMain sets it in the filter.
__attribute__((no_stack_protector)) int main(int argc, char** argv) {
    tj::InitStackGuard();
    return argc > 1 ? Child(argv[1]) : Parent(argv[0]);
}
