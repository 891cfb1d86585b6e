// XMP hand-off: the packet is either attached to the document as a data
// range of the input stream, or given to the host's XMP reader through a
// sub-stream over it; the filter never reads the packet itself.
#include "host/host.h"
#include "meta/budget.h"
#include "meta/meta.h"
#include "meta/protocol.h"

namespace tj {

void PutXmpPacket(StreamRec* s, u32 offset, u32 length) {
    if (!s->attachXmp && !s->parseXmp) return;
    // The host reads the whole packet: it costs its length.
    if (!TakeBudget(s, length > kPropertyCost ? length : kPropertyCost)) return;
    if (s->attachXmp) {
        u32 id = 0;
        SoGetDataId(s, &id);
        SoDataRange(s, offset, length);
        SoDataRangeEnd(s);
        SoAttachData(s, id);
        return;
    }
    if (!s->parseXmp) return;
    HostStream* h = HostStreamOf(s);
    // Parent, first offset, offset just past the packet.
    u64 params[3] = {reinterpret_cast<u64>(h), offset, u64(offset) + length};
    HostStream* sub = nullptr;
    if (HsOpen(h, &sub, TJ_KIND_SUBSTREAM, params) != 0 || sub == nullptr) return;
    FilterProcRec* p = BlockOfStream(s);
    SoOpenTag(s, TJ_TAG_DOC_PROPERTIES, TJ_DOC_PROPERTIES_ID, nullptr);
    (void)XMPSPutDocPropsImp(sub, p->routines, p->user1, p->user2);
    SoCloseTag(s, TJ_TAG_DOC_PROPERTIES, TJ_DOC_PROPERTIES_ID);
    HsRelease(sub);
}

}  // namespace tj
