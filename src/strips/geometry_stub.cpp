// Placeholder for strip and tile geometry until it lands.
#include "strips/strips.h"

namespace tj {
u16 StripBufferSetup(StreamRec*, IfdInfo*) { return 0; }
void StripBuffersRelease(IfdInfo*) {}
RowPlace LocateRow(const IfdInfo*, u32) { return RowPlace{0, 0, 0}; }
}  // namespace tj
