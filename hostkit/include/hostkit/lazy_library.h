// A shared library taken on first use: the host-side code that calls into
// an optional library (libpng for the tool's PNG writer, expat for the XMP
// stand-in, libexif for tag names) links only its headers, and opens the
// library when the first call needs it, so that runs that never need it
// never load it.
//
// The functions used are the members of a struct of function pointers; a
// constexpr table names the symbol behind each member:
//
//   struct PngApi { decltype(&png_write_row) writeRow = nullptr; ... };
//   constexpr const char* kPngNames[] = {"libpng16.so.16"};
//   constexpr hk::LibrarySymbol<PngApi> kPngSymbols[] = {
//       hk::Symbol<&PngApi::writeRow>("png_write_row"), ...};
//   constinit hk::LazyLibrary<PngApi> gPng(kPngNames, kPngSymbols);
//   ... if (const PngApi* png = gPng.Get()) png->writeRow(...);
//
// Get() opens the first of the names that opens, once per process (the
// first caller does it, concurrent callers wait for it), and resolves every
// symbol; it answers null, then and on every later call, when no name opens
// or a symbol is missing. Header-only, so that each binary that uses it (the
// tool, hostkit, a stand-in host library) needs nothing but libdl.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <mutex>
#include <span>

namespace hk {

// One entry of a symbol table: the symbol's name and how its address is
// stored into its member of `Api`.
template <typename Api>
struct LibrarySymbol {
    const char* name;
    void (*store)(Api& api, void* address);
};

namespace lazy_detail {

template <typename M>
struct MemberOf;
template <typename Api, typename Fn>
struct MemberOf<Fn Api::*> {
    using Struct = Api;
    using Type = Fn;
};

}  // namespace lazy_detail

// The table entry for `Member` (a pointer to a function-pointer member,
// &Api::fn), resolved from the symbol `name`.
template <auto Member>
constexpr LibrarySymbol<typename lazy_detail::MemberOf<decltype(Member)>::Struct> Symbol(const char* name) {
    using Of = lazy_detail::MemberOf<decltype(Member)>;
    return {name, [](typename Of::Struct& api, void* address) {
                api.*Member = reinterpret_cast<typename Of::Type>(address);
            }};
}

// Opens the first of `names` that opens and fills `api` from `symbols`.
// Returns the library's handle, or null when no name opens or a symbol is
// missing (the library is then closed again). Each call opens anew: callers
// that want one load per process use LazyLibrary.
template <typename Api>
void* OpenLibrary(std::span<const char* const> names, std::span<const LibrarySymbol<Api>> symbols, Api* api) {
    void* lib = nullptr;
    for (const char* name : names) {
        lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (lib != nullptr) break;
    }
    if (lib == nullptr) return nullptr;
    for (const LibrarySymbol<Api>& s : symbols) {
        void* address = dlsym(lib, s.name);
        if (address == nullptr) {
            dlclose(lib);
            return nullptr;
        }
        s.store(*api, address);
    }
    return lib;
}

// A library opened and resolved on the first Get(), kept for the rest of
// the process. Both tables must outlive the object (constexpr tables at
// namespace scope); the object itself is constant-initialised, so it may be
// a namespace-scope constinit variable used from any static initialiser.
template <typename Api>
class LazyLibrary {
public:
    constexpr LazyLibrary(std::span<const char* const> names, std::span<const LibrarySymbol<Api>> symbols)
        : names_(names), symbols_(symbols) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The resolved functions, or null when the library is not available.
    const Api* Get() {
        std::call_once(once_, [this] {
            Api api;
            if (OpenLibrary<Api>(names_, symbols_, &api) == nullptr) return;
            api_ = api;
            loaded_ = &api_;
        });
        return loaded_;
    }

private:
    std::span<const char* const> names_;
    std::span<const LibrarySymbol<Api>> symbols_;
    std::once_flag once_;
    Api api_{};
    const Api* loaded_ = nullptr;
};

}  // namespace hk
