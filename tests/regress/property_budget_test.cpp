// Property amplification: small files whose entries all point at one long
// value. The filter must bound the property text of a document by
// 8 x the stream's size + 1 MiB whatever the reporter, and still deliver the
// page; hostkit must keep no properties for a host that does not want them.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "hostkit/driver.h"
#include "hostkit/hostlibs.h"
#include "hostkit/properties.h"
#include "support/host_fixture.h"
#include "support/jpeg_writer.h"
#include "support/tiff_writer.h"

namespace {

using tjt::TiffWriter;

constexpr u64 kBase = u64(1) << 20;
u64 BudgetOf(size_t fileSize) { return 8 * u64(fileSize) + kBase; }

// Counts what the filter emits as property text (outside the XMP reader's
// own output) and the XMP hand-offs.
class TextCounter : public hk::Listener {
public:
    void OnEvent(const hk::Event& e) override {
        if (e.id == SO_OPEN_TAG && e.args[0] == TJ_TAG_DOC_PROPERTIES) {
            ++handoffs;
            ++inXmp;
        }
        if (e.id == SO_CLOSE_TAG && e.args[0] == TJ_TAG_DOC_PROPERTIES) --inXmp;
        if (e.id == SO_DATA_RANGE) ++handoffs;
        if (inXmp != 0) return;
        if (e.id == SO_TEXT_CHAR) ++chars;
        if (e.id == SO_OPEN_TAG && e.args[0] == TJ_TAG_PROPERTY) ++properties;
    }
    u64 chars = 0, properties = 0, handoffs = 0;
    int inXmp = 0;
};

// A grey 8 x 4 page whose IFD also holds `entries` entries of `tag` (type
// `type`, `count` values) all pointing at one block of `length` bytes.
std::vector<u8> SharedValueTiff(u16 tag, u16 type, u32 count, u32 length, u32 entries) {
    TiffWriter w;
    std::vector<u8> value(length, 'a');
    for (u32 i = 0; i < length; ++i) value[i] = static_cast<u8>('a' + i % 26);
    u32 at = w.AddData(value);
    auto& ifd = tjt::AddGreyPage(w);
    for (u32 i = 0; i < entries; ++i) ifd.Raw(tag, type, count, at);
    return w.Build();
}

// A JPEG whose Exif IFD holds `entries` DateTimeOriginal texts over one
// string of `length` bytes, in front of a small encoded image.
std::vector<u8> SharedValueExifJpeg(u32 length, u32 entries) {
    TiffWriter t;
    u32 at = t.AddData(std::vector<u8>(length, 'x'));
    // The Exif IFD is written first; IFD0, written after it, points at it.
    auto& exif = t.NewIfd();
    for (u32 i = 0; i < entries; ++i) exif.Raw(36867, 2, length, at);
    exif.LinkRaw(0);
    t.NewIfd().Raw(tjt::kExifIfd, 4, 1, t.IfdOffset(0)).LinkRaw(0);
    t.SetFirstIfdRaw(t.IfdOffset(1));
    std::vector<u8> body = {'E', 'x', 'i', 'f', 0, 0};
    std::vector<u8> tiff = t.Build();
    body.insert(body.end(), tiff.begin(), tiff.end());
    std::vector<u8> image = tjt::EncodeJpeg(16, 8, 1, tjt::TestImage(16, 8, 1));
    tjt::JpegWriter j;
    j.Soi().Segment(0xE1, body);
    std::vector<u8> out = j.bytes();
    out.insert(out.end(), image.begin() + 2, image.end());
    return out;
}

struct Case {
    const char* name;
    std::function<std::vector<u8>()> make;
    u16 fileId;
    bool extended;
    u32 openFlags;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PropertyBudget : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { HkClearGlobalOption(TJ_OPT_EXTENDED_METADATA); }
};

TEST_P(PropertyBudget, TextStaysWithinTheBudgetAndThePageIsDelivered) {
    const Case& c = GetParam();
    if (c.extended) HkSetGlobalOption(TJ_OPT_EXTENDED_METADATA, 1);
    std::vector<u8> file = c.make();
    hk::MemoryStream stream(file);
    TextCounter counter;
    hk::SummaryListener summary(&counter);  // keeps properties, as info does
    hk::HostSettings settings;
    settings.openFlags = c.openFlags;
    {
        hk::Session session(tjt::TestFilter(), stream, summary, settings);
        hk::DriveDocument(session, summary, c.fileId);
    }
    const hk::DocumentSummary& d = summary.summary();
    ASSERT_TRUE(d.complete);
    ASSERT_FALSE(d.failed);
    ASSERT_FALSE(d.sections.empty());
    EXPECT_GT(d.sections[0].lines, 0u);

    const u64 budget = BudgetOf(file.size());
    if (c.openFlags != 0) {
        // Each hand-off costs the packet's length (100 000 bytes here).
        EXPECT_GE(counter.handoffs, 2u);
        EXPECT_LE(counter.handoffs, budget / 100000 + 1);
        return;
    }
    EXPECT_LE(counter.chars, budget);
    // The budget is used, not refused outright: the text runs up to it.
    EXPECT_GT(counter.chars, budget / 2);
    u64 kept = 0;
    for (const hk::Property& p : d.properties) kept += p.value.size();
    EXPECT_LE(kept, 4 * budget);  // UTF-8 of 16-bit units: at most 3 bytes each
}

const Case kCases[] = {
    {"Description100kX60000Extended", [] { return SharedValueTiff(270, 2, 100000, 100000, 60000); },
     TJ_FILE_TIFF, true, 0},
    {"Description100kX60000Basic", [] { return SharedValueTiff(270, 2, 100000, 100000, 60000); },
     TJ_FILE_TIFF, false, 0},
    {"Description1MX1000Extended", [] { return SharedValueTiff(270, 2, 1000000, 1000000, 1000); },
     TJ_FILE_TIFF, true, 0},
    {"XpTitle100kX20000Extended", [] { return SharedValueTiff(40091, 1, 100000, 100000, 20000); },
     TJ_FILE_TIFF, true, 0},
    {"XpTitle100kX20000Basic", [] { return SharedValueTiff(40091, 1, 100000, 100000, 20000); },
     TJ_FILE_TIFF, false, 0},
    {"XmpPacket100kX20000Parsed", [] { return SharedValueTiff(700, 1, 100000, 100000, 20000); },
     TJ_FILE_TIFF, true, TJ_OPEN_PARSE_XMP},
    {"XmpPacket100kX20000Attached", [] { return SharedValueTiff(700, 1, 100000, 100000, 20000); },
     TJ_FILE_TIFF, true, TJ_OPEN_ATTACH_XMP},
    {"JpegExif4500EntriesExtended", [] { return SharedValueExifJpeg(10000, 4500); }, TJ_FILE_JPEG,
     true, 0},
    {"JpegExif4500EntriesBasic", [] { return SharedValueExifJpeg(10000, 4500); }, TJ_FILE_JPEG,
     false, 0},
};

// One pass over a document read again from a position taken before its
// first section: the property calls (a hash and a count), the property
// text, and the XMP hand-offs.
struct Pass {
    u64 hash = 1469598103934665603ull, calls = 0, chars = 0, handoffs = 0;
    bool operator==(const Pass&) const = default;
};

class PassRecorder : public hk::Listener {
public:
    void OnEvent(const hk::Event& e) override {
        text.OnEvent(e);
        if (e.id == SO_BREAK && (e.args[0] == TJ_BREAK_SECTION || e.args[0] == TJ_BREAK_END)) ++ends;
        if (e.id == SO_BREAK && e.args[0] == TJ_BREAK_END) documentEnded = true;
        if (!hk::IsPropertyCall(e.id)) return;
        ++pass.calls;
        auto mix = [&](u64 v) { pass.hash = (pass.hash ^ v) * 1099511628211ull; };
        mix(u64(e.id));
        for (int i = 0; i < e.argCount; ++i) mix(e.args[i]);
    }
    Pass Take() {
        Pass p = pass;
        p.chars = text.chars;
        p.handoffs = text.handoffs;
        pass = Pass{};
        text = TextCounter{};
        return p;
    }
    TextCounter text;
    Pass pass;
    int ends = 0;
    bool documentEnded = false;
};

// Reads the whole document `passes` times, restoring before each pass after
// the first the position taken right after the open.
std::vector<Pass> ReadPasses(const Case& c, const std::vector<u8>& file, int passes) {
    if (c.extended) HkSetGlobalOption(TJ_OPT_EXTENDED_METADATA, 1);
    hk::MemoryStream stream(file);
    PassRecorder rec;
    hk::HostSettings settings;
    settings.openFlags = c.openFlags;
    hk::Session session(tjt::TestFilter(), stream, rec, settings);
    std::vector<Pass> out;
    EXPECT_EQ(session.Open(c.fileId).status, 0);
    std::vector<u8> start;
    session.GetData(&start);
    for (int p = 0; p < passes; ++p) {
        if (p > 0) {
            session.SetData(start);
            EXPECT_FALSE(session.Seek().failed);
        }
        rec.documentEnded = false;
        for (int section = 0; section < 8 && !rec.documentEnded; ++section) {
            rec.ends = 0;
            hk::CallResult r = session.Section();
            if (r.failed || r.status != 0 || rec.documentEnded) break;
            for (int i = 0; i < 100 && rec.ends == 0; ++i) EXPECT_FALSE(session.Read().failed);
        }
        out.push_back(rec.Take());
    }
    HkClearGlobalOption(TJ_OPT_EXTENDED_METADATA);
    return out;
}

// Every pass reports what the first did, and none emits more text than
// the budget.
void ExpectSamePasses(const std::vector<Pass>& passes, size_t fileSize) {
    ASSERT_FALSE(passes.empty());
    EXPECT_GT(passes[0].calls, 0u);
    for (size_t p = 0; p < passes.size(); ++p) {
        EXPECT_LE(passes[p].chars, BudgetOf(fileSize)) << "pass " << p;
        EXPECT_TRUE(passes[p] == passes[0]) << "pass " << p << ": " << passes[p].calls << " calls, "
                                            << passes[p].chars << " characters, first pass "
                                            << passes[0].calls << ", " << passes[0].chars;
    }
}

TEST_P(PropertyBudget, ReadAgainReportsTheSameWithinTheBudget) {
    const Case& c = GetParam();
    std::vector<u8> file = c.make();
    ExpectSamePasses(ReadPasses(c, file, 3), file.size());
}

INSTANTIATE_TEST_SUITE_P(Amplification, PropertyBudget, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Ordinary files, one long text each, read again more often than the
// budget would allow in one pass (a host printing a page many times, or
// rendering thumbnails first): every pass reports the same properties.
TEST(PropertyBudgetReRead, OrdinaryFilesReportTheSameEveryPass) {
    struct ReRead {
        Case c;
        int passes;
    };
    const ReRead cases[] = {
        {{"TIFF page with a 50 KB description, basic",
          [] { return SharedValueTiff(270, 2, 50000, 50000, 1); }, TJ_FILE_TIFF, false, 0},
         40},
        {{"TIFF page with a 50 KB description, extended",
          [] { return SharedValueTiff(270, 2, 50000, 50000, 1); }, TJ_FILE_TIFF, true, 0},
         40},
        {{"JPEG with an Exif text of 20 KB, basic", [] { return SharedValueExifJpeg(20000, 1); },
          TJ_FILE_JPEG, false, 0},
         70},
        {{"JPEG with an Exif text of 20 KB, extended", [] { return SharedValueExifJpeg(20000, 1); },
          TJ_FILE_JPEG, true, 0},
         70},
    };
    for (const ReRead& r : cases) {
        SCOPED_TRACE(r.c.name);
        std::vector<u8> file = r.c.make();
        std::vector<Pass> passes = ReadPasses(r.c, file, r.passes);
        // The passes together spend more than one budget.
        ASSERT_GT(passes[0].chars * u64(r.passes), BudgetOf(file.size()));
        ExpectSamePasses(passes, file.size());
    }
}

// Many comment segments are each their own bytes: no amplification, and
// all of them are reported.
TEST(PropertyBudgetComments, CommentsBelowTheBudgetAreAllReported) {
    tjt::JpegWriter j;
    j.Soi();
    for (int i = 0; i < 200; ++i) j.Com(std::string(300, 'c'));
    std::vector<u8> file = j.bytes();
    std::vector<u8> image = tjt::EncodeJpeg(16, 8, 1, tjt::TestImage(16, 8, 1));
    file.insert(file.end(), image.begin() + 2, image.end());
    auto run = tjt::ReadDocument(file, TJ_FILE_JPEG);
    u32 comments = 0;
    for (const hk::Property& p : run->summary.properties)
        if (p.name == "Comment" && p.value.size() == 300) ++comments;
    EXPECT_EQ(comments, 200u);
}

// Pages that all point at one large Exif IFD: each page's walk reads the
// whole IFD again, though it reports nothing from it. Reading entries costs
// budget too, so the work (here: host calls of the basic reporter, which
// reads entry by entry) stays in proportion to the file, and every page is
// still delivered.
TEST(PropertyBudgetWalks, PagesSharingOneExifIfdCostInProportionToTheFile) {
    constexpr u32 kPages = 2000, kExifEntries = 5000;
    TiffWriter w;
    u32 pixels = w.AddData(std::vector<u8>(32, 0x80));
    auto& exif = w.NewIfd();
    for (u32 i = 0; i < kExifEntries; ++i) exif.Raw(static_cast<u16>(50000 + i % 1000), 7, 100, pixels);
    exif.LinkRaw(0);
    const u32 exifAt = w.IfdOffset(0);
    for (u32 p = 0; p < kPages; ++p)
        w.NewIfd()
            .Long(tjt::kImageWidth, {8})
            .Long(tjt::kImageLength, {4})
            .Short(tjt::kBitsPerSample, {8})
            .Short(tjt::kCompression, {1})
            .Short(tjt::kPhotometric, {1})
            .Long(tjt::kStripOffsets, {pixels})
            .Long(tjt::kRowsPerStrip, {4})
            .Long(tjt::kStripByteCounts, {32})
            .Long(tjt::kExifIfd, {exifAt});
    w.SetFirstIfdRaw(w.IfdOffset(1));
    std::vector<u8> file = w.Build();
    hk::MemoryStream stream(file);
    hk::SummaryListener summary(nullptr, /*keepProperties=*/false);
    {
        hk::Session session(tjt::TestFilter(), stream, summary);
        hk::DriveDocument(session, summary, TJ_FILE_TIFF);
    }
    EXPECT_TRUE(summary.summary().complete);
    EXPECT_EQ(summary.summary().sections.size(), kPages);
    const hk::Stream::Counts& c = stream.counts();
    EXPECT_LE(u64(c.reads) + c.seeks + c.tells, BudgetOf(file.size()));
}

// A host that shows no properties (convert, check) is handed none: the
// session drops the property calls, the summary keeps none, and the page is
// still delivered.
TEST(PropertyBudgetHost, ListenerWithoutPropertiesIsHandedNone) {
    HkSetGlobalOption(TJ_OPT_EXTENDED_METADATA, 1);
    std::vector<u8> file = SharedValueTiff(270, 2, 1000, 1000, 50);
    hk::MemoryStream stream(file);
    TextCounter counter;
    hk::SummaryListener summary(&counter, /*keepProperties=*/false);
    {
        hk::Session session(tjt::TestFilter(), stream, summary);
        hk::DriveDocument(session, summary, TJ_FILE_TIFF);
    }
    HkClearGlobalOption(TJ_OPT_EXTENDED_METADATA);
    EXPECT_TRUE(summary.summary().complete);
    EXPECT_TRUE(summary.summary().properties.empty());
    EXPECT_EQ(counter.chars + counter.properties, 0u);
    ASSERT_EQ(summary.summary().sections.size(), 1u);
    EXPECT_EQ(summary.summary().sections[0].lines, 4u);
}

}  // namespace
