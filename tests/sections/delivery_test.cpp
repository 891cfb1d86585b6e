// The delivery loop that every kind of section shares: a host that answers
// the break of every line with "stop" gets one line per read, the same lines
// as a plain reading, and on the last line the section end at once, after
// that line's break (the answer on the last line is not looked at). Strip
// pages, a JFIF file, and JPEG TIFF pages of one and of several strips take
// part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_fixture.h"

namespace {

struct Case {
    const char* file;
    u16 fileId;
};

TEST(Delivery, StopAfterEveryLineEndsTheSectionOnTheLastLine) {
    const Case cases[] = {
        {"tests/data/strips/rgb-lzw.tif", TJ_FILE_TIFF},
        {"tests/data/strips/grey-lzw-3pages.tif", TJ_FILE_TIFF},
        {"tests/data/jpeg/c420-17x17.jpg", TJ_FILE_JPEG},
        {"tests/data/jpegtiff/rgb-strips.tif", TJ_FILE_TIFF},
        {"tests/data/jpegtiff/two-pages.tif", TJ_FILE_TIFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<u8> bytes = tjt::ReadSourceFile(c.file);
        auto plain = tjt::ReadDocument(bytes, c.fileId);
        ASSERT_FALSE(plain->summary.failed);
        const auto want = tjt::LinesOf(*plain, 0);
        ASSERT_GT(want.size(), 1u);

        hk::MemoryStream stream(bytes);
        hk::Recorder rec;
        hk::Session session(tjt::TestFilter(), stream, rec);
        ASSERT_FALSE(session.Open(c.fileId).failed);
        ASSERT_FALSE(session.Section().failed);
        rec.stopAfter = [](u32) { return 1; };
        std::vector<std::vector<u8>> got;
        for (size_t read = 0; read < want.size(); ++read) {
            SCOPED_TRACE("read " + std::to_string(read));
            rec.Clear();
            ASSERT_FALSE(session.Read().failed);
            const auto& calls = rec.calls();
            // One line and its break; on the last line the section end too.
            const size_t expected = read + 1 == want.size() ? 3 : 2;
            ASSERT_EQ(calls.size(), expected);
            ASSERT_TRUE(calls[0].id == SO_SCAN_LINE || calls[0].id == SO_SCAN_LINE_ALPHA);
            got.push_back(calls[0].line);
            ASSERT_EQ(calls[1].id, SO_BREAK);
            EXPECT_EQ(calls[1].args[0], u32(TJ_BREAK_LINE));
            if (expected == 3) {
                ASSERT_EQ(calls[2].id, SO_BREAK);
                EXPECT_NE(calls[2].args[0], u32(TJ_BREAK_LINE));
            }
        }
        EXPECT_EQ(got, want);
        // Nothing is left: a further read issues no second end.
        rec.Clear();
        ASSERT_FALSE(session.Read().failed);
        EXPECT_TRUE(rec.calls().empty());
    }
}

// The document ends at a section call whose page cannot be read (here the
// second IFD, after a JPEG page whose strips end early). A host that reads
// on after that end gets nothing: the decoder still holds the page before,
// and the IFD loaded for the unreadable page is gone.
TEST(Delivery, ReadAfterTheDocumentEndDeliversNothing) {
    const std::vector<u8> bytes =
        tjt::ReadSourceFile("tests/regress/inputs/jpegtiff-read-after-document-end.tif");
    hk::MemoryStream stream(bytes);
    hk::Recorder rec;
    hk::Session session(tjt::TestFilter(), stream, rec);
    ASSERT_FALSE(session.Open(TJ_FILE_TIFF).failed);
    ASSERT_FALSE(session.Section().failed);
    ASSERT_FALSE(session.Read().failed);
    EXPECT_EQ(rec.lines(), 40u);
    rec.Clear();
    ASSERT_FALSE(session.Section().failed);
    ASSERT_FALSE(rec.calls().empty());
    EXPECT_EQ(rec.calls().back().id, SO_BREAK);
    EXPECT_EQ(rec.calls().back().args[0], u32(TJ_BREAK_END));
    for (int read = 0; read < 2; ++read) {
        rec.Clear();
        ASSERT_FALSE(session.Read().failed);
        EXPECT_TRUE(rec.calls().empty());
    }
}

}  // namespace
