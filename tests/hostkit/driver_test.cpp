// hostkit's document driver as the tool relies on it: a listener that runs
// out of memory fails the call with code 13 instead of unwinding through the
// filter; image data that ends early marks its section, complete data never
// does; a page over the pixel bound is not read; a listener may decline the
// breaks after each line.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "support/host_fixture.h"

namespace {

struct Read {
    hk::DocumentSummary summary;
    u32 lines = 0;
};

// Reads `bytes` with a listener that throws std::bad_alloc at the
// `throwAt`-th scan line (0: never).
Read Drive(const std::vector<u8>& bytes, u16 fileId, u32 throwAt = 0, u64 maxPixels = 0) {
    struct Thrower : hk::Listener {
        u32 throwAt = 0, lines = 0;
        void OnEvent(const hk::Event& e) override {
            if (e.id != SO_SCAN_LINE && e.id != SO_SCAN_LINE_ALPHA) return;
            if (++lines == throwAt) throw std::bad_alloc();
        }
    } inner;
    inner.throwAt = throwAt;
    hk::MemoryStream stream(bytes);
    hk::SummaryListener summary(&inner);
    {
        hk::HostSettings settings;
        settings.limits.pagePixels = maxPixels;
        hk::Session session(tjt::TestFilter(), stream, summary, settings);
        hk::DriveDocument(session, summary, fileId);
    }
    return {summary.summary(), inner.lines};
}

TEST(Driver, ListenerOutOfMemoryFailsTheCall) {
    const struct {
        const char* name;
        u16 fileId;
    } cases[] = {{"tests/data/jpeg/c420.jpg", TJ_FILE_JPEG}, {"tests/data/strips/rgb-lzw.tif", TJ_FILE_TIFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Read r = Drive(tjt::ReadSourceFile(c.name), c.fileId, 3);
        EXPECT_TRUE(r.summary.failed);
        EXPECT_EQ(r.summary.failCode, u32(TJ_FAIL_NO_MEMORY));
        EXPECT_EQ(r.lines, 3u);
        ASSERT_EQ(r.summary.sections.size(), 1u);
        EXPECT_TRUE(r.summary.sections[0].failed);
    }
}

TEST(Driver, DataThatEndsEarlyAndThePixelBound) {
    std::vector<u8> jpeg = tjt::ReadSourceFile("tests/data/jpeg/c420.jpg");
    std::vector<u8> cut(jpeg.begin(), jpeg.begin() + 1200);
    Read whole = Drive(jpeg, TJ_FILE_JPEG), early = Drive(cut, TJ_FILE_JPEG);
    ASSERT_EQ(whole.summary.sections.size(), 1u);
    ASSERT_EQ(early.summary.sections.size(), 1u);
    EXPECT_FALSE(whole.summary.sections[0].dataEndedEarly);
    EXPECT_TRUE(early.summary.sections[0].dataEndedEarly);
    EXPECT_EQ(early.summary.sections[0].lines, whole.summary.sections[0].lines);

    const u32 w = whole.summary.sections[0].header.width;
    const u32 h = whole.summary.sections[0].header.height;
    Read bounded = Drive(jpeg, TJ_FILE_JPEG, 0, u64(w) * h - 1);
    ASSERT_EQ(bounded.summary.sections.size(), 1u);
    EXPECT_TRUE(bounded.summary.sections[0].tooLarge);
    EXPECT_EQ(bounded.lines, 0u);
    EXPECT_FALSE(Drive(jpeg, TJ_FILE_JPEG, 0, u64(w) * h).summary.sections[0].tooLarge);
}

// A listener that declines the breaks after each line is given every other
// call, in the order a listener taking them all sees them, and is still
// asked for every break's answer: a stop after the second line holds.
TEST(Driver, ListenerWithoutLineBreaks) {
    using Call = std::pair<int, u32>;  // routine id, first argument
    struct Quiet : hk::Listener {
        std::vector<Call> calls;
        u32 answers = 0;
        void OnEvent(const hk::Event& e) override { calls.push_back({e.id, e.args[0]}); }
        i32 BreakAnswer(u32 kind) override {
            if (kind != TJ_BREAK_LINE) return 0;
            return ++answers == 2 ? 1 : 0;
        }
        bool WantsLineBreaks() const override { return false; }
        void OnEntry(const char* name, u16, bool) override { reads += std::string(name) == "VwStreamRead"; }
        u32 reads = 0;
    } quiet;
    hk::Recorder all;
    all.stopAfter = [](u32 lines) { return lines == 2 ? 1 : 0; };
    const std::vector<u8> bytes = tjt::ReadSourceFile("tests/data/strips/bw-white-g4.tif");
    for (hk::Listener* inner : {static_cast<hk::Listener*>(&quiet), static_cast<hk::Listener*>(&all)}) {
        hk::MemoryStream stream(bytes);
        hk::SummaryListener summary(inner);
        hk::Session session(tjt::TestFilter(), stream, summary);
        hk::DriveDocument(session, summary, TJ_FILE_TIFF);
        ASSERT_TRUE(summary.summary().complete);
    }
    std::vector<Call> expected;
    for (const hk::Recorded& r : all.calls())
        if (r.id != SO_BREAK || r.args[0] != TJ_BREAK_LINE)
            expected.push_back({r.id, r.args.empty() ? 0 : r.args[0]});
    EXPECT_EQ(quiet.calls, expected);
    EXPECT_EQ(quiet.answers, all.lines());
    EXPECT_GT(all.lines(), 2u);
    // The stop after the second line ended the first read there.
    EXPECT_EQ(quiet.reads, 2u);
}

}  // namespace
