// Filter entry points: the routine table, the information queries, the
// per-open block, the user words, the position copy and the do-nothing
// routines with their exported aliases.
#include <string.h>

#include "base/alloc.h"
#include "filter/exports.h"
#include "filter/page_ops.h"
#include "internal/tj_types.h"
#include "tj_build_date.h"
#include "tiffjfif/host_abi.h"

using namespace tj;

// A second name for a routine. Where the target cannot be interposed (a PE
// DLL, no -fPIC) GCC finds it nothrow (no exceptions here) and wants the
// alias to say so too; clang rejects the attribute as a nothrow promise
// that the declaration does not make.
#if defined(__GNUC__) && !defined(__clang__)
#define TJ_ALIAS(target) __attribute__((alias(target), nothrow))
#else
#define TJ_ALIAS(target) __attribute__((alias(target)))
#endif

namespace {

struct FileType {
    u16 id;
    const char* name;
};
constexpr FileType kFileTypes[] = {
    {TJ_FILE_TIFF, "TIFF"},
    {TJ_FILE_TIFF_PREFIXED, "TIFF"},
    {TJ_FILE_JPEG, "JPEG File Interchange Format"},
};

// The build's date ("Mmm dd yyyy", the day padded by a blank) and time
// ("hh:mm:ss") in the forms of queries 8 and 9: those of the sources (their
// commit, or SOURCE_DATE_EPOCH), not of the moment they were compiled.
constexpr char kBuildDate[12] = TJ_BUILD_DATE;
constexpr char kBuildTime[9] = TJ_BUILD_TIME;
static_assert(sizeof(TJ_BUILD_DATE) == 12 && sizeof(TJ_BUILD_TIME) == 9);

void PutU16(void* out, u16 v) { memcpy(out, &v, 2); }
void PutU32(void* out, u32 v) { memcpy(out, &v, 4); }

}  // namespace

namespace tj {
void CopyFileTypeName(StreamOpenInfo* info, u16 id) {
    const char* name = kFileTypes[0].name;
    for (const FileType& t : kFileTypes)
        if (t.id == id) name = t.name;
    memcpy(info->name, name, strlen(name) + 1);
}
}  // namespace tj

TJ_EXPORT i32 SODummy(void) { return 0; }
TJ_EXPORT i32 VwStreamReadRecord(void) TJ_ALIAS("SODummy");
TJ_EXPORT i32 VwGetSectionData(void) TJ_ALIAS("SODummy");
TJ_EXPORT i32 VwSetSectionData(void) TJ_ALIAS("SODummy");

TJ_EXPORT i32 VwDoSpecial(void) { return 0; }
TJ_EXPORT i32 VwStreamTell(void) TJ_ALIAS("VwDoSpecial");

TJ_EXPORT void VwGetRtns(void** table, u16 version) {
    table[34] = nullptr;
    table[35] = nullptr;
    if (version == 0) return;
    void* const base[18] = {
        reinterpret_cast<void*>(&VwStreamOpen),  reinterpret_cast<void*>(&VwStreamSection),
        reinterpret_cast<void*>(&VwStreamRead),  reinterpret_cast<void*>(&VwStreamTell),
        reinterpret_cast<void*>(&VwStreamSeek),  reinterpret_cast<void*>(&VwGetInfo),
        reinterpret_cast<void*>(&VwGetData),     reinterpret_cast<void*>(&VwSetData),
        reinterpret_cast<void*>(&VwLocalUp),     reinterpret_cast<void*>(&VwLocalDown),
        reinterpret_cast<void*>(&VwAllocProc),   reinterpret_cast<void*>(&VwFreeProc),
        reinterpret_cast<void*>(&VwSetUser),     reinterpret_cast<void*>(&VwSetSoRtn),
        reinterpret_cast<void*>(&VwStreamClose), nullptr,
        nullptr,                                 reinterpret_cast<void*>(&SODummy),
    };
    for (int i = 0; i < 18; ++i) table[i] = base[i];
    if (version >= 19) table[18] = reinterpret_cast<void*>(&VwDoSpecial);
    if (version >= 23)
        for (int i = 19; i <= 22; ++i) table[i] = nullptr;
    if (version >= 30)
        for (int i = 23; i <= 33; ++i) table[i] = nullptr;
}

namespace {

// The information queries that answer one number: query, its width in
// bytes, the value. Queries 7 to 9 answer the file ids, the build date and
// the build time.
struct InfoAnswer {
    u16 query;
    u16 width;
    u32 value;
};
constexpr u16 kFileIdsQuery = 7, kBuildDateQuery = 8, kBuildTimeQuery = 9;
constexpr InfoAnswer kInfoAnswers[] = {
    {1, 2, sizeof(SaveRec)},
    {2, 2, sizeof(StreamRec)},
    {3, 2, 410},
    {4, 2, 400},
    {5, 2, 440},
    {6, 2, sizeof kFileTypes / sizeof kFileTypes[0]},
    {10, 2, 0},
    {11, 2, 0},
    {12, 4, 0x12345678u},
    {13, 4, 0},
};
static_assert(sizeof(StreamRec) < 65536, "query 2 answers a 16-bit size");

}  // namespace

TJ_EXPORT u16 VwGetInfo(void* out, u16 query) {
    switch (query) {
        case kFileIdsQuery:
            for (size_t i = 0; i < sizeof kFileTypes / sizeof kFileTypes[0]; ++i)
                PutU16(static_cast<u8*>(out) + 2 * i, kFileTypes[i].id);
            return 1;
        case kBuildDateQuery: memcpy(out, kBuildDate, sizeof kBuildDate); return 1;
        case kBuildTimeQuery: memcpy(out, kBuildTime, sizeof kBuildTime); return 1;
        default: break;
    }
    for (const InfoAnswer& a : kInfoAnswers) {
        if (a.query != query) continue;
        if (a.width == 2) PutU16(out, static_cast<u16>(a.value));
        else PutU32(out, a.value);
        return 1;
    }
    return 0;
}

TJ_EXPORT FilterProc* VwAllocProc(void) {
    auto* p = static_cast<FilterProcRec*>(MemZalloc(sizeof(FilterProcRec)));
    if (p == nullptr) return nullptr;
    p->self = p;
    return reinterpret_cast<FilterProc*>(p);
}

TJ_EXPORT void VwFreeProc(FilterProc* proc) {
    if (proc == nullptr) return;
    FilterProcRec* self = BlockOf(proc)->self;
    if (self != nullptr) MemFree(self);
}

TJ_EXPORT void VwSetUser(u64 user1, u64 user2, FilterProc* proc) {
    BlockOf(proc)->user1 = user1;
    BlockOf(proc)->user2 = user2;
}

TJ_EXPORT void VwGetData(void* saveRec, FilterProc* proc) {
    memcpy(saveRec, &BlockOf(proc)->stream.save, sizeof(SaveRec));
}

TJ_EXPORT void VwSetData(const void* saveRec, FilterProc* proc) {
    memcpy(&BlockOf(proc)->stream.save, saveRec, sizeof(SaveRec));
}
