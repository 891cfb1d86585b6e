// The tool's contract: option conventions, usage errors, bad input in every
// command, output formats and names, warnings for image data that ends
// early, the pixel limit, pages without pixels, `info --json`, `check`,
// progress and help.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <png.h>
#include <tiffio.h>

#include "support/host_fixture.h"
#include "support/scratch.h"
#include "support/jpeg_writer.h"
#include "support/tiff_writer.h"
#include "tiffjfif/codes.h"

namespace {

using Bytes = std::vector<u8>;

std::string Data(const std::string& relative) {
    return std::string(TJ_SOURCE_DIR) + "/tests/data/" + relative;
}

using tjt::Scratch;

// Sets element `index` of a SHORT or LONG field of the first IFD of a
// little-endian TIFF.
void PatchTag(Bytes& b, u16 tag, u32 value, u32 index = 0) {
    auto u16at = [&](size_t at) { return u16(b[at] | b[at + 1] << 8); };
    auto u32at = [&](size_t at) { return u32(u16at(at) | u32(u16at(at + 2)) << 16); };
    const u32 ifd = u32at(4);
    for (u32 i = 0; i < u16at(ifd); ++i) {
        const size_t e = ifd + 2 + 12 * i;
        if (u16at(e) != tag) continue;
        const u32 size = u16at(e + 2) == 3 ? 2 : 4;
        const size_t at = (u32at(e + 4) * size <= 4 ? e + 8 : u32at(e + 8)) + index * size;
        for (u32 k = 0; k < size; ++k) b[at + k] = u8(value >> (8 * k));
        return;
    }
    FAIL() << "no tag " << tag;
}

// Fixtures made from the committed ones: a JPEG cut inside its scan, a TIFF
// whose last strip runs past the end of the file, a page of width 0, and a
// page that claims 40000 × 40000 pixels with no data for them, and a page
// of 32-bit samples, which every reading refuses.
struct Fixtures {
    explicit Fixtures(const Scratch& s) {
        Bytes jpeg = tjt::ReadFile(Data("jpeg/c420.jpg"));
        jpeg.resize(1200);
        cutJpeg = s.Write("cut.jpg", jpeg);
        Bytes tiff = tjt::ReadFile(Data("strips/rgb-none.tif"));
        Bytes past = tiff;
        PatchTag(past, 273, u32(tiff.size()) - 40, 4);
        cutTiff = s.Write("cut.tif", past);
        Bytes w0 = tiff;
        PatchTag(w0, 256, 0);
        noPixels = s.Write("w0.tif", w0);
        Bytes big = tiff;
        PatchTag(big, 256, 40000);
        PatchTag(big, 257, 40000);
        huge = s.Write("huge.tif", big);
        Bytes wide = tiff;
        for (u32 i = 0; i < 3; ++i) PatchTag(wide, 258, 32, i);
        deep = s.Write("deep.tif", wide);
        empty = s.Write("empty.tif", {});
        text = s.Write("notes.tif", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    }
    std::string cutJpeg, cutTiff, noPixels, huge, empty, text, deep;
};

std::string FileText(const std::string& path) {
    const Bytes b = tjt::ReadFile(path);
    return std::string(b.begin(), b.end());
}

bool Has(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

TEST(Cli, OptionConventions) {
    Scratch s;
    const std::string in = Data("strips/grey-lzw-3pages.tif");
    // A file whose name starts with a dash, reached after `--`.
    std::system(("cp " + in + " " + (s / "-dash.tif")).c_str());
    struct Case {
        std::string args, out;
    };
    const Case cases[] = {
        {"convert " + in + " --page 1 -o " + (s / "a.pgm"), "a.pgm"},
        {"convert " + in + " --page=1 --output=" + (s / "b.pgm"), "b.pgm"},
        {"convert --page=1 -o " + (s / "c.pgm") + " -j 2 -- " + (s / "-dash.tif"), "c.pgm"},
        {"convert --page 1 --format pgm - -o - < " + in + " > " + (s / "d.pgm"), "d.pgm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(tjt::RunTool(c.args).status, 0);
        EXPECT_EQ(tjt::ReadFile(s / c.out), tjt::ReadFile(s / "a.pgm"));
    }
    EXPECT_EQ(tjt::RunTool("info - < " + in).status, 0);
}

// Every host option reaches the filter: each shows in what the filter
// reports, and is absent without the option.
TEST(Cli, HostOptionsReachTheFilter) {
    const struct {
        std::string command, option, input, shows;
    } cases[] = {
        {"info", "--refuse-lzw", "strips/rgb-lzw.tif", "(status 270)"},
        {"info", "--refuse-jfif", "jpeg/grey.jpg", "(status 270)"},
        {"info", "--headers-only", "tiff/g4.tif", "lines delivered: 0"},
        {"info", "--pass-through", "tiff/g4.tif", "compressed: "},
        {"info", "--extended-metadata", "meta/meta-ii.tif", "GPSLatitudeRef (EXIF_GPS_1): N"},
        {"info", "--fit-height 1440 --fit-width=1440", "jpeg/grey.jpg", "resolution 120 x 120"},
        {"info", "--file-id 1535", "strips/rgb-lzw.tif", "(file id 1535)"},
        {"trace", "--xmp attach", "meta/meta.jpg", "SOAttachData"},
        {"trace", "--xmp parse", "meta/meta.jpg", "SOOpenTag tag=0x80400000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const std::string in = Data(c.input);
        EXPECT_TRUE(Has(tjt::RunTool(c.command + " " + c.option + " " + in).out, c.shows));
        EXPECT_FALSE(Has(tjt::RunTool(c.command + " " + in).out, c.shows));
    }
    // The buffer size changes how the filter reads, not what it delivers.
    const std::string in = Data("strips/rgb-lzw.tif");
    EXPECT_EQ(tjt::RunTool("trace --io-buffer-kb 1 " + in).out, tjt::RunTool("trace " + in).out);
}

TEST(Cli, UsageErrorsWriteNothing) {
    Scratch s;
    mkdir((s / "out").c_str(), 0777);
    const std::string a = Data("jpeg/grey.jpg"), b = Data("strips/rgb-lzw.tif");
    std::system(("mkdir " + (s / "other") + " && cp " + a + " " + (s / "other/grey.tif")).c_str());
    const std::string out = s / "out";
    const struct {
        std::string args, message;
    } cases[] = {
        {"", "no command"},
        {"bogus " + a, "unknown command"},
        {"info --bogus " + a, "unknown option --bogus"},
        {"info " + a + " -x", "unknown option -x"},
        {"convert " + a + " -o", "-o needs a value"},
        {"convert " + a + " --page=x -o " + out + "/a.png", "--page takes a number"},
        {"convert " + a, "needs -o OUTPUT"},
        {"convert " + a + " -o " + out + "/a.jpg", "cannot tell the output format"},
        {"convert " + a + " -o " + out + "/a.png --format gif", "--format takes"},
        {"convert " + a + " -o -", "-o - needs --format"},
        {"convert " + a + " " + b + " -o " + out + "/x.png", "OUTPUT must be a directory"},
        {"convert " + a + " " + s / "other/grey.tif" + " -o " + out, "would both write"},
        {"convert --all " + a + " -o " + out + "/p.png", "must hold %d"},
        {"convert --all " + a + " -o " + out + "/p%x.png", "may hold only"},
        {"convert --all " + a + " -o " + out + "/p%d-%d.png", "more than one"},
        {"convert " + s / "other/grey.tif" + " --format png -o " + s / "other/grey.tif", "is the input"},
        {"info --orient " + a, "not an option of info"},
        {"trace " + a + " " + b, "one input"},
        {"check --max-memory 2T " + a, "--max-memory takes a number of bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        tjt::ToolResult r = tjt::RunTool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Has(r.out, c.message)) << r.out;
    }
    EXPECT_TRUE(s.Names("out").empty());
    EXPECT_EQ(tjt::ReadFile(s / "other/grey.tif"), tjt::ReadFile(a));
}

// Bad input gets the same care in every command: a message naming the file,
// the documented status, no file half-written and no earlier file lost.
TEST(Cli, BadInputInEveryCommand) {
    Scratch s;
    Fixtures f(s);
    mkdir((s / "out").c_str(), 0777);
    mkdir((s / "locked").c_str(), 0555);
    const Bytes earlier = {'k', 'e', 'e', 'p'};
    const struct {
        std::string input, message;
        int status;  // of convert, info and check alike
    } inputs[] = {
        {s / "missing.tif", "No such file or directory", 1},
        {s / "out", "is a directory", 1},
        {f.empty, "the file is empty", 1},
        {f.text, "not a TIFF or JPEG file", 1},
        {f.cutJpeg, "page 0: image data ends early: the JPEG scan is cut short", 3},
        {f.cutTiff, "page 0: image data ends early: the strip data runs past the end of the file", 3},
        {f.deep, "page 0: not read: 32 bits per sample (failure code 14)", 1},
        {Data("strips/refuse-photometric4.tif"),
         "page 0: not read: photometric transparency mask (4) (failure code 833)", 1},
        {f.noPixels, "page 0: the page has no pixels (width 0, height 29)", 1},
        {f.huge, "page 0: 40000 x 40000 pixels is more than the limit of 1073741824", 1},
    };
    for (const auto& in : inputs) {
        for (const std::string command : {"convert", "info", "check"}) {
            SCOPED_TRACE(command + " " + in.input);
            if (command == "check" && in.input == s / "out") continue;  // walked, not read
            // An earlier file of the output's name survives a failed page
            // and is replaced only by a complete one.
            const std::string out = s.Write("out/page.png", earlier);
            const std::string args = command == "convert" ? " -o " + out : "";
            tjt::ToolResult r = tjt::RunTool(command + " " + in.input + args);
            EXPECT_EQ(r.status, in.status);
            EXPECT_TRUE(Has(r.out, in.input + ": ")) << r.out;
            EXPECT_TRUE(Has(r.out, in.message)) << r.out;
            EXPECT_EQ(s.Names("out"), std::vector<std::string>{"page.png"});
            if (command == "convert") {
                if (in.status == 1) {
                    EXPECT_EQ(tjt::ReadFile(out), earlier);
                } else {
                    EXPECT_NE(tjt::ReadFile(out), earlier);
                }
            }
        }
    }
    const std::string good = Data("strips/grey-lzw-3pages.tif");
    const struct {
        std::string args, message;
    } convertOnly[] = {
        {"convert " + good + " --page 3 -o " + (s / "out/p.png"), "there is no page 3 (the file has 3 pages)"},
        {"convert " + good + " -o " + (s / "locked/p.png"), "cannot write " + (s / "locked/p.png")},
        {"convert " + good + " -o " + (s / "out/sub/p.png"), "cannot write"},
        {"convert " + good + " --format png -o " + (s / "out"), ""},
    };
    if (geteuid() != 0) {  // root writes into the locked folder anyway
        for (const auto& c : convertOnly) {
            SCOPED_TRACE(c.args);
            tjt::ToolResult r = tjt::RunTool(c.args);
            if (c.message.empty()) continue;
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(Has(r.out, c.message)) << r.out;
        }
    } else {
        for (size_t i : {0u, 2u}) {
            tjt::ToolResult r = tjt::RunTool(convertOnly[i].args);
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(Has(r.out, convertOnly[i].message)) << r.out;
        }
    }
    EXPECT_TRUE(s.Names("locked").empty());
    chmod((s / "locked").c_str(), 0755);
}

// A report or an image that cannot reach standard output fails the command
// instead of ending with success.
TEST(Cli, FullStandardOutputIsAFailure) {
    const std::string in = Data("strips/grey-lzw-3pages.tif");
    for (const std::string& args : {"info " + in, "info --json " + in, "check " + in, "trace " + in,
                                   "convert " + in + " -o - --format pgm", std::string("--help")}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(tjt::RunTool(args + " > /dev/full", false).status, 1);
    }
}

// PNG's header: bit depth and colour type.
std::pair<int, int> PngDepthAndType(const Bytes& png) {
    if (png.size() < 26) return {-1, -1};
    return {png[24], png[25]};
}

// The magic and the samples after the header of a PNM or PAM file.
struct Netpbm {
    std::string magic;
    std::string header;
    Bytes samples;
};
Netpbm ReadNetpbm(const Bytes& b) {
    Netpbm n;
    std::string text(b.begin(), b.end());
    n.magic = text.substr(0, 2);
    size_t end = n.magic == "P7" ? text.find("ENDHDR\n") + 7
                 : n.magic == "P4"   ? text.find('\n', text.find('\n') + 1) + 1
                                     : text.find("255\n") + 4;
    n.header = text.substr(0, end);
    n.samples.assign(b.begin() + long(end), b.end());
    return n;
}

TEST(Convert, FormatsShowWhatAViewerShows) {
    Scratch s;
    const std::string bilevel = Data("strips/bw-white-none.tif");  // samples count from white
    const std::string palette = Data("strips/pal4-lzw.tif");
    const std::string alpha = Data("strips/rgba-unassoc.tif");
    const std::string grey = Data("jpeg/grey.jpg");
    const struct {
        std::string input, format, magic;
        int pngDepth, pngType;  // for png
    } cases[] = {
        {bilevel, "png", "", 1, 0},      {bilevel, "pbm", "P4", 0, 0},
        {bilevel, "pgm", "P5", 0, 0},    {bilevel, "ppm", "P6", 0, 0},
        {bilevel, "pam", "P7", 0, 0},    {palette, "png", "", 8, 2},
        {palette, "ppm", "P6", 0, 0},    {alpha, "png", "", 8, 6},
        {alpha, "pam", "P7", 0, 0},      {alpha, "ppm", "P6", 0, 0},
        {grey, "png", "", 8, 0},         {grey, "pgm", "P5", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " " + c.format);
        const std::string out = s / ("o." + c.format);
        ASSERT_EQ(tjt::RunTool("convert " + c.input + " -o " + out).status, 0);
        Bytes b = tjt::ReadFile(out);
        if (c.format == "png") {
            EXPECT_EQ(PngDepthAndType(b), std::make_pair(c.pngDepth, c.pngType));
        } else {
            EXPECT_EQ(ReadNetpbm(b).magic, c.magic);
        }
    }
    // Bilevel: PGM holds 0/255 with 0 black, PBM one bit per pixel with 1
    // black, PPM and PAM the PGM samples repeated and as they are.
    auto file = [&](const std::string& in, const std::string& format) {
        EXPECT_EQ(tjt::RunTool("convert " + in + " -o " + (s / ("f." + format))).status, 0);
        return ReadNetpbm(tjt::ReadFile(s / ("f." + format)));
    };
    Netpbm pgm = file(bilevel, "pgm"), pbm = file(bilevel, "pbm");
    Netpbm ppm = file(bilevel, "ppm"), pam = file(bilevel, "pam");
    auto run = tjt::ReadDocument(tjt::ReadFile(bilevel), TJ_FILE_TIFF);
    const u32 width = run->summary.sections[0].header.width;
    size_t x = 0, row = 0, blacks = 0;
    for (u8 v : pgm.samples) {
        ASSERT_TRUE(v == 0 || v == 255);
        const bool bit = (pbm.samples[row * ((width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
        EXPECT_EQ(bit, v == 0);
        blacks += v == 0;
        if (++x == width) x = 0, ++row;
    }
    EXPECT_GT(blacks, 0u);
    EXPECT_EQ(pam.samples, pgm.samples);
    ASSERT_EQ(ppm.samples.size(), 3 * pgm.samples.size());
    for (size_t i = 0; i < pgm.samples.size(); ++i) EXPECT_EQ(ppm.samples[3 * i + 1], pgm.samples[i]);
    // Colour pages do not go into one-channel formats.
    for (const std::string format : {"pgm", "pbm"}) {
        tjt::ToolResult r = tjt::RunTool("convert " + palette + " -o " + (s / ("c." + format)));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Has(r.out, "holds only")) << r.out;
    }
    EXPECT_EQ(tjt::RunTool("convert " + grey + " --format pbm -o " + (s / "g.x")).status, 1);
    // A page without pixels is refused the same way in every format.
    Fixtures f(s);
    for (const std::string format : {"png", "ppm", "pgm", "pbm", "pam"}) {
        SCOPED_TRACE(format);
        tjt::ToolResult r = tjt::RunTool("convert " + f.noPixels + " -o " + (s / ("nopixels." + format)));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Has(r.out, "the page has no pixels")) << r.out;
    }
    for (const std::string& name : s.Names()) EXPECT_NE(name.rfind("nopixels.", 0), 0u) << name;
}

TEST(Convert, PagePatternsAndDirectories) {
    Scratch s;
    const std::string in = Data("strips/grey-lzw-3pages.tif");
    const struct {
        std::string pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"p%d.pgm", {"p0.pgm", "p1.pgm", "p2.pgm"}},
        {"p%03d.pgm", {"p000.pgm", "p001.pgm", "p002.pgm"}},
        {"100%%-%02d.pgm", {"100%-00.pgm", "100%-01.pgm", "100%-02.pgm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        Scratch d;
        ASSERT_EQ(tjt::RunTool("convert --all " + in + " -o '" + (d / c.pattern) + "'").status, 0);
        EXPECT_EQ(d.Names(), c.names);
    }
    // Several inputs go into a directory under their stems, in parallel.
    mkdir((s / "out").c_str(), 0777);
    const std::string jpeg = Data("jpeg/grey.jpg");
    ASSERT_EQ(tjt::RunTool("convert " + in + " " + jpeg + " --all -j 2 --format pgm -o " + (s / "out")).status, 0);
    EXPECT_EQ(s.Names("out"), (std::vector<std::string>{"grey-0.pgm", "grey-lzw-3pages-0.pgm",
                                                         "grey-lzw-3pages-1.pgm",
                                                         "grey-lzw-3pages-2.pgm"}));
}

// A complete output takes the place of whatever file its name held, as a
// rename would, and nothing else: the old file's other names keep its data,
// a symbolic link keeps pointing where it pointed (the file it leads to is
// replaced), and no temporary file is left. (A directory of the name is
// where outputs go, not a target.)
TEST(Convert, OutputReplacesOnlyAFile) {
    const std::string in = Data("strips/grey-lzw-3pages.tif");
    std::string fresh;
    {
        Scratch s;
        ASSERT_EQ(tjt::RunTool("convert " + in + " -o " + (s / "new.pgm")).status, 0);
        fresh = FileText(s / "new.pgm");
        ASSERT_FALSE(fresh.empty());
    }
    enum Kind { kNothing, kFile, kHardLinked, kSymlink };
    const struct {
        Kind kind;
        std::vector<std::string> names;
    } cases[] = {
        {kNothing, {"a.pgm"}},
        {kFile, {"a.pgm"}},
        {kHardLinked, {"a.pgm", "other"}},
        {kSymlink, {"a.pgm", "other"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        Scratch s;
        const std::string target = s / "a.pgm", other = s / "other";
        if (c.kind == kFile) s.Write("a.pgm", Bytes{'o', 'l', 'd'});
        if (c.kind == kHardLinked || c.kind == kSymlink) s.Write("other", Bytes{'o', 'l', 'd'});
        if (c.kind == kHardLinked) {
            ASSERT_EQ(link(other.c_str(), target.c_str()), 0);
        }
        if (c.kind == kSymlink) {
            ASSERT_EQ(symlink("other", target.c_str()), 0);
        }
        EXPECT_EQ(tjt::RunTool("convert " + in + " -o " + target).status, 0);
        EXPECT_EQ(s.Names(), c.names);
        struct stat st;
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.kind == kSymlink);
        EXPECT_EQ(FileText(target), fresh);
        if (c.kind == kHardLinked) {
            EXPECT_EQ(FileText(other), "old");
        }
        if (c.kind == kSymlink) {
            EXPECT_EQ(FileText(other), fresh);
        }
    }
}

TEST(Cli, PixelLimit) {
    Scratch s;
    Fixtures f(s);
    const std::string small = Data("strips/rgb-none.tif");  // 37 × 29
    for (const std::string command : {"convert", "info", "check", "trace"}) {
        SCOPED_TRACE(command);
        const std::string out = command == "convert" ? " -o " + (s / "o.png") : "";
        tjt::ToolResult r = tjt::RunTool(command + " --max-pixels 1000 " + small + out);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Has(r.out, "37 x 29 pixels is more than the limit of 1000 pixels")) << r.out;
        EXPECT_EQ(tjt::RunTool(command + " --max-pixels=1073 " + small + out).status, 0);
    }
    EXPECT_EQ(tjt::RunTool("convert --max-pixels 0 " + small + " -o " + (s / "o.png")).status, 0);
    // The memory bound: a 37 x 29 RGB page held for --orient (3,219 bytes)
    // and the row the filter reads it by (111 bytes).
    tjt::ToolResult r = tjt::RunTool("convert --orient --max-memory 3K " + small + " -o " + (s / "o.png"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, "page 0: reading the page needs 3330 bytes of memory, more than the limit of 3072 bytes (--max-memory)")) << r.out;
    EXPECT_EQ(tjt::RunTool("convert --orient --max-memory 4K " + small + " -o " + (s / "o.png")).status, 0);
    // The JSON of a page a bound refused gives the bound as its reason.
    r = tjt::RunTool("info --json --max-pixels 1000 " + small, false);
    EXPECT_TRUE(Has(r.out, "\"tooLarge\":true,\"defaultHostReads\":null,\"reason\":\"37 x 29 pixels is more than the limit of 1000 pixels (--max-pixels)\"")) << r.out;
    // check runs no more jobs than the machine's memory holds at --max-memory.
    r = tjt::RunTool("check --no-progress -j 3 --max-memory 1000000G " + small);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.out, "--jobs 3 lowered to 1: the machine's ")) << r.out;
    EXPECT_FALSE(Has(tjt::RunTool("check --no-progress -j 3 --max-memory 0 " + small).out, "lowered"));
}

TEST(Convert, OrientOutOfMemoryIsAMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit does not go with the sanitizer";
#else
    Scratch s;
    Fixtures f(s);
    // 40000 × 40000 RGB is 4.8 GB: more than a 2 GB address space holds.
    std::string cmd = "ulimit -v 2000000; " + std::string(TJ_CLI_PATH) +
                      " convert --orient --max-pixels 0 --max-memory 0 " + f.huge + " -o " + (s / "o.png") + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int st = pclose(p);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << out;
    EXPECT_TRUE(Has(out, "not enough memory to hold the page for --orient")) << out;
    EXPECT_EQ(s.Names().size(), 7u);  // the fixtures only
#endif
}

// A conversion ended by any signal that ends the tool, or stopped by a full
// disk (a file size limit, with SIGXFSZ ignored or not), leaves no temporary
// file behind.
TEST(Convert, InterruptedLeavesNothing) {
    Scratch s;
    // A bilevel page of 16384 × 16384 pixels with almost no data: turning it
    // for --orient and writing it takes long enough to be interrupted.
    Bytes tall = tjt::ReadFile(Data("strips/bw-white-none.tif"));
    PatchTag(tall, 256, 16384);
    PatchTag(tall, 257, 16384);
    const std::string in = s.Write("tall.tif", tall);
    mkdir((s / "out").c_str(), 0777);
    const std::string out = s / "out/t.pgm";
    const struct {
        const char* name;
        int signal;         // sent once the temporary file is there (0: none)
        bool sizeLimit;     // the output may not pass 1 MB
        bool ignoreXfsz;
        int endedBy, exit;  // the signal that ended the tool, or its exit status
    } cases[] = {
        {"INT", SIGINT, false, false, SIGINT, 0},     {"TERM", SIGTERM, false, false, SIGTERM, 0},
        {"HUP", SIGHUP, false, false, SIGHUP, 0},     {"QUIT", SIGQUIT, false, false, SIGQUIT, 0},
        {"USR1", SIGUSR1, false, false, SIGUSR1, 0},  {"USR2", SIGUSR2, false, false, SIGUSR2, 0},
        {"ALRM", SIGALRM, false, false, SIGALRM, 0},  {"XFSZ", SIGXFSZ, false, false, SIGXFSZ, 0},
        {"PIPE", SIGPIPE, false, false, SIGPIPE, 0},
        {"a size limit", 0, true, false, SIGXFSZ, 0},
        {"a size limit, XFSZ ignored", 0, true, true, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Every signal as a shell would leave it for a command it starts
            // in the foreground, no core file.
            for (int sig = 1; sig < NSIG; ++sig) std::signal(sig, SIG_DFL);
            rlimit core = {0, 0};
            setrlimit(RLIMIT_CORE, &core);
            if (c.sizeLimit) {
                rlimit size = {1 << 20, 1 << 20};
                setrlimit(RLIMIT_FSIZE, &size);
            }
            if (c.ignoreXfsz) std::signal(SIGXFSZ, SIG_IGN);
            freopen("/dev/null", "w", stderr);
            execl(TJ_CLI_PATH, "tiffjfif", "convert", "--orient", in.c_str(), "-o", out.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        if (c.signal != 0) {
            for (int i = 0; i < 1000 && s.Names("out").empty(); ++i) usleep(5000);
            kill(pid, c.signal);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (c.signal != 0 && WIFEXITED(status) && WEXITSTATUS(status) != 1) {
            GTEST_SKIP() << "the conversion ended first";
        }
        if (c.endedBy != 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.endedBy) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit) << status;
        }
        EXPECT_TRUE(s.Names("out").empty());
        std::system(("rm -f " + (s / "out/*") + " " + (s / "out/.t*")).c_str());
    }
}

TEST(Info, JsonIsOneArrayWithWarningsAndErrors) {
    Scratch s;
    Fixtures f(s);
    const std::string good = Data("strips/rgb-none.tif");
    tjt::ToolResult one = tjt::RunTool("info --json " + good, false);
    EXPECT_EQ(one.out.front(), '[');
    EXPECT_TRUE(Has(one.out, "\"warnings\":[]"));
    EXPECT_TRUE(Has(one.out, "\"error\":null,\"failure\":null"));
    tjt::ToolResult r = tjt::RunTool("info --json " + good + " " + f.cutJpeg + " " + (s / "none.tif"), false);
    EXPECT_EQ(r.status, 1);
    std::regex object("\\{\"schema\":2,\"file\":\"([^\"]*)\"");
    std::vector<std::string> files;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), object); it != std::sregex_iterator(); ++it)
        files.push_back((*it)[1]);
    EXPECT_EQ(files, (std::vector<std::string>{good, f.cutJpeg, s / "none.tif"}));
    EXPECT_EQ(r.out.substr(0, 2), "[\n");
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "]\n");
    EXPECT_TRUE(Has(r.out, "\"warnings\":[\"page 0: image data ends early: the JPEG scan is cut short"));
    EXPECT_TRUE(Has(r.out, "\"error\":\"cannot open: No such file or directory\""));
    // A page that cannot be read is a failure of the file, not an error.
    r = tjt::RunTool("info --json " + f.deep, false);
    EXPECT_TRUE(Has(r.out, "\"failCode\":14")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"failure\":\"page 0: not read: 32 bits per sample")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"error\":null")) << r.out;
    // Strings are UTF-8: text properties as rendered, a file name in another
    // encoding with U+FFFD for the bytes that are not.
    const std::string latin1 = s.Write("caf\xE9.jpg", tjt::ReadFile(Data("meta/meta.jpg")));
    r = tjt::RunTool("info --json '" + latin1 + "'", false);
    EXPECT_TRUE(Has(r.out, "\"file\":\"" + s.dir() + "/caf\xEF\xBF\xBD.jpg\"")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"value\":\"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"properties\":["));
}

// A last page the filter refuses (32-bit LZW after an 8-bit RGB page) ends
// the document in the section call: the host stops there, the good page
// counts and no section is made up for the refused one.
TEST(Info, DocumentEndedInTheSectionCallEndsTheDocument) {
    tjt::TiffWriter w;
    tjt::AddGreyPage(w).Short(tjt::kPhotometric, {2}).Short(tjt::kSamplesPerPixel, {3})
        .Short(tjt::kBitsPerSample, {8, 8, 8}).Long(tjt::kImageLength, {1});
    tjt::AddGreyPage(w).Short(tjt::kCompression, {5}).Short(tjt::kBitsPerSample, {32})
        .Long(tjt::kImageLength, {2});
    const Bytes file = w.Build();

    auto run = tjt::ReadDocument(file, TJ_FILE_TIFF);
    EXPECT_FALSE(run->summary.failed) << run->summary.failCode;
    EXPECT_TRUE(run->summary.complete);
    ASSERT_EQ(run->summary.sections.size(), 1u);
    EXPECT_EQ(run->summary.sections[0].lines, 1u);
    for (const hk::Recorded* r : run->recorder.Of(SO_FAIL)) ADD_FAILURE() << r->args[0];

    Scratch s;
    const std::string path = s.Write("two.tif", file);
    tjt::ToolResult info = tjt::RunTool("info --json " + path);
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_TRUE(Has(info.out, "\"complete\":true")) << info.out;
    EXPECT_FALSE(Has(info.out, "\"index\":1")) << info.out;
    EXPECT_TRUE(Has(tjt::RunTool("info " + path).out, "end of document after 1 section\n"));
    tjt::ToolResult convert = tjt::RunTool("convert --all " + path + " -o " + (s / "p%d.pam"));
    EXPECT_EQ(convert.status, 0) << convert.out;
    EXPECT_EQ(s.Names(), (std::vector<std::string>{"p0.pam", "two.tif"}));
}

TEST(Check, WalksDirectoriesRecognisingFilesByTheirBytes) {
    Scratch s;
    Fixtures f(s);
    std::system(("mkdir -p " + (s / "tree/sub") + " && cp " + Data("jpeg/grey.jpg") + " " +
                 (s / "tree/sub/photo.dat") + " && cp " + Data("strips/grey-lzw-3pages.tif") +
                 " " + (s / "tree/pages") + " && cp " + f.cutTiff + " " + (s / "tree/cut.tif") +
                 " && cp " + f.text + " " + (s / "tree/readme.tif"))
                    .c_str());
    tjt::ToolResult r = tjt::RunTool("check --no-verify --jobs 3 " + (s / "tree"), false);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, (s / "tree/cut.tif") +
                         ": warning: page 0: image data ends early: the strip data runs past the "
                         "end of the file; the rest of the page was filled in\n" +
                         (s / "tree/pages") + ": ok\n" + (s / "tree/sub/photo.dat") + ": ok\n" +
                         "3 files, 5 pages, 429 lines, 1 warning, 0 failures\n");
    // Files named on the command line are checked whatever they hold.
    r = tjt::RunTool("check " + f.text + " " + Data("jpeg/grey.jpg"), false);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, f.text + ": failed: not a TIFF or JPEG file\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "2 files, 1 page, 40 lines, 0 warnings, 1 failure")) << r.out;
    // Complete files never look cut short: none of the committed fixtures.
    r = tjt::RunTool("check --no-verify --no-progress " + Data(""), false);
    EXPECT_TRUE(Has(r.out, " 0 warnings, ")) << r.out;
    r = tjt::RunTool("check --json " + (s / "tree"), false);
    EXPECT_EQ(r.out.front(), '[');
    EXPECT_TRUE(Has(r.out, "\"warnings\":[\"page 0: image data ends early"));
    EXPECT_FALSE(Has(r.out, "\"properties\""));
}

TEST(Cli, ProgressNeverMixesWithMessages) {
    Scratch s;
    Fixtures f(s);
    mkdir((s / "out").c_str(), 0777);
    // Standard error alone: every line is a message or a progress line,
    // each whole.
    tjt::ToolResult r = tjt::RunTool("convert --progress " + f.cutJpeg + " " + f.text + " " +
                                     Data("jpeg/grey.jpg") + " -o " + (s / "out") +
                                     " 2>&1 >/dev/null; exit $?", false);
    EXPECT_EQ(r.status, 1);
    std::istringstream lines(r.out);
    int progress = 0, messages = 0;
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        EXPECT_EQ(line.rfind("tiffjfif: ", 0), 0u);
        if (std::regex_match(line, std::regex("tiffjfif: [0-9]+/3 files.*"))) {
            ++progress;
        } else {
            ++messages;
            EXPECT_TRUE(Has(line, s.dir()));
        }
    }
    EXPECT_GT(progress, 0);
    EXPECT_EQ(messages, 2);
    r = tjt::RunTool("check --no-progress " + f.cutJpeg + " " + Data("jpeg/grey.jpg") +
                       " 2>&1 >/dev/null; exit $?", false);
    EXPECT_EQ(r.out, "");
}

// --help and the manual page list every status and failure code of the
// codes table, and the manual every option --help gives.
TEST(Cli, HelpManualAndVersion) {
    tjt::ToolResult help = tjt::RunTool("--help");
    EXPECT_EQ(help.status, 0);
    const Bytes page = tjt::ReadFile(std::string(TJ_SOURCE_DIR) + "/docs/tiffjfif.1");
    const std::string manual =
        std::regex_replace(std::string(page.begin(), page.end()), std::regex("\\\\-"), "-");
    size_t count = 0;
    const TjCode* codes = tj_codes(&count);
    for (size_t i = 0; i < count; ++i)
        if (codes[i].kind != TJ_CODE_BREAK) {
            EXPECT_TRUE(Has(help.out, codes[i].meaning)) << codes[i].name;
            EXPECT_TRUE(Has(manual, codes[i].meaning)) << codes[i].name;
        }
    std::regex option("--[a-z][a-z-]+");
    for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option);
         it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(Has(manual, it->str())) << it->str();
    for (const char* option : {"--max-pixels", "--refuse-lzw", "--headers-only", "--progress", "--jobs"})
        EXPECT_TRUE(Has(help.out, option)) << option;
    EXPECT_FALSE(Has(help.out, "273246"));
    tjt::ToolResult version = tjt::RunTool("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("tiffjfif [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
    // The filter comes from --filter, else $TIFFJFIF_FILTER, else beside the tool.
    const std::string in = Data("jpeg/grey.jpg");
    for (const std::string& args : {"info --filter /nonexistent/lib.so " + in,
                                    "info --filter=/nonexistent/lib.so " + in}) {
        tjt::ToolResult r = tjt::RunTool(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Has(r.out, "cannot load the filter")) << r.out;
    }
    setenv("TIFFJFIF_FILTER", "/nonexistent/lib.so", 1);
    tjt::ToolResult env = tjt::RunTool("info " + in);
    unsetenv("TIFFJFIF_FILTER");
    EXPECT_EQ(env.status, 1);
    EXPECT_TRUE(Has(env.out, "cannot load the filter")) << env.out;
    EXPECT_EQ(tjt::RunTool("info --filter " + std::string(TJ_FILTER_PATH) + " " + in).status, 0);
}

// Properties carry the names people know beside the filter's own: a TIFF,
// an Exif, a GPS and an XP tag, with their tag number and group.
TEST(Info, KnownNamesBesideTheFiltersOwn) {
    const std::string in = Data("meta/meta-ii.tif");
    const std::string text = tjt::RunTool("info --extended-metadata " + in).out;
    const std::string json = tjt::RunTool("info --json --extended-metadata " + in, false).out;
    const struct {
        std::string line, member;
    } cases[] = {
        {"Orientation (TIFF_274): 1",
         "\"name\":\"TIFF_274\",\"tag\":274,\"group\":\"IFD0\",\"knownName\":\"Orientation\""},
        {"ExposureTime (EXIF_33434): 1/200",
         "\"name\":\"EXIF_33434\",\"tag\":33434,\"group\":\"Exif\",\"knownName\":\"ExposureTime\""},
        {"FNumber (EXIF_33437): 28/5", "\"tag\":33437,\"group\":\"Exif\",\"knownName\":\"FNumber\""},
        {"ISOSpeedRatings (EXIF_34855): 200", "\"tag\":34855,\"group\":\"Exif\",\"knownName\":\"ISOSpeedRatings\""},
        {"GPSLatitudeRef (EXIF_GPS_1): N",
         "\"name\":\"EXIF_GPS_1\",\"tag\":1,\"group\":\"GPS\",\"knownName\":\"GPSLatitudeRef\""},
        {"XPTitle (Title) [unicode]: XP Title",
         "\"name\":\"Title\",\"tag\":40091,\"group\":\"IFD0\",\"knownName\":\"XPTitle\""},
        {"Make: Canon", "\"name\":\"Make\",\"tag\":271,\"group\":\"IFD0\",\"knownName\":\"Make\""},
        {"image width in pixels (id 235): 4",
         "\"id\":235,\"name\":null,\"tag\":null,\"group\":null,\"knownName\":\"ImageWidth\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(Has(text, c.line + "\n")) << text;
        EXPECT_TRUE(Has(json, c.member)) << json;
    }
    // A JPEG file's comment segment is the JPEG group's, not an XP comment;
    // what the XMP reader reports is the XMP group's.
    const std::string jpeg = tjt::RunTool("info --json --xmp parse " + Data("meta/meta.jpg"), false).out;
    EXPECT_TRUE(Has(jpeg, "\"name\":\"Comment\",\"tag\":null,\"group\":\"JPEG\"")) << jpeg;
    EXPECT_TRUE(Has(jpeg, "\"name\":\"dc:title\",\"tag\":null,\"group\":\"XMP\",\"knownName\":\"Title\""))
        << jpeg;
}

// A TIFF page written by libtiff: width × 8 pixels, strips or
// tiles encoded with the page's compression.
struct TiffPage {
    const char* name;
    const char* mode = "w";  // "w8": BigTIFF
    u16 compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_MINISBLACK, samples = 1, bits = 8;
    u16 planar = PLANARCONFIG_CONTIG, extra = 0;
    u32 width = 32, tile = 0;  // tile: square tiles of this size
};

// Writes the pages of `pages` (one directory each) into `name`.
std::string WriteTiffPages(const Scratch& s, const std::string& name, const std::vector<TiffPage>& pages) {
    const std::string path = s / name;
    TIFF* tif = TIFFOpen(path.c_str(), pages.front().mode);
    if (tif == nullptr) return path;
    for (const TiffPage& t : pages) {
        const u32 height = 8;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, t.planar);
        if (t.extra != 0) {
            const std::vector<u16> kinds(t.extra, EXTRASAMPLE_UNASSALPHA);
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, t.extra, kinds.data());
        }
        if (t.tile != 0) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, t.tile);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, t.tile);
            std::vector<u8> tile(size_t(TIFFTileSize(tif)), 0x55);
            for (u32 i = 0; i < TIFFNumberOfTiles(tif); ++i) TIFFWriteEncodedTile(tif, i, tile.data(), tile.size());
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
            std::vector<u8> strip(size_t(TIFFStripSize(tif)), 0x55);
            for (u32 i = 0; i < TIFFNumberOfStrips(tif); ++i) TIFFWriteEncodedStrip(tif, i, strip.data(), strip.size());
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return path;
}

std::string WriteTiff(const Scratch& s, const TiffPage& t) { return WriteTiffPages(s, t.name, {t}); }

// Every refusal names its condition, and says whether extended reading
// reads it; a host with default options (--baseline) refuses each.
TEST(Info, RefusalsSayTheirReason) {
    Scratch s;
    const struct {
        TiffPage tiff;
        std::string words;
        bool extendedReads;
    } tiffs[] = {
        {{"big.tif", "w8"}, "BigTIFF", true},
        {{"lzma.tif", "w", COMPRESSION_LZMA}, "compression LZMA (34925)", false},
        {{"planar.tif", "w", COMPRESSION_NONE, PHOTOMETRIC_RGB, 3, 8, PLANARCONFIG_SEPARATE},
         "planar configuration 2", true},
        {{"two-bit.tif", "w", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 1, 2}, "2 bits per sample", true},
        {{"three-bit.tif", "w", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 1, 3}, "3 bits per sample", false},
        {{"lzw16.tif", "w", COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 1, 16},
         "16 bits per sample with compression LZW (5)", true},
        {{"tiled.tif", "w", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 1, 8, PLANARCONFIG_CONTIG, 0, 512, 256},
         "tiles 256 wide in a 512-wide image", true},
        {{"lab.tif", "w", COMPRESSION_NONE, PHOTOMETRIC_CIELAB, 3, 8}, "photometric CIELab (8)", false},
        {{"extra4.tif", "w", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 2, 4, PLANARCONFIG_CONTIG, 1},
         "extra samples at 4 bits per sample", false},
    };
    std::vector<std::tuple<std::string, std::string, bool>> cases;
    for (const auto& t : tiffs) cases.emplace_back(WriteTiff(s, t.tiff), t.words, t.extendedReads);
    // JPEG: progressive and arithmetic coding as cjpeg writes them, and a
    // baseline frame whose precision byte says 12.
    std::system(("printf 'P5\n8 8\n255\n' > " + (s / "g.pgm") + " && head -c 64 /dev/zero >> " + (s / "g.pgm") +
                 " && cjpeg -progressive " + (s / "g.pgm") + " > " + (s / "prog.jpg") + " && cjpeg -arithmetic " +
                 (s / "g.pgm") + " > " + (s / "arith.jpg"))
                    .c_str());
    cases.emplace_back(s / "prog.jpg", "progressive JPEG", true);
    cases.emplace_back(s / "arith.jpg", "arithmetic coding", true);
    Bytes twelve = tjt::EncodeJpeg(8, 8, 1, std::vector<u8>(64, 128));
    for (size_t i = 0; i + 4 < twelve.size(); ++i)
        if (twelve[i] == 0xFF && twelve[i + 1] == 0xC0) {
            twelve[i + 4] = 12;
            break;
        }
    cases.emplace_back(s.Write("twelve.jpg", twelve), "12-bit samples", false);
    for (const auto& [path, words, extended] : cases) {
        SCOPED_TRACE(path);
        tjt::ToolResult r = tjt::RunTool("info --baseline " + path);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Has(r.out, path + ": ")) << r.out;
        // A page: "page 0: not read: WORDS (failure code N)"; a JPEG file at
        // open: "the filter cannot read it: WORDS (status N)".
        EXPECT_TRUE(Has(r.out, ": " + words + " (")) << r.out;
        EXPECT_TRUE(Has(r.out, path.find(".jpg") != std::string::npos ? "cannot read it: " : "page 0: not read: "))
            << r.out;
        EXPECT_EQ(Has(r.out, "extended reading reads it (run without --baseline)"), extended) << r.out;
        r = tjt::RunTool("info --json --baseline " + path, false);
        EXPECT_TRUE(Has(r.out, "\"defaultHostReads\":false,\"reason\":\"" + words + "\"")) << r.out;
        // With extended reading the page is read, or refused for the same reason.
        r = tjt::RunTool("info --json " + path, false);
        EXPECT_TRUE(Has(r.out, "\"defaultHostReads\":false,\"reason\":\"" + words + "\"")) << r.out;
    }
    // Code 14's three causes are told apart.
    std::set<std::string> causes;
    for (const char* name : {"tiled.tif", "three-bit.tif", "extra4.tif"})
        causes.insert(tjt::RunTool("check --baseline " + (s / name)).out);
    EXPECT_EQ(causes.size(), 3u);
    // A middle page a default host skips (the filter reads the next one
    // instead) is named by its directory; the section after it is described
    // from the directory it was read from.
    const TiffPage grey{"grey.tif"}, tiled{"t.tif", "w", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 1, 8,
                                           PLANARCONFIG_CONTIG, 0, 512, 256};
    TiffPage lzw = grey;
    lzw.compression = COMPRESSION_LZW;
    const std::string three = WriteTiffPages(s, "three.tif", {grey, tiled, lzw});
    tjt::ToolResult skipped = tjt::RunTool("info --baseline " + three);
    EXPECT_EQ(skipped.status, 0);
    EXPECT_TRUE(Has(skipped.out, "end of document after 2 sections\n"
                                 "  skipped by the filter: page 1: tiles 256 wide in a 512-wide image; "
                                 "extended reading reads it (run without --baseline)\n"))
        << skipped.out;
    EXPECT_TRUE(Has(skipped.out, "compression LZW (5)")) << skipped.out;
    skipped = tjt::RunTool("info --json --baseline " + three, false);
    EXPECT_TRUE(Has(skipped.out, "\"defaultHostReads\":false,\"reason\":\"page 1: tiles 256 wide")) << skipped.out;
    // A file read as a default host reads it says so.
    tjt::ToolResult ok = tjt::RunTool("info --json " + Data("strips/rgb-none.tif"), false);
    EXPECT_TRUE(Has(ok.out, "\"complete\":true,\"defaultHostReads\":true,\"reason\":null")) << ok.out;
}

// A middle page the filter skips is lost for convert --all and check, and
// moves convert --page onto a later page: all warn (exit 3) in the words
// info uses; where extended reading reads the page, nothing is skipped.
TEST(Convert, SkippedMiddlePageIsAWarning) {
    Scratch s;
    const TiffPage grey{"grey.tif"}, tiled{"t.tif", "w", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 1, 8,
                                           PLANARCONFIG_CONTIG, 0, 512, 256};
    const std::string three = WriteTiffPages(s, "three.tif", {grey, tiled, grey});
    const std::string words = "skipped by the filter: page 1: tiles 256 wide in a 512-wide image";
    const struct {
        std::string command;
        int status;
        size_t pages;
    } cases[] = {
        {"convert --all --baseline " + three + " -o " + (s / "b%d.pgm"), 3, 2},
        {"check --baseline " + three, 3, 0},
        {"info --baseline " + three, 0, 0},
        {"convert --all " + three + " -o " + (s / "e%d.pgm"), 0, 3},
        {"check " + three, 0, 0},
    };
    for (const auto& c : cases) {
        tjt::ToolResult r = tjt::RunTool(c.command);
        EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.out;
        EXPECT_EQ(Has(r.out, words), c.command.find("--baseline") != std::string::npos) << r.out;
        if (c.command.rfind("convert", 0) == 0) {
            const std::string first = c.status == 3 ? "b" : "e";
            size_t written = 0;
            while (std::ifstream(s / (first + std::to_string(written) + ".pgm")).good()) ++written;
            EXPECT_EQ(written, c.pages) << c.command;
            if (c.status == 3) {
                EXPECT_TRUE(Has(r.out, three + ": warning: " + words)) << r.out;
            }
        }
    }
    // convert --page counts the pages the filter delivers: read as a default
    // host, page 1 is the file's page 2, and the tool says so; a page past
    // the last one delivered names the page skipped.
    const struct {
        std::string options;
        int status;
        std::string said;  // the warning, or empty: nothing is skipped
    } pages[] = {
        {"--baseline --page 1", 3,
         words + "; extended reading reads it (run without --baseline); page 1 written is the file's page 2"},
        {"--baseline --page 2", 1, words + "; extended reading reads it (run without --baseline)\n"},
        {"--baseline --page 0", 0, ""},
        {"--page 1", 0, ""},
    };
    for (const auto& c : pages) {
        tjt::ToolResult r = tjt::RunTool("convert " + c.options + " " + three + " -o " + (s / "p.pgm"));
        EXPECT_EQ(r.status, c.status) << c.options << "\n" << r.out;
        if (c.said.empty()) EXPECT_FALSE(Has(r.out, "skipped")) << c.options << "\n" << r.out;
        else EXPECT_TRUE(Has(r.out, three + ": warning: " + c.said)) << c.options << "\n" << r.out;
    }
}

// The header in words: each orientation as a rotation and flip.
TEST(Info, OrientationInWords) {
    Scratch s;
    const struct {
        u16 orientation;
        std::string words;
    } cases[] = {
        {1, "as stored"},
        {2, "mirror left to right"},
        {3, "rotate 180°"},
        {4, "mirror top to bottom"},
        {5, "mirror left to right, then rotate 270° clockwise"},
        {6, "rotate 90° clockwise"},
        {7, "mirror left to right, then rotate 90° clockwise"},
        {8, "rotate 270° clockwise"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        tjt::TiffWriter w;
        tjt::AddGreyPage(w).Short(tjt::kOrientation, {c.orientation});
        std::string name = std::to_string(c.orientation);
        name += ".tif";
        const std::string path = s.Write(name, w.Build());
        EXPECT_TRUE(Has(tjt::RunTool("info " + path).out, "orientation: " + c.words + ", alpha: none"));
        EXPECT_TRUE(Has(tjt::RunTool("info --json " + path).out, "\"orientation\":\"" + c.words + "\""));
    }
    const std::string info = tjt::RunTool("info " + Data("strips/rgba-unassoc.tif")).out;
    EXPECT_TRUE(Has(info, "(true colour)\n")) << info;
    EXPECT_TRUE(Has(info, "compression LZW (5), photometric RGB (2), 4 samples of 8 bits\n")) << info;
    EXPECT_TRUE(Has(info, "alpha: alpha with colour lines")) << info;
    // A JPEG file's colour model as its Adobe segment gives it.
    const std::string ycck = tjt::RunTool("info " + Data("jpeg/ycck.jpg")).out;
    EXPECT_TRUE(Has(ycck, "compression baseline JPEG (SOF0), photometric YCCK, 4 samples of 8 bits\n")) << ycck;
}

// A small JSON reader for the shape test: objects keep their members in order.
struct JsonMember;

struct Json {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    std::string text;  // string value, or the number's characters
    std::vector<Json> items;
    std::vector<JsonMember> members;
    const char* TypeName() const {
        static constexpr const char* kNames[] = {"null", "boolean", "number", "string", "array", "object"};
        return kNames[kind];
    }
};

// A key and its value (a struct: std::pair may not hold the still
// incomplete Json inside its own definition).
struct JsonMember {
    std::string first;
    Json second;
};

bool ParseJson(const std::string& s, size_t* i, Json* out);

void SkipSpace(const std::string& s, size_t* i) {
    while (*i < s.size() && std::isspace(static_cast<unsigned char>(s[*i]))) ++*i;
}

bool ParseString(const std::string& s, size_t* i, std::string* out) {
    if (s[*i] != '"') return false;
    for (++*i; *i < s.size(); ++*i) {
        const char c = s[*i];
        if (c == '"') return ++*i, true;
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c == '\\') {
            if (++*i >= s.size()) return false;
            const char e = s[*i];
            if (e == 'u') {
                if (*i + 4 >= s.size()) return false;
                *i += 4;
                out->push_back('?');
            } else if (std::strchr("\"\\/bfnrt", e) == nullptr) {
                return false;
            } else {
                out->push_back(e);
            }
        } else {
            out->push_back(c);
        }
    }
    return false;
}

bool ParseJson(const std::string& s, size_t* i, Json* out) {
    SkipSpace(s, i);
    if (*i >= s.size()) return false;
    const char c = s[*i];
    if (c == '{' || c == '[') {
        out->kind = c == '{' ? Json::kObject : Json::kArray;
        ++*i;
        SkipSpace(s, i);
        if (*i < s.size() && s[*i] == (c == '{' ? '}' : ']')) return ++*i, true;
        for (;;) {
            SkipSpace(s, i);
            std::string key;
            if (c == '{') {
                if (*i >= s.size() || !ParseString(s, i, &key)) return false;
                SkipSpace(s, i);
                if (*i >= s.size() || s[(*i)++] != ':') return false;
            }
            Json v;
            if (!ParseJson(s, i, &v)) return false;
            if (c == '{') out->members.push_back(JsonMember{key, std::move(v)});
            else out->items.push_back(std::move(v));
            SkipSpace(s, i);
            if (*i >= s.size()) return false;
            if (s[*i] == ',') { ++*i; continue; }
            return s[(*i)++] == (c == '{' ? '}' : ']');
        }
    }
    if (c == '"') return out->kind = Json::kString, ParseString(s, i, &out->text);
    for (const char* word : {"true", "false", "null"})
        if (s.compare(*i, std::strlen(word), word) == 0) {
            out->kind = word[0] == 'n' ? Json::kNull : Json::kBool;
            *i += std::strlen(word);
            return true;
        }
    static const std::regex number("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][-+]?[0-9]+)?");
    std::smatch m;
    const std::string rest = s.substr(*i, 40);
    if (!std::regex_search(rest, m, number, std::regex_constants::match_continuous)) return false;
    out->kind = Json::kNumber;
    out->text = m.str();
    *i += m.length();
    return true;
}

// The members the manual documents for each kind of object: name -> the
// types it allows ("number|null"), with "optional" for members that may be
// absent. Read from the manual's JSON section.
using Shape = std::map<std::string, std::map<std::string, std::string>>;
Shape DocumentedShape() {
    const Bytes page = tjt::ReadFile(std::string(TJ_SOURCE_DIR) + "/docs/tiffjfif.1");
    std::istringstream in(std::string(page.begin(), page.end()));
    Shape shape;
    std::string kind;
    static const std::regex section("^\\.SS (File object|Section object|Header object|Header words|Property object)$");
    static const std::regex member("^\\.BR ([A-Za-z0-9]+) \" \\(([a-z|, ]+)\\)\"$");
    bool inJson = false;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (line.rfind(".SH ", 0) == 0) inJson = line == ".SH JSON";
        if (!inJson) continue;
        if (std::regex_match(line, m, section)) {
            kind = m[1];
        } else if (!kind.empty() && std::regex_match(line, m, member)) {
            shape[kind][m[1]] = m[2];
        }
    }
    return shape;
}

// Every member of `object` is documented for `kind` with its type, and
// every documented member that is not optional is there.
void CheckShape(const Shape& shape, const std::string& kind, const Json& object) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(object.kind, Json::kObject);
    const auto& documented = shape.at(kind);
    std::set<std::string> seen;
    for (const auto& [name, value] : object.members) {
        SCOPED_TRACE(name);
        seen.insert(name);
        auto it = documented.find(name);
        ASSERT_NE(it, documented.end()) << "not in the manual";
        std::string types = it->second.substr(0, it->second.find(','));
        std::set<std::string> allowed;
        for (size_t at = 0; at <= types.size();) {
            const size_t bar = std::min(types.find('|', at), types.size());
            allowed.insert(types.substr(at, bar - at));
            at = bar + 1;
        }
        EXPECT_TRUE(allowed.count(value.TypeName())) << value.TypeName() << " is not " << it->second;
        if (kind == "Header object" && name == "words") CheckShape(shape, "Header words", value);
    }
    for (const auto& [name, types] : documented) {
        if (types.find("optional") == std::string::npos) {
            EXPECT_TRUE(seen.count(name)) << name << " missing";
        }
    }
}

// `info --json` and `check --json` give what the manual documents, member
// by member and type by type; numbers the filter sent are JSON numbers.
TEST(Info, JsonFollowsTheDocumentedShape) {
    const Shape shape = DocumentedShape();
    for (const char* kind : {"File object", "Section object", "Header object", "Header words", "Property object"})
        EXPECT_TRUE(shape.count(kind)) << kind;
    Scratch s;
    Fixtures f(s);
    const std::string files = Data("meta/meta-ii.tif") + " " + Data("meta/meta.jpg") + " " +
                              Data("strips/rgba-unassoc.tif") + " " + Data("tiff/tiled-narrow.tif") + " " +
                              f.cutJpeg + " " + f.text;
    for (const std::string command : {"info --extended-metadata --xmp parse", "check"}) {
        SCOPED_TRACE(command);
        const std::string out = tjt::RunTool(command + " --json " + files, false).out;
        Json doc;
        size_t at = 0;
        ASSERT_TRUE(ParseJson(out, &at, &doc)) << out.substr(at, 80);
        ASSERT_EQ(doc.kind, Json::kArray);
        ASSERT_EQ(doc.items.size(), 6u);
        size_t numbers = 0, properties = 0;
        for (const Json& file : doc.items) {
            CheckShape(shape, "File object", file);
            for (const auto& [name, v] : file.members) {
                if (name == "sections")
                    for (const Json& sec : v.items) {
                        CheckShape(shape, "Section object", sec);
                        for (const auto& [m, h] : sec.members)
                            if (m == "header" && h.kind == Json::kObject) CheckShape(shape, "Header object", h);
                    }
                if (name == "properties")
                    for (const Json& p : v.items) {
                        CheckShape(shape, "Property object", p);
                        ++properties;
                        for (const auto& [m, value] : p.members) numbers += m == "value" && value.kind == Json::kNumber;
                    }
            }
        }
        EXPECT_EQ(properties > 0, command != "check");
        EXPECT_EQ(numbers > 0, command != "check");
    }
    const std::string out = tjt::RunTool("info --json --extended-metadata " + Data("meta/meta-ii.tif"), false).out;
    EXPECT_TRUE(Has(out, "\"knownName\":\"ImageWidth\",\"title\":\"Image Width\",\"charset\":\"default\","
                         "\"value\":4,\"text\":\"4\"}")) << out;
    EXPECT_TRUE(Has(out, "\"value\":\"1/200\",\"rational\":[1,200]}")) << out;
}

// The resolution of the PNG's pHYs chunk as libpng reads it: pixels per
// metre across and down, or nothing.
std::optional<std::pair<u32, u32>> PngResolution(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::optional<std::pair<u32, u32>> res;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        png_uint_32 x = 0, y = 0;
        int unit = -1;
        if (png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER) res = {{x, y}};
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return res;
}

// PNG and PNM outputs keep the resolution of the bitmap header; --orient
// swaps it with the axes; a header that reports none gives none.
TEST(Convert, ResolutionKeptInTheOutputs) {
    Scratch s;
    auto page = [&](const std::string& name, u32 x, u32 y, u16 orientation) {
        tjt::TiffWriter w;
        auto& ifd = tjt::AddGreyPage(w).Short(tjt::kOrientation, {orientation});
        if (x != 0) ifd.Rational(tjt::kXResolution, {{x, 1}}).Rational(tjt::kYResolution, {{y, 1}});
        return s.Write(name, w.Build());
    };
    const struct {
        std::string input, options;
        std::optional<std::pair<u32, u32>> ppm;  // pixels per metre
        std::string comment;
    } cases[] = {
        {page("r.tif", 300, 150, 1), "", {{11811, 5906}}, "# resolution 300 x 150 dpi\n"},
        {page("turned.tif", 300, 150, 6), "--orient", {{5906, 11811}}, "# resolution 150 x 300 dpi\n"},
        {page("kept.tif", 300, 150, 6), "", {{11811, 5906}}, "# resolution 300 x 150 dpi\n"},
        {page("none.tif", 0, 0, 1), "", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " " + c.options);
        ASSERT_EQ(tjt::RunTool("convert " + c.options + " " + c.input + " -o " + (s / "o.png")).status, 0);
        EXPECT_EQ(PngResolution(s / "o.png"), c.ppm);
        for (const std::string format : {"pgm", "ppm", "pam"}) {
            ASSERT_EQ(tjt::RunTool("convert " + c.options + " " + c.input + " -o " + (s / ("o." + format))).status, 0);
            const std::string header = FileText(s / ("o." + format)).substr(0, 40);
            EXPECT_EQ(Has(header, "#"), !c.comment.empty()) << header;
            if (!c.comment.empty()) {
                EXPECT_EQ(header.substr(3, c.comment.size()), c.comment);
            }
        }
    }
    // The comment stands where PNM readers skip comments: ppm2tiff (libtiff)
    // reads the page whole.
    ASSERT_EQ(tjt::RunTool("convert " + (s / "r.tif") + " -o " + (s / "r.pgm")).status, 0);
    ASSERT_EQ(std::system(("ppm2tiff " + (s / "r.pgm") + " " + (s / "back.tif")).c_str()), 0);
    TIFF* back = TIFFOpen((s / "back.tif").c_str(), "r");
    ASSERT_NE(back, nullptr);
    u32 width = 0, height = 0;
    TIFFGetField(back, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(back, TIFFTAG_IMAGELENGTH, &height);
    TIFFClose(back);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(8u, 4u));
}

// A lighter start: libpng is loaded only when a PNG is written, expat only
// when an XMP packet is parsed, libexif only when names are shown; every
// RUNPATH entry of the tool and the filter is a folder that exists.
TEST(Cli, LibrariesLoadedOnlyWhenNeeded) {
    Scratch s;
    const std::string tiff = Data("strips/rgb-none.tif"), jpeg = Data("meta/meta.jpg");
    const struct {
        std::string args;
        bool png, expat, exif;
    } cases[] = {
        {"convert " + tiff + " -o " + (s / "a.ppm"), false, false, false},
        {"convert " + tiff + " -o " + (s / "a.png"), true, false, false},
        {"check " + jpeg, false, false, false},
        {"info " + jpeg, false, false, true},
        {"trace --xmp parse " + jpeg, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The loader's log of every library it initialises, on standard error.
        setenv("LD_DEBUG", "libs", 1);
        const std::string log = tjt::RunTool(c.args + " 2>&1 >/dev/null | grep 'calling init'", false).out;
        unsetenv("LD_DEBUG");
        EXPECT_EQ(Has(log, "libpng"), c.png) << log;
        EXPECT_EQ(Has(log, "libexpat"), c.expat) << log;
        EXPECT_EQ(Has(log, "libexif"), c.exif) << log;
    }
    for (const std::string& binary : {std::string(TJ_CLI_PATH), std::string(TJ_FILTER_PATH)}) {
        SCOPED_TRACE(binary);
        const std::string origin = binary.substr(0, binary.rfind('/'));
        FILE* p = popen(("readelf -d " + binary + " | sed -n 's/.*R\\(UN\\)\\?PATH.*\\[\\(.*\\)\\]/\\2/p'").c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[4096] = {};
        std::string runpath(buf, fread(buf, 1, sizeof buf - 1, p));
        pclose(p);
        while (!runpath.empty() && runpath.back() == '\n') runpath.pop_back();
        ASSERT_FALSE(runpath.empty());
        std::istringstream entries(runpath);
        for (std::string entry; std::getline(entries, entry, ':');) {
            ASSERT_EQ(entry.rfind("$ORIGIN", 0), 0u) << entry;
            struct stat st;
            EXPECT_EQ(stat((origin + entry.substr(7)).c_str(), &st), 0) << entry;
        }
    }
}

}  // namespace
