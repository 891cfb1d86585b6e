// AVX2 kernels: colour conversion 32 pixels at a time (the interleaving by
// byte shuffles); the inverse DCT and the CMYK forms are the SSE2 ones.
// Compiled for AVX2 function by function, so the rest of the library keeps
// the baseline instruction set; used only when the processor has AVX2.
#if defined(__x86_64__) || defined(_M_X64)

#include "jpeg/jpeg_simd.h"

namespace tj {

const JpegKernels kJpegAvx2Kernels = {
    kCpuAvx2,        simd::IdctSse2,     simd::YccSse2,     simd::YccH2Sse2, simd::YcckSse2,
    simd::CmykSse2,  simd::TiffCmykSse2, simd::Widen2Sse2,
};

}  // namespace tj

#endif
