// Stand-in for the host's utility library: the option store.
//
// Global options and the fit-to-page option set are process-wide, as the
// host's own are; per-document options live behind a handle that the host
// puts into HostContext.optionHandle.
#include <string.h>

#include <map>
#include <mutex>

#include "hostkit/hostlibs.h"

namespace {

struct OptionMap {
    std::map<u32, u32> values;
};

// One lock covers both static maps and the maps behind document handles.
std::mutex gLock;
OptionMap gGlobal;
OptionMap gOptionSet;

// Global options hidden from the filter on this thread only (a few ids at
// most): a host program can read one file as a host without the option does
// while other threads read with it.
thread_local u32 tHidden[8];
thread_local u32 tHiddenCount = 0;

bool HiddenHere(u32 id) {
    for (u32 i = 0; i < tHiddenCount; ++i)
        if (tHidden[i] == id) return true;
    return false;
}

// Takes no lock itself, so callers must hold gLock. An unknown id returns -1 and leaves value and
// size untouched.
i32 Answer(const OptionMap& m, u32 id, void* value, u32* size) {
    auto it = m.values.find(id);
    if (it == m.values.end()) return -1;
    // Copies at most 4 bytes: *size of 2 copies 2, while 8 or a null size copies 4.
    u32 n = (size != nullptr && *size < 4) ? *size : 4;
    memcpy(value, &it->second, n);
    // Reports the full value size even when fewer bytes were copied.
    if (size != nullptr) *size = 4;
    return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) i32 UTGetGlobalOption(u32 id, void* value, u32* size) {
    if (HiddenHere(id)) return -1;
    std::lock_guard<std::mutex> g(gLock);
    return Answer(gGlobal, id, value, size);
}

__attribute__((visibility("default"))) i32 UTGetOption(void* handle, u32 id, void* value,
                                                       u32* size) {
    if (handle == nullptr) return -1;
    std::lock_guard<std::mutex> g(gLock);
    return Answer(*static_cast<OptionMap*>(handle), id, value, size);
}

// The address stays valid for the whole process and works as a handle for UTGetOption; it must
// never reach HkFreeDocumentOptions, which would delete a static object.
__attribute__((visibility("default"))) void* UTGetGlobalOptionSet(void) { return &gOptionSet; }

__attribute__((visibility("default"))) void HkSetGlobalOption(u32 id, u32 value) {
    std::lock_guard<std::mutex> g(gLock);
    gGlobal.values[id] = value;
}
__attribute__((visibility("default"))) void HkClearGlobalOption(u32 id) {
    std::lock_guard<std::mutex> g(gLock);
    gGlobal.values.erase(id);
}
__attribute__((visibility("default"))) void HkClearGlobalOptions(void) {
    std::lock_guard<std::mutex> g(gLock);
    gGlobal.values.clear();
}
__attribute__((visibility("default"))) void HkHideGlobalOptionOnThread(u32 id, i32 hidden) {
    u32 at = 0;
    while (at < tHiddenCount && tHidden[at] != id) ++at;
    if (hidden != 0 && at == tHiddenCount && tHiddenCount < 8) tHidden[tHiddenCount++] = id;
    if (hidden == 0 && at < tHiddenCount) tHidden[at] = tHidden[--tHiddenCount];
}
__attribute__((visibility("default"))) void HkSetOptionSetValue(u32 id, u32 value) {
    std::lock_guard<std::mutex> g(gLock);
    gOptionSet.values[id] = value;
}
__attribute__((visibility("default"))) void HkClearOptionSet(void) {
    std::lock_guard<std::mutex> g(gLock);
    gOptionSet.values.clear();
}
__attribute__((visibility("default"))) void* HkNewDocumentOptions(void) { return new OptionMap; }
__attribute__((visibility("default"))) void HkSetDocumentOption(void* handle, u32 id, u32 value) {
    std::lock_guard<std::mutex> g(gLock);
    static_cast<OptionMap*>(handle)->values[id] = value;
}
__attribute__((visibility("default"))) void HkFreeDocumentOptions(void* handle) {
    delete static_cast<OptionMap*>(handle);
}

}  // extern "C"
