// The metadata reader over the LocalIoBuffer: refills, positioning inside
// and outside the held bytes, numbers, entries, the stream size and the tag
// lookup.
#include <cstring>

#include "meta_rig.h"
#include "support/tiff_writer.h"

namespace tjt {
namespace {

using tj::IfdEntry;
using tj::LocalIoBufferRec;

// A LocalIoBuffer as VwLocalUp makes it, over any stream.
struct Buffer {
    // The record is zeroed first, so it starts out holding no bytes and the first read has to
    // refill. It then points at itself and into `memory`, so a copied or moved Buffer would still
    // refer to the old object. It keeps only the stream's handle, so the stream must outlive it.
    explicit Buffer(hk::Stream& s, u32 size = 16) : memory(size, 0) {
        memset(&rec, 0, sizeof rec);
        rec.stream = s.handle();
        rec.self = &rec;
        rec.bufBase = memory.data();
        rec.bufSize = size;
    }
    std::vector<u8> memory;
    LocalIoBufferRec rec;
};

// Each byte equals its offset modulo 256, so a value read also tells where it came from. Offset
// 256 gives 0 again.
std::vector<u8> Counting(size_t n) {
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<u8>(i);
    return v;
}

// Running out of data raises nothing: the numbers come back with all bits set, just as a stored
// 0xFFFF would, and the position stays at 0.
TEST(MetaReader, EmptyStreamYieldsEndOfDataEverywhere) {
    hk::MemoryStream empty(std::vector<u8>{});
    Buffer b(empty);
    EXPECT_EQ(tj::MetaGetByte(&b.rec), tj::kMetaEndOfData);
    EXPECT_EQ(tj::MetaReadU16(&b.rec, tj::kOrderII), 0xFFFFu);
    EXPECT_EQ(tj::MetaReadU32(&b.rec, tj::kOrderMM), 0xFFFFFFFFu);
    EXPECT_EQ(tj::MetaTell(&b.rec), 0u);
    IfdEntry e;
    tj::MetaReadEntry(&b.rec, &e, tj::kOrderII);
    EXPECT_EQ(e.type, 0xFFFF);
    EXPECT_EQ(e.count, 0xFFFFFFFFu);
}

TEST(MetaReader, SeekInsideHeldBytesMakesNoHostCall) {
    hk::MemoryStream m(Counting(100));
    Buffer b(m, 16);
    EXPECT_EQ(tj::MetaGetByte(&b.rec), 0u);  // fills bytes 0..15
    // Taken after the first refill and over both kinds of seek, so that a host call of either kind
    // made by the next seek would show up.
    u32 seeks = m.counts().seeks + m.counts().seek64s, reads = m.counts().reads;
    EXPECT_EQ(tj::MetaSeek(&b.rec, 15), 0);  // the last held byte
    EXPECT_EQ(tj::MetaTell(&b.rec), 15u);
    EXPECT_EQ(tj::MetaGetByte(&b.rec), 15u);
    EXPECT_EQ(m.counts().seeks + m.counts().seek64s, seeks);
    EXPECT_EQ(m.counts().reads, reads);
    // Offset 16 lies just outside the held range 0..15, so this time the plain seek count has to
    // rise by one. The byte read next equals its offset, which shows that the refill began at the
    // new place.
    EXPECT_EQ(tj::MetaSeek(&b.rec, 16), 0);  // the first byte after them
    EXPECT_EQ(m.counts().seeks, seeks + 1);
    EXPECT_EQ(tj::MetaGetByte(&b.rec), 16u);
    EXPECT_EQ(tj::MetaTell(&b.rec), 17u);
}

TEST(MetaReader, RefillBringsAMovedStreamBackWithEitherSeek) {
    for (bool no64 : {false, true}) {
        hk::MemoryStream inner(Counting(64));
        hk::FaultStream::Faults f;
        f.no64 = no64;
        hk::FaultStream m(inner, f);
        Buffer b(m, 8);
        // Uses up all eight held bytes, so the next read cannot be served from memory.
        for (u32 i = 0; i < 8; ++i) EXPECT_EQ(tj::MetaGetByte(&b.rec), i);
        m.handle()->seek(m.handle(), TJ_SEEK_SET, 40);  // other code reads elsewhere
        // The refill must first seek back to offset 8. Reading on from where the host stream was
        // left would give 0x28292A2B, the bytes at 40.
        EXPECT_EQ(tj::MetaReadU32(&b.rec, tj::kOrderMM), 0x08090A0Bu) << no64;
        EXPECT_EQ(m.counts().seek64s > 0, !no64);
    }
}

TEST(MetaReader, NumbersInBothByteOrders) {
    hk::MemoryStream m(std::vector<u8>{1, 2, 3, 4, 1, 2, 3, 4});
    Buffer b(m);
    EXPECT_EQ(tj::MetaReadU16(&b.rec, tj::kOrderMM), 0x0102u);
    EXPECT_EQ(tj::MetaReadU16(&b.rec, tj::kOrderII), 0x0403u);
    EXPECT_EQ(tj::MetaReadU32(&b.rec, tj::kOrderII), 0x04030201u);
}

TEST(MetaReader, EntryValueFieldByCountAndType) {
    struct Case {
        const char* what;
        bool big;
        u16 type;
        u32 count;
        u8 field[4];
        u32 value;       // the value field as the host's u32
    };
    // Gives the four stored bytes as a little-endian host sees them when it loads them as one u32,
    // without any reordering.
    auto le = [](u8 a, u8 b, u8 c, u8 d) { return u32(a) | u32(b) << 8 | u32(c) << 16 | u32(d) << 24; };
    // Whether the field holds values or an offset depends on count times value size. Three SHORTs
    // need 6 bytes, so the field is an offset. 0x80000000 SHORTs need 2^32 bytes, which is 0 in 32
    // bits, so the field is taken as values. Two SHORTs are swapped one by one, the first going to
    // the low half: 0,1,0,2 becomes 0x00020001.
    const Case cases[] = {
        {"MM SHORT count 2: both values in host order", true, 3, 2, {0, 1, 0, 2}, 0x00020001},
        {"MM SHORT count 3: offset", true, 3, 3, {0, 0, 1, 0}, 0x100},
        {"SHORT count 0x80000000 wraps: two values", false, 3, 0x80000000u, {5, 0, 6, 0}, 0x00060005},
        {"type 13: bytes as stored", true, 13, 1, {1, 2, 3, 4}, le(1, 2, 3, 4)},
        {"type 0: bytes as stored", false, 0, 9, {9, 8, 7, 6}, le(9, 8, 7, 6)},
        {"ASCII count 4: bytes", true, 2, 4, {'a', 'b', 'c', 0}, le('a', 'b', 'c', 0)},
        {"MM LONG count 1", true, 4, 1, {0x12, 0x34, 0x56, 0x78}, 0x12345678},
        {"MM RATIONAL count 1: offset", true, 5, 1, {0, 0, 0, 0x20}, 0x20},
        {"II BYTE count 5: offset", false, 1, 5, {0x30, 0, 0, 0}, 0x30},
    };
    for (const Case& c : cases) {
        TiffWriter w(c.big);
        std::vector<u8> bytes;
        w.Put16(&bytes, 0x1234);
        w.Put16(&bytes, c.type);
        w.Put32(&bytes, c.count);
        bytes.insert(bytes.end(), c.field, c.field + 4);
        // An entry is 2 + 2 + 4 + 4 = 12 bytes. The extra byte gives an overlong read something to
        // consume, so that it would move the position past 12.
        bytes.push_back(0xEE);
        hk::MemoryStream m(bytes);
        Buffer b(m);
        IfdEntry e;
        tj::MetaReadEntry(&b.rec, &e, c.big ? tj::kOrderMM : tj::kOrderII);
        EXPECT_EQ(e.tag, 0x1234) << c.what;
        EXPECT_EQ(e.type, c.type) << c.what;
        EXPECT_EQ(e.count, c.count) << c.what;
        EXPECT_EQ(e.value, c.value) << c.what;
        EXPECT_EQ(tj::MetaTell(&b.rec), 12u) << c.what;
    }
}

TEST(MetaReader, StreamSizeKeepsThePositionAndReportsFailure) {
    hk::MemoryStream inner(Counting(300));
    {
        Buffer b(inner);
        tj::MetaSeek(&b.rec, 7);
        // Starts as true, so the call must clear it on success; the failure cases below start from
        // false for the same reason.
        bool failed = true;
        EXPECT_EQ(tj::MetaStreamSize(&b.rec, &failed), 300u);
        EXPECT_FALSE(failed);
        EXPECT_EQ(tj::MetaTell(&b.rec), 7u);
        EXPECT_EQ(tj::MetaGetByte(&b.rec), 7u);
    }
    for (int fault = 0; fault < 2; ++fault) {
        hk::FaultStream::Faults f;
        (fault == 0 ? f.refuseEndSeek : f.refuseTell) = true;
        hk::FaultStream m(inner, f);
        Buffer b(m);
        bool failed = false;
        tj::MetaStreamSize(&b.rec, &failed);
        EXPECT_TRUE(failed) << fault;
    }
}

// IFD0 at 8 with `entries`; the stream ends right after the last entry when
// `trim` (no link word).
std::vector<u8> IfdBytes(const std::vector<std::pair<u16, u32>>& entries, bool trim) {
    TiffWriter w;
    auto& ifd = w.NewIfd();
    for (auto [tag, v] : entries) ifd.Long(tag, {v});
    std::vector<u8> b = w.Build();
    // The LONG values sit inside their entries, so the link word is the last thing in the file and
    // cutting 4 bytes leaves the entries whole.
    if (trim) b.resize(b.size() - 4);
    return b;
}

TEST(MetaFindTag, FindsMissesAndRefuses) {
    {
        // The wanted tag in the last entry, which ends at the stream end.
        hk::MemoryStream m(IfdBytes({{256, 640}, {274, 6}}, true));
        MetaRig rig(m);
        ASSERT_EQ(rig.s()->fileSize, 8u + 2 + 24);
        IfdEntry e{};
        // The table ends exactly at offset 34, the stream size, and that must still be accepted.
        EXPECT_EQ(tj::MetaFindTag(rig.s(), 0, 8, rig.s()->fileSize, 274, &e, tj::kOrderII), 1);
        EXPECT_EQ(e.value, 6u);
        EXPECT_EQ(tj::MetaFindTag(rig.s(), 0, 8, 0, 274, &e, tj::kOrderII), 1);  // size measured
        EXPECT_EQ(tj::MetaFindTag(rig.s(), 0, 8, rig.s()->fileSize, 275, &e, tj::kOrderII), 0);
        // Beyond the end, a table running past it, a refused size.
        EXPECT_EQ(tj::MetaFindTag(rig.s(), 0, 34, rig.s()->fileSize, 274, &e, tj::kOrderII), 0xFFFF);
        // At 12 the first entry's type, 4, is taken for the entry count. The table would need 2 +
        // 4 * 12 = 50 bytes and end at 62, past the 34 there are.
        EXPECT_EQ(tj::MetaFindTag(rig.s(), 0, 12, rig.s()->fileSize, 274, &e, tj::kOrderII), 0xFFFF);
        EXPECT_EQ(tj::MetaFindTag(rig.s(), 0, 0xFFFFFFF8u, 0, 274, &e, tj::kOrderII), 0xFFFF);
        // The table itself is good here; the size handed in, 2 GiB, is what gets refused.
        EXPECT_EQ(tj::MetaFindTag(rig.s(), 0, 8, 0x80000000u, 274, &e, tj::kOrderII), 0xFFFF);
    }
    {
        hk::MemoryStream m(IfdBytes({}, false));
        MetaRig rig(m);
        IfdEntry e{};
        // An odd starting position, so that the check below can tell a restored position from one
        // left behind by the search.
        tj::MetaSeek(rig.io(), 3);
        EXPECT_EQ(tj::MetaFindTag(rig.s(), 0, 8, 0, 274, &e, tj::kOrderII), 0);
        EXPECT_EQ(tj::MetaTell(rig.io()), 3u);
    }
    {
        // The size cannot be measured: an error, not a guess.
        hk::MemoryStream inner(IfdBytes({{274, 3}}, false));
        hk::FaultStream m(inner, {});
        MetaRig rig(m);
        IfdEntry e{};
        hk::FaultStream::Faults refuse;
        refuse.refuseEndSeek = true;
        hk::FaultStream noEnd(inner, refuse);
        rig.io()->stream = noEnd.handle();
        EXPECT_EQ(tj::MetaFindTag(rig.s(), 0, 8, 0, 274, &e, tj::kOrderII), 0xFFFF);
        // `noEnd` is destroyed before `rig`, so the rig must not be left holding its handle.
        rig.io()->stream = m.handle();
    }
}

}  // namespace
}  // namespace tjt
