// The stack-protection guard value on Windows, set when the DLL is loaded.
#pragma once

#ifdef _WIN32
#include <stdint.h>

extern "C" uintptr_t __stack_chk_guard;

namespace tj {
// Fills __stack_chk_guard from per-process, per-load values. Runs before
// any frame that checks the guard; it has no guard check of its own.
void InitStackGuard();
}  // namespace tj
#endif
