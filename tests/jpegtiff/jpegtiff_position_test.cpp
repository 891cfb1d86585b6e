// Positions on JPEG TIFF pages: saved after any line of a three-strip
// new-style page, of an old-style page or of a new-style page completed with
// zero lines past its strips, restored after reading on (also
// after another JPEG page of other geometry was read in between), the
// restore delivers exactly the lines that followed, then the section end
// (none when the position was taken after the read that ended the page).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "support/host_fixture.h"
#include "support/jpeg_tiff_writer.h"
#include "support/jpeg_writer.h"

namespace {

using Lines = std::vector<std::vector<u8>>;

class Host : public hk::Listener {
public:
    void OnEvent(const hk::Event& e) override {
        if (e.id == SO_SCAN_LINE) lines.emplace_back(e.line, e.line + e.lineSize);
        if (e.id == SO_BREAK && (e.args[0] == TJ_BREAK_END || e.args[0] == TJ_BREAK_SECTION)) ++ends;
    }
    i32 BreakAnswer(u32 kind) override {
        return kind == TJ_BREAK_LINE && onLine ? onLine(lines.size()) : 0;
    }
    Lines lines;
    int ends = 0;
    std::function<i32(size_t)> onLine;
};

void ReadSection(hk::Session& session, Host& host) {
    for (int i = 0; i < 1000 && host.ends == 0; ++i) {
        size_t before = host.lines.size();
        ASSERT_FALSE(session.Read().failed);
        if (host.lines.size() == before && host.ends == 0) return;
    }
}

// Page 0: new-style YCbCr 2x2, 40 lines in strips of 16; page 1: old-style
// grey tables page 27 x 21; page 2: old-style YCbCr 2x1 27 x 21; page 3:
// new-style grey, strips of 8 lines for 16 of its 21 lines.
constexpr int kPages = 4;
std::vector<u8> FourPages() {
    tjt::TiffWriter w;
    const int width = 24, height = 40, rows = 16;
    std::vector<u8> px = tjt::TestImage(width, height, 3, 11);
    tjt::EncodeOptions o;
    o.sampling = {{2, 2}, {1, 1}, {1, 1}};
    tjt::NewStylePage page{width, height, rows, 6, 3, {}, {}};
    for (int y = 0; y < height; y += rows) {
        int h = std::min(rows, height - y);
        std::vector<u8> part(px.begin() + long(y) * width * 3, px.begin() + long(y + h) * width * 3);
        std::vector<u8> jpeg = tjt::EncodeJpeg(width, h, 3, part, o);
        if (page.tables.empty()) page.tables = tjt::TablesOf(jpeg);
        page.strips.push_back(tjt::WithoutTables(jpeg));
    }
    tjt::AddNewStylePage(w, page);
    tjt::AddOldStylePage(w, tjt::OldStyleFrom(tjt::EncodeJpeg(27, 21, 1, tjt::TestImage(27, 21, 1, 4))));
    tjt::EncodeOptions o21;
    o21.sampling = {{2, 1}, {1, 1}, {1, 1}};
    o21.restartInterval = 3;
    tjt::AddOldStylePage(w, tjt::OldStyleFrom(tjt::EncodeJpeg(27, 21, 3, tjt::TestImage(27, 21, 3, 6), o21)));
    tjt::NewStylePage shortPage{20, 21, 8, 1, 1, {}, {}};
    for (int y = 0; y < 16; y += 8) {
        std::vector<u8> jpeg = tjt::EncodeJpeg(20, 8, 1, tjt::TestImage(20, 8, 1, u32(y + 1)));
        if (shortPage.tables.empty()) shortPage.tables = tjt::TablesOf(jpeg);
        shortPage.strips.push_back(tjt::WithoutTables(jpeg));
    }
    tjt::AddNewStylePage(w, shortPage);
    return w.Build();
}

TEST(JpegTiffPositions, RestoredAtEveryLineOfEveryPage) {
    std::vector<u8> file = FourPages();
    auto run = tjt::ReadDocument(file, TJ_FILE_TIFF);
    ASSERT_FALSE(run->summary.failed);
    ASSERT_EQ(run->summary.sections.size(), size_t(kPages));
    Lines ref[kPages];
    for (int p = 0; p < kPages; ++p) ref[p] = tjt::LinesOf(*run, p);
    ASSERT_EQ(ref[0].size(), 40u);
    ASSERT_EQ(ref[1].size(), 21u);
    ASSERT_EQ(ref[3].size(), 21u);

    for (int p = 0; p < kPages; ++p) {
        int height = int(ref[p].size());
        for (int k = 0; k <= height; ++k) {
            for (int mode = 0; mode < 2; ++mode) {
                SCOPED_TRACE("page " + std::to_string(p) + " line " + std::to_string(k) + " mode " +
                             std::to_string(mode));
                hk::MemoryStream stream(file);
                Host host;
                hk::Session session(tjt::TestFilter(), stream, host);
                ASSERT_EQ(session.Open(TJ_FILE_TIFF).status, 0);
                std::vector<u8> pageZero;
                for (int q = 0; q < p; ++q) {
                    ASSERT_EQ(session.Section().status, 0);
                    if (q == 0) session.GetData(&pageZero);
                    ReadSection(session, host);
                    host.ends = 0;
                }
                ASSERT_EQ(session.Section().status, 0);
                std::vector<u8> saved;
                size_t base = host.lines.size();
                // mode 0: save between calls; 1: inside the break callback.
                host.onLine = [&](size_t n) -> i32 {
                    if (int(n - base) != k) return 0;
                    if (mode == 1) session.GetData(&saved);
                    return 1;
                };
                if (k > 0) session.Read();
                ASSERT_EQ(int(host.lines.size() - base), k);
                if (mode == 0 || k == 0) session.GetData(&saved);
                host.onLine = nullptr;
                // Read on to the end of the page, then every other page (of
                // other geometries) before restoring.
                ReadSection(session, host);
                ASSERT_EQ(host.ends, 1);
                for (int q = p + 1; q < kPages; ++q) {
                    host.ends = 0;
                    ASSERT_EQ(session.Section().status, 0);
                    ReadSection(session, host);
                }
                if (p > 0) {
                    // The first page again, read part-way, so that the decoder
                    // holds another page's strip and geometry.
                    session.SetData(pageZero);
                    ASSERT_FALSE(session.Seek().failed);
                    size_t at = host.lines.size();
                    host.onLine = [&](size_t n) -> i32 { return n - at >= 20 ? 1 : 0; };
                    session.Read();
                    host.onLine = nullptr;
                    ASSERT_EQ(host.lines.size() - at, 20u);
                }
                size_t mark = host.lines.size();
                host.ends = 0;
                session.SetData(saved);
                ASSERT_FALSE(session.Seek().failed);
                ReadSection(session, host);
                ASSERT_FALSE(session.Read().failed);  // nothing more after the end
                Lines after(host.lines.begin() + long(mark), host.lines.end());
                ASSERT_EQ(after.size(), size_t(height - k));
                Lines want(ref[p].begin() + k, ref[p].end());
                // The host's line length follows the last header it saw (that
                // of a later page): compare the page's own line bytes.
                for (size_t i = 0; i < after.size(); ++i)
                    if (after[i].size() < want[i].size() ||
                        !std::equal(want[i].begin(), want[i].end(), after[i].begin())) {
                        ADD_FAILURE() << "line " << k + int(i) << " differs";
                        break;
                    }
                // Saved after the read that ended the page: nothing again.
                EXPECT_EQ(host.ends, k == height && mode == 0 ? 0 : 1);
            }
        }
    }
}

}  // namespace
