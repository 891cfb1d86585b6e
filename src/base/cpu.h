// Processor feature detection for choosing SIMD kernels.
//
// A pure query of the processor (cpuid, and xgetbv for the operating
// system's support of the wide registers): nothing is cached, so callers
// ask once when they set a decoder up and keep the answer with it.
#pragma once

#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

namespace tj {

// Kernel levels, ordered: a level implies every lower one.
enum CpuLevel : u8 {
    kCpuScalar = 0,  // portable code only
    kCpuSse2 = 1,    // x86-64 baseline
    kCpuAvx2 = 2,    // AVX2 with the YMM state enabled by the OS
};

// The highest level this processor and operating system support.
CpuLevel CpuDetectLevel();

// The level to use: the detected one, lowered to `cap` (a CpuLevel) when
// `cap` is below it.
inline CpuLevel CpuChooseLevel(u32 cap) {
    CpuLevel l = CpuDetectLevel();
    return cap < u32(l) ? CpuLevel(cap) : l;
}

}  // namespace tj
