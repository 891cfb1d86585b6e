// JPEG TIFF files written by libtiff (tests/data/jpegtiff/make.sh) against
// libtiff's own decoding: RGB and grey pages through TIFFReadEncodedStrip /
// TIFFReadEncodedTile; YCbCr pages against each strip's JPEG stream (the
// JPEGTables merged in) decoded by libjpeg with the integer DCT and no
// smooth upsampling, since libtiff's RGB output interpolates the chroma.
// Grey within 1, colour within 4 and above 45 dB PSNR.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <string>

#include "support/host_fixture.h"
#include "support/jpeg_writer.h"

namespace {

using Lines = std::vector<std::vector<u8>>;

// The pages of a file as libtiff decodes them, one image per directory.
std::vector<Lines> LibtiffPages(const std::string& path) {
    std::vector<Lines> pages;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return pages;
    // TIFFOpen has already loaded the first directory, so the body runs once before
    // TIFFReadDirectory is asked for the next; that call returns 0 after the last one and ends the
    // loop.
    do {
        u32 width = 0, height = 0;
        u16 photometric = 0, samples = 1;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        bool tiled = TIFFIsTiled(tif);
        u32 rows = 0;
        if (tiled) TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
        else TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
        // Chunks are stacked in index order, and a row of a chunk becomes a whole page line, so a
        // tiled page fits this only when one tile spans the page width.
        u32 chunks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
        Lines page;
        if (photometric == PHOTOMETRIC_YCBCR) {
            // The tables pointer belongs to libtiff and holds for the current directory, so it is
            // used before the loop moves on and is not freed here.
            u32 tablesSize = 0;
            void* tables = nullptr;
            TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tablesSize, &tables);
            const u8* t = static_cast<const u8*>(tables);
            for (u32 c = 0; c < chunks; ++c) {
                // The buffer holds 65536 bytes, so the compressed strips and tiles of the test
                // files have to stay within that size.
                std::vector<u8> raw(1 << 16);
                tmsize_t n = tiled ? TIFFReadRawTile(tif, c, raw.data(), tmsize_t(raw.size()))
                                   : TIFFReadRawStrip(tif, c, raw.data(), tmsize_t(raw.size()));
                raw.resize(size_t(n));
                // The tables stream and the chunk are complete JPEG streams of their own. Dropping
                // the inner EOI and SOI leaves one stream whose DQT and DHT segments precede the
                // frame that refers to them.
                std::vector<u8> merged(t, t + tablesSize - 2);  // without EOI
                merged.insert(merged.end(), raw.begin() + 2, raw.end());  // without SOI
                tjt::Decoded d = tjt::DecodeJpeg(merged);
                EXPECT_TRUE(d.ok);
                // A tile may be wider than the page and run below its end: each row is cut to
                // width * 3 bytes, and the height test drops the padding rows.
                for (int y = 0; y < d.height && page.size() < height; ++y)
                    page.emplace_back(d.pixels.begin() + long(y) * d.width * 3,
                                      d.pixels.begin() + long(y) * d.width * 3 + long(width) * 3);
            }
        } else {
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            size_t line = size_t(width) * samples;
            std::vector<u8> buf(size_t(rows) * line * 2);
            for (u32 c = 0; c < chunks; ++c) {
                if (tiled) TIFFReadEncodedTile(tif, c, buf.data(), tmsize_t(buf.size()));
                else TIFFReadEncodedStrip(tif, c, buf.data(), tmsize_t(buf.size()));
                // A last strip may hold fewer than rows lines. Stopping at height keeps out the
                // rows that the strip before it left in buf.
                for (u32 y = 0; y < rows && page.size() < height; ++y)
                    page.emplace_back(buf.begin() + long(y * line), buf.begin() + long((y + 1) * line));
            }
        }
        pages.push_back(page);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

TEST(JpegTiffOracle, LibtiffFiles) {
    for (const char* name :
         {"rgb-strips.tif", "ycc-strips.tif", "grey-strips.tif", "ycc-tiles.tif", "two-pages.tif"}) {
        SCOPED_TRACE(name);
        std::string path = std::string(TJ_SOURCE_DIR) + "/tests/data/jpegtiff/" + name;
        std::vector<Lines> want = LibtiffPages(path);
        // A file that cannot be opened yields no pages; without this stop the failure would show
        // later as a mere difference in section counts.
        ASSERT_FALSE(want.empty());
        auto run = tjt::ReadDocument(tjt::ReadFile(path), TJ_FILE_TIFF);
        ASSERT_FALSE(run->summary.failed) << run->summary.failCode;
        ASSERT_EQ(run->summary.sections.size(), want.size());
        for (size_t p = 0; p < want.size(); ++p) {
            SCOPED_TRACE(p);
            Lines got = tjt::LinesOf(*run, int(p));
            ASSERT_EQ(got.size(), want[p].size());
            bool grey = run->summary.sections[p].header.bitsPerPixel == 8;
            int worst = 0;
            double sq = 0;
            size_t n = 0;
            for (size_t y = 0; y < got.size(); ++y) {
                ASSERT_EQ(got[y].size(), want[p][y].size());
                for (size_t x = 0; x < got[y].size(); ++x) {
                    int d = std::abs(int(got[y][x]) - int(want[p][y][x]));
                    worst = std::max(worst, d);
                    sq += double(d) * d;
                    ++n;
                }
            }
            // Identical pages would divide by zero, so they count as 99 dB. The 45 dB floor allows
            // a mean squared error of about 2: 10 * log10(65025 / 2) is 45.1.
            double psnr = sq == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sq / double(n)));
            EXPECT_LE(worst, grey ? 1 : 4);
            // Grey needs no PSNR check: with no sample off by more than 1 the mean squared error
            // is at most 1, which is already 48.1 dB.
            if (!grey) {
                EXPECT_GT(psnr, 45.0);
            }
            RecordProperty(std::string(name) + "/" + std::to_string(p),
                           "worst " + std::to_string(worst) + " psnr " + std::to_string(psnr));
        }
    }
}

}  // namespace
