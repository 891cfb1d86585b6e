// Host services the filter calls: SOFail and the option queries.
#include "host/host.h"

#include <string.h>

namespace tj {

void SoFail(StreamRec* s, u32 code) {
    s->failCode = code;
    SoRoutineOf<SOFailFn>(s, SO_FAIL)(code, BlockOfStream(s)->user1, BlockOfStream(s)->user2);
    // The host's SOFail came back (it is not registered, say): return to the
    // entry point in progress, which reports failure in its own way.
    longjmp(s->failJump, 1);
}

bool OptGlobalU32(u32 id, u32* value) {
    u8 area[16];
    memset(area, 0, sizeof area);
    u32 size = 4;
    if (UTGetGlobalOption(id, area, &size) != 0) return false;
    memcpy(value, area, 4);
    return true;
}

u32 OptDocumentU32(StreamRec* s, u32 id) {
    u8 area[16];
    memset(area, 0, sizeof area);
    u32 size = 4;
    void* handle = s->hostContext.optionHandle;
    if (handle != nullptr) (void)UTGetOption(handle, id, area, &size);
    u32 v;
    memcpy(&v, area, 4);
    return v;
}

}  // namespace tj
