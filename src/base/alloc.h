// Heap allocation for the filter.
//
// Every byte the filter holds comes from here. A request above kMaxAlloc is
// refused like an exhausted heap, so that no size taken from a file can ask
// the process for an absurd amount; callers map a null result to the status
// their Part names (13, 1001, 2, ...).
#pragma once

#include <stddef.h>

namespace tj {

constexpr size_t kMaxAlloc = size_t(1) << 31;  // 2 GiB per block

void* MemAlloc(size_t size);           // contents undefined
void* MemZalloc(size_t size);          // zero-filled
void* MemRealloc(void* p, size_t size);
void MemFree(void* p);

// Frees *p and sets it to null; safe on a null pointer.
template <typename T>
inline void MemRelease(T*& p) {
    MemFree(p);
    p = nullptr;
}

#ifdef TJ_TEST_HOOKS
// Tests only, all per thread so that parallel tests do not disturb each
// other. MemFailAfter: fail every allocation after `countdown` more
// successful ones (-1 never); MemFailOnce: fail only that one.
void MemFailAfter(long countdown);
void MemFailOnce(long countdown);
// Blocks allocated and not yet freed, and allocation requests within the
// ceiling (those the countdown sees), on this thread.
long MemLiveBlocks();
unsigned long MemRequests();
#endif

}  // namespace tj
