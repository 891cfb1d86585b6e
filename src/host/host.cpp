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

namespace {

// The one option reader: the query fills a zeroed 16-byte area, told it may
// write `size` bytes; *value gets the area's first word whatever the query
// answered. True when it answered 0.
template <typename Query>
bool ReadOptionWord(Query query, u32 size, u32* value) {
    u8 area[16];
    memset(area, 0, sizeof area);
    const bool answered = query(area, &size) == 0;
    memcpy(value, area, 4);
    return answered;
}

}  // namespace

bool OptGlobalU32(u32 id, u32* value, u32 size) {
    u32 v = 0;
    if (!ReadOptionWord([id](u8* area, u32* sz) { return UTGetGlobalOption(id, area, sz); }, size,
                        &v))
        return false;
    *value = v;
    return true;
}

u32 OptSetU32(void* handle, u32 id) {
    u32 v = 0;
    if (handle == nullptr) return 0;
    const bool answered = ReadOptionWord(
        [handle, id](u8* area, u32* sz) { return UTGetOption(handle, id, area, sz); }, 4, &v);
    return answered ? v : 0;
}

u32 OptDocumentU32(StreamRec* s, u32 id) {
    void* handle = s->hostContext.optionHandle;
    u32 v = 0;
    if (handle != nullptr)
        (void)ReadOptionWord(
            [handle, id](u8* area, u32* sz) { return UTGetOption(handle, id, area, sz); }, 4, &v);
    return v;
}

}  // namespace tj
