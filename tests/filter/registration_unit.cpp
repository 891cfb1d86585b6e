// Output-routine registration as the routine table holds it.
#include <gtest/gtest.h>

#include "support/static_host.h"

namespace {

// The test compares these routines only by address and never calls them. Their different return
// values keep the two bodies distinct, so a linker that folds identical functions cannot give both
// one address.
i32 RoutineA(void) { return 1; }
i32 RoutineB(void) { return 2; }

TEST(Registration, SlotsByIdAndTheIdsWithoutSlots) {
    auto f = tjt::StaticFilter();
    auto alloc = reinterpret_cast<VwAllocProcFn>(f->slot(TJ_RTN_ALLOC_PROC));
    auto localUp = reinterpret_cast<VwLocalUpFn>(f->slot(TJ_RTN_LOCAL_UP));
    auto localDown = reinterpret_cast<VwLocalDownFn>(f->slot(TJ_RTN_LOCAL_DOWN));
    auto setRtn = reinterpret_cast<VwSetSoRtnFn>(f->slot(TJ_RTN_SET_SO_RTN));
    auto freeProc = reinterpret_cast<VwFreeProcFn>(f->slot(TJ_RTN_FREE_PROC));
    auto a = reinterpret_cast<void (*)(void)>(&RoutineA);
    auto b = reinterpret_cast<void (*)(void)>(&RoutineB);
    void* dummy = f->slot(TJ_RTN_SO_DUMMY);

    FilterProc* proc = alloc();
    // This is a reference into the block behind proc, so each later registration shows in it at
    // once. It must not be read after freeProc.
    auto& table = tj::BlockOf(proc)->routines;
    setRtn(SO_SCAN_LINE, a, proc);  // before VwLocalUp: reset by it
    hk::MemoryStream stream(std::vector<u8>{});
    LocalIoBuffer* io = nullptr;
    localUp(stream.handle(), &io, proc);
    for (auto r : table) EXPECT_EQ(reinterpret_cast<void*>(r), dummy);

    // Slots exist for ids 1 to 118 and 121 to 150. These ids fall below, in the gap and above, and
    // must leave each entry as it was.
    for (i16 id : {i16(0), i16(119), i16(120), i16(151), i16(-5)}) setRtn(id, a, proc);
    for (auto r : table) EXPECT_EQ(reinterpret_cast<void*>(r), dummy);

    // The edges of both id ranges. The first range lands at id - 1, so 118 goes to 117. The second
    // skips the two missing ids and lands at id - 3, so 121 goes to 118 and 150 to 147, with no
    // hole in the table.
    setRtn(1, a, proc);
    setRtn(118, a, proc);
    setRtn(121, a, proc);
    setRtn(150, a, proc);
    EXPECT_EQ(reinterpret_cast<void*>(table[0]), reinterpret_cast<void*>(a));
    EXPECT_EQ(reinterpret_cast<void*>(table[117]), reinterpret_cast<void*>(a));
    EXPECT_EQ(reinterpret_cast<void*>(table[118]), reinterpret_cast<void*>(a));  // id 121
    EXPECT_EQ(reinterpret_cast<void*>(table[147]), reinterpret_cast<void*>(a));  // id 150

    setRtn(SO_SCAN_LINE, a, proc);
    setRtn(SO_SCAN_LINE, b, proc);  // the later registration wins
    EXPECT_EQ(reinterpret_cast<void*>(table[SO_SCAN_LINE - 1]), reinterpret_cast<void*>(b));
    setRtn(SO_SCAN_LINE, nullptr, proc);  // null means SODummy
    EXPECT_EQ(reinterpret_cast<void*>(table[SO_SCAN_LINE - 1]), dummy);

    HostStream* back = nullptr;
    // Unlike localUp, localDown does not reset the routines, so the registration for id 1 must
    // survive it. The check has to come before freeProc.
    localDown(io, &back);
    EXPECT_EQ(reinterpret_cast<void*>(table[0]), reinterpret_cast<void*>(a));  // untouched
    localDown(nullptr, &back);  // nothing to free
    freeProc(proc);
    freeProc(nullptr);
}

}  // namespace

namespace {

// hostkit registers a routine for every id that has a slot, so any call the
// filter makes reaches the recorder.
TEST(Registration, HostkitFillsEverySlot) {
    hk::MemoryStream stream(std::vector<u8>{});
    hk::Recorder rec;
    hk::Session session(tjt::StaticFilter(), stream, rec);
    void* dummy = tjt::StaticFilter()->slot(TJ_RTN_SO_DUMMY);
    // No document is driven here: constructing the session must already have replaced each default
    // entry.
    for (auto r : tj::BlockOf(session.proc())->routines)
        EXPECT_NE(reinterpret_cast<void*>(r), dummy);
}

}  // namespace
