// Heap allocation for the filter: thin wrappers over the C library heap with
// a size ceiling (and, in test builds, a per-thread failure countdown).
#include "filter/alloc.h"

#include <stdlib.h>
#include <string.h>

namespace tj {

#ifdef TJ_TEST_HOOKS
static thread_local long failCountdown = -1;
void MemFailAfter(long countdown) { failCountdown = countdown; }
static bool InjectFailure() {
    if (failCountdown < 0) return false;
    if (failCountdown == 0) return true;
    --failCountdown;
    return false;
}
#else
static inline bool InjectFailure() { return false; }
#endif

void* MemAlloc(size_t size) {
    if (size == 0) size = 1;
    if (size > kMaxAlloc || InjectFailure()) return nullptr;
    return malloc(size);
}

void* MemZalloc(size_t size) {
    if (size == 0) size = 1;
    if (size > kMaxAlloc || InjectFailure()) return nullptr;
    return calloc(1, size);
}

void* MemRealloc(void* p, size_t size) {
    if (size == 0) size = 1;
    if (size > kMaxAlloc || InjectFailure()) return nullptr;
    return realloc(p, size);
}

void MemFree(void* p) { free(p); }

}  // namespace tj
