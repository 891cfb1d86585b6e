// Placeholder for the TIFF page walk until the IFD reader lands.
#include "host/host.h"

namespace tj {
u16 TiffSection(StreamRec* s) { SoFail(s, TJ_FAIL_DAMAGED); }
void TiffRelease(StreamRec*) {}
u16 TiffStreamRead(StreamRec* s) { SoFail(s, TJ_FAIL_DAMAGED); }
u16 TiffStreamSeek(StreamRec*) { return 0; }
}  // namespace tj
