// hostkit's host streams: file reads without loading the file, sub-streams
// with an inclusive end, the fault-injecting wrapper, and file typing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hostkit/session.h"
#include "hostkit/streams.h"

namespace {

// Returns the path of a new file holding the bytes; the caller has to remove it. mkstemp writes
// the unique name into the array, which is why name is not a pointer to a literal. Closing f also
// closes fd.
std::string TempFile(const std::vector<u8>& bytes) {
    char name[] = "/tmp/hkstreamXXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return name;
}

// Since 13 is odd, the pattern runs through all 256 byte values before it repeats: 5, 18, 31 and
// so on. Data read from a wrong offset therefore differs, unless it is off by a multiple of 256.
std::vector<u8> Counting(size_t n) {
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<u8>(i * 13 + 5);
    return v;
}

TEST(HostStreams, FileAndMemoryAnswerAlike) {
    std::vector<u8> bytes = Counting(100000);
    std::string path = TempFile(bytes);
    std::string error;
    auto file = hk::FileStream::Open(path, &error);
    ASSERT_TRUE(file) << error;
    hk::MemoryStream mem(bytes);
    for (hk::Stream* s : {static_cast<hk::Stream*>(file.get()), static_cast<hk::Stream*>(&mem)}) {
        HostStream* h = s->handle();
        ASSERT_EQ(h->seek(h, TJ_SEEK_END, 0), 0);
        u32 pos = 0;
        ASSERT_EQ(h->tell(h, &pos), 0);
        EXPECT_EQ(pos, 100000u);
        // Ten bytes remain from here, so the read below comes back short. That is still status 0,
        // and only the count tells the caller how much arrived.
        ASSERT_EQ(h->seek(h, TJ_SEEK_SET, 99990), 0);
        std::vector<u8> buf(70000, 0xEE);
        u32 got = 0;
        EXPECT_EQ(h->read(h, buf.data(), 70000, &got), 0);  // any count
        EXPECT_EQ(got, 10u);
        EXPECT_EQ(std::memcmp(buf.data(), bytes.data() + 99990, 10), 0);
        // Zero means that the 64-bit calls are available. The position is at the end by now, so
        // arriving at 5 shows that the seek below counts from the start.
        EXPECT_EQ(h->info(h, TJ_INFO_HAS64, 0), 0);
        ASSERT_EQ(h->seek64(h, 0, 5), 0);
        u64 p64 = 0;
        ASSERT_EQ(h->tell64(h, &p64), 0);
        EXPECT_EQ(p64, 5u);
    }
    std::remove(path.c_str());
    EXPECT_FALSE(hk::FileStream::Open("/nonexistent/file", &error));
}

// The file stream's read-ahead window: small reads and seeks anywhere,
// reads across the window's end, whole-window reads that bypass it and reads
// at the end answer as a memory stream of the same bytes does, and reading
// a file in 4 KiB pieces asks the file once per window.
TEST(HostStreams, FileReadAheadAnswersAsMemory) {
    const u32 window = hk::FileStream::kWindow;
    // Two full windows and a partial third, which the count of file reads at the end relies on.
    std::vector<u8> bytes = Counting(size_t(window) * 2 + 12345);
    std::string path = TempFile(bytes);
    std::string error;
    auto file = hk::FileStream::Open(path, &error);
    ASSERT_TRUE(file) << error;
    hk::MemoryStream mem(bytes);
    struct Step {
        u64 at;
        u32 count;
    };
    // In turn these cross a window's end, go back, take exactly one window and more than one, run
    // short at the end, start at the end and beyond it, and return to the front. The order
    // matters, because each step meets the window the previous one left.
    std::vector<Step> steps = {
        {0, 12},           {12, 4096},         {window - 10, 20},  {5, 3},
        {window, window},  {100, window + 7},  {bytes.size() - 5, 4096},
        {bytes.size(), 1}, {bytes.size() + 9, 10}, {window * 2 - 1, 2}, {3, 0},
    };
    u32 seed = 7;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Offsets reach up to 99 bytes past the end, so some reads find nothing. Every tenth count
        // is at least a whole window; the others stay below 70000.
        u64 at = (seed >> 4) % (bytes.size() + 100);
        seed = seed * 1103515245u + 12345u;
        u32 count = i % 10 == 0 ? window + (seed >> 8) % 5000 : (seed >> 8) % 70000;
        steps.push_back({at, count});
    }
    std::vector<u8> a, b;
    for (const Step& st : steps) {
        SCOPED_TRACE(testing::Message() << "at " << st.at << " count " << st.count);
        // Both buffers start with the same fill and are compared whole, so a stream that writes
        // beyond the count it reports shows up too.
        a.assign(st.count, 0xEE);
        b.assign(st.count, 0xEE);
        u32 gotA = 0, gotB = 0;
        HostStream* f = file->handle();
        HostStream* m = mem.handle();
        ASSERT_EQ(f->seek64(f, 0, st.at), 0);
        ASSERT_EQ(m->seek64(m, 0, st.at), 0);
        ASSERT_EQ(f->read(f, a.data(), st.count, &gotA), m->read(m, b.data(), st.count, &gotB));
        ASSERT_EQ(gotA, gotB);
        ASSERT_EQ(a, b);
        // After a short read both positions must have moved alike, or the next relative use of the
        // stream would differ.
        u64 posA = 0, posB = 0;
        f->tell64(f, &posA);
        m->tell64(m, &posB);
        ASSERT_EQ(posA, posB);
    }

    // A new stream, so that its count of file reads does not include those of the steps above.
    auto fresh = hk::FileStream::Open(path, &error);
    ASSERT_TRUE(fresh) << error;
    HostStream* h = fresh->handle();
    std::vector<u8> piece(4096), all;
    u32 got = 0;
    // The end of the file is status 0 with a count of 0, not an error, and that is what ends the
    // loop.
    do {
        ASSERT_EQ(h->read(h, piece.data(), 4096, &got), 0);
        all.insert(all.end(), piece.begin(), piece.begin() + got);
    } while (got != 0);
    EXPECT_EQ(all, bytes);
    // One read for each of the three windows. The last pass, which finds no data, must not add a
    // fourth.
    EXPECT_EQ(fresh->fileReads(), 3u);
    std::remove(path.c_str());
}

TEST(HostStreams, SubStreamEndIsInclusiveAndReleaseFreesIt) {
    std::vector<u8> bytes = Counting(1000);
    hk::MemoryStream parent(bytes);
    // The parent's handle, then the first and last offsets: 100 to 199 inclusive is 100 bytes.
    u64 params[3] = {reinterpret_cast<u64>(parent.handle()), 100, 199};
    HostStream* sub = nullptr;
    ASSERT_EQ(parent.handle()->open(&sub, TJ_KIND_SUBSTREAM, params, 1), 0);
    ASSERT_NE(sub, nullptr);
    std::vector<u8> buf(500);
    u32 got = 0;
    sub->seek(sub, TJ_SEEK_SET, 0);
    sub->read(sub, buf.data(), 500, &got);
    EXPECT_EQ(got, 100u);
    EXPECT_EQ(std::memcmp(buf.data(), bytes.data() + 100, 100), 0);
    // Offset 99 is the sub-stream's last byte, offset 199 in the parent. Asking for five must give
    // one and not run on into the parent's following bytes.
    sub->seek(sub, TJ_SEEK_SET, 99);
    sub->read(sub, buf.data(), 5, &got);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(buf[0], bytes[199]);
    EXPECT_EQ(sub->release(sub), 0);  // under ASan, a leak or double free shows
    // The factory must refuse a kind it does not know with a nonzero status.
    EXPECT_NE(parent.handle()->open(&sub, 99, params, 1), 0);
}

TEST(HostStreams, FaultInjection) {
    std::vector<u8> bytes = Counting(64);
    hk::MemoryStream inner(bytes);
    hk::FaultStream::Faults f;
    // With shortRead set, a read that runs into the failing offset succeeds with the bytes before
    // it: from 4 up to 10 makes 6.
    f.failReadAt = 10;
    f.shortRead = true;
    f.refuseTell = true;
    f.no64 = true;
    hk::FaultStream s(inner, f);
    HostStream* h = s.handle();
    u8 buf[32];
    u32 got = 99;
    h->seek(h, TJ_SEEK_SET, 4);
    EXPECT_EQ(h->read(h, buf, 16, &got), 0);
    EXPECT_EQ(got, 6u);  // stops just before offset 10
    u32 pos;
    EXPECT_NE(h->tell(h, &pos), 0);
    EXPECT_NE(h->info(h, TJ_INFO_HAS64, 0), 0);

    hk::FaultStream::Faults hard;
    // Offset 0 is a real fault position here, not a way to say none. Without shortRead the read
    // fails outright, and it must reset got, which still holds 6 from the read above.
    hard.failReadAt = 0;
    hk::FaultStream t(inner, hard);
    h = t.handle();
    h->seek(h, TJ_SEEK_SET, 0);
    EXPECT_NE(h->read(h, buf, 4, &got), 0);
    EXPECT_EQ(got, 0u);
}

TEST(FileTyping, ByFirstBytes) {
    struct Case {
        std::vector<u8> bytes;
        u16 id;
    };
    // A MacBinary header: the file type is at byte 65 and the creator at 69. No JPEG marker is
    // present, so the type code alone must decide.
    std::vector<u8> mac(128, 0);
    std::memcpy(mac.data() + 65, "JPEG8BIM", 8);
    std::vector<u8> prefixed(600, 0);
    // Byte 21 counts in units of 256, so 2 places the TIFF data at 512, where the byte-order
    // letters are put. The file's own first bytes are zero and match no other type.
    prefixed[21] = 2;  // 512
    prefixed[512] = 'M';
    prefixed[513] = 'M';
    std::vector<Case> cases = {
        {{'I', 'I', 42, 0}, TJ_FILE_TIFF}, {{'M', 'M', 0, 42}, TJ_FILE_TIFF},
        {{0xFF, 0xD8, 0xFF}, TJ_FILE_JPEG}, {mac, TJ_FILE_JPEG},
        {prefixed, TJ_FILE_TIFF_PREFIXED}, {{'G', 'I', 'F'}, 0}, {{}, 0},
    };
    // Unknown and empty input must both give 0, so typing has to cope with fewer bytes than it
    // looks for.
    for (const Case& c : cases) {
        hk::MemoryStream s(c.bytes);
        EXPECT_EQ(hk::FileIdFromBytes(s), c.id);
    }
}

}  // namespace
