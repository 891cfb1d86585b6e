// PackBits strip decoding: runs and literals decoded row by row into the
// strip buffer. A run or literal is cut at the end of its row; input is
// consumed across rows, so the rest of a cut literal is read as control
// bytes of the next row.
#include <string.h>

#include "strips/decode.h"

namespace tj {

void PackBitsDecode(const u8* packed, u32 size, u8* out, u32 rows, u32 bytesPerRow) {
    u32 in = 0;  // bytes consumed since the strip's start
    for (u32 r = 0; r < rows; ++r) {
        u8* row = out + size_t(r) * bytesPerRow;
        u32 done = 0;
        while (done < bytesPerRow && in < size) {
            i32 c = static_cast<int8_t>(packed[in++]);
            if (c == -128) continue;
            u32 room = bytesPerRow - done;
            if (c < 0) {
                u32 run = u32(1 - c);
                if (run > room) run = room;
                if (in < size) {
                    memset(row + done, packed[in], run);
                    ++in;
                }
                // Without a byte left the run still takes its place.
                done += run;
            } else {
                u32 lit = u32(c) + 1;
                if (lit > room) lit = room;
                if (lit > size - in) lit = size - in;
                memcpy(row + done, packed + in, lit);
                in += lit;
                done += lit;
            }
        }
        if (in >= size) return;  // the strip's bytes are used up
    }
}

}  // namespace tj
