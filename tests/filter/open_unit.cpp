// Stream open as the stream record sees it: measuring, the host context and
// open flags, the TIFF header at 0 and behind a prefix, and the SOFail
// fallback for a host whose SOFail returns.
#include <gtest/gtest.h>

#include <cstring>

#include "hostkit/hostlibs.h"
#include "support/static_host.h"
#include "support/tiff_writer.h"

namespace {

using tjt::StaticFilter;

// Builds the well-formed file that several tests here share, from eight pixel bytes of 0x80 (4 by
// 2); big selects the MM byte order instead of II.
std::vector<u8> OnePage(bool big = false) {
    std::vector<u8> px(4 * 2, 0x80);
    return tjt::SimpleTiff(4, 2, 1, 8, 1, px, big);
}

// Opens the same small page in each byte order, then looks past the host interface: HostStreamOf
// gives the filter's own record, so the test can compare what open stored there with what it
// reported in openInfo.
TEST(StreamOpen, TiffHeaderBothByteOrders) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        std::vector<u8> file = OnePage(big);
        hk::MemoryStream stream(file);
        hk::Recorder rec;
        hk::Session session(StaticFilter(), stream, rec);
        hk::CallResult r = session.Open(TJ_FILE_TIFF);
        ASSERT_EQ(r.status, 0);
        tj::StreamRec* s = tjt::HostStreamOf(session);
        EXPECT_EQ(s->byteOrder, big ? tj::kOrderMM : tj::kOrderII);
        EXPECT_EQ(s->tiffMagic, 42);
        EXPECT_EQ(s->tiffBase, 0u);
        // No section has been read yet, so the saved position must still be the first IFD, and the
        // counters below must hold the values that open itself gives them.
        EXPECT_EQ(s->save.ifdOffset, s->firstIfdOffset);
        EXPECT_NE(s->firstIfdOffset, 0u);
        EXPECT_EQ(s->fileSize, file.size());
        EXPECT_EQ(s->save.propertyCounter, 500u);
        EXPECT_EQ(s->save.decoderIndex, -1);
        EXPECT_EQ(std::string(session.openInfo().name), "TIFF");
        EXPECT_EQ(session.openInfo().flags, 4u);
        EXPECT_EQ(session.openInfo().version, 0x10100u);
    }
}

// A header with 7 where TIFF has 42 must open, and the 7 must be kept in the record. Rejecting
// other values during open would break this.
TEST(StreamOpen, MagicIsNotChecked) {
    tjt::TiffWriter w;
    w.SetMagic(7);
    w.NewIfd().Long(tjt::kImageWidth, {1});
    hk::MemoryStream stream(w.Build());
    hk::Recorder rec;
    hk::Session session(StaticFilter(), stream, rec);
    EXPECT_EQ(session.Open(TJ_FILE_TIFF).status, 0);
    EXPECT_EQ(tjt::HostStreamOf(session)->tiffMagic, 7);
}

TEST(StreamOpen, PrefixedHeaderFor1504Only) {
    // The 0x11 filler is neither "II" (0x49 0x49) nor "MM" (0x4D 0x4D), so offset 0 holds no
    // usable header. The same bytes therefore open under the prefixed id and answer 9 under the
    // plain one.
    tjt::TiffWriter w;
    w.SetPrefix(std::vector<u8>(512, 0x11));
    w.NewIfd().Long(tjt::kImageWidth, {1});
    std::vector<u8> file = w.Build();
    struct Case {
        u16 fileId;
        u16 status;
    };
    for (Case c : {Case{TJ_FILE_TIFF_PREFIXED, 0}, Case{TJ_FILE_TIFF, 9}}) {
        SCOPED_TRACE(c.fileId);
        hk::MemoryStream stream(file);
        hk::Recorder rec;
        hk::Session session(StaticFilter(), stream, rec);
        ASSERT_EQ(session.Open(c.fileId).status, c.status);
        if (c.status == 0) {
            tj::StreamRec* s = tjt::HostStreamOf(session);
            // The IFD lies at byte 512 + 8 = 520 of the file, yet the record keeps 8. Code that
            // seeks to a stored offset has to add tiffBase.
            EXPECT_EQ(s->tiffBase, 512u);
            EXPECT_EQ(s->byteOrder, tj::kOrderII);
            EXPECT_EQ(s->save.ifdOffset, 8u);  // relative to the header
        }
    }
}

TEST(StreamOpen, BadHeadersAnswer9) {
    // Bytes 20 and 21 read low byte first give 0x0200 = 512. With 600 bytes that position is
    // inside the file, so the refusal comes from the zeros found there and not from a read past
    // the end.
    std::vector<u8> prefixedBad(600, 0);
    prefixedBad[20] = 0x00;
    prefixedBad[21] = 0x02;  // 512: no "II"/"MM" there
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        u16 fileId;
    };
    // The cases fail at successive points: nothing to read, two bytes that are no order mark, a
    // valid mark with only one byte after it, a prefixed file one byte short of 24, and a second
    // header that can be reached but is not valid.
    std::vector<Case> cases = {
        {"empty", {}, TJ_FILE_TIFF},
        {"not a byte order", {'X', 'X', 42, 0, 8, 0, 0, 0}, TJ_FILE_TIFF},
        {"cut after the byte order", {'I', 'I', 42}, TJ_FILE_TIFF},
        {"1504 shorter than 24 bytes", std::vector<u8>(23, 0), TJ_FILE_TIFF_PREFIXED},
        {"1504 whose second header is bad too", prefixedBad, TJ_FILE_TIFF_PREFIXED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hk::MemoryStream stream(c.bytes);
        hk::Recorder rec;
        hk::Session session(StaticFilter(), stream, rec);
        EXPECT_EQ(session.Open(c.fileId).status, 9);
    }
}

// Failing to measure the stream does not fail the open. The size recorded is then 0 or 0xFFFFFFFF
// depending on which call was refused, so later code cannot take fileSize as a true length.
TEST(StreamOpen, MeasuringFailures) {
    std::vector<u8> file = OnePage();
    struct Case {
        const char* what;
        hk::FaultStream::Faults faults;
        u32 fileSize;
    };
    hk::FaultStream::Faults endSeek, tell;
    endSeek.refuseEndSeek = true;
    tell.refuseTell = true;
    for (const Case& c : {Case{"end seek refused", endSeek, 0u},
                          Case{"tell refused", tell, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(c.what);
        hk::MemoryStream inner(file);
        hk::FaultStream stream(inner, c.faults);
        hk::Recorder rec;
        hk::Session session(StaticFilter(), stream, rec);
        ASSERT_EQ(session.Open(TJ_FILE_TIFF).status, 0);
        EXPECT_EQ(tjt::HostStreamOf(session)->fileSize, c.fileSize);
    }
}

TEST(StreamOpen, ReadFailuresAnywhereInTheHeader) {
    std::vector<u8> file = OnePage(true);
    // Positions 0 to 7 cover the whole header: order mark in 0 and 1, magic in 2 and 3, first IFD
    // offset in 4 to 7. Each is tried with a failing read and with a short one.
    for (i64 at = 0; at < 8; ++at) {
        for (bool shortRead : {false, true}) {
            SCOPED_TRACE(at);
            hk::MemoryStream inner(file);
            hk::FaultStream::Faults f;
            f.failReadAt = at;
            f.shortRead = shortRead;
            hk::FaultStream stream(inner, f);
            hk::Recorder rec;
            hk::Session session(StaticFilter(), stream, rec);
            // A read that fails or comes up short before its last byte is an
            // unreadable header; a short piece of a multi-value read may
            // still be taken (only the last piece's count is looked at).
            u16 st = session.Open(TJ_FILE_TIFF).status;
            EXPECT_TRUE(st == 9 || st == 0) << st;
            // Without both bytes of the order mark nothing after it can be interpreted, so here 9
            // is the one accepted answer.
            if (at < 2) {
                EXPECT_EQ(st, 9);
            }
        }
    }
    // A refused seek is fatal, unlike the refused end seek in MeasuringFailures, which costs just
    // the size.
    hk::MemoryStream inner(file);
    hk::FaultStream::Faults f;
    f.refuseSeek = true;
    hk::FaultStream stream(inner, f);
    hk::Recorder rec;
    hk::Session session(StaticFilter(), stream, rec);
    EXPECT_EQ(session.Open(TJ_FILE_TIFF).status, 9);
}

TEST(StreamOpen, HostContextAndFlags) {
    std::vector<u8> file = OnePage();
    struct Case {
        u32 flags;
        u32 parse, attach;
    };
    // Flag 0x100 sets parseXmp and 0x80 sets attachXmp, but 0x100 wins when both are given: 0x180
    // yields 1 and 0, not 1 and 1.
    for (Case c : {Case{0x180, 1, 0}, Case{0x100, 1, 0}, Case{0x80, 0, 1}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.flags);
        hk::MemoryStream stream(file);
        hk::Recorder rec;
        hk::HostSettings settings;
        settings.openFlags = c.flags;
        settings.documentOptions[TJ_OPT_HEADERS_ONLY] = 1;
        hk::Session session(StaticFilter(), stream, rec, settings);
        ASSERT_EQ(session.Open(TJ_FILE_TIFF).status, 0);
        tj::StreamRec* s = tjt::HostStreamOf(session);
        EXPECT_EQ(s->parseXmp, c.parse);
        EXPECT_EQ(s->attachXmp, c.attach);
        EXPECT_NE(s->hostContext.optionHandle, nullptr);
    }
    hk::MemoryStream stream(file);
    hk::Recorder rec;
    hk::HostSettings settings;
    settings.giveContext = false;
    hk::Session session(StaticFilter(), stream, rec, settings);
    ASSERT_EQ(session.Open(TJ_FILE_TIFF).status, 0);
    // With no context from the host, the record must hold zeros. Comparing the whole struct also
    // covers fields added to HostContext later.
    HostContext zero{};
    EXPECT_EQ(std::memcmp(&tjt::HostStreamOf(session)->hostContext, &zero, sizeof zero), 0);
}

TEST(StreamOpen, ExtendedMetadataOptionAndJfifRefusal) {
    std::vector<u8> file = OnePage();
    // The option is reduced to a flag: 7 is stored as 1, the same as 1 itself.
    for (u32 v : {0u, 1u, 7u}) {
        HkClearGlobalOptions();
        HkSetGlobalOption(TJ_OPT_EXTENDED_METADATA, v);
        hk::MemoryStream stream(file);
        hk::Recorder rec;
        hk::Session session(StaticFilter(), stream, rec);
        ASSERT_EQ(session.Open(TJ_FILE_TIFF).status, 0);
        EXPECT_EQ(tjt::HostStreamOf(session)->extendedMetadata, v != 0 ? 1u : 0u);
    }
    // Global options outlast a session, so the 7 left by the last round is removed before the
    // refusal is tried.
    HkClearGlobalOptions();
    HkSetGlobalOption(TJ_OPT_REFUSE_JFIF, 1);
    // A start marker followed directly by an end marker, with no image between: the refusal must
    // not depend on any picture data.
    std::vector<u8> jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
    hk::MemoryStream stream(jpeg);
    hk::Recorder rec;
    hk::Session session(StaticFilter(), stream, rec);
    EXPECT_EQ(session.Open(TJ_FILE_JPEG).status, 270);
    EXPECT_EQ(session.openInfo().name[0], '\0');  // left untouched
    HkClearGlobalOptions();
}

// A host that does not register SOFail gets SODummy there, which returns:
// the entry point in progress must still come back with a failure status
// instead of running on.
TEST(SoFailFallback, UnregisteredSoFailEndsTheCallWithStatus9) {
    // The entry points are called straight from the slots, without hk::Session, so nothing
    // registers a SOFail. Each cast must match its routine number, since the compiler cannot check
    // the pair.
    auto f = StaticFilter();
    auto alloc = reinterpret_cast<VwAllocProcFn>(f->slot(TJ_RTN_ALLOC_PROC));
    auto localUp = reinterpret_cast<VwLocalUpFn>(f->slot(TJ_RTN_LOCAL_UP));
    auto open = reinterpret_cast<VwStreamOpenFn>(f->slot(TJ_RTN_STREAM_OPEN));
    auto section = reinterpret_cast<VwStreamCallFn>(f->slot(TJ_RTN_STREAM_SECTION));
    auto close = reinterpret_cast<VwStreamCloseFn>(f->slot(TJ_RTN_STREAM_CLOSE));
    auto localDown = reinterpret_cast<VwLocalDownFn>(f->slot(TJ_RTN_LOCAL_DOWN));
    auto freeProc = reinterpret_cast<VwFreeProcFn>(f->slot(TJ_RTN_FREE_PROC));

    // An IFD without ImageWidth: no readable page, so the section fails.
    tjt::TiffWriter w;
    w.NewIfd().Long(tjt::kImageLength, {1});
    hk::MemoryStream stream(w.Build());
    FilterProc* proc = alloc();
    LocalIoBuffer* io = nullptr;
    localUp(stream.handle(), &io, proc);
    StreamOpenInfo info{};
    // Open succeeds although the page is unusable; the missing width comes to light when the
    // section is read.
    ASSERT_EQ(open(io, TJ_FILE_TIFF, nullptr, &info, proc), 0);
    EXPECT_EQ(section(io, proc), 9);
    EXPECT_EQ(tj::BlockOf(proc)->stream.failCode, 9u);
    close(io, proc);
    close(io, proc);  // a second close frees nothing twice
    // localDown must hand back the very handle that localUp was given. The proc is freed last
    // because close still takes it.
    HostStream* back = nullptr;
    localDown(io, &back);
    EXPECT_EQ(back, stream.handle());
    freeProc(proc);
}

TEST(LocalUp, OutOfMemoryGivesNullAndStillResetsTheTable) {
    auto f = StaticFilter();
    auto alloc = reinterpret_cast<VwAllocProcFn>(f->slot(TJ_RTN_ALLOC_PROC));
    auto localUp = reinterpret_cast<VwLocalUpFn>(f->slot(TJ_RTN_LOCAL_UP));
    auto freeProc = reinterpret_cast<VwFreeProcFn>(f->slot(TJ_RTN_FREE_PROC));
    for (long failAt : {0L, 1L}) {
        FilterProc* proc = alloc();
        hk::MemoryStream stream(std::vector<u8>{});
        // Starts as a non-null dummy, so a null afterwards proves that localUp wrote it.
        LocalIoBuffer* io = reinterpret_cast<LocalIoBuffer*>(1);
        // Armed after alloc, so the proc itself exists, and disarmed right after localUp. With 0
        // the first allocation fails; with 1 the first succeeds and the second fails.
        tj::MemFailAfter(failAt);
        localUp(stream.handle(), &io, proc);
        tj::MemFailAfter(-1);
        EXPECT_EQ(io, nullptr);
        // Even after the failure each table entry must point to SODummy, so a call through it
        // reaches a real function.
        for (auto r : tj::BlockOf(proc)->routines)
            EXPECT_EQ(reinterpret_cast<void*>(r), f->slot(TJ_RTN_SO_DUMMY));
        freeProc(proc);
    }
    // Now the proc's own allocation fails. alloc answers null, and there is nothing to free.
    tj::MemFailAfter(0);
    EXPECT_EQ(alloc(), nullptr);
    tj::MemFailAfter(-1);
}

}  // namespace
