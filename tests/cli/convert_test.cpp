// `tiffjfif convert` on TIFF pages: PAM output against libtiff's rendering
// (palette to RGB, bilevel to grey, alpha kept), every page with --all,
// --orient applying the page's orientation, and `trace` lines with their
// lengths and CRC-32.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Data(const std::string& name) {
    return std::string(TJ_SOURCE_DIR) + "/tests/data/strips/" + name;
}

// Output is appended to *out, so a string passed to several calls collects the text of all of
// them. The tests take a status of 0 as success.
int RunTool(const std::string& args, std::string* out = nullptr) {
    tjt::ToolResult r = tjt::RunTool(args);
    if (out) *out += r.out;
    return r.status;
}

struct Pam {
    uint32_t width = 0, height = 0, depth = 0;
    Bytes pixels;
};

Pam ReadPam(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    Pam pam;
    std::string word;
    // The header is read word by word. Words other than the three sizes are skipped along with
    // their values, and the loop ends at ENDHDR or at the end of the input. A file that cannot be
    // opened therefore gives a Pam with zero sizes and no pixels.
    while (f >> word && word != "ENDHDR") {
        if (word == "WIDTH") f >> pam.width;
        if (word == "HEIGHT") f >> pam.height;
        if (word == "DEPTH") f >> pam.depth;
    }
    // The extraction above stops in front of the newline that ends ENDHDR. This takes that one
    // byte; otherwise all pixels would sit one byte late.
    f.get();
    // Stream buffer iterators do not skip whitespace, so sample values such as 0x20 or 0x0A
    // survive. Everything up to the end of the file counts as pixels, so surplus bytes also make a
    // comparison fail.
    pam.pixels.assign(std::istreambuf_iterator<char>(f), {});
    return pam;
}

// libtiff's RGBA rendering of page `page`, as `channels` channels.
Pam Libtiff(const std::string& path, int page, uint32_t channels) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr);
    // Pages count from 0 here, as they do in the file names that --all writes.
    TIFFSetDirectory(tif, page);
    Pam pam;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &pam.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &pam.height);
    pam.depth = channels;
    std::vector<uint32_t> raster(size_t(pam.width) * pam.height);
    // Asking for a top-left origin gives the rows from top to bottom, the order PAM uses;
    // libtiff's plain RGBA call starts at the bottom row. The raster needs one 32-bit value per
    // pixel.
    EXPECT_EQ(TIFFReadRGBAImageOriented(tif, pam.width, pam.height, raster.data(),
                                        ORIENTATION_TOPLEFT, 0),
              1);
    for (uint32_t v : raster) {
        uint8_t c[4] = {uint8_t(TIFFGetR(v)), uint8_t(TIFFGetG(v)), uint8_t(TIFFGetB(v)),
                        uint8_t(TIFFGetA(v))};
        // A grey page renders with equal red, green and blue, so red alone stands for the grey
        // value. Samples come out as 8 bits whatever the depth in the file. Channel counts other
        // than 1 and 3 leave the pixels empty.
        if (channels == 1) pam.pixels.push_back(c[0]);
        if (channels == 3) pam.pixels.insert(pam.pixels.end(), c, c + 3);
    }
    TIFFClose(tif);
    return pam;
}

std::string TempDir() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array. The
    // return value points into it and is copied into the string before the array goes away.
    char tmpl[] = "/tmp/tj-convert-XXXXXX";
    return mkdtemp(tmpl);
}

TEST(Convert, PagesAsAViewerShowsThem) {
    std::string dir = TempDir();
    struct Case {
        const char* file;
        uint32_t channels;
    };
    for (Case c : {Case{"pal4-lzw.tif", 3}, Case{"bw-white-g4.tif", 1},
                   Case{"bw-black-g3-2d.tif", 1}, Case{"grey16-mm.tif", 1},
                   Case{"rgb-deflate-pred.tif", 3}}) {
        SCOPED_TRACE(c.file);
        std::string out = dir + "/out.pam";
        // The same out.pam is used for each case, so a failed run has to end the test here;
        // otherwise the previous case's picture could be compared.
        ASSERT_EQ(RunTool("convert " + Data(c.file) + " -o " + out), 0);
        Pam got = ReadPam(out);
        Pam want = Libtiff(Data(c.file), 0, c.channels);
        EXPECT_EQ(got.depth, c.channels);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        EXPECT_TRUE(got.pixels == want.pixels);
    }

    // Alpha is kept as the fourth channel.
    ASSERT_EQ(RunTool("convert " + Data("rgba-unassoc.tif") + " -o " + dir + "/a.pam"), 0);
    Pam rgba = ReadPam(dir + "/a.pam");
    // Only the depth is compared. libtiff multiplies unassociated alpha into the colours it
    // returns, so its raster is no direct reference for these samples.
    EXPECT_EQ(rgba.depth, 4u);

    // Every page with --all.
    ASSERT_EQ(RunTool("convert --all " + Data("grey-lzw-3pages.tif") + " -o " + dir + "/p%d.pam"), 0);
    // The tool puts the page number, counted from 0, in place of %d: p0.pam, p1.pam and p2.pam.
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        Pam got = ReadPam(dir + "/p" + std::to_string(page) + ".pam");
        EXPECT_TRUE(got.pixels == Libtiff(Data("grey-lzw-3pages.tif"), page, 1).pixels);
    }
    std::string cleanup = "rm -rf " + dir;
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

TEST(Convert, OrientApplied) {
    std::string dir = TempDir();
    // The expected pictures are built from this page by coordinate lookup, so the check does not
    // depend on how libtiff treats orientation.
    Pam stored = Libtiff(Data("rgb-lzw.tif"), 0, 3);  // same pixels, orientation 1
    const uint32_t w = stored.width, h = stored.height;
    // The pointer goes to the first of three bytes inside stored.pixels, which must not be resized
    // while the lambdas below are in use.
    auto px = [&](uint32_t x, uint32_t y) { return &stored.pixels[(size_t(y) * w + x) * 3]; };
    struct Case {
        int orientation;
        bool turned;
        // Source pixel of output pixel (x, y).
        std::function<const uint8_t*(uint32_t, uint32_t)> source;
    };
    // Orientation 3 is a half turn and 5 swaps the axes. For 6, output pixel (0, 0) comes from
    // px(0, h - 1), the bottom left corner, which is a quarter turn clockwise. For 8 it comes from
    // px(w - 1, 0), the top right corner, a quarter turn the other way.
    const Case cases[] = {
        {3, false, [&](uint32_t x, uint32_t y) { return px(w - 1 - x, h - 1 - y); }},
        {5, true, [&](uint32_t x, uint32_t y) { return px(y, x); }},
        {6, true, [&](uint32_t x, uint32_t y) { return px(y, h - 1 - x); }},
        {8, true, [&](uint32_t x, uint32_t y) { return px(w - 1 - y, x); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        std::string in = Data("rgb-orient" + std::to_string(c.orientation) + ".tif");
        ASSERT_EQ(RunTool("convert --orient " + in + " -o " + dir + "/o.pam"), 0);
        Pam got = ReadPam(dir + "/o.pam");
        // The sizes are asserted because the loops below run over the output's size, and a wrong
        // one would make the lookups leave the stored pixels.
        ASSERT_EQ(got.width, c.turned ? h : w);
        ASSERT_EQ(got.height, c.turned ? w : h);
        Bytes want;
        for (uint32_t y = 0; y < got.height; ++y)
            for (uint32_t x = 0; x < got.width; ++x) {
                const uint8_t* p = c.source(x, y);
                want.insert(want.end(), p, p + 3);
            }
        EXPECT_TRUE(got.pixels == want);
        // Without --orient the page is written as stored.
        ASSERT_EQ(RunTool("convert " + in + " -o " + dir + "/s.pam"), 0);
        EXPECT_TRUE(ReadPam(dir + "/s.pam").pixels == stored.pixels);
    }
    std::string cleanup = "rm -rf " + dir;
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

TEST(Trace, LinesWithLengthAndCrc) {
    std::string out;
    ASSERT_EQ(RunTool("trace " + Data("pal1.tif"), &out), 0);
    std::istringstream in(out);
    std::string line;
    int lines = 0;
    while (std::getline(in, line))
        if (line.rfind("SOScanLine", 0) == 0) {
            ++lines;
            // Rows are padded to whole bytes: 37 bits fill four bytes and leave 5 bits for a
            // fifth.
            EXPECT_NE(line.find("len=5"), std::string::npos) << line;  // 37 pixels, 1 bit
            EXPECT_NE(line.find("crc="), std::string::npos) << line;
        }
    // Without this count a trace with no such lines would pass, since the checks in the loop would
    // not run.
    EXPECT_EQ(lines, 29);
}

}  // namespace
