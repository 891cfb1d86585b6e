// Section set-up with the stream record in view: the walk to the next page
// (as the end of a page's last line moves it), the end of the document, IFD
// chains that lead back, a restored position, the pass-through option over
// several pages, allocation failures, and TIFF offsets behind a prefix.
#include <gtest/gtest.h>

#include <memory>

#include "support/static_host.h"
#include "support/tiff_writer.h"
#include "tiff/ifd.h"

namespace {

using namespace tjt;

class Stream {
public:
    explicit Stream(std::vector<u8> file, u16 fileId = TJ_FILE_TIFF, hk::HostSettings settings = {})
        : memory_(std::move(file)), session(StaticFilter(), memory_, rec, std::move(settings)) {
        EXPECT_EQ(session.Open(fileId).status, 0);
        s = HostStreamOf(session);
    }
    // What the end of a page's last line does: on to the linked IFD.
    bool NextPage() {
        if (s->save.nextIfdOffset == 0) return false;
        s->save.ifdOffset = s->save.nextIfdOffset;
        return true;
    }
    size_t Sections() const { return rec.Of(SO_SECTION_TYPE).size(); }
    size_t Ends() const {
        size_t n = 0;
        for (const hk::Recorded* r : rec.Of(SO_BREAK)) n += r->args[0] == TJ_BREAK_END;
        return n;
    }
    hk::Recorder rec;
    hk::MemoryStream memory_;
    hk::Session session;
    tj::StreamRec* s;
};

TEST(PageWalk, DamagedLastIfdEndsTheDocument) {
    TiffWriter w;
    AddGreyPage(w);
    AddGreyPage(w, {kImageWidth}).LinkTo(1);  // damaged, and linking to itself
    Stream st(w.Build());
    ASSERT_FALSE(st.session.Section().failed);
    EXPECT_TRUE(st.s->pageSetUp);
    ASSERT_TRUE(st.NextPage());
    hk::CallResult r = st.session.Section();
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(st.Sections(), 1u);
    EXPECT_EQ(st.Ends(), 1u);
    EXPECT_EQ(st.s->loadedIfdOffset, 0u);
}

TEST(PageWalk, ChainBackToAnEarlierPageEnds) {
    // Pages 0 -> 1 -> 2 -> 0: after page 2 the document is complete.
    TiffWriter w;
    AddGreyPage(w);
    AddGreyPage(w);
    AddGreyPage(w).LinkTo(0);
    Stream st(w.Build());
    int pages = 0;
    for (;;) {
        ASSERT_FALSE(st.session.Section().failed);
        ++pages;
        if (!st.NextPage()) break;
        ASSERT_LT(pages, 10);
    }
    EXPECT_EQ(pages, 3);
}

TEST(PageWalk, RestoredPositionReadsItsPageAgain) {
    TiffWriter w;
    AddGreyPage(w);
    AddGreyPage(w).Long(kImageLength, {3}).LinkTo(0);
    Stream st(w.Build());
    ASSERT_FALSE(st.session.Section().failed);
    std::vector<u8> saved;
    st.session.GetData(&saved);
    u32 second = st.s->save.nextIfdOffset;
    ASSERT_TRUE(st.NextPage());
    ASSERT_FALSE(st.session.Section().failed);
    EXPECT_EQ(st.s->save.nextIfdOffset, 0u);  // links back: end of the chain
    st.session.SetData(saved);
    ASSERT_FALSE(st.session.Seek().failed);
    ASSERT_FALSE(st.session.Section().failed);
    EXPECT_EQ(st.s->loadedIfdOffset, st.s->firstIfdOffset);
    EXPECT_EQ(st.s->save.nextIfdOffset, second);  // and reads on from it
    ASSERT_TRUE(st.NextPage());
    ASSERT_FALSE(st.session.Section().failed);
    EXPECT_EQ(st.session.header().height, 3u);
    EXPECT_EQ(st.Sections(), 4u);
}

TEST(PageWalk, SurplusSamplesStayOutOfTheLineAlsoAfterARestore) {
    // Page 1: grey with two samples per pixel and no ExtraSamples; the line
    // holds the first sample of each pixel, also when a restore loads the
    // page again from its IFD.
    TiffWriter w;
    AddGreyPage(w);
    AddGreyPage(w).Long(kImageWidth, {4}).Short(kSamplesPerPixel, {2}).Short(kBitsPerSample,
                                                                              {8, 8});
    AddGreyPage(w);
    Stream st(w.Build());
    auto line = [](u32 r) {
        return std::vector<u8>{u8(64 * r), u8(64 * r + 16), u8(64 * r + 32), u8(64 * r + 48)};
    };
    ASSERT_FALSE(st.session.Section().failed);
    ASSERT_TRUE(st.NextPage());
    ASSERT_FALSE(st.session.Section().failed);
    EXPECT_EQ(st.session.header().bitsPerPixel, 8u);
    st.rec.stopAfter = [](u32 n) { return n == 1 ? 1 : 0; };
    ASSERT_FALSE(st.session.Read().failed);
    std::vector<u8> saved;
    st.session.GetData(&saved);
    ASSERT_FALSE(st.session.Read().failed);
    ASSERT_FALSE(st.session.Section().failed);  // page 2 loaded
    st.rec.Clear();
    st.session.SetData(saved);
    ASSERT_FALSE(st.session.Seek().failed);
    ASSERT_FALSE(st.session.Read().failed);
    EXPECT_EQ(st.session.header().width, 4u);  // the host is back on page 1
    std::vector<std::vector<u8>> lines;
    for (const hk::Recorded* r : st.rec.Of(SO_SCAN_LINE)) lines.push_back(r->line);
    EXPECT_EQ(lines, (std::vector<std::vector<u8>>{line(1), line(2), line(3)}));
}

TEST(PageWalk, PassThroughStopsAtTheFirstPageThatCannotBePassed) {
    auto ccitt = [](TiffWriter::Ifd& d) {
        d.Short(kBitsPerSample, {1}).Short(kCompression, {4}).Short(kFillOrder, {1});
    };
    TiffWriter w;
    ccitt(AddGreyPage(w));
    AddGreyPage(w);
    ccitt(AddGreyPage(w));
    hk::HostSettings settings;
    settings.documentOptions[TJ_OPT_PASS_THROUGH] = 1;
    Stream st(w.Build(), TJ_FILE_TIFF, settings);
    std::vector<size_t> headers;
    for (int page = 0; page < 3; ++page) {
        ASSERT_FALSE(st.session.Section().failed);
        headers.push_back(st.rec.Of(SO_COMPRESSED_HEADER).size());
        st.NextPage();
    }
    EXPECT_EQ(headers, (std::vector<size_t>{1, 1, 1}));
    EXPECT_EQ(st.s->passThrough, 0u);
}

TEST(PageWalk, AllocationFailuresEndCleanly) {
    // Each allocation of the set-up of an RGBA page fails in turn: the
    // section reports 9 (the page could not be loaded or prepared) or 13
    // (the alpha line), and leaves nothing allocated.
    TiffWriter w;
    AddGreyPage(w)
        .Short(kPhotometric, {2})
        .Short(kSamplesPerPixel, {4})
        .Short(kBitsPerSample, {8, 8, 8, 8})
        .Short(kExtraSamples, {2});
    std::vector<u8> file = w.Build();
    bool sawAlphaFailure = false;
    for (long n = 0; n < 20; ++n) {
        Stream st(file);
        tj::MemFailAfter(n);
        hk::CallResult r = st.session.Section();
        tj::MemFailAfter(-1);
        if (!r.failed) break;
        EXPECT_TRUE(r.failCode == 9 || r.failCode == 13) << n << ": " << r.failCode;
        sawAlphaFailure |= r.failCode == 13;
    }
    EXPECT_TRUE(sawAlphaFailure);
}

// A file id 1504 stream with a 700-byte prefix. TIFF offsets count from the
// TIFF header; stream positions from the start of the stream.
TEST(Offsets, PrefixedStream) {
    TiffWriter w;
    w.SetPrefix(std::vector<u8>(700, 0xEE));
    AddGreyPage(w, {kStripByteCounts});
    std::vector<u8> file = w.Build();
    u32 strip = 8;  // the grey page's pixels right after the header
    Stream st(file, TJ_FILE_TIFF_PREFIXED);
    ASSERT_EQ(st.s->tiffBase, 700u);
    ASSERT_FALSE(st.session.Section().failed);
    // The measured single strip runs from its offset to the end of the stream.
    EXPECT_EQ(tj::ElementU32(&st.s->ifd.stripByteCounts, 0), file.size() - 700 - strip);

    // The strip-offset test compares stream positions: the last TIFF offset
    // inside the stream is size - 700 - 1.
    TiffWriter v;
    v.SetPrefix(std::vector<u8>(700, 0xEE));
    auto& ifd = AddGreyPage(v);
    ifd.Raw(kStripOffsets, 4, 1, 0);
    u32 size = static_cast<u32>(v.Build().size());
    for (u32 offset : {size - 700 - 1, size - 700}) {
        ifd.entries.back().valueWord = offset;
        Stream t(v.Build(), TJ_FILE_TIFF_PREFIXED);
        tj::IfdStatus status = tj::ReadIfd(t.s, t.s->firstIfdOffset, t.s->byteOrder, 42, &t.s->ifd);
        EXPECT_EQ(status, offset == size - 700 ? tj::IfdStatus::kStreamError : tj::IfdStatus::kOk)
            << offset;
    }
}

TEST(Offsets, JpegResolutionReaderTakesStreamPositions) {
    // A TIFF directory at stream position 1000 of a prefixed TIFF stream
    // (as inside an Exif segment of JPEG data): XResolution 300/1,
    // YResolution 150/1 (values after its entries), unit centimetre.
    TiffWriter exif;
    exif.NewIfd()
        .Rational(kXResolution, {{300, 1}})
        .Rational(kYResolution, {{150, 1}})
        .Short(kResolutionUnit, {3});
    std::vector<u8> dir = exif.Build();
    TiffWriter w;
    w.SetPrefix(std::vector<u8>(100, 0));
    AddGreyPage(w);
    std::vector<u8> file = w.Build();
    file.resize(1000);
    file.insert(file.end(), dir.begin(), dir.end());
    Stream st(file, TJ_FILE_TIFF_PREFIXED);
    ASSERT_EQ(st.s->tiffBase, 100u);
    u16 x = 0, y = 0;
    tj::ReadJpegResolution(st.s, 1000, 8, tj::kOrderII, &x, &y);
    EXPECT_EQ(x, 762);
    EXPECT_EQ(y, 381);
    // Fractions of a dot per cm count before the truncation to whole dots
    // per inch (37.79 per cm: 95, not 37 x 2.54 = 93), in either byte order.
    for (bool big : {false, true}) {
        TiffWriter f(big);
        f.NewIfd()
            .Rational(kXResolution, {{3779, 100}})
            .Rational(kYResolution, {{1181, 10}})
            .Short(kResolutionUnit, {3});
        std::vector<u8> fdir = f.Build();
        std::vector<u8> ffile(file.begin(), file.begin() + 1000);
        ffile.insert(ffile.end(), fdir.begin(), fdir.end());
        Stream fs(ffile, TJ_FILE_TIFF_PREFIXED);
        u16 fx = 0, fy = 0;
        tj::ReadJpegResolution(fs.s, 1000, 8, big ? tj::kOrderMM : tj::kOrderII, &fx, &fy);
        EXPECT_EQ(fx, 95) << big;
        EXPECT_EQ(fy, 299) << big;
    }
    // Base 0: nothing is read.
    u16 a = 5, b = 6;
    tj::ReadJpegResolution(st.s, 0, 8, tj::kOrderII, &a, &b);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 6);
}

TEST(Offsets, JpegResolutionOnlyOneDensity) {
    TiffWriter exif(true);
    exif.NewIfd().Rational(kXResolution, {{72, 1}});
    std::vector<u8> dir = exif.Build();
    std::vector<u8> file = SimpleTiff(2, 2, 1, 8, 1, {1, 2, 3, 4});
    u32 base = static_cast<u32>(file.size());
    file.insert(file.end(), dir.begin(), dir.end());
    Stream st(file);
    u16 x = 0, y = 0;
    tj::ReadJpegResolution(st.s, base, 8, tj::kOrderMM, &x, &y);
    EXPECT_EQ(x, 0);  // one density alone is no resolution
    EXPECT_EQ(y, 0);
}

}  // namespace
