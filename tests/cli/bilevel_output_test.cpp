// `tiffjfif convert` writes bilevel pages as 1-bit PNG and PBM straight from
// the filter's packed lines: the pixels are those of the 8-bit PGM of the
// same page, for pages counting from black and from white, across a width
// that leaves padding bits (which PBM holds as 0).
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/host_fixture.h"

namespace {

using Bytes = std::vector<u8>;

// Width, height and the samples after the header of a P4 or P5 file.
struct Netpbm {
    u32 width = 0, height = 0;
    Bytes samples;
};

Netpbm ReadNetpbm(const std::string& path, const char* magic) {
    Bytes b = tjt::ReadFile(path);
    std::string text(b.begin(), b.end());
    Netpbm n;
    EXPECT_EQ(text.substr(0, 2), magic);
    size_t at = 2;
    auto number = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) ++at;
        u32 v = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') v = v * 10 + (text[at++] - '0');
        return v;
    };
    n.width = number();
    n.height = number();
    if (std::string(magic) == "P5") number();  // maxval
    n.samples.assign(b.begin() + long(at) + 1, b.end());
    return n;
}

TEST(ConvertBilevel, PngAndPbmHoldThePgmPixels) {
    char dir[] = "/tmp/tjbilevelXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = dir;
    for (const char* name : {"bw-black-packbits.tif", "bw-white-g4.tif", "bw-white-none.tif"}) {
        SCOPED_TRACE(name);
        const std::string in = std::string(TJ_SOURCE_DIR) + "/tests/data/strips/" + name;
        for (const char* format : {"pgm", "pbm", "png"})
            ASSERT_EQ(tjt::RunTool("convert " + in + " -o " + out + "/p." + format).status, 0);
        const Netpbm pgm = ReadNetpbm(out + "/p.pgm", "P5");
        const Netpbm pbm = ReadNetpbm(out + "/p.pbm", "P4");
        ASSERT_EQ(pbm.width, pgm.width);
        ASSERT_NE(pgm.width % 8, 0u) << "the fixture must leave padding bits";
        const u32 stride = (pgm.width + 7) / 8;
        ASSERT_EQ(pbm.samples.size(), size_t(stride) * pgm.height);

        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&png, (out + "/p.png").c_str()));
        png.format = PNG_FORMAT_GRAY;
        Bytes grey(PNG_IMAGE_SIZE(png));
        ASSERT_TRUE(png_image_finish_read(&png, nullptr, grey.data(), 0, nullptr));
        EXPECT_EQ(grey, pgm.samples);

        size_t blacks = 0;
        for (u32 y = 0; y < pgm.height; ++y) {
            for (u32 x = 0; x < stride * 8; ++x) {
                const bool bit = (pbm.samples[y * stride + x / 8] >> (7 - x % 8)) & 1;
                if (x >= pgm.width) {
                    ASSERT_FALSE(bit) << "padding at row " << y;
                    continue;
                }
                const u8 v = pgm.samples[size_t(y) * pgm.width + x];
                ASSERT_TRUE(v == 0 || v == 255);
                ASSERT_EQ(bit, v == 0) << "pixel " << x << "," << y;
                blacks += v == 0;
            }
        }
        EXPECT_GT(blacks, 0u);
        EXPECT_LT(blacks, size_t(pgm.width) * pgm.height);
    }
    for (const char* format : {"pgm", "pbm", "png"}) unlink((out + "/p." + format).c_str());
    rmdir(dir);
}

}  // namespace
