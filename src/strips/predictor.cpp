// Horizontal predictor (predictor 2) for 8-bit samples: every sample of a
// pixel adds the same sample of the pixel before it, modulo 256.
#include <string.h>

#include "strips/decode.h"

namespace tj {

void UndoHorizontalPredictor(const u8* src, u8* dst, u32 pixels, u32 samples) {
    if (pixels == 0 || samples == 0) return;
    // Counted in 32 bits: rows of more than 65535 samples are common.
    const u32 total = pixels * samples;
    if (src != dst) memcpy(dst, src, samples < total ? samples : total);
    if (pixels < 2) return;
    switch (samples) {
        case 1: {
            u8 v = dst[0];
            for (u32 i = 1; i < total; ++i) dst[i] = v = static_cast<u8>(v + src[i]);
            break;
        }
        case 3: {
            // The running sums stay in registers: each pixel depends only on
            // the one before it.
            u8 r = dst[0], g = dst[1], b = dst[2];
            for (u32 i = 3; i < total; i += 3) {
                dst[i] = r = static_cast<u8>(r + src[i]);
                dst[i + 1] = g = static_cast<u8>(g + src[i + 1]);
                dst[i + 2] = b = static_cast<u8>(b + src[i + 2]);
            }
            break;
        }
        default:
            for (u32 i = samples; i < total; ++i)
                dst[i] = static_cast<u8>(src[i] + dst[i - samples]);
            break;
    }
}

}  // namespace tj
