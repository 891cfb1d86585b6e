// PackBits strip decoding: runs and literals decoded row by row into the
// strip buffer. A run or literal is cut at the end of its row; input is
// consumed across rows, so the rest of a cut literal is read as control
// bytes of the next row. Bytes the input does not reach are zero.
#include <string.h>

#include "strips/decode.h"

namespace tj {

void PackBitsDecode(const u8* packed, u32 size, u8* out, u32 rows, u32 bytesPerRow) {
    u32 in = 0;  // bytes consumed since the strip's start
    const size_t room = size_t(rows) * bytesPerRow;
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
                // Without a byte left the run still takes its place, as
                // zeros.
                u8 value = 0;
                if (in < size) value = packed[in++];
                memset(row + done, value, run);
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
        if (in >= size) {
            // The strip's bytes are used up: the rest of the strip is zero,
            // as in a new strip buffer, never the previous strip's rows.
            const size_t written = size_t(r) * bytesPerRow + done;
            memset(out + written, 0, room - written);
            return;
        }
    }
}

}  // namespace tj
