// The DLL's load entry point (Windows): records the module handle and sets
// the stack-protection guard before any other code of the filter runs.
// Nothing happens at thread attach or at unload.
#ifdef _WIN32
#include <windows.h>

#include "filter/stack_guard.h"

namespace tj {
HMODULE gModule;
}

extern "C" __attribute__((no_stack_protector)) BOOL WINAPI DllMain(HINSTANCE module, DWORD reason,
                                                                   LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        tj::gModule = module;
        tj::InitStackGuard();
    }
    return TRUE;
}
#endif  // _WIN32
