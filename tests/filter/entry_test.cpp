// The filter interface as a host sees it: routine table, information
// queries, the per-open block, registration and the I/O buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "hostkit/hostlibs.h"
#include "support/host_fixture.h"

namespace {

using tjt::TestFilter;

// A marker that is compared but not followed. It tells a slot that was left alone from one that
// was set to null.
void* const kUntouched = reinterpret_cast<void*>(0x5a5a5a5a);

// getRtns() returns the filter's table function, which is then called with the table and the
// version. The table has its full size for all versions, because slots 34 and 35 are written even
// for version 0.
std::vector<void*> Table(u16 version) {
    std::vector<void*> t(TJ_RTN_SLOTS, kUntouched);
    TestFilter()->getRtns()(t.data(), version);
    return t;
}

TEST(RoutineTable, SlotsWrittenByVersion) {
    struct Case {
        u16 version;
        // For versions 18, 19 and 23 this is the version minus one, so 19 fills slots 0 to 18.
        // Version 30 fills everything up to 33, and version 0 nothing, hence -1.
        int lastWritten;  // highest slot below 34 that is written
    };
    for (Case c : {Case{0, -1}, Case{18, 17}, Case{19, 18}, Case{23, 22}, Case{30, 33}}) {
        SCOPED_TRACE(c.version);
        std::vector<void*> t = Table(c.version);
        EXPECT_EQ(t[34], nullptr);
        EXPECT_EQ(t[35], nullptr);
        for (int i = 0; i < 34; ++i) {
            if (i > c.lastWritten) {
                // A slot has one of three outcomes: above the limit it keeps the marker, slots 15,
                // 16 and 19 upwards are written as null, and the others get a routine. The last
                // group is checked against both null and the marker.
                EXPECT_EQ(t[i], kUntouched) << "slot " << i;
            } else if (i == 15 || i == 16 || i >= 19) {
                EXPECT_EQ(t[i], nullptr) << "slot " << i;
            } else {
                EXPECT_NE(t[i], nullptr) << "slot " << i;
                EXPECT_NE(t[i], kUntouched) << "slot " << i;
            }
        }
    }
    // Of the versions tried above, 19 is the lowest that fills slot 18, which is called below.
    std::vector<void*> t = Table(19);
    // Slot 3 (tell), 17 (SODummy) and 18 (do-special) all answer 0.
    for (int slot : {3, 17, 18}) EXPECT_EQ(reinterpret_cast<VwNothingFn>(t[slot])(), 0);
    EXPECT_EQ(t[3], t[18]);  // VwStreamTell is VwDoSpecial
}

TEST(GetInfo, EveryQuery) {
    auto f = TestFilter();
    u8 out[32];
    auto q = [&](u16 query) {
        // The fill is renewed for each query, so a byte that still holds 0xEE afterwards was not
        // written by it.
        std::memset(out, 0xEE, sizeof out);
        return f->GetInfo(out, query);
    };
    auto u16at = [&](int i) { u16 v; std::memcpy(&v, out + 2 * i, 2); return v; };
    auto u32at = [&] { u32 v; std::memcpy(&v, out, 4); return v; };

    // An unknown query answers 0 and leaves the buffer alone.
    for (u16 none : {u16(0), u16(14), u16(200)}) {
        EXPECT_EQ(q(none), 0);
        EXPECT_EQ(out[0], 0xEE);
    }
    ASSERT_EQ(q(1), 1); EXPECT_EQ(u16at(0), 104);
    ASSERT_EQ(q(2), 1); EXPECT_GT(u16at(0), 104);
    ASSERT_EQ(q(3), 1); EXPECT_EQ(u16at(0), 410);
    ASSERT_EQ(q(4), 1); EXPECT_EQ(u16at(0), 400);
    ASSERT_EQ(q(5), 1); EXPECT_EQ(u16at(0), 440);
    ASSERT_EQ(q(6), 1); EXPECT_EQ(u16at(0), 3);
    ASSERT_EQ(q(7), 1);
    EXPECT_EQ(u16at(0), 1501); EXPECT_EQ(u16at(1), 1504); EXPECT_EQ(u16at(2), 1535);
    ASSERT_EQ(q(8), 1);
    // The date has the form of __DATE__, 11 characters such as "Jan  1 2000", so the terminator is
    // at 11 and byte 12 stays untouched. A day below 10 is padded with a space, which is why
    // out[4] may be one.
    EXPECT_EQ(out[11], 0);
    EXPECT_EQ(out[12], 0xEE);
    static const char* kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    EXPECT_NE(std::strstr(kMonths, std::string(reinterpret_cast<char*>(out), 3).c_str()), nullptr);
    EXPECT_EQ(out[3], ' ');
    EXPECT_TRUE(out[4] == ' ' || (out[4] >= '0' && out[4] <= '3'));
    EXPECT_EQ(out[6], ' ');
    ASSERT_EQ(q(9), 1);
    // The time is hh:mm:ss, eight characters with the terminator at 8 and nothing written after
    // it.
    EXPECT_EQ(out[2], ':'); EXPECT_EQ(out[5], ':'); EXPECT_EQ(out[8], 0); EXPECT_EQ(out[9], 0xEE);
    ASSERT_EQ(q(10), 1); EXPECT_EQ(u16at(0), 0);
    ASSERT_EQ(q(11), 1); EXPECT_EQ(u16at(0), 0);
    ASSERT_EQ(q(12), 1); EXPECT_EQ(u32at(), 0x12345678u);
    ASSERT_EQ(q(13), 1); EXPECT_EQ(u32at(), 0u);
    // The answer is exactly four bytes long.
    EXPECT_EQ(out[4], 0xEE);
}

struct Procs {
    VwAllocProcFn alloc;
    VwFreeProcFn free;
    VwGetDataFn getData;
    VwSetDataFn setData;
    VwLocalUpFn localUp;
    VwLocalDownFn localDown;
    VwSetSoRtnFn setSoRtn;
};
// Slots are untyped pointers, so each is cast to its routine's type here. The values are matched
// to the fields of Procs by position and must stay in the same order.
Procs P() {
    auto f = TestFilter();
    return {reinterpret_cast<VwAllocProcFn>(f->slot(TJ_RTN_ALLOC_PROC)),
            reinterpret_cast<VwFreeProcFn>(f->slot(TJ_RTN_FREE_PROC)),
            reinterpret_cast<VwGetDataFn>(f->slot(TJ_RTN_GET_DATA)),
            reinterpret_cast<VwSetDataFn>(f->slot(TJ_RTN_SET_DATA)),
            reinterpret_cast<VwLocalUpFn>(f->slot(TJ_RTN_LOCAL_UP)),
            reinterpret_cast<VwLocalDownFn>(f->slot(TJ_RTN_LOCAL_DOWN)),
            reinterpret_cast<VwSetSoRtnFn>(f->slot(TJ_RTN_SET_SO_RTN))};
}

TEST(Block, AllocatedZeroAndPositionCopiesRoundTrip) {
    Procs p = P();
    FilterProc* proc = p.alloc();
    ASSERT_NE(proc, nullptr);
    // The record is filled with 0xAA first, so the zeros checked below must have been copied out
    // of the new block.
    std::vector<u8> rec(104, 0xAA);
    p.getData(rec.data(), proc);
    EXPECT_EQ(rec, std::vector<u8>(104, 0));
    std::vector<u8> put(104);
    // The step of 7 is odd, so the 104 values stay distinct even after wrapping at 256 (253 is
    // followed by 4). A shifted, swapped or missing byte would show.
    for (int i = 0; i < 104; ++i) put[i] = static_cast<u8>(i * 7 + 1);
    p.setData(put.data(), proc);
    std::vector<u8> back(104);
    p.getData(back.data(), proc);
    EXPECT_EQ(back, put);
    p.free(proc);
}

TEST(LocalUp, BufferSizeFromOption112) {
    Procs p = P();
    struct Case {
        i64 option;  // -1: not stored
        u32 size;
    };
    // The option counts units of 1024 bytes: 8 gives 8192 and 64 gives 65536. With no option
    // stored the buffer has 2048 bytes, the same as for 2.
    for (Case c : {Case{-1, 2048}, Case{8, 8192}, Case{2, 2048}, Case{64, 65536}}) {
        SCOPED_TRACE(c.option);
        // Global options outlive a test, so they are cleared before each case and once more at the
        // end.
        HkClearGlobalOptions();
        if (c.option >= 0) HkSetGlobalOption(TJ_OPT_IO_BUFFER_KB, static_cast<u32>(c.option));
        FilterProc* proc = p.alloc();
        hk::MemoryStream stream(std::vector<u8>{});
        LocalIoBuffer* io = nullptr;
        p.localUp(stream.handle(), &io, proc);
        ASSERT_NE(io, nullptr);
        // LocalIoBuffer: bufSize is the u32 at byte 48, bufBase the pointer at 40.
        u32 size;
        std::memcpy(&size, reinterpret_cast<u8*>(io) + 48, 4);
        EXPECT_EQ(size, c.size);
        u8* base;
        std::memcpy(&base, reinterpret_cast<u8*>(io) + 40, sizeof base);
        // The whole buffer must start out as zeros, not only its first bytes.
        EXPECT_EQ(std::count(base, base + size, 0), static_cast<long>(size));
        HostStream* back = nullptr;
        // The buffer is taken down while the block it was set up with still exists; the block is
        // freed last.
        p.localDown(io, &back);
        p.free(proc);
    }
    HkClearGlobalOptions();
}

}  // namespace
