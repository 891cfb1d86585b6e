// The allocation module on Windows, white-box: every block comes from the
// process heap (HeapValidate and HeapSize on GetProcessHeap() accept it),
// zero-filled where asked, kept across a reallocation, and a request above
// the ceiling fails like an exhausted heap. The allocation module is linked
// into this program.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "base/alloc.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::printf("FAIL: %s\n", what);
    ++failures;
}

bool FromProcessHeap(const void* p, size_t atLeast) {
    HANDLE heap = GetProcessHeap();
    return p != nullptr && HeapValidate(heap, 0, p) && HeapSize(heap, 0, p) >= atLeast;
}

}  // namespace

int main() {
    using namespace tj;
    // A block already used and freed, so that a zero-filled one is not zero
    // merely because the heap's memory is new.
    for (int i = 0; i < 64; ++i) {
        auto* used = static_cast<unsigned char*>(MemAlloc(4096));
        Check(FromProcessHeap(used, 4096), "MemAlloc block is not from the process heap");
        if (used != nullptr) std::memset(used, 0xA5, 4096);
        MemFree(used);
    }
    auto* zeroed = static_cast<unsigned char*>(MemZalloc(4096));
    Check(FromProcessHeap(zeroed, 4096), "MemZalloc block is not from the process heap");
    bool allZero = zeroed != nullptr;
    for (size_t i = 0; allZero && i < 4096; ++i) allZero = zeroed[i] == 0;
    Check(allZero, "MemZalloc block is not zero-filled");

    // Growing keeps the contents; a null block grows from nothing.
    for (size_t i = 0; zeroed != nullptr && i < 4096; ++i) zeroed[i] = static_cast<unsigned char>(i * 7);
    auto* grown = static_cast<unsigned char*>(MemRealloc(zeroed, 1 << 20));
    Check(FromProcessHeap(grown, 1 << 20), "MemRealloc block is not from the process heap");
    bool kept = grown != nullptr;
    for (size_t i = 0; kept && i < 4096; ++i) kept = grown[i] == static_cast<unsigned char>(i * 7);
    Check(kept, "MemRealloc lost the block's contents");
    MemFree(grown);
    void* fresh = MemRealloc(nullptr, 100);
    Check(FromProcessHeap(fresh, 100), "MemRealloc of no block is not from the process heap");
    MemFree(fresh);
    MemFree(nullptr);

    Check(MemAlloc(kMaxAlloc + 1) == nullptr, "a request above the ceiling succeeded");
    Check(MemZalloc(kMaxAlloc + 1) == nullptr, "a zero-filled request above the ceiling succeeded");
    Check(MemAlloc(0) != nullptr, "an empty request failed");
    if (failures == 0) std::printf("heap: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
