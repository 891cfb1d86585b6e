// hostkit's CCITT decoding stream (kind 19, codec 11) answers every row as
// libtiff reading the same page from a file does, for strips larger than
// one read piece, in either fill order, read in order, the same row twice,
// again from the start, in pieces and skipped to.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hostkit/streams.h"

namespace {

using Bytes = std::vector<u8>;

struct Page {
    Bytes strip;              // the stored G4 strip, in the file's fill order
    std::vector<Bytes> rows;  // the rows libtiff decodes from the file
};

// Writes a one-strip G4 page of random specks (so that the strip is far
// larger than its text-like size would be) with libtiff and reads it back
// with libtiff: its stored strip and its decoded rows.
Page MakePage(u32 width, u32 height, u16 fillOrder, u32 seed) {
    Page page;
    std::string name = testing::TempDir() + "tj-ccitt-XXXXXX";
    char* path = name.data();
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    const u32 rowBytes = (width + 7) / 8;
    std::mt19937 rng(seed);
    TIFF* out = TIFFOpen(path, "w");
    EXPECT_NE(out, nullptr);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(out, TIFFTAG_FILLORDER, fillOrder);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, height);
    Bytes row(rowBytes);
    for (u32 y = 0; y < height; ++y) {
        for (u8& b : row) b = u8(rng() & rng());
        EXPECT_EQ(TIFFWriteScanline(out, row.data(), y, 0), 1);
    }
    TIFFClose(out);

    TIFF* in = TIFFOpen(path, "r");
    EXPECT_NE(in, nullptr);
    page.strip.resize(TIFFRawStripSize(in, 0));
    EXPECT_EQ(TIFFReadRawStrip(in, 0, page.strip.data(), tmsize_t(page.strip.size())),
              tmsize_t(page.strip.size()));
    // The raw strip comes back as stored, in the file's bit order, which is
    // what the decoding stream is given.
    // The fax decoder writes pixels only: a row's padding bits are those
    // of the buffer it is given, zeros here as in hostkit's row buffer.
    for (u32 y = 0; y < height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        EXPECT_EQ(TIFFReadScanline(in, row.data(), y, 0), 1);
        page.rows.push_back(row);
    }
    TIFFClose(in);
    std::remove(path);
    return page;
}

TEST(CcittStream, RowsAsLibtiffGivesThem) {
    struct Case {
        const char* name;
        u32 width, height;
        u16 fillOrder;
    };
    const Case cases[] = {
        {"small strip", 37, 9, FILLORDER_MSB2LSB},
        {"strip of several read pieces", 1700, 700, FILLORDER_MSB2LSB},
        {"several pieces, fill order 2", 1700, 700, FILLORDER_LSB2MSB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = MakePage(c.width, c.height, c.fillOrder, c.width);
        if (c.height > 100) {
            ASSERT_GT(page.strip.size(), 2u * 65535);
        }
        hk::MemoryStream parent(page.strip);
        HostStream* sub = nullptr;
        u64 range[3] = {reinterpret_cast<u64>(parent.handle()), 0, parent.Size() - 1};
        ASSERT_EQ(parent.handle()->open(&sub, TJ_KIND_SUBSTREAM, range, 1), 0);
        TjDecoderParams p{};
        p.subStream = reinterpret_cast<u64>(sub);
        p.codec = TJ_CODEC_CCITT;
        p.k = -1;
        p.codingFlags = TJ_CCITT_T6 | TJ_CCITT_WHITE_ZERO |
                        (c.fillOrder == FILLORDER_LSB2MSB ? TJ_CCITT_LSB_FIRST : 0);
        p.dimensions = (c.height << 16) | c.width;
        HostStream* dec = nullptr;
        ASSERT_EQ(sub->open(&dec, TJ_KIND_DECODER, &p, 1), 0);
        const u32 rowBytes = (c.width + 7) / 8;
        Bytes row(rowBytes);
        auto expectRow = [&](u32 k) {
            // Whatever the buffer held before, the padding bits come back 0.
            std::fill(row.begin(), row.end(), 0xA5);
            ASSERT_EQ(dec->seek(dec, TJ_SEEK_SET, k * rowBytes), 0);
            u32 got = 0;
            ASSERT_EQ(dec->read(dec, row.data(), rowBytes, &got), 0) << "row " << k;
            ASSERT_EQ(got, rowBytes);
            ASSERT_EQ(row, page.rows[k]) << "row " << k;
        };
        for (u32 k = 0; k < c.height; ++k) expectRow(k);
        // The last row again, the strip again from its start, a row read in
        // two pieces, then a row skipped to.
        expectRow(c.height - 1);
        expectRow(0);
        {
            const u32 k = c.height / 2, half = rowBytes / 2;
            Bytes pieces(rowBytes);
            u32 got = 0;
            ASSERT_EQ(dec->seek(dec, TJ_SEEK_SET, k * rowBytes), 0);
            ASSERT_EQ(dec->read(dec, pieces.data(), half, &got), 0);
            ASSERT_EQ(dec->read(dec, pieces.data() + half, rowBytes - half, &got), 0);
            EXPECT_EQ(pieces, page.rows[k]) << "row " << k << " in two pieces";
        }
        expectRow(c.height - 1);
        EXPECT_EQ(dec->release(dec), 0);
        EXPECT_EQ(sub->release(sub), 0);
        EXPECT_EQ(hk::LiveDecoderStreams(), 0u);
    }
}

}  // namespace
