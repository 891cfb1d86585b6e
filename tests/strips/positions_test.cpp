// Positions on strip pages: for every line of a page the position is saved,
// the page read to its end and the next page begun, the position restored,
// and the rest of the page must be the lines of a plain reading. Strips of
// every kind the filter decodes itself or through the host take part, so a
// restore lands in the cached strip, in an earlier strip whose decoder pair
// has been released, and on an earlier page; the row kernels run on CMYK,
// 16-bit and 1-bit RGB lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "hostkit/hostlibs.h"
#include "support/host_fixture.h"
#include "support/jpeg_tiff_writer.h"
#include "support/jpeg_writer.h"
#include "support/tiff_writer.h"

namespace {

using Lines = std::vector<std::vector<u8>>;

// A grey page of 6 x `height` lines of pattern `seed`, uncompressed in one strip.
void AddGreyLines(tjt::TiffWriter& w, u32 height, u32 seed) {
    std::vector<u8> px(6 * height);
    for (u32 i = 0; i < px.size(); ++i) px[i] = u8(seed * 31 + i * 7);
    const u32 at = w.AddData(px);
    auto& d = w.NewIfd();
    d.Long(256, {6}).Long(257, {height}).Short(258, {8}).Short(259, {1}).Short(262, {1});
    d.Long(273, {at}).Short(277, {1}).Long(278, {height}).Long(279, {u32(px.size())});
}

// A new-style JPEG page (grey, strips of 8 lines) of 16 x `height` lines.
void AddJpegLines(tjt::TiffWriter& w, int height, u32 seed) {
    tjt::NewStylePage page{16, u32(height), 8, 1, 1, {}, {}};
    for (int y = 0; y < height; y += 8) {
        const int h = std::min(8, height - y);
        std::vector<u8> jpeg = tjt::EncodeJpeg(16, h, 1, tjt::TestImage(16, h, 1, seed + u32(y)));
        if (page.tables.empty()) page.tables = tjt::TablesOf(jpeg);
        page.strips.push_back(tjt::WithoutTables(jpeg));
    }
    tjt::AddNewStylePage(w, page);
}

// A 1-bit RGB page of 21 x 9 in strips of 2 rows, then a grey page, so that
// every restore also comes back from another page.
std::vector<u8> BitsThenGrey() {
    tjt::TiffWriter w;
    std::vector<u32> offsets, counts;
    const u32 rowBytes = (21 * 3 + 7) / 8;
    for (u32 s = 0; s < 5; ++s) {
        std::vector<u8> strip;
        for (u32 i = 0; i < 2 * rowBytes; ++i) strip.push_back(u8(s * 57 + i * 29));
        offsets.push_back(w.AddData(strip));
        counts.push_back(u32(strip.size()));
    }
    auto& a = w.NewIfd();
    a.Long(256, {21}).Long(257, {9}).Short(258, {1, 1, 1}).Short(259, {1}).Short(262, {2});
    a.Long(273, offsets).Short(277, {3}).Long(278, {2}).Long(279, counts);
    std::vector<u8> grey(6 * 4);
    for (u32 i = 0; i < grey.size(); ++i) grey[i] = u8(i * 11);
    const u32 g = w.AddData(grey);
    auto& b = w.NewIfd();
    b.Long(256, {6}).Long(257, {4}).Short(258, {8}).Short(259, {1}).Short(262, {1});
    b.Long(273, {g}).Short(277, {1}).Long(278, {4}).Long(279, {u32(grey.size())});
    return w.Build();
}

// Reads the current section to its end.
void ReadToEnd(hk::Session& session, hk::Recorder& rec) {
    rec.stopAfter = [](u32) { return 0; };
    ASSERT_FALSE(session.Read().failed);
}

Lines LinesSince(const hk::Recorder& rec, size_t from) {
    Lines out;
    size_t n = 0;
    for (const hk::Recorded& r : rec.calls())
        if (r.id == SO_SCAN_LINE || r.id == SO_SCAN_LINE_ALPHA)
            if (n++ >= from) out.push_back(r.line);
    return out;
}

struct File {
    std::string name;
    std::vector<u8> bytes;
};

// For every line of the first page: saved there, read on, restored; the
// rest of the page equals a plain reading.
void ExpectRestoredAtEveryLine(const std::vector<File>& files) {
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        auto plain = tjt::ReadDocument(f.bytes, TJ_FILE_TIFF);
        ASSERT_FALSE(plain->summary.failed);
        const Lines ref = tjt::LinesOf(*plain, 0);
        ASSERT_GT(ref.size(), 0u);
        for (u32 k = 0; k < ref.size(); ++k) {
            SCOPED_TRACE("line " + std::to_string(k));
            hk::MemoryStream stream(f.bytes);
            hk::Recorder rec;
            hk::Session session(tjt::TestFilter(), stream, rec);
            ASSERT_FALSE(session.Open(TJ_FILE_TIFF).failed);
            ASSERT_FALSE(session.Section().failed);
            rec.stopAfter = [k](u32 n) { return n == k ? 1 : 0; };
            if (k > 0) {
                ASSERT_FALSE(session.Read().failed);
            }
            std::vector<u8> saved;
            session.GetData(&saved);
            // On to the end of the page and through the next one, if any.
            ReadToEnd(session, rec);
            if (plain->summary.sections.size() > 1) {
                ASSERT_FALSE(session.Section().failed);
                ReadToEnd(session, rec);
            }
            session.SetData(saved);
            ASSERT_FALSE(session.Seek().failed);
            const size_t from = LinesSince(rec, 0).size();
            ReadToEnd(session, rec);
            const Lines rest = LinesSince(rec, from);
            ASSERT_EQ(rest, Lines(ref.begin() + k, ref.end()));
        }
    }
}

std::vector<File> SourceFiles(const std::string& dir, std::initializer_list<const char*> names) {
    std::vector<File> files;
    for (const char* name : names)
        files.push_back({name, tjt::ReadSourceFile("tests/data/" + dir + "/" + name)});
    return files;
}

TEST(StripPositions, RestoredAtEveryLine) {
    std::vector<File> files = SourceFiles(
        "strips", {"rgb-lzw.tif", "rgb-packbits.tif", "rgb-deflate.tif", "rgb-deflate-pred.tif",
                   "bw-white-g4.tif", "bw-black-g4-rows1.tif", "bw-white-g3-2d-fill.tif",
                   "cmyk-lzw.tif", "rgb16.tif", "grey16-mm.tif", "grey-lzw-3pages.tif"});
    files.push_back({"1-bit RGB, then grey", BitsThenGrey()});
    ExpectRestoredAtEveryLine(files);
}

// Tiled, planar, compressed 16-bit and BigTIFF pages (extended reading): a
// restore lands inside the band of tiles, on an earlier row of tiles, on
// another plane's strip and on an earlier BigTIFF page.
TEST(LayoutPositions, RestoredAtEveryLine) {
    HkSetGlobalOption(TJ_OPT_EXTENDED_READING, 1);
    ExpectRestoredAtEveryLine(SourceFiles(
        "layout", {"rgb-t16-lzw.tif", "rgb-t16x32-zip-pred.tif", "bw-t16-g4.tif",
                   "rgba-sep-t16-zip.tif", "rgb-sep-lzw-pred.tif", "cmyk-sep-t64-packbits.tif",
                   "grey16-mm-lzw-pred.tif", "pal4-t16-lzw.tif", "big-grey-3pages.tif",
                   "big-mm-rgb-t16-lzw.tif", "jpeg-ycc-t16.tif"}));
    HkClearGlobalOption(TJ_OPT_EXTENDED_READING);
}

// A position taken at the end of a section's lines, restored, then one read:
// taken after the read that delivered the last line (its section end has
// gone out, and ifdOffset names the next page), the read delivers nothing
// and ends nothing, as the same read does without the restore; taken inside
// the last line's SOBreak 8 (the end still due), it issues that end once.
// Either way the next section is the page after, whatever page is loaded
// when the position comes back.
class EndHost : public hk::Listener {
public:
    void OnEvent(const hk::Event& e) override {
        if (e.id == SO_SCAN_LINE) lines.emplace_back(e.line, e.line + e.lineSize);
        if (e.id == SO_BREAK && e.args[0] != TJ_BREAK_LINE) ends.push_back(e.args[0]);
    }
    i32 BreakAnswer(u32 kind) override {
        if (kind == TJ_BREAK_LINE && onLine) onLine();
        return 0;
    }
    Lines lines;
    std::vector<u32> ends;
    std::function<void()> onLine;
};

TEST(StripPositions, PositionAtTheEndOfASection) {
    struct File {
        const char* name;
        std::vector<u8> bytes;
        u16 fileId;
    };
    // The second page is taller than the first: rows of it delivered under
    // the first page's header would show.
    std::vector<File> files;
    {
        tjt::TiffWriter w;
        AddGreyLines(w, 4, 1);
        AddGreyLines(w, 9, 2);
        AddGreyLines(w, 3, 3);
        files.push_back({"strip pages", w.Build(), TJ_FILE_TIFF});
    }
    {
        tjt::TiffWriter w;
        AddJpegLines(w, 16, 1);
        AddJpegLines(w, 24, 2);
        AddGreyLines(w, 3, 3);
        files.push_back({"JPEG TIFF pages", w.Build(), TJ_FILE_TIFF});
    }
    files.push_back({"JFIF", tjt::EncodeJpeg(13, 11, 3, tjt::TestImage(13, 11, 3, 5)), TJ_FILE_JPEG});

    struct SavePoint {
        const char* name;
        bool insideLastBreak;  // else after the read that delivered the last line
        bool readOnFirst;      // the next page read (or a read made) before the restore
    };
    const SavePoint points[] = {
        {"after the last read, restored at once", false, false},
        {"after the last read, restored after the next page", false, true},
        {"inside the last line's break, restored at once", true, false},
        {"inside the last line's break, restored after the next page", true, true},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        auto plain = tjt::ReadDocument(f.bytes, f.fileId);
        ASSERT_FALSE(plain->summary.failed);
        const size_t pages = plain->summary.sections.size();
        const Lines first = tjt::LinesOf(*plain, 0);
        for (const SavePoint& point : points) {
            SCOPED_TRACE(point.name);
            hk::MemoryStream stream(f.bytes);
            EndHost host;
            hk::Session session(tjt::TestFilter(), stream, host);
            ASSERT_EQ(session.Open(f.fileId).status, 0);
            ASSERT_EQ(session.Section().status, 0);
            std::vector<u8> saved;
            host.onLine = [&] {
                if (point.insideLastBreak && host.lines.size() == first.size()) session.GetData(&saved);
            };
            ASSERT_FALSE(session.Read().failed);
            host.onLine = nullptr;
            ASSERT_EQ(host.lines, first);
            ASSERT_EQ(host.ends.size(), 1u);
            const u32 endKind = host.ends[0];
            if (!point.insideLastBreak) session.GetData(&saved);
            if (point.readOnFirst) {
                if (pages > 1) {
                    ASSERT_EQ(session.Section().status, 0);
                }
                ASSERT_FALSE(session.Read().failed);
            }
            host.lines.clear();
            host.ends.clear();
            session.SetData(saved);
            ASSERT_FALSE(session.Seek().failed);
            ASSERT_FALSE(session.Read().failed);
            EXPECT_TRUE(host.lines.empty());
            EXPECT_EQ(host.ends, point.insideLastBreak ? std::vector<u32>{endKind} : std::vector<u32>{});
            ASSERT_FALSE(session.Read().failed);  // and nothing more
            EXPECT_TRUE(host.lines.empty());
            EXPECT_EQ(host.ends.size(), point.insideLastBreak ? 1u : 0u);
            if (pages == 1) continue;
            // The next section is the second page, read whole.
            host.lines.clear();
            ASSERT_EQ(session.Section().status, 0);
            EXPECT_EQ(session.header().height, plain->summary.sections[1].header.height);
            ASSERT_FALSE(session.Read().failed);
            EXPECT_EQ(host.lines, tjt::LinesOf(*plain, 1));
        }
    }
}

}  // namespace
