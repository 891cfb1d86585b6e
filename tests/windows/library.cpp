// Library loading: LoadLibraryA/GetProcAddress on Windows, dlopen/dlsym on
// Linux.
#include "library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tjw {

#ifdef _WIN32
Library::Library(const std::string& path) {
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    // Read straight after the failed load, since later API calls on this thread may overwrite the
    // code.
    if (handle_ == nullptr) error_ = "LoadLibrary failed, error " + std::to_string(GetLastError());
}
// Unloading leaves pointers obtained from Symbol() dangling, so the object must outlive their use.
Library::~Library() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}
void* Library::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}
#else
Library::Library(const std::string& path) {
    // RTLD_NOW makes an unresolved function fail here, through ok(), instead of at its first call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) error_ = dlerror();
}
Library::~Library() {
    if (handle_ != nullptr) dlclose(handle_);
}
// Call only when ok(): glibc takes a null handle as RTLD_DEFAULT and searches the program's global
// symbols.
void* Library::Symbol(const char* name) const { return dlsym(handle_, name); }
#endif

}  // namespace tjw
