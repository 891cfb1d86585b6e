// Strip and tile geometry: which buffers a page gets and how large, the
// failure statuses of the set-up (nothing left allocated after one), the
// release of per-strip host decoders, and the location of rows.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "strips/strips.h"
#include "support/static_host.h"
#include "support/tiff_writer.h"
#include "tiff/ifd.h"

namespace {

using namespace tjt;

// A page of the given shape, read into the stream record of a session over
// the statically linked filter.
class Page {
public:
    // Opens the bytes as a TIFF and then parses the first directory itself, so a test gets the
    // record with its strip buffers still to be set up. The result is kept in readStatus because a
    // gtest ASSERT cannot be used in a constructor; a test has to check it before it relies on
    // ifd().
    explicit Page(std::vector<u8> file, hk::FaultStream::Faults faults = {})
        : memory_(std::move(file)), fault_(memory_, faults),
          session_(StaticFilter(), fault_, rec_) {
        EXPECT_EQ(session_.Open(TJ_FILE_TIFF).status, 0);
        s = HostStreamOf(session_);
        readStatus = tj::ReadIfd(s, s->firstIfdOffset, s->byteOrder, 42, &s->ifd);
    }
    tj::IfdInfo& ifd() { return s->ifd; }
    tj::StreamRec* s;
    tj::IfdStatus readStatus;

private:
    // Built in this order and destroyed in reverse: fault_ is given memory_, and session_ is given
    // fault_ and rec_, so the session has to come last. s is obtained from the session and must
    // not be used after the Page is gone.
    hk::MemoryStream memory_;
    hk::FaultStream fault_;
    hk::Recorder rec_;
    hk::Session session_;
};

// One entry in counts is one strip. The defaults agree with each other: 100 x 4 grey pixels of 8
// bits make 400 bytes in a single strip.
struct Shape {
    u32 width = 100, length = 4, bits = 8, samples = 1, compression = 1, predictor = 1;
    u32 rowsPerStrip = 4;
    std::vector<u32> counts = {400};
};

// Writes a directory without pixel data: each strip offset is 8, whatever the counts say. padTo
// lengthens the finished file with zeros so that large byte counts still lie within the stream; it
// never shortens it.
std::vector<u8> Make(const Shape& sh, u32 padTo = 0) {
    TiffWriter w;
    auto& d = w.NewIfd();
    d.Long(kImageWidth, {sh.width}).Long(kImageLength, {sh.length});
    d.Short(kBitsPerSample, std::vector<u32>(sh.samples, sh.bits)).Short(kCompression, {sh.compression});
    d.Short(kPhotometric, {sh.samples == 3 ? 2u : 1u}).Short(kSamplesPerPixel, {sh.samples});
    d.Long(kRowsPerStrip, {sh.rowsPerStrip}).Short(kPredictor, {sh.predictor});
    d.Long(kStripOffsets, std::vector<u32>(sh.counts.size(), 8)).Long(kStripByteCounts, sh.counts);
    std::vector<u8> file = w.Build();
    if (file.size() < padTo) file.resize(padTo);
    return file;
}

// A buffer field added to IfdInfo has to be added here too, or the failure tests will not notice
// when it is left allocated.
bool NoBuffers(const tj::IfdInfo& i) {
    return !i.rowBuffer && !i.expandBuffer && !i.stripBuffer && !i.packedBuffer &&
           !i.stagingBuffer && !i.predictorWork && !i.predictorRow && !i.stripDecoders &&
           !i.lzwState;
}

TEST(StripGeometry, BuffersByPage) {
    {
        SCOPED_TRACE("uncompressed grey");
        Page p(Make({}));
        ASSERT_EQ(p.readStatus, tj::IfdStatus::kOk);
        ASSERT_EQ(tj::StripBufferSetup(p.s, &p.ifd()), tj::SetupStatus::kOk);
        EXPECT_EQ(p.ifd().bytesPerRow, 100u);
        EXPECT_NE(p.ifd().rowBuffer, nullptr);
        EXPECT_EQ(p.ifd().packedBuffer, nullptr);
        EXPECT_EQ(p.ifd().stripBuffer, nullptr);
        EXPECT_EQ(p.ifd().expandBuffer, nullptr);
    }
    {
        SCOPED_TRACE("1-bit RGB");
        Shape sh;
        sh.width = 10;
        sh.bits = 1;
        sh.samples = 3;
        sh.counts = {16};
        Page p(Make(sh));
        ASSERT_EQ(p.readStatus, tj::IfdStatus::kOk);
        ASSERT_EQ(tj::StripBufferSetup(p.s, &p.ifd()), tj::SetupStatus::kOk);
        // 10 pixels of 3 one-bit samples are 30 bits, rounded up to 4 whole bytes. Four such rows
        // give the strip count of 16.
        EXPECT_EQ(p.ifd().bytesPerRow, 4u);
        EXPECT_NE(p.ifd().expandBuffer, nullptr);
    }
    {
        SCOPED_TRACE("PackBits with predictor");
        Shape sh;
        sh.width = 100;
        sh.samples = 3;
        sh.length = 64;
        sh.rowsPerStrip = 16;
        sh.compression = 32773;
        sh.predictor = 2;
        sh.counts = {2000, 1500, 10, 2000};
        // 2100 bytes hold the largest count, 2000, even when it starts at offset 8, so the set-up
        // does not stop at its size test.
        Page p(Make(sh, 2100));
        ASSERT_EQ(p.readStatus, tj::IfdStatus::kOk);
        ASSERT_EQ(tj::StripBufferSetup(p.s, &p.ifd()), tj::SetupStatus::kOk);
        EXPECT_EQ(p.ifd().bytesPerRow, 300u);
        EXPECT_NE(p.ifd().stripBuffer, nullptr);
        EXPECT_NE(p.ifd().packedBuffer, nullptr);
        EXPECT_EQ(p.ifd().stagingBuffer, nullptr);
        EXPECT_NE(p.ifd().predictorWork, nullptr);
        EXPECT_NE(p.ifd().predictorRow, nullptr);
        // The four strips are numbered 0 to 3, so this value matches none of them and no strip
        // passes for cached before one has been decoded.
        EXPECT_EQ(p.ifd().cachedStrip, 65535u);
        EXPECT_EQ(p.ifd().stripDecoders, nullptr);
    }
    {
        SCOPED_TRACE("CCITT strips");
        Shape sh;
        sh.bits = 1;
        sh.compression = 4;
        sh.counts = {10, 10};
        sh.rowsPerStrip = 2;
        Page p(Make(sh));
        ASSERT_EQ(p.readStatus, tj::IfdStatus::kOk);
        ASSERT_EQ(tj::StripBufferSetup(p.s, &p.ifd()), tj::SetupStatus::kOk);
        // CCITT strips are decoded through one entry per strip in stripDecoders, so the page has
        // packed input but no buffer for a whole decoded strip.
        EXPECT_NE(p.ifd().stripDecoders, nullptr);
        EXPECT_NE(p.ifd().packedBuffer, nullptr);
        EXPECT_EQ(p.ifd().stripBuffer, nullptr);
    }
}

TEST(StripGeometry, StagingBufferForLargeStrips) {
    struct Case {
        u32 largest;
        bool staging;
    };
    // The limit lies between 65519 and 65520 bytes. The second strip has 5 bytes, so the buffer
    // must follow the largest count and not the last one.
    for (Case c : {Case{70000, true}, Case{65519, false}, Case{65520, true}}) {
        SCOPED_TRACE(c.largest);
        Shape sh;
        sh.compression = 32773;
        sh.counts = {c.largest, 5};
        sh.rowsPerStrip = 2;
        Page p(Make(sh, 80000));
        ASSERT_EQ(p.readStatus, tj::IfdStatus::kOk);
        ASSERT_EQ(tj::StripBufferSetup(p.s, &p.ifd()), tj::SetupStatus::kOk);
        EXPECT_EQ(p.ifd().stagingBuffer != nullptr, c.staging);
    }
}

TEST(StripGeometry, FailuresLeaveNothing) {
    // 5000 bytes are far more than the bare directory that Make writes, so the size test alone
    // decides between these blocks: unpadded the page fails, padded to 6000 it passes that test.
    Shape big;
    big.compression = 32773;
    big.counts = {5000, 5};
    big.rowsPerStrip = 2;
    {
        SCOPED_TRACE("byte count beyond the stream");
        Page p(Make(big));
        ASSERT_EQ(p.readStatus, tj::IfdStatus::kOk);
        EXPECT_EQ(tj::StripBufferSetup(p.s, &p.ifd()), tj::SetupStatus::kCountBeyondStream);
        EXPECT_TRUE(NoBuffers(p.ifd()));
    }
    {
        SCOPED_TRACE("unmeasured stream: no size test");
        hk::FaultStream::Faults f;
        // Without a seek to the end the stream's length stays unknown, and the page that was
        // refused above is accepted.
        f.refuseEndSeek = true;
        Page p(Make(big), f);
        ASSERT_EQ(p.readStatus, tj::IfdStatus::kOk);
        EXPECT_EQ(tj::StripBufferSetup(p.s, &p.ifd()), tj::SetupStatus::kOk);
    }
    {
        SCOPED_TRACE("byte counts not LONG");
        Page p(Make(big, 6000));
        ASSERT_EQ(p.readStatus, tj::IfdStatus::kOk);
        // Make writes the counts as LONG, so the type is changed in the parsed record. It is put
        // back afterwards so that the page closes with the record as it was read.
        p.ifd().stripByteCounts.type = tj::kTypeShort;
        EXPECT_EQ(tj::StripBufferSetup(p.s, &p.ifd()), tj::SetupStatus::kCountsNotLong);
        EXPECT_TRUE(NoBuffers(p.ifd()));
        p.ifd().stripByteCounts.type = tj::kTypeLong;
    }
    {
        SCOPED_TRACE("strip buffer beyond 32 bits");
        Shape sh;
        // 500000 x 3 bytes per row times 500000 rows is 750,000,000,000, well over the
        // 4,294,967,295 that 32 bits can hold. The byte count is only 10, so the size test does
        // not refuse the page first.
        sh.width = 500000;
        sh.samples = 3;
        sh.length = 500000;
        sh.rowsPerStrip = 500000;
        sh.compression = 32773;
        sh.counts = {10};
        Page p(Make(sh));
        ASSERT_EQ(p.readStatus, tj::IfdStatus::kOk);
        EXPECT_EQ(tj::StripBufferSetup(p.s, &p.ifd()), tj::SetupStatus::kTooLarge);
        EXPECT_TRUE(NoBuffers(p.ifd()));
    }
    {
        SCOPED_TRACE("every allocation failing in turn");
        Shape sh;
        sh.samples = 3;
        sh.compression = 32773;
        sh.predictor = 2;
        sh.counts = {70000};
        int failures = 0;
        // With n, that many allocations succeed and the next one fails. The page is read before
        // the limit is set, so only the set-up's own allocations count, and a fresh page is used
        // in each pass. Passes 0 to 5 each stop at a different buffer and pass 6 succeeds, which
        // gives the 6 failures; 12 merely bounds the loop.
        for (long n = 0; n < 12; ++n) {
            Page p(Make(sh, 80000));
            ASSERT_EQ(p.readStatus, tj::IfdStatus::kOk);
            tj::MemFailAfter(n);
            const tj::SetupStatus st = tj::StripBufferSetup(p.s, &p.ifd());
            // Lifted at once, before the checks and the page's destruction run.
            tj::MemFailAfter(-1);
            if (st == tj::SetupStatus::kOk) break;
            ++failures;
            EXPECT_EQ(st, tj::SetupStatus::kNoMemory);
            EXPECT_TRUE(NoBuffers(p.ifd()));
        }
        EXPECT_EQ(failures, 6);  // row, strip, packed, staging and two predictor buffers
    }
}

TEST(StripGeometry, LzwPageGetsTablesOrFailsClean) {
    Shape sh;
    sh.compression = 5;
    sh.counts = {100};
    Page p(Make(sh, 600));
    ASSERT_EQ(p.readStatus, tj::IfdStatus::kOk);
    const tj::SetupStatus st = tj::StripBufferSetup(p.s, &p.ifd());
    // The LZW tables come with the strip decoder; until then their
    // creation reports no memory.
    if (st == tj::SetupStatus::kOk) {
        EXPECT_NE(p.ifd().lzwState, nullptr);
        EXPECT_NE(p.ifd().stripBuffer, nullptr);
    } else {
        EXPECT_EQ(st, tj::SetupStatus::kNoMemory);
        EXPECT_TRUE(NoBuffers(p.ifd()));
    }
}

// A host object that records the order in which it is released.
struct Tracked {
    // Must stay the first member: Release casts the HostStream pointer back to Tracked, which
    // holds only while both have the same address.
    HostStream hs;
    std::string name;
    std::vector<std::string>* log;
    static i32 Release(HostStream* h) {
        Tracked* t = reinterpret_cast<Tracked*>(h);
        t->log->push_back(t->name);
        return 0;
    }
};

TEST(StripGeometry, ReleaseClosesDecoderBeforeSubStream) {
    Shape sh;
    sh.bits = 1;
    sh.compression = 3;
    sh.counts = {10, 10};
    sh.rowsPerStrip = 2;
    Page p(Make(sh));
    ASSERT_EQ(p.readStatus, tj::IfdStatus::kOk);
    ASSERT_EQ(tj::StripBufferSetup(p.s, &p.ifd()), tj::SetupStatus::kOk);
    std::vector<std::string> log;
    // Both live on the stack and are destroyed before p, so the release must leave no pointer to
    // them in the page. Their release only writes to the log and frees nothing.
    Tracked sub{{}, "sub1", &log}, dec{{}, "dec1", &log};
    sub.hs.release = dec.hs.release = &Tracked::Release;
    // The second of two strips is used, so the release has to walk the whole array and not just
    // its first entry.
    p.ifd().stripDecoders[1].subStream = &sub.hs;
    p.ifd().stripDecoders[1].decoder = &dec.hs;
    tj::StripBuffersRelease(&p.ifd());
    // The whole log is compared, so a second release of either object fails the test as well as a
    // wrong order.
    EXPECT_EQ(log, (std::vector<std::string>{"dec1", "sub1"}));
    EXPECT_TRUE(NoBuffers(p.ifd()));
}

TEST(StripGeometry, RowLocation) {
    // LocateRow works from these few fields alone, so no file or session is needed. 100 rows in
    // strips of 30 make four strips, the last with 10 rows: row 99 is in strip 99 / 30 = 3, at 99
    // - 90 = 9.
    tj::IfdInfo ifd{};
    ifd.imageLength.valid = ifd.rowsPerStrip.valid = 1;
    ifd.imageLength.value = 100;
    ifd.rowsPerStrip.value = 30;
    ifd.rowsPerStrip.count = 1;
    ifd.stripCount = 4;
    struct Case {
        u32 row, strip, within, rows;
    };
    for (Case c : {Case{0, 0, 0, 30}, Case{29, 0, 29, 30}, Case{30, 1, 0, 30}, Case{90, 3, 0, 10},
                   Case{99, 3, 9, 10}}) {
        tj::RowPlace p = tj::LocateRow(&ifd, c.row);
        EXPECT_EQ(p.strip, c.strip) << c.row;
        EXPECT_EQ(p.row, c.within) << c.row;
        EXPECT_EQ(p.rows, c.rows) << c.row;
    }
    // Fewer strips than the rows need: no strip counts more rows than
    // rowsPerStrip (its strip buffer holds no more).
    ifd.stripCount = 2;
    // Row 35 is in strip 1, the last one present. From its start at row 30 the page still has 70
    // rows, but the answer stays at 30.
    EXPECT_EQ(tj::LocateRow(&ifd, 35).rows, 30u);
    ifd.rowsPerStrip.count = 2;
    EXPECT_EQ(tj::LocateRow(&ifd, 35).rows, 30u);
    // Row 95 belongs to strip 3, past the two that exist; the rows are still worked out from the
    // page's length, 100 - 90.
    EXPECT_EQ(tj::LocateRow(&ifd, 95).rows, 10u);
}

}  // namespace
