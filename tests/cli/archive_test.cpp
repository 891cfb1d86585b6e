// Checking an archive: the second reader's view of damaged data, what a
// host with default options reads, shards joined by merge, a resumed run,
// and the report page as a browser shows it.
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "hostkit/hostlibs.h"
#include "support/host_fixture.h"
#include "support/scratch.h"
#include "support/tiff_writer.h"

namespace {

using Bytes = std::vector<u8>;

std::string Data(const std::string& relative) {
    return std::string(TJ_SOURCE_DIR) + "/tests/data/" + relative;
}

bool Has(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

using tjt::Scratch;

std::string Text(const std::string& path) {
    const Bytes b = tjt::ReadFile(path);
    return std::string(b.begin(), b.end());
}

// Where the entropy-coded data of a JPEG starts: after the first SOS.
size_t ScanStart(const Bytes& jpeg) {
    for (size_t i = 2; i + 3 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
    ADD_FAILURE() << "no SOS";
    return jpeg.size();
}

// A JPEG with bytes flipped inside its scan, and one cut in the middle of it.
struct DamagedJpegs {
    explicit DamagedJpegs(const Scratch& s) {
        const Bytes good = tjt::ReadFile(Data("jpeg/c420.jpg"));
        const size_t scan = ScanStart(good);
        Bytes flipped = good;
        for (size_t i = scan + 100; i < scan + 110; ++i) flipped[i] ^= 0x55;
        flip = s.Write("flipped.jpg", flipped);
        cut = s.Write("cut.jpg", Bytes(good.begin(), good.begin() + long(scan + (good.size() - scan) / 2)));
    }
    std::string flip, cut;
};

// An RGB page, 64 x 48 by default: magenta above, green below.
Bytes TwoColourTiff(u32 width = 64, u32 height = 48) {
    Bytes pixels;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            const bool top = y < height / 2;
            pixels.insert(pixels.end(), {u8(top ? 255 : 0), u8(top ? 0 : 255), u8(top ? 255 : 0)});
        }
    return tjt::SimpleTiff(width, height, 3, 8, 2, pixels);
}

// The one strip's offset moved to 40 bytes before the end of the file.
void StripPastTheEnd(Bytes& tiff) {
    auto at16 = [&](size_t i) { return u32(tiff[i] | tiff[i + 1] << 8); };
    const u32 ifd = at16(4) | at16(6) << 16;
    for (u32 i = 0; i < at16(ifd); ++i) {
        const size_t e = ifd + 2 + 12 * i;
        if (at16(e) != tjt::kStripOffsets) continue;
        const u32 v = u32(tiff.size()) - 40;
        ASSERT_EQ(at16(e + 4), 1u);
        for (int k = 0; k < 4; ++k) tiff[e + 8 + k] = u8(v >> (8 * k));
    }
}

TEST(ArchiveCheck, DamagedDataIsAWarningInBothReadersWords) {
    Scratch s;
    DamagedJpegs f(s);
    // A TIFF whose strip runs past the end of the file: libtiff's read
    // error beside the filter's early end.
    // Strips that run past the end of the file, in a small file and in
    // one large enough for its three readings to run side by side.
    Bytes tiff = TwoColourTiff(), large = TwoColourTiff(640, 640);
    StripPastTheEnd(tiff);
    StripPastTheEnd(large);
    const std::string shortTiff = s.Write("short.tif", tiff);
    const std::string largeTiff = s.Write("large.tif", large);
    struct Case {
        std::string file;
        std::vector<std::string> words;
    } cases[] = {
        {f.flip, {"libjpeg-turbo says \"Corrupt JPEG data", "the filter read every page to its end"}},
        {f.cut,
         {"libjpeg-turbo says", "Premature end of JPEG file",
          "the filter says: page 0: image data ends early: the JPEG scan is cut short"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        tjt::ToolResult r = tjt::RunTool("check " + c.file, false);
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_TRUE(Has(r.out, c.file + ": warning: ")) << r.out;
        for (const std::string& w : c.words) EXPECT_TRUE(Has(r.out, w)) << w << "\n" << r.out;
        tjt::ToolResult json = tjt::RunTool("check --json " + c.file, false);
        EXPECT_TRUE(Has(json.out, "\"verify\":{\"reader\":\"libjpeg-turbo\",\"status\":\"complaints\""))
            << json.out;
    }
    // The flipped bytes go unnoticed by the filter: without the second
    // reader the file is ok.
    tjt::ToolResult plain = tjt::RunTool("check --no-verify --json " + f.flip, false);
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_TRUE(Has(plain.out, "\"verify\":null")) << plain.out;
    for (const std::string& file : {shortTiff, largeTiff}) {
        tjt::ToolResult t = tjt::RunTool("check --json " + file, false);
        EXPECT_EQ(t.status, 3) << t.out;
        EXPECT_TRUE(Has(t.out, "libtiff says \\\"page 0: ")) << t.out;
        EXPECT_TRUE(Has(t.out, "Read error on strip 0")) << t.out;
        EXPECT_TRUE(Has(t.out, "the filter says: page 0: image data ends early")) << t.out;
        EXPECT_TRUE(Has(t.out, "\"complete\":true,\"defaultHostReads\":true")) << t.out;
    }
}

// A grey page of 8192 x 8448 (over 64 MiB) in strips of 64 rows whose data
// is a hole of the file: large enough to be read in pieces.
constexpr u32 kLargeWidth = 8192, kLargeRows = 8448, kLargeData = 4096;
std::string LargeSparseTiff(const Scratch& s, const std::string& name) {
    std::vector<u32> offsets, counts;
    for (u32 y = 0; y < kLargeRows; y += 64) {
        offsets.push_back(kLargeData + y * kLargeWidth);
        counts.push_back(64 * kLargeWidth);
    }
    tjt::TiffWriter w;
    w.NewIfd()
        .Long(tjt::kImageWidth, {kLargeWidth})
        .Long(tjt::kImageLength, {kLargeRows})
        .Short(tjt::kBitsPerSample, {8})
        .Short(tjt::kCompression, {1})
        .Short(tjt::kPhotometric, {1})
        .Long(tjt::kStripOffsets, offsets)
        .Short(tjt::kSamplesPerPixel, {1})
        .Long(tjt::kRowsPerStrip, {64})
        .Long(tjt::kStripByteCounts, counts);
    Bytes head = w.Build();
    EXPECT_LE(head.size(), kLargeData);
    const std::string path = s.Write(name, head);
    EXPECT_EQ(truncate(path.c_str(), off_t(kLargeData) + off_t(kLargeWidth) * kLargeRows), 0);
    return path;
}

// Whether process `pid` has `path` open or mapped.
bool Holds(pid_t pid, const std::string& path) {
    const std::string proc = "/proc/" + std::to_string(pid);
    for (int fd = 0; fd < 64; ++fd) {
        char link[4096];
        const ssize_t n = readlink((proc + "/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
        if (n > 0 && std::string(link, size_t(n)) == path) return true;
    }
    std::ifstream maps(proc + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (Has(line, path)) return true;
    return false;
}

// Files above 64 MiB are read in pieces by all three readers: a large JPEG
// cut inside its scan gets the small one's verdict, and a large TIFF cut
// short by someone else while it is checked is a failure of that file,
// not the end of the tool.
TEST(ArchiveCheck, LargeFilesAreReadInPieces) {
    Scratch s;
    DamagedJpegs f(s);
    // The cut JPEG behind 1,040 APP15 segments of 64 KiB each.
    Bytes cut = tjt::ReadFile(f.cut), big(cut.begin(), cut.begin() + 2);
    for (int i = 0; i < 1040; ++i) {
        big.insert(big.end(), {0xFF, 0xEF, 0xFF, 0xFF});
        big.resize(big.size() + 0xFFFD);
    }
    big.insert(big.end(), cut.begin() + 2, cut.end());
    const std::string bigCut = s.Write("big-cut.jpg", big);
    std::string verdicts[2];
    for (int k = 0; k < 2; ++k) {
        const std::string file = k == 0 ? f.cut : bigCut;
        tjt::ToolResult r = tjt::RunTool("check " + file, false);
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_TRUE(Has(r.out, "libjpeg-turbo says \"Premature end of JPEG file\"")) << r.out;
        verdicts[k] = r.out.substr(file.size());
    }
    EXPECT_EQ(verdicts[0], verdicts[1]);
    const std::string tiff = LargeSparseTiff(s, "large.tif");
    tjt::ToolResult whole = tjt::RunTool("check --json " + tiff, false);
    EXPECT_EQ(whole.status, 0) << whole.out;
    EXPECT_TRUE(Has(whole.out, "\"verify\":{\"reader\":\"libtiff\",\"status\":\"ok\",\"pages\":1"))
        << whole.out;

    const std::string out = s / "out.txt";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execl(TJ_CLI_PATH, TJ_CLI_PATH, "check", "--no-progress", tiff.c_str(), nullptr);
        _exit(127);
    }
    bool seen = false;
    for (int i = 0; i < 200000 && !seen; ++i) {
        seen = Holds(pid, tiff);
        if (!seen) usleep(50);
    }
    // Cut after the first strip while the tool has the file.
    EXPECT_TRUE(seen) << "the tool never had the file open";
    EXPECT_EQ(truncate(tiff.c_str(), off_t(kLargeData) + off_t(kLargeWidth) * 64), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string said = Text(out);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << said;
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_TRUE(Has(said, tiff + ": failed: the file changed while it was checked: 69210112 bytes when opened, "
                              "528384 now")) << said;
}

TEST(ArchiveCheck, SecondReaderAgreesOnTheFixturesAndTellsRefusals) {
    // Neither reader's complaint on a committed fixture: every object's
    // second reader is content, and a file only the filter refuses says
    // that libtiff reads it.
    tjt::ToolResult r = tjt::RunTool("check --json --no-progress " + Data(""), false);
    std::regex object("\"file\":\"([^\"]+)\".*?\"verify\":\\{[^}]*\"status\":\"([a-z]+)\"");
    int objects = 0;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), object);
         it != std::sregex_iterator(); ++it, ++objects)
        EXPECT_EQ((*it)[2].str(), "ok") << (*it)[1].str();
    EXPECT_GT(objects, 50);
    // A page a default host refuses (read as one): libtiff's view beside.
    const std::string refused = Data("tiff/tiled-narrow.tif");
    tjt::ToolResult one = tjt::RunTool("check --baseline " + refused, false);
    EXPECT_EQ(one.status, 1) << one.out;
    EXPECT_TRUE(Has(one.out, "failed: page 0:")) << one.out;
    // The line says what the summary counts as a warning, the filter's words once.
    EXPECT_TRUE(Has(one.out, "(run without --baseline); libtiff reads 1 page without a complaint\n"))
        << one.out;
    EXPECT_TRUE(Has(one.out, "1 warning, 1 failure")) << one.out;
    tjt::ToolResult json = tjt::RunTool("check --baseline --json " + refused, false);
    EXPECT_TRUE(Has(json.out, "\"warnings\":[\"libtiff reads 1 page without a complaint; "
                              "the filter says: page 0:"))
        << json.out;
    EXPECT_TRUE(Has(json.out, "\"defaultHostReads\":false")) << json.out;
    // Read with extended reading, the page is read; the read as a default
    // host, on the same thread, still says that host refuses it.
    tjt::ToolResult extended = tjt::RunTool("check --json " + refused, false);
    EXPECT_EQ(extended.status, 0) << extended.out;
    EXPECT_TRUE(Has(extended.out, "\"complete\":true,\"defaultHostReads\":false,\"reason\":\"tiles"))
        << extended.out;
}

// The extended-reading option is process-wide; a thread can read as a
// default host while the others still see it.
TEST(ArchiveCheck, GlobalOptionHiddenOnOneThreadOnly) {
    HkSetGlobalOption(TJ_OPT_EXTENDED_READING, 1);
    auto seen = [] {
        u32 v = 0, size = 4;
        return UTGetGlobalOption(TJ_OPT_EXTENDED_READING, &v, &size) == 0 ? int(v) : -1;
    };
    int other = 0;
    HkHideGlobalOptionOnThread(TJ_OPT_EXTENDED_READING, 1);
    std::thread t([&] { other = seen(); });
    t.join();
    EXPECT_EQ(seen(), -1);
    EXPECT_EQ(other, 1);
    HkHideGlobalOptionOnThread(TJ_OPT_EXTENDED_READING, 0);
    EXPECT_EQ(seen(), 1);
    HkClearGlobalOption(TJ_OPT_EXTENDED_READING);
    // Every file of check says what a default host does; --baseline reads
    // as one, and says the same.
    for (const char* args : {"check --json ", "check --baseline --json "}) {
        tjt::ToolResult r = tjt::RunTool(args + Data("jpeg/grey.jpg"), false);
        EXPECT_TRUE(Has(r.out, "\"defaultHostReads\":true")) << r.out;
    }
}

// A tree of fixtures for the shard, resume and report tests.
struct Tree {
    explicit Tree(const Scratch& s) : root(s / "tree") {
        DamagedJpegs f(s);
        std::system(("mkdir -p " + root + "/a/b " + root + "/a.b && cp -r " + Data("jpeg") + " " +
                     Data("strips") + " " + root + "/a/b && cp " + f.flip + " " + root +
                     "/a.b/ && cp " + f.cut + " " + root + "/a/ && cp " + Data("tiff/g4.tif") +
                     " " + root + "/a0.tif")
                        .c_str());
    }
    std::string root;
};

TEST(ArchiveCheck, ShardsMergedEqualOneRun) {
    Scratch s;
    Tree tree(s);
    for (const char* format : {"--json ", ""}) {
        SCOPED_TRACE(format);
        tjt::ToolResult one = tjt::RunTool(std::string("check --jobs 3 ") + format + tree.root, false);
        std::string reports;
        size_t files = 0;
        for (int k = 0; k < 3; ++k) {
            const std::string name = s / ("shard" + std::to_string(k) + ".json");
            tjt::ToolResult part = tjt::RunTool("check --json --shard " + std::to_string(k) +
                                                "/3 " + tree.root + " > " + name, false);
            EXPECT_NE(part.status, 2);
            const std::string text = Text(name);
            files += size_t(std::count(text.begin(), text.end(), '\n')) - 1;
            reports = name + " " + reports;  // in any order
        }
        tjt::ToolResult merged = tjt::RunTool(std::string("merge ") + format + reports, false);
        EXPECT_EQ(merged.status, one.status);
        EXPECT_EQ(merged.out, one.out);
        EXPECT_GT(files, 50u);
    }
    for (const char* bad : {"3/3", "1/0", "x", "1/", "-1/2", "1/2/3"}) {
        tjt::ToolResult r = tjt::RunTool(std::string("check --shard ") + bad + " " + tree.root);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_TRUE(Has(r.out, "--shard takes K/N")) << r.out;
    }
}

TEST(ArchiveCheck, ResumeGoesOnFromAReportCutShort) {
    Scratch s;
    Tree tree(s);
    tjt::ToolResult one = tjt::RunTool("check --json " + tree.root, false);
    // A run stopped in the middle of an object.
    const std::string cut = s.Write("night1.json", Bytes(one.out.begin(), one.out.begin() + long(one.out.size() / 2)));
    tjt::ToolResult rest =
        tjt::RunTool("check --json --resume " + cut + " " + tree.root + " > " + (s / "night2.json"), false);
    EXPECT_NE(rest.status, 2);
    const std::string second = Text(s / "night2.json");
    EXPECT_LT(second.size(), one.out.size());
    EXPECT_GT(second.size(), one.out.size() / 3);
    tjt::ToolResult merged = tjt::RunTool("merge --json " + cut + " " + (s / "night2.json"), true);
    EXPECT_TRUE(Has(merged.out, "night1.json: the report ends after")) << merged.out;
    tjt::ToolResult quiet = tjt::RunTool("merge --json " + cut + " " + (s / "night2.json"), false);
    EXPECT_EQ(quiet.out, one.out);
    // The report to resume given as standard output too is refused before
    // anything is read (the shell has emptied it).
    const int same = std::system((std::string(TJ_CLI_PATH) + " check --json --resume " + (s / "night2.json") +
                                  " " + tree.root + " >> " + (s / "night2.json") + " 2> " + (s / "err"))
                                     .c_str());
    EXPECT_EQ(WEXITSTATUS(same), 2);
    EXPECT_TRUE(Has(Text(s / "err"), "is also standard output")) << Text(s / "err");
    EXPECT_EQ(Text(s / "night2.json"), second);
    // A file in two reports counts once; a file that is no report fails.
    tjt::ToolResult twice = tjt::RunTool("merge " + (s / "night2.json") + " " + (s / "night2.json"), false);
    tjt::ToolResult single = tjt::RunTool("merge " + (s / "night2.json"), false);
    EXPECT_EQ(twice.out, single.out);
    const std::string junk = s.Write("junk.json", Bytes{'{', '}'});
    tjt::ToolResult bad = tjt::RunTool("merge " + junk);
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(Has(bad.out, "not a report written by check --json")) << bad.out;
}

std::string FromBase64(const std::string& text) {
    std::string out;
    u32 bits = 0;
    int have = 0;
    for (char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        if (c == '=' || at == nullptr) break;
        bits = bits << 6 | u32(at - digits);
        if ((have += 6) >= 8) out.push_back(char(bits >> (have -= 8) & 0xFF));
    }
    return out;
}

// A page of 600 x 400 whose header says to turn it 90 degrees clockwise:
// its thumbnail is 170 x 256 by default, the stored top (magenta) on the
// right; --thumbnail-size sets the longest side, and a page smaller than it
// keeps its size.
TEST(ArchiveReport, ThumbnailsAreScaledAndTurned) {
    Scratch s;
    Bytes pixels;
    for (u32 y = 0; y < 400; ++y)
        for (u32 x = 0; x < 600; ++x)
            pixels.insert(pixels.end(), {u8(y < 200 ? 255 : 0), u8(y < 200 ? 0 : 255), u8(y < 200 ? 255 : 0)});
    tjt::TiffWriter w;
    const u32 data = w.AddData(pixels);
    w.NewIfd()
        .Long(tjt::kImageWidth, {600})
        .Long(tjt::kImageLength, {400})
        .Short(tjt::kBitsPerSample, {8, 8, 8})
        .Short(tjt::kCompression, {1})
        .Short(tjt::kPhotometric, {2})
        .Long(tjt::kStripOffsets, {data})
        .Short(tjt::kOrientation, {6})
        .Short(tjt::kSamplesPerPixel, {3})
        .Long(tjt::kRowsPerStrip, {400})
        .Long(tjt::kStripByteCounts, {u32(pixels.size())});
    const std::string file = s.Write("turned.tif", w.Build());
    const struct {
        const char* option;
        u32 width, height;
    } cases[] = {{"", 170, 256}, {"--thumbnail-size 64 ", 42, 64}, {"--thumbnail-size 1024 ", 400, 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        tjt::ToolResult r =
            tjt::RunTool("check --json --html " + (s / "page.html") + " " + c.option + file, false);
        EXPECT_EQ(r.status, 0) << r.out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\"thumbnails\":\\[\"data:image/png;base64,([^\"]+)\"\\]")))
            << r.out.substr(0, 400);
        const std::string png = FromBase64(m[1]);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
        image.format = PNG_FORMAT_RGB;
        std::vector<u8> px(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        auto at = [&](u32 x, u32 y) { return std::vector<u8>(&px[(y * image.width + x) * 3], &px[(y * image.width + x) * 3 + 3]); };
        EXPECT_EQ(at(c.width / 16, c.height / 2), (std::vector<u8>{0, 255, 0}));
        EXPECT_EQ(at(c.width - 1 - c.width / 16, c.height / 2), (std::vector<u8>{255, 0, 255}));
    }
    // Out of bounds, or without a page to put the thumbnails in: a usage error.
    for (const std::string& bad : {"--html " + (s / "page.html") + " --thumbnail-size 15",
                                   "--html " + (s / "page.html") + " --thumbnail-size 1025",
                                   std::string("--thumbnail-size 64")}) {
        tjt::ToolResult r = tjt::RunTool("check " + bad + " " + file);
        EXPECT_EQ(r.status, 2) << bad << ": " << r.out;
        EXPECT_TRUE(Has(r.out, "--thumbnail-size")) << r.out;
    }
}

// ---- The report page, as a browser shows it -------------------------------------

// Runs a program of the system when it is installed; outside CI a missing
// one skips the test, in CI it fails it.
bool Installed(const std::string& program) {
    if (std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0) return true;
    if (std::getenv("CI") != nullptr) ADD_FAILURE() << program << " is not installed";
    return false;
}

std::string Chromium(const Scratch& s, const std::string& args) {
    static int profile = 0;
    const std::string dir = s / ("profile" + std::to_string(profile++));
    std::string cmd = "chromium --headless --disable-gpu --disable-quic --no-first-run "
                      "--disable-background-networking --disable-component-update --disable-sync "
                      "--user-data-dir=" + dir + (geteuid() == 0 ? " --no-sandbox " : " ") + args +
                      " 2>/dev/null";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    for (size_t n; p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (p != nullptr) pclose(p);
    return out;
}

TEST(ArchiveReport, PageShowsThumbnailsFiltersAndValidates) {
    if (!Installed("chromium")) GTEST_SKIP() << "chromium is not installed";
    Scratch s;
    DamagedJpegs f(s);
    const std::string colours = s.Write("colours.tif", TwoColourTiff());
    const std::string text = s.Write("notes.tif", Bytes{'h', 'i', '\n'});
    const std::string page = s / "report.html";
    tjt::ToolResult r = tjt::RunTool("check --html " + page + " " + colours + " " + f.flip + " " +
                                     text + " " + f.cut, false);
    EXPECT_EQ(r.status, 1) << r.out;

    // A screenshot: the magenta and green halves of the thumbnail are there.
    const std::string shot = s / "shot.png";
    Chromium(s, "--window-size=1200,900 --screenshot=" + shot + " file://" + page);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str())) << "no screenshot";
    image.format = PNG_FORMAT_RGB;
    std::vector<u8> px(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
    size_t magenta = 0, green = 0;
    for (size_t i = 0; i + 2 < px.size(); i += 3) {
        magenta += px[i] > 220 && px[i + 1] < 40 && px[i + 2] > 220;
        green += px[i] < 40 && px[i + 1] > 220 && px[i + 2] < 40;
    }
    EXPECT_GT(magenta, 1200u);
    EXPECT_GT(green, 1200u);

    // The status filter, worked by a click from the fragment: only the
    // failed row stays shown.
    const std::string dom = Chromium(s, "--dump-dom 'file://" + page + "#show=failed'");
    std::regex row("<tr class=\"(ok|warning|failed)\"[^>]*>");
    std::map<std::string, std::pair<int, int>> shown;  // class -> (shown, hidden)
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), row); it != std::sregex_iterator(); ++it) {
        const bool hidden = Has(it->str(), " hidden");
        (hidden ? shown[(*it)[1]].second : shown[(*it)[1]].first)++;
    }
    EXPECT_EQ(shown["failed"], std::make_pair(1, 0)) << dom.substr(0, 2000);
    EXPECT_EQ(shown["warning"], std::make_pair(0, 2));
    EXPECT_EQ(shown["ok"], std::make_pair(0, 1));
    EXPECT_TRUE(Has(dom, "id=\"show-failed\" value=\"failed\"")) << dom.substr(0, 2000);

    // Sorting by size, clicked the same way: the rows come smallest first.
    const std::string sorted = Chromium(s, "--dump-dom 'file://" + page + "#sort=size'");
    std::regex size("<tr [^>]*data-size=\"([0-9]+)\"");
    std::vector<long> sizes;
    for (auto it = std::sregex_iterator(sorted.begin(), sorted.end(), size); it != std::sregex_iterator(); ++it)
        sizes.push_back(std::stol((*it)[1]));
    EXPECT_EQ(sizes.size(), 4u);
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
    EXPECT_TRUE(Has(sorted, "aria-sort=\"ascending\""));

    // Valid HTML, by tidy and by the HTML5 parsing rules.
    if (Installed("tidy")) {
        EXPECT_EQ(std::system(("tidy -q -e " + page + " 2>&1").c_str()), 0);
    }
    if (std::system("/usr/bin/python3 -c 'import html5lib' 2>/dev/null") == 0) {
        EXPECT_EQ(std::system(("/usr/bin/python3 -c 'import html5lib,sys; "
                               "html5lib.HTMLParser(strict=True).parse(open(sys.argv[1], \"rb\"))' " +
                               page)
                                  .c_str()),
                  0);
    } else if (std::getenv("CI") != nullptr) {
        ADD_FAILURE() << "python3-html5lib is not installed";
    }
    // The page holds nothing from outside: no URL but its own data.
    const std::string html = Text(page);
    EXPECT_FALSE(std::regex_search(html, std::regex("(src|href)=\"(https?:|//|[a-z]+\\.)")));
    // merge --html of the JSON report with thumbnails writes the same page.
    tjt::ToolResult j = tjt::RunTool("check --json --html " + (s / "again.html") + " " + colours +
                                     " " + f.flip + " " + text + " " + f.cut + " > " + (s / "r.json"), false);
    tjt::ToolResult m = tjt::RunTool("merge --html " + (s / "merged.html") + " " + (s / "r.json"), false);
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(Text(s / "merged.html"), Text(s / "again.html"));
}

}  // namespace
