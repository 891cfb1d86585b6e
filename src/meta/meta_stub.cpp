// Placeholder for the metadata subsystem until its reporters land: no
// properties are reported.
#include "meta/meta.h"

namespace tj {
void PutImageProperties(StreamRec*, u32* counter, u32, u32, u32) { *counter += 3; }
u32 PutTiffProperties(StreamRec*, u32, u32, u32, u32 first, u32, bool) { return first; }
void PutBasicProperties(StreamRec*, u32, u32, u16) {}
void PutJpegComments(StreamRec*) {}
void PutXmpPacket(StreamRec*, u32, u32) {}
u16 MetaFindTag(StreamRec*, u32, u32, u32, u16, IfdEntry*, bool) { return 0; }
}  // namespace tj
