// Placeholder for strip decoding and scan-line delivery until they land.
#include "host/host.h"
#include "strips/strips.h"

namespace tj {
u16 LzwStateCreate(IfdInfo*) { return 1001; }
void LzwStateFree(IfdInfo*) {}
u16 TiffStreamRead(StreamRec* s) { SoFail(s, TJ_FAIL_DAMAGED); }
u16 TiffStreamSeek(StreamRec*) { return 0; }
}  // namespace tj
