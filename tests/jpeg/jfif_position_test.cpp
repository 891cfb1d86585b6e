// Stops and positions in a JFIF section: any non-zero break answer stops
// delivery and the next read goes on with the next line; a position saved at
// any point (between calls or inside a break callback) and restored later
// gives exactly the lines that followed it, then the section end once (also
// a position saved inside the break of the last line; one saved after the
// read that ended the section gives nothing).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/host_fixture.h"
#include "support/jpeg_writer.h"

namespace {

using Lines = std::vector<std::vector<u8>>;

class Host : public hk::Listener {
public:
    void OnEvent(const hk::Event& e) override {
        if (e.id == SO_SCAN_LINE) {
            if (ends != 0) ++linesAfterEnd;
            lines.emplace_back(e.line, e.line + e.lineSize);
        }
        if (e.id == SO_BREAK && (e.args[0] == TJ_BREAK_END || e.args[0] == TJ_BREAK_SECTION)) ++ends;
    }
    i32 BreakAnswer(u32 kind) override {
        if (kind != TJ_BREAK_LINE) return 0;
        if (onLine) return onLine(lines.size());
        return 0;
    }
    Lines lines;
    int ends = 0;
    int linesAfterEnd = 0;
    std::function<i32(size_t)> onLine;  // answer after the n-th line
};

struct Image {
    std::string name;
    std::vector<u8> file;
    int height;
};

// Reads until the section ends or a read delivers nothing; at most `limit` reads.
void ReadToEnd(hk::Session& session, Host& host, int limit = 10000) {
    for (int i = 0; i < limit && host.ends == 0; ++i) {
        size_t before = host.lines.size();
        hk::CallResult r = session.Read();
        ASSERT_FALSE(r.failed);
        if (host.lines.size() == before && host.ends == 0) return;
    }
}

Lines Reference(const std::vector<u8>& file) {
    auto run = tjt::ReadDocument(file, TJ_FILE_JPEG);
    return tjt::LinesOf(*run);
}

std::vector<Image> Images() {
    std::vector<Image> out;
    struct Case {
        const char* name;
        int components;
        std::pair<int, int> luma;
        int restart;
        int w, h;
    };
    const Case cases[] = {
        {"rgb1x1", 3, {1, 1}, 0, 13, 11},  {"rgb2x1", 3, {2, 1}, 0, 19, 10},
        {"rgb2x2", 3, {2, 2}, 0, 21, 17},  {"rgb1x2", 3, {1, 2}, 0, 9, 19},
        {"rgb2x2r1", 3, {2, 2}, 1, 21, 17}, {"rgb2x1r3", 3, {2, 1}, 3, 35, 18},
        {"grey", 1, {1, 1}, 2, 12, 13},    {"grey1x2", 1, {1, 2}, 0, 10, 27},
    };
    for (const Case& c : cases) {
        tjt::EncodeOptions o;
        o.sampling = {c.luma, {1, 1}, {1, 1}};
        o.restartInterval = c.restart;
        auto px = tjt::TestImage(c.w, c.h, c.components, 7);
        out.push_back({c.name, tjt::EncodeJpeg(c.w, c.h, c.components, px, o), c.h});
    }
    // Entropy data that end early: the rest of the frame from zero bits.
    out.push_back({"rgb2x2 cut", tjt::TruncatedJpeg(out[2].file, 150), 17});
    out.push_back({"rgb2x1r3 cut", tjt::TruncatedJpeg(out[5].file, 200), 18});
    out.push_back({"grey larger frame", tjt::TruncatedJpeg(out[6].file, 1000, 40, 30), 30});
    return out;
}

TEST(JfifStops, AnyNonZeroAnswerStopsAfterThatLine) {
    for (const Image& im : Images()) {
        SCOPED_TRACE(im.name);
        Lines ref = Reference(im.file);
        ASSERT_EQ(int(ref.size()), im.height);
        for (i32 answer : {1, 2, -1, 0x10000}) {
            SCOPED_TRACE(answer);
            hk::MemoryStream stream(im.file);
            Host host;
            host.onLine = [&](size_t) { return answer; };
            hk::Session session(tjt::TestFilter(), stream, host);
            ASSERT_EQ(session.Open(TJ_FILE_JPEG).status, 0);
            ASSERT_EQ(session.Section().status, 0);
            for (int i = 0; i < im.height; ++i) {
                session.Read();
                ASSERT_EQ(int(host.lines.size()), i + 1) << "one line per read";
            }
            EXPECT_EQ(host.lines, ref);
            EXPECT_EQ(host.ends, 1);
            session.Read();
            session.Read();
            EXPECT_EQ(int(host.lines.size()), im.height);
            EXPECT_EQ(host.ends, 1);
        }
    }
}

// A position saved after line k (between calls, or inside the break callback
// of line k) and restored after reading to the end, or right away.
TEST(JfifPositions, RestoredAtEveryLine) {
    for (const Image& im : Images()) {
        SCOPED_TRACE(im.name);
        Lines ref = Reference(im.file);
        ASSERT_EQ(int(ref.size()), im.height);
        for (int k = 0; k <= im.height; ++k) {
            for (int mode = 0; mode < 3; ++mode) {
                SCOPED_TRACE("line " + std::to_string(k) + " mode " + std::to_string(mode));
                hk::MemoryStream stream(im.file);
                Host host;
                std::vector<u8> saved;
                hk::Session session(tjt::TestFilter(), stream, host);
                // mode 0: save between calls; 1: save inside the callback
                // of line k; 2: as 0, then restore without reading on.
                host.onLine = [&](size_t n) -> i32 {
                    if (int(n) != k) return 0;
                    if (mode == 1) session.GetData(&saved);
                    return 1;
                };
                ASSERT_EQ(session.Open(TJ_FILE_JPEG).status, 0);
                ASSERT_EQ(session.Section().status, 0);
                if (k > 0) session.Read();
                ASSERT_EQ(int(host.lines.size()), k);
                if (mode != 1 || k == 0) session.GetData(&saved);
                host.onLine = nullptr;
                if (mode != 2) {
                    ReadToEnd(session, host);
                    ASSERT_EQ(host.lines, ref);
                }
                size_t mark = host.lines.size();
                host.ends = 0;
                session.SetData(saved);
                ASSERT_EQ(session.Seek().status, 0);
                ReadToEnd(session, host);
                session.Read();  // nothing more after the end
                Lines after(host.lines.begin() + long(mark), host.lines.end());
                Lines expect(ref.begin() + k, ref.end());
                ASSERT_EQ(after.size(), expect.size());
                EXPECT_EQ(after, expect);
                // A position taken after the read that ended the section
                // (line k = height between calls) ends nothing again.
                EXPECT_EQ(host.ends, k == im.height && mode != 1 ? 0 : 1);
                EXPECT_EQ(host.linesAfterEnd, 0);
            }
        }
    }
}

// Restores interleaved with stops: positions saved at several points, the
// host stopping every third line, restored in reverse order.
TEST(JfifPositions, SeveralPositionsWithStops) {
    Image im = Images()[2];  // 2×2, 17 lines
    Lines ref = Reference(im.file);
    hk::MemoryStream stream(im.file);
    Host host;
    hk::Session session(tjt::TestFilter(), stream, host);
    host.onLine = [](size_t n) { return n % 3 == 0 ? 1 : 0; };
    ASSERT_EQ(session.Open(TJ_FILE_JPEG).status, 0);
    std::vector<u8> beforeSection;
    session.GetData(&beforeSection);
    ASSERT_EQ(session.Section().status, 0);
    std::vector<std::pair<size_t, std::vector<u8>>> saved;
    while (host.ends == 0) {
        std::vector<u8> p;
        session.GetData(&p);
        saved.emplace_back(host.lines.size(), p);
        session.Read();
    }
    ASSERT_EQ(host.lines, ref);
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        size_t mark = host.lines.size();
        host.ends = 0;
        session.SetData(it->second);
        ASSERT_EQ(session.Seek().status, 0);
        ReadToEnd(session, host);
        Lines after(host.lines.begin() + long(mark), host.lines.end());
        EXPECT_EQ(after, Lines(ref.begin() + long(it->first), ref.end())) << it->first;
        EXPECT_EQ(host.ends, 1);
    }
    // A position from before the section: the section again, then every line.
    size_t mark = host.lines.size();
    host.ends = 0;
    session.SetData(beforeSection);
    ASSERT_EQ(session.Seek().status, 0);
    ASSERT_EQ(session.Section().status, 0);
    ReadToEnd(session, host);
    EXPECT_EQ(Lines(host.lines.begin() + long(mark), host.lines.end()), ref);
}

// A position whose decoder index names no record (taken before any decoder
// existed) restarts the image without touching record -1.
TEST(JfifPositions, NoDecoderIndexRestartsTheScan) {
    Image im = Images()[0];
    Lines ref = Reference(im.file);
    hk::MemoryStream stream(im.file);
    Host host;
    hk::Session session(tjt::TestFilter(), stream, host);
    ASSERT_EQ(session.Open(TJ_FILE_JPEG).status, 0);
    ASSERT_EQ(session.Section().status, 0);
    std::vector<u8> p;
    session.GetData(&p);
    i32 minus1 = -1;
    std::memcpy(p.data() + 24, &minus1, 4);  // decoderIndex
    ReadToEnd(session, host);
    size_t mark = host.lines.size();
    host.ends = 0;
    session.SetData(p);
    ASSERT_EQ(session.Seek().status, 0);
    ReadToEnd(session, host);
    EXPECT_EQ(Lines(host.lines.begin() + long(mark), host.lines.end()), ref);
}

}  // namespace
