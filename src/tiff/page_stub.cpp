// Placeholder for the TIFF page walk until the IFD reader lands.
#include "host/host.h"
#include "tiff/ifd.h"

namespace tj {
u16 TiffSection(StreamRec* s) { SoFail(s, TJ_FAIL_DAMAGED); }
void TiffRelease(StreamRec*) {}
void ReadJpegResolution(StreamRec*, u32, u32, u16) {}
}  // namespace tj
