// The filter's stack-protection pieces on Windows.
//
// Code compiled with -fstack-protector-strong copies __stack_chk_guard into
// each protected frame and calls __stack_chk_fail when the copy has been
// overwritten at return. The filter defines both itself, so no
// stack-protector runtime DLL is needed:
//   - the guard is set at load (DllMain calls InitStackGuard) from values
//     that differ per process and per load: the system time, the process
//     and thread ids, the performance and cycle counters and the address of
//     a stack slot, which ASLR moves. Its low byte is zero, so a string copy
//     running over a buffer cannot reproduce it.
//   - a failed check asks the host (Win32VGetUseNewSBOHandler, vozere.dll):
//       non-zero: raise the non-continuable exception 0xC0000409
//                 (STATUS_STACK_BUFFER_OVERRUN) for the host's handler; a
//                 handler that tries to continue ends in
//                 STATUS_NONCONTINUABLE_EXCEPTION, and should the raise come
//                 back at all, the process ends as below;
//       zero:     the fail-fast report: __fastfail with the stack-cookie code
//                 where the processor offers it, which runs no handler,
//                 otherwise TerminateProcess with the same status.
#ifdef _WIN32
#include "filter/stack_guard.h"

#include <intrin.h>
#include <windows.h>

#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

// A non-zero value until the load sets it: code running before DllMain (none
// of the filter's does) still has a guard to compare.
uintptr_t __stack_chk_guard = 0x2B992DDFA23249D6ull;

namespace {

constexpr DWORD kStackBufferOverrun = 0xC0000409;  // STATUS_STACK_BUFFER_OVERRUN
constexpr unsigned kFastFailStackCookie = 2;       // FAST_FAIL_STACK_COOKIE_CHECK_FAILURE
constexpr DWORD kFastFailAvailable = 23;           // PF_FASTFAIL_AVAILABLE

// The fail-fast trap: interrupt 0x29 with the reason in ecx.
[[noreturn]] inline void FastFail(unsigned code) {
    __asm__ __volatile__("int $0x29" : : "c"(code) : "memory");
    __builtin_unreachable();
}

[[noreturn]] void FailFast() {
    if (IsProcessorFeaturePresent(kFastFailAvailable)) FastFail(kFastFailStackCookie);
    TerminateProcess(GetCurrentProcess(), kStackBufferOverrun);
    for (;;) {
    }
}

}  // namespace

namespace tj {

__attribute__((no_stack_protector)) void InitStackGuard() {
    FILETIME time;
    GetSystemTimeAsFileTime(&time);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    u64 v = (u64(time.dwHighDateTime) << 32 | time.dwLowDateTime);
    v ^= u64(GetCurrentProcessId()) << 32 ^ GetCurrentThreadId();
    v ^= u64(counter.QuadPart) << 17 ^ u64(counter.QuadPart);
    v ^= __rdtsc() * 0x9E3779B97F4A7C15ull;
    v ^= reinterpret_cast<uintptr_t>(&counter) * 0xBF58476D1CE4E5B9ull;
    v ^= v >> 31;
    v &= ~u64(0xFF);
    if (v == 0) v = 0x5DEECE66D00ull;
    __stack_chk_guard = v;
}

}  // namespace tj

extern "C" __attribute__((noreturn)) void __stack_chk_fail(void) {
    if (Win32VGetUseNewSBOHandler() != 0)
        RaiseException(kStackBufferOverrun, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    FailFast();
}
#endif  // _WIN32
