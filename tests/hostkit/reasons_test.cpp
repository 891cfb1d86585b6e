// Refusal reasons from file facts: conditions that fixtures written by
// libtiff cannot easily show (old-style LZW, a progressive JPEG page inside
// a TIFF, predictors, sample layouts), each page's verdict with and without
// extended reading, and the reason of a whole file with a skipped page.
#include <gtest/gtest.h>

#include <functional>

#include "hostkit/reasons.h"
#include "support/host_fixture.h"
#include "support/tiff_writer.h"

namespace {

hk::FileFacts OnePage(const std::function<void(hk::PageFacts&)>& change) {
    hk::FileFacts f;
    f.kind = hk::FileFacts::kTiff;
    f.readable = true;
    hk::PageFacts p;
    p.width = 64;
    p.height = 8;
    p.photometric = 1;
    p.bits = 8;
    change(p);
    f.pages.push_back(p);
    return f;
}

TEST(Reasons, ConditionsInWords) {
    const struct {
        const char* name;
        std::function<void(hk::PageFacts&)> change;
        std::string words;  // empty: a default host reads it
        bool extendedReads;
    } cases[] = {
        {"plain grey", [](hk::PageFacts&) {}, "", false},
        {"old-style LZW", [](hk::PageFacts& p) { p.compression = 5; p.oldStyleLzw = true; }, "old-style LZW", true},
        {"progressive JPEG page",
         [](hk::PageFacts& p) {
             p.compression = 7;
             p.photometric = 6;
             p.samples = 3;
             p.jpeg = {true, 2, 8, 3, 64, 8};
         },
         "progressive JPEG", true},
        {"12-bit JPEG page",
         [](hk::PageFacts& p) {
             p.compression = 7;
             p.jpeg = {true, 1, 12, 1, 64, 8};
         },
         "12-bit samples", false},
        {"floating-point predictor", [](hk::PageFacts& p) { p.compression = 5; p.predictor = 3; }, "predictor 3", false},
        {"predictor at 16 bits",
         [](hk::PageFacts& p) {
             p.compression = 1;
             p.bits = 16;
             p.predictor = 2;
         },
         "horizontal predictor at 16 bits per sample", true},
        {"extra samples filling the pixel",
         [](hk::PageFacts& p) {
             p.samples = 2;
             p.extraSamples = 2;
         },
         "2 extra samples in a pixel of 2 samples", false},
        {"CMYK at 4 bits",
         [](hk::PageFacts& p) {
             p.photometric = 5;
             p.samples = 4;
             p.bits = 4;
         },
         "CMYK at 4 bits per sample", false},
        {"RGB short of samples",
         [](hk::PageFacts& p) {
             p.photometric = 2;
             p.samples = 3;
             p.extraSamples = 1;
         },
         "3 samples for RGB with 1 extra", false},
        {"two conditions",
         [](hk::PageFacts& p) {
             p.tiled = true;
             p.tileWidth = 16;
             p.planar = 2;
             p.samples = 3;
             p.photometric = 2;
         },
         "tiles 16 wide in a 64-wide image; planar configuration 2", true},
        {"JPEG tiles of separate planes",
         [](hk::PageFacts& p) {
             p.compression = 7;
             p.tiled = true;
             p.tileWidth = 16;
             p.planar = 2;
             p.samples = 3;
             p.photometric = 2;
         },
         "tiles 16 wide in a 64-wide image; planar configuration 2", false},
        {"CMYK JPEG tiles",
         [](hk::PageFacts& p) {
             p.compression = 7;
             p.tiled = true;
             p.tileWidth = 16;
             p.samples = 4;
             p.photometric = 5;
         },
         "tiles 16 wide in a 64-wide image", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const hk::FileFacts facts = OnePage(c.change);
        // Refused by a default host: the reason, and whether the option reads it.
        const hk::Refusal refused{0, 9, 0};
        const hk::Reason baseline = hk::ReasonFor(facts, &refused, 0, false);
        EXPECT_FALSE(baseline.defaultHostReads);
        EXPECT_EQ(baseline.found, !c.words.empty());
        EXPECT_EQ(baseline.words, c.words.empty() ? "damaged or unreadable data" : c.words);
        EXPECT_EQ(baseline.extendedReads, c.extendedReads);
        // Read with the option set: a default host would not have.
        const hk::Reason read = hk::ReasonFor(facts, nullptr, 0, true);
        EXPECT_EQ(read.defaultHostReads, c.words.empty());
        EXPECT_EQ(read.words, c.words);
        // Read without the option: a default host reads it, whatever the facts.
        EXPECT_TRUE(hk::ReasonFor(facts, nullptr, 0, false).defaultHostReads);
    }
}

// A file whose second page a default host skips (the filter ends the
// document at a last page it refuses): the file's reason names that page.
TEST(Reasons, FileReasonNamesASkippedPage) {
    tjt::TiffWriter w;
    tjt::AddGreyPage(w);
    tjt::AddGreyPage(w, {tjt::kBitsPerSample}).Short(tjt::kBitsPerSample, {2});
    const std::vector<u8> bytes = w.Build();
    hk::MemoryStream stream(bytes);
    const hk::FileFacts facts = hk::InspectFile(stream, TJ_FILE_TIFF);
    ASSERT_EQ(facts.pages.size(), 2u);
    hk::DocumentSummary summary;
    summary.sections.resize(1);
    summary.complete = true;
    const hk::Reason why = hk::FileReason(facts, summary, false);
    EXPECT_FALSE(why.defaultHostReads);
    EXPECT_EQ(why.words, "page 1: 2 bits per sample");
    // The same file read with the option, both pages delivered.
    summary.sections.resize(2);
    const hk::Reason extended = hk::FileReason(facts, summary, true);
    EXPECT_FALSE(extended.defaultHostReads);
    EXPECT_TRUE(extended.extendedReads);
    // The stream is where it was.
    u32 at = 1;
    EXPECT_EQ(stream.Tell(&at), 0);
    EXPECT_EQ(at, 0u);
}

// The facts come from where the file's header sits: a TIFF after the
// prefix of file id 1504 (its offset in the 32-bit word at byte 20), a JPEG
// behind a 128-byte Macintosh header.
TEST(Reasons, InspectsBehindPrefixes) {
    tjt::TiffWriter w;
    tjt::AddGreyPage(w, {tjt::kCompression}).Short(tjt::kCompression, {32946});
    std::vector<u8> tiff(40, 0);
    tiff[20] = 40;
    const std::vector<u8> page = w.Build();
    tiff.insert(tiff.end(), page.begin(), page.end());
    hk::MemoryStream prefixed(tiff);
    const hk::FileFacts t = hk::InspectFile(prefixed, TJ_FILE_TIFF_PREFIXED);
    ASSERT_EQ(t.pages.size(), 1u);
    EXPECT_EQ(t.pages[0].width, 8u);
    EXPECT_EQ(t.pages[0].compression, 32946);

    std::vector<u8> jpeg(128, 0);
    const std::vector<u8> frame = {0xFF, 0xD8, 0xFF, 0xC2, 0, 11, 8, 0, 16, 0, 24, 1, 1, 0x11, 0, 0xFF, 0xD9};
    jpeg.insert(jpeg.end(), frame.begin(), frame.end());
    hk::MemoryStream mac(jpeg);
    const hk::FileFacts j = hk::InspectFile(mac, TJ_FILE_JPEG);
    ASSERT_TRUE(j.jpeg.found);
    EXPECT_EQ(j.jpeg.frame, 2);
    EXPECT_EQ(j.jpeg.width, 24u);
    EXPECT_EQ(j.jpeg.height, 16u);
    EXPECT_EQ(hk::ConditionsOf(j, 0).at(0).words, "progressive JPEG");
}

}  // namespace

// Pages a default host reads name no condition. The CCITT page holds no
// predictor field, for which libtiff's default is 0 on that codec.
TEST(Reasons, PagesADefaultHostReadsNameNothing) {
    for (const char* name : {"tiff/g4.tif", "strips/rgb-lzw-pred.tif"}) {
        SCOPED_TRACE(name);
        const std::vector<u8> bytes = tjt::ReadSourceFile(std::string("tests/data/") + name);
        ASSERT_FALSE(bytes.empty());
        hk::MemoryStream stream(bytes);
        const hk::FileFacts facts = hk::InspectFile(stream, TJ_FILE_TIFF);
        ASSERT_FALSE(facts.pages.empty());
        EXPECT_TRUE(hk::ConditionsOf(facts, 0).empty());
    }
}
