// Horizontal predictor (predictor 2) for 8-bit samples: every sample of a
// pixel adds the same sample of the pixel before it, modulo 256.
#include "strips/decode.h"

namespace tj {

void UndoHorizontalPredictor(u8* row, u32 pixels, u32 samples) {
    if (pixels < 2 || samples == 0) return;
    // Counted in 32 bits: rows of more than 65535 samples are common.
    const u32 total = pixels * samples;
    switch (samples) {
        case 1:
            for (u32 i = 1; i < total; ++i) row[i] = static_cast<u8>(row[i] + row[i - 1]);
            break;
        case 3:
            for (u32 i = 3; i < total; i += 3) {
                row[i] = static_cast<u8>(row[i] + row[i - 3]);
                row[i + 1] = static_cast<u8>(row[i + 1] + row[i - 2]);
                row[i + 2] = static_cast<u8>(row[i + 2] + row[i - 1]);
            }
            break;
        default:
            for (u32 i = samples; i < total; ++i)
                row[i] = static_cast<u8>(row[i] + row[i - samples]);
            break;
    }
}

}  // namespace tj
