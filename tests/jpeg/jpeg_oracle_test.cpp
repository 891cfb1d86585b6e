// Oracle test: files made by cjpeg and ImageMagick (tests/data/jpeg/make.sh)
// decoded by the filter and by libjpeg's integer decoder without fancy
// upsampling. Grey within 1 per sample; colour within 4 and above 45 dB (the
// rows-first inverse DCT and the colour tables centred on 127.5 account for
// that); four-component files against libjpeg's CMYK planes run through the
// filter's conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <jpeglib.h>

#include "support/host_fixture.h"
#include "support/jpeg_writer.h"

namespace {

std::vector<u8> Ours(const std::vector<u8>& file, u32* bpp) {
    auto run = tjt::ReadDocument(file, TJ_FILE_JPEG);
    EXPECT_EQ(run->summary.openStatus, 0);
    EXPECT_TRUE(run->summary.complete);
    std::vector<u8> px;
    for (const auto& l : tjt::LinesOf(*run)) px.insert(px.end(), l.begin(), l.end());
    if (!run->summary.sections.empty())
        *bpp = run->summary.sections[0].header.bitsPerPixel;
    return px;
}

TEST(JpegOracle, CjpegFiles) {
    const char* files[] = {"c420", "c422", "c440", "c444", "c420-restart-row", "c422-restart-opt",
                           "c420-opt", "c420-1x1", "c420-17x17", "c420-33x9", "grey",
                           "grey-restart", "grey-17x17"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        std::vector<u8> file = tjt::ReadSourceFile(std::string("tests/data/jpeg/") + name + ".jpg");
        tjt::Decoded ref = tjt::DecodeJpeg(file);
        ASSERT_TRUE(ref.ok);
        u32 bpp = 0;
        std::vector<u8> ours = Ours(file, &bpp);
        EXPECT_EQ(bpp, u32(8 * ref.components));
        tjt::PixelDiff r = tjt::ComparePixels(ours, ref.pixels);
        std::printf("%-20s max %d  PSNR %.1f dB\n", name, r.max, r.psnr);
        if (ref.components == 1) {
            EXPECT_LE(r.max, 1);
        } else {
            EXPECT_LE(r.max, 4);
            EXPECT_GT(r.psnr, 45.0);
        }
    }
}

// Expected RGB from libjpeg's CMYK planes: Adobe CMYK (transform 0) is
// P0..P2 × P3 / 255; YCCK comes out of libjpeg as 255 - R, 255 - G, 255 - B
// and K, and the filter gives (255 - R) × K / 255.
std::vector<u8> FromCmyk(const tjt::Decoded& d) {
    std::vector<u8> rgb;
    for (size_t i = 0; i + 3 < d.pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c) rgb.push_back(u8(d.pixels[i + c] * d.pixels[i + 3] / 255));
    return rgb;
}

TEST(JpegOracle, FourComponentFiles) {
    struct Case {
        std::string name;
        std::vector<u8> file;
    };
    tjt::EncodeOptions adobe;
    adobe.inSpace = JCS_CMYK;
    adobe.jpegSpace = JCS_CMYK;  // Adobe APP14, transform 0
    adobe.jfif = false;
    adobe.adobe = true;
    tjt::EncodeOptions ycck = adobe;
    ycck.jpegSpace = JCS_YCCK;   // transform 2
    ycck.sampling = {{2, 2}, {1, 1}, {1, 1}, {2, 2}};
    std::vector<Case> cases = {
        {"ImageMagick YCCK", tjt::ReadSourceFile("tests/data/jpeg/ycck.jpg")},
        {"Adobe CMYK", tjt::EncodeJpeg(37, 23, 4, tjt::TestImage(37, 23, 4, 4), adobe)},
        {"YCCK 2x2", tjt::EncodeJpeg(37, 23, 4, tjt::TestImage(37, 23, 4, 4), ycck)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tjt::Decoded ref = tjt::DecodeJpeg(c.file, JCS_CMYK);
        ASSERT_TRUE(ref.ok);
        ASSERT_EQ(ref.components, 4);
        u32 bpp = 0;
        std::vector<u8> ours = Ours(c.file, &bpp);
        EXPECT_EQ(bpp, 24u);
        tjt::PixelDiff r = tjt::ComparePixels(ours, FromCmyk(ref));
        std::printf("%-20s max %d  PSNR %.1f dB\n", c.name.c_str(), r.max, r.psnr);
        EXPECT_LE(r.max, 4);
        EXPECT_GT(r.psnr, 45.0);
    }
}

}  // namespace
