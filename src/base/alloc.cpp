// Heap allocation for the filter: thin wrappers with a size ceiling (and,
// in test builds, a per-thread failure countdown and counts of requests and
// live blocks) over the process heap on Windows (HeapAlloc, HeapReAlloc and
// HeapFree on GetProcessHeap(), zero-filled by the heap where asked) and
// over the C library heap elsewhere.
#include "base/alloc.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

namespace tj {

namespace {

#ifdef _WIN32
inline void* HeapGet(size_t size, bool zeroed) {
    return HeapAlloc(GetProcessHeap(), zeroed ? HEAP_ZERO_MEMORY : 0, size);
}
// HeapReAlloc takes no null block: a first allocation is a HeapAlloc.
inline void* HeapResize(void* p, size_t size) {
    if (p == nullptr) return HeapAlloc(GetProcessHeap(), 0, size);
    return HeapReAlloc(GetProcessHeap(), 0, p, size);
}
inline void HeapRelease(void* p) {
    if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}
#else
inline void* HeapGet(size_t size, bool zeroed) { return zeroed ? calloc(1, size) : malloc(size); }
inline void* HeapResize(void* p, size_t size) { return realloc(p, size); }
inline void HeapRelease(void* p) { free(p); }
#endif

}  // namespace

#ifdef TJ_TEST_HOOKS
static thread_local long failCountdown = -1;
static thread_local bool failOnce = false;
static thread_local long liveBlocks = 0;
static thread_local unsigned long requests = 0;
void MemFailAfter(long countdown) {
    failCountdown = countdown;
    failOnce = false;
}
void MemFailOnce(long countdown) {
    failCountdown = countdown;
    failOnce = true;
}
long MemLiveBlocks() { return liveBlocks; }
unsigned long MemRequests() { return requests; }
static bool InjectFailure() {
    ++requests;
    if (failCountdown < 0) return false;
    if (failCountdown == 0) {
        if (failOnce) failCountdown = -1;
        return true;
    }
    --failCountdown;
    return false;
}
static inline void* Counted(void* p, bool isNew) {
    if (p != nullptr && isNew) ++liveBlocks;
    return p;
}
static inline void Released(void* p) {
    if (p != nullptr) --liveBlocks;
}
#else
static inline bool InjectFailure() { return false; }
static inline void* Counted(void* p, bool) { return p; }
static inline void Released(void*) {}
#endif

void* MemAlloc(size_t size) {
    if (size == 0) size = 1;
    if (size > kMaxAlloc || InjectFailure()) return nullptr;
    return Counted(HeapGet(size, false), true);
}

void* MemZalloc(size_t size) {
    if (size == 0) size = 1;
    if (size > kMaxAlloc || InjectFailure()) return nullptr;
    return Counted(HeapGet(size, true), true);
}

void* MemRealloc(void* p, size_t size) {
    if (size == 0) size = 1;
    if (size > kMaxAlloc || InjectFailure()) return nullptr;
    return Counted(HeapResize(p, size), p == nullptr);
}

void MemFree(void* p) {
    Released(p);
    HeapRelease(p);
}

}  // namespace tj
