// Placeholder for the strip reader until strip decoding lands.
#include "host/host.h"
#include "strips/strips.h"

namespace tj {
u16 StripBufferSetup(StreamRec*, IfdInfo*) { return 0; }
void StripBuffersRelease(IfdInfo*) {}
RowPlace LocateRow(const IfdInfo*, u32) { return RowPlace{0, 0, 0}; }
u16 TiffStreamRead(StreamRec* s) { SoFail(s, TJ_FAIL_DAMAGED); }
u16 TiffStreamSeek(StreamRec*) { return 0; }
}  // namespace tj
