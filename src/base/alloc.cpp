// Heap allocation for the filter: thin wrappers over the C library heap with
// a size ceiling (and, in test builds, a per-thread failure countdown and
// counts of requests and live blocks).
#include "base/alloc.h"

#include <stdlib.h>
#include <string.h>

namespace tj {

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
    return Counted(malloc(size), true);
}

void* MemZalloc(size_t size) {
    if (size == 0) size = 1;
    if (size > kMaxAlloc || InjectFailure()) return nullptr;
    return Counted(calloc(1, size), true);
}

void* MemRealloc(void* p, size_t size) {
    if (size == 0) size = 1;
    if (size > kMaxAlloc || InjectFailure()) return nullptr;
    return Counted(realloc(p, size), p == nullptr);
}

void MemFree(void* p) {
    Released(p);
    free(p);
}

}  // namespace tj
