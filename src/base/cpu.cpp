// Processor feature detection: cpuid leaves 1 and 7, xgetbv for XCR0.
// Compiles with GCC and Clang on ELF and with mingw-w64; other processors
// report the scalar level.
#include "base/cpu.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>
#endif

namespace tj {

#if defined(__x86_64__) || defined(_M_X64)

namespace {

constexpr u32 kLeaf1EcxOsxsave = 1u << 27;
constexpr u32 kLeaf1EcxAvx = 1u << 28;
constexpr u32 kLeaf7EbxAvx2 = 1u << 5;
constexpr u32 kXcr0SseAvx = 0x6;  // XMM and YMM state saved by the OS

u32 ReadXcr0() {
    u32 lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return lo;
}

}  // namespace

CpuLevel CpuDetectLevel() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d) == 0) return kCpuSse2;
    unsigned maxLeaf = a;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return kCpuSse2;
    bool osAvx = (c & kLeaf1EcxOsxsave) != 0 && (c & kLeaf1EcxAvx) != 0 &&
                 (ReadXcr0() & kXcr0SseAvx) == kXcr0SseAvx;
    if (!osAvx || maxLeaf < 7) return kCpuSse2;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & kLeaf7EbxAvx2) != 0 ? kCpuAvx2 : kCpuSse2;
}

#else

CpuLevel CpuDetectLevel() { return kCpuScalar; }

#endif

}  // namespace tj
