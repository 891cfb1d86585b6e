// JPEG comment properties: every recorded COM segment becomes one property
// "Comment" whose value is the segment's bytes, unconverted, in the default
// character set.
#include "host/host.h"
#include "meta/budget.h"
#include "meta/meta.h"
#include "meta/protocol.h"

namespace tj {

void PutJpegComments(StreamRec* s, const u32* positions, u32 count) {
    HostStream* h = HostStreamOf(s);
    u32 p0 = HsPosition(h);
    for (u32 i = 0; i < count && TakeBudget(s, kPropertyCost); ++i) {
        u32 n = s->save.propertyCounter++;
        BeginProperty(s, n, TJ_CHARSET_DEFAULT, "Comment");
        // The segment length, big-endian, counts itself.
        u8 len[2];
        u32 got = 0;
        if (positions != nullptr && HsSeek(h, TJ_SEEK_SET, positions[i]) == 0 &&
            HsRead(h, len, 2, &got) == 0 && got == 2) {
            u32 left = (u32(len[0]) << 8 | len[1]);
            left = left >= 3 ? left - 2 : 0;
            // A comment that runs past the end of the stream ends there.
            u8 chunk[256];
            while (left != 0) {
                u32 want = left < sizeof chunk ? left : u32(sizeof chunk);
                got = 0;
                if (HsRead(h, chunk, want, &got) != 0 || got == 0) break;
                if (got > want) got = want;
                u32 k = 0;
                while (k < got && PutValueChar(s, chunk[k])) ++k;
                // A spent budget ends the text here.
                left = k < got ? 0 : left - got;
            }
        }
        EndProperty(s, n);
    }
    (void)HsSeek(h, TJ_SEEK_SET, p0);
}

}  // namespace tj
