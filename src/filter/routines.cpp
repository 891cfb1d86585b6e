// Output-routine registration and the I/O buffer record.
#include <string.h>

#include "base/alloc.h"
#include "base/stream_rec.h"
#include "filter/exports.h"
#include "host/host.h"
#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

using namespace tj;

TJ_EXPORT void VwSetSoRtn(i16 id, void (*routine)(void), FilterProc* proc) {
    int slot = tj_so_slot(id);
    // An id without a slot is dropped silently; a negative index would write outside the table.
    if (slot < 0) return;
    BlockOf(proc)->routines[slot] =
        routine != nullptr ? routine : reinterpret_cast<SoRoutine>(&SODummy);
}

TJ_EXPORT void VwLocalUp(HostStream* stream, LocalIoBuffer** out, FilterProc* proc) {
    FilterProcRec* p = BlockOf(proc);
    // SoRoutineOf calls slots without a null test, so each starts as SODummy. This also wipes
    // earlier VwSetSoRtn registrations, so those must follow this call.
    for (SoRoutine& r : p->routines) r = reinterpret_cast<SoRoutine>(&SODummy);

    // An option value of 64 gives 65536 bytes; the largest accepted, 0x3FFFFF, gives 0xFFFFFC00,
    // which still fits 32 bits.
    u32 bufSize = 2048;
    u32 kb = 0;
    // A value of 0 or one that would overflow keeps the default size.
    if (OptGlobalU32(TJ_OPT_IO_BUFFER_KB, &kb, 16) && kb != 0 && kb <= 0x3FFFFF)
        bufSize = kb * 1024;

    *out = nullptr;
    auto* rec = static_cast<LocalIoBufferRec*>(MemZalloc(sizeof(LocalIoBufferRec)));
    if (rec == nullptr) return;
    auto* buf = static_cast<u8*>(MemZalloc(bufSize));
    if (buf == nullptr) {
        // The caller has only a null *out at this point, so nobody else could free the record.
        MemFree(rec);
        return;
    }
    rec->stream = stream;
    rec->self = rec;
    rec->bufBase = buf;
    rec->bufSize = bufSize;
    *out = reinterpret_cast<LocalIoBuffer*>(rec);
}

TJ_EXPORT void VwLocalDown(LocalIoBuffer* io, HostStream** out) {
    if (io == nullptr) return;
    LocalIoBufferRec* rec = IoRec(io);
    // Fetched first, because the record holding it is freed below.
    HostStream* stream = rec->stream;
    MemFree(rec->bufBase);
    MemFree(rec->self);
    if (out != nullptr) *out = stream;
}
