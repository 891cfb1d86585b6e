// Real files made by libtiff's tools and ImageMagick (tests/data/strips,
// make.sh there): every page's lines, read through hostkit, equal libtiff's
// decoding of the same page after the conversions the delivery makes
// (16-bit narrowing, CMYK to RGB, extra samples removed and alpha split
// off), the palette equals the colour map, and what the pixel view shows
// equals libtiff's RGBA rendering. Refused pages give their failure codes;
// a position restored on an earlier page continues with its next line.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostkit/pixels.h"
#include "strips/libtiff_oracle.h"
#include "support/host_fixture.h"
#include "support/tiff_writer.h"

namespace {

using Bytes = std::vector<u8>;

// The path is built from the TJ_SOURCE_DIR macro, so the fixtures are found whatever directory the
// test is started from.
std::string DataPath(const std::string& name) {
    return std::string(TJ_SOURCE_DIR) + "/tests/data/strips/" + name;
}

using tjt::Section;
using tjt::Sections;
using tjt::Convert;

// libtiff's decoding of the current directory, one stored row per entry.
std::vector<Bytes> LibtiffRows(TIFF* tif) {
    // TIFFGetField leaves its output alone when a tag is absent, so the zeros mean that a page
    // without a length gives no rows instead of an undefined count.
    u32 width = 0, length = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    std::vector<Bytes> rows;
    if (TIFFIsTiled(tif)) {
        u32 tl = 0;
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
        // This is the row size of one tile, and the loop below reads only the tile at x = 0. The
        // result is therefore a page row only when a single tile spans the page width, and a tiled
        // fixture added to the list has to keep to that.
        tmsize_t rowBytes = TIFFTileRowSize(tif);
        Bytes tile(TIFFTileSize(tif));
        for (u32 y = 0; y < length; y += tl) {
            // A failed read returns -1. The check is an EXPECT because gtest's ASSERT macros
            // return without a value and cannot be used in a function that returns the rows.
            EXPECT_GT(TIFFReadEncodedTile(tif, TIFFComputeTile(tif, 0, y, 0, 0), tile.data(),
                                          tile.size()),
                      0);
            // The last tile is stored at full height even when the page ends inside it, so the
            // second condition drops the padding rows. With length 20 and tl 16, the tile at y =
            // 16 yields only k = 0 to 3.
            for (u32 k = 0; k < tl && y + k < length; ++k)
                rows.emplace_back(tile.begin() + k * rowBytes, tile.begin() + (k + 1) * rowBytes);
        }
        return rows;
    }
    Bytes row(TIFFScanlineSize(tif));
    // Rows are asked for strictly in order, because libtiff decodes compressed strips
    // sequentially. The buffer is reused, and push_back stores a copy of each row.
    for (u32 y = 0; y < length; ++y) {
        EXPECT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1) << "row " << y;
        rows.push_back(row);
    }
    return rows;
}

// Both tests below walk this list. The second one picks the pages it skips by looking for "rgba",
// "alpha" and "cmyk" in the name, so the name of a new entry decides whether its rendering is
// compared.
const char* const kFiles[] = {
    "rgb-none.tif",          "rgb-lzw.tif",           "rgb-lzw-pred.tif",
    "rgb-packbits.tif",      "rgb-deflate.tif",       "rgb-deflate-pred.tif",
    "rgb-deflate-32946.tif", "rgb-lzw-mm-rows1.tif",  "rgb-lzw-onestrip.tif",
    "rgb-tiles-full-width.tif", "grey-lzw-pred.tif",  "grey4.tif",
    "pal4-lzw.tif",          "pal1.tif",              "pal8-packbits.tif",
    "bw-white-none.tif",     "bw-black-packbits.tif", "bw-white-g3-1d.tif",
    "bw-white-g3-2d-fill.tif", "bw-white-g4.tif",     "bw-black-g4-rows1.tif",
    "bw-black-g3-2d.tif",    "bw-white-g4-lsb.tif",   "bw-black-g3-lsb.tif",
    "bw-white-lzw-lsb.tif",  "rgba-unassoc.tif",      "rgba-assoc.tif",
    "grey-alpha.tif",        "cmyk-lzw.tif",          "rgb16.tif",
    "grey16-mm.tif",         "grey16-ii.tif",         "grey-lzw-3pages.tif",
};

TEST(Oracle, EveryPageEqualsLibtiff) {
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        auto run = tjt::ReadDocument(tjt::ReadFile(DataPath(name)), TJ_FILE_TIFF);
        // An ASSERT leaves the whole test, so the first file that fails here also keeps the files
        // after it from being checked.
        ASSERT_FALSE(run->summary.failed) << "fail code " << run->summary.failCode;
        std::vector<Section> got = Sections(*run);

        TIFF* tif = TIFFOpen(DataPath(name).c_str(), "r");
        ASSERT_NE(tif, nullptr);
        size_t page = 0;
        // TIFFOpen has already loaded the first directory, so the body runs once before
        // TIFFReadDirectory moves on; that call returns 0 when no directory follows.
        do {
            SCOPED_TRACE("page " + std::to_string(page));
            ASSERT_LT(page, got.size());
            const Section& s = got[page];
            std::vector<Bytes> rows = LibtiffRows(tif);
            // The counts must agree before the loop indexes s.lines by libtiff's row number.
            ASSERT_EQ(s.lines.size(), rows.size());
            bool hasAlpha = false;
            for (size_t y = 0; y < rows.size(); ++y) {
                Bytes line, alpha;
                Convert(tif, rows[y], &line, &alpha);
                ASSERT_EQ(s.lines[y], line) << "row " << y;
                if (!s.alphas.empty()) {
                    hasAlpha = true;
                    ASSERT_EQ(s.alphas[y], alpha) << "alpha of row " << y;
                }
            }
            u16* ext = nullptr;
            u16 extCount = 0;
            // Alpha lines must come exactly when the page carries the ExtraSamples tag: a page
            // with the tag and no alpha fails, and so does alpha without the tag.
            EXPECT_EQ(hasAlpha, TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extCount, &ext) == 1);

            u16* r = nullptr;
            u16* g = nullptr;
            u16* b = nullptr;
            if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
                u16 bits = 0;
                TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
                // The colour map holds one 16-bit value per index and channel, so a 4-bit page
                // needs 16 palette entries. Only the high byte of each value is compared: 0xFFFF
                // must appear as 255.
                ASSERT_EQ(s.palette.size(), 1u << bits);
                for (u32 i = 0; i < (1u << bits); ++i)
                    EXPECT_EQ(s.palette[i], (std::array<u8, 3>{u8(r[i] >> 8), u8(g[i] >> 8),
                                                               u8(b[i] >> 8)}))
                        << "entry " << i;
            }
            ++page;
        } while (TIFFReadDirectory(tif));
        // The check inside the loop catches too few sections; this one catches sections delivered
        // beyond libtiff's last directory.
        EXPECT_EQ(got.size(), page);
        TIFFClose(tif);
    }
}

// What a viewer shows: the pixel view of the delivered lines against
// libtiff's RGBA rendering, for pages libtiff renders without blending.
TEST(Oracle, PixelViewEqualsLibtiffRendering) {
    for (const char* name : kFiles) {
        std::string n = name;
        if (n.find("rgba") != std::string::npos || n.find("alpha") != std::string::npos ||
            n.find("cmyk") != std::string::npos)
            continue;  // libtiff premultiplies alpha and converts CMYK its own way
        SCOPED_TRACE(name);
        auto run = tjt::ReadDocument(tjt::ReadFile(DataPath(name)), TJ_FILE_TIFF);
        std::vector<Section> got = Sections(*run);
        TIFF* tif = TIFFOpen(DataPath(name).c_str(), "r");
        ASSERT_NE(tif, nullptr);
        ASSERT_FALSE(got.empty());
        // Only the first page is compared, the one TIFFOpen leaves current for the rendering call
        // below.
        const Section& s = got[0];
        hk::PixelView view;
        ASSERT_TRUE(view.Begin(s.header, s.palette));
        u32 w = view.width(), h = view.height();
        std::vector<u32> raster(size_t(w) * h);
        // Asking for the top-left orientation puts the top row first, so raster row y matches
        // delivered line y; the plain TIFFReadRGBAImage would start with the bottom row.
        ASSERT_EQ(TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0), 1);
        Bytes px(size_t(w) * view.channels());
        for (u32 y = 0; y < h; ++y) {
            view.Convert(s.lines[y].data(), nullptr, px.data());
            for (u32 x = 0; x < w; ++x) {
                u32 v = raster[size_t(y) * w + x];
                const u8* p = px.data() + size_t(x) * view.channels();
                // libtiff renders grey with equal red, green and blue, so comparing red alone is
                // enough for a one-channel view.
                if (view.channels() == 1) {
                    ASSERT_EQ(p[0], TIFFGetR(v)) << "pixel " << x << "," << y;
                } else {
                    ASSERT_EQ(p[0], TIFFGetR(v)) << "pixel " << x << "," << y;
                    ASSERT_EQ(p[1], TIFFGetG(v));
                    ASSERT_EQ(p[2], TIFFGetB(v));
                }
            }
        }
        TIFFClose(tif);
    }
}

TEST(Oracle, RefusedPagesGiveTheirCodes) {
    struct Case {
        const char* file;
        u32 failCode;
    };
    for (Case c : {Case{"refuse-planar2.tif", TJ_FAIL_DAMAGED},
                   Case{"refuse-16bit-lzw.tif", TJ_FAIL_UNSUPPORTED},
                   Case{"refuse-2bit.tif", TJ_FAIL_UNSUPPORTED},
                   Case{"refuse-photometric4.tif", TJ_FAIL_PHOTOMETRIC}}) {
        SCOPED_TRACE(c.file);
        auto run = tjt::ReadDocument(tjt::ReadFile(DataPath(c.file)), TJ_FILE_TIFF);
        EXPECT_TRUE(run->summary.failed);
        EXPECT_EQ(run->summary.failCode, c.failCode);
        // A refusal has to come before the first line, so that no part of such a page is
        // delivered.
        EXPECT_EQ(tjt::LinesOf(*run).size(), 0u);
    }
}

TEST(Positions, RestoredOnAnEarlierPageGoesOnWithItsNextLine) {
    const std::string path = DataPath("grey-lzw-3pages.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // Directory numbers start at 0, so this selects the second page.
    ASSERT_TRUE(TIFFSetDirectory(tif, 1));
    std::vector<Bytes> page2 = LibtiffRows(tif);
    TIFFClose(tif);

    hk::MemoryStream stream(tjt::ReadFile(path));
    hk::Recorder rec;
    hk::Session session(tjt::TestFilter(), stream, rec);
    ASSERT_FALSE(session.Open(TJ_FILE_TIFF).failed);
    ASSERT_FALSE(session.Section().failed);
    rec.stopAfter = [](u32) { return 0; };
    ASSERT_FALSE(session.Read().failed);  // page 1 whole
    ASSERT_FALSE(session.Section().failed);
    // The line count handed to stopAfter runs on across sections, so the lines of page 1 are
    // subtracted to stop after 100 lines of page 2.
    u32 base = rec.lines();
    rec.stopAfter = [base](u32 n) { return n - base == 100 ? 1 : 0; };
    ASSERT_FALSE(session.Read().failed);
    ASSERT_EQ(rec.lines() - base, 100u);
    std::vector<u8> saved;
    session.GetData(&saved);

    // Read on into page 3.
    rec.stopAfter = [](u32) { return 0; };
    ASSERT_FALSE(session.Read().failed);
    ASSERT_FALSE(session.Section().failed);
    // Stopping after one line leaves page 3 loaded and partly read, so the restore has to go back
    // to another page.
    rec.stopAfter = [](u32) { return 1; };
    ASSERT_FALSE(session.Read().failed);

    session.SetData(saved);
    hk::CallResult seek = session.Seek();
    ASSERT_FALSE(seek.failed);
    EXPECT_EQ(seek.status, 0);
    // Clearing leaves only lines delivered after the restore in the recorder. Page 2 has 120 rows
    // and 100 were read before saving, so 20 must follow, beginning with row index 100.
    rec.Clear();
    rec.stopAfter = [](u32) { return 0; };
    ASSERT_FALSE(session.Read().failed);
    std::vector<Bytes> lines;
    for (const hk::Recorded& r : rec.calls())
        if (r.id == SO_SCAN_LINE) lines.push_back(r.line);
    ASSERT_EQ(lines.size(), 20u);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], page2[100 + i]) << i;

    // Restoring on the loaded page re-reads nothing.
    session.SetData(saved);
    u32 readsBefore = stream.counts().reads;
    EXPECT_EQ(session.Seek().status, 0);
    EXPECT_EQ(stream.counts().reads, readsBefore);
}

// A position saved inside the break of any row, the last included, and
// restored after the page was read to its end: the rows after it, then the
// section end exactly once (a section break when another page follows).
TEST(Positions, SavedInsideARowsBreakEndsTheSectionOnce) {
    // The second page makes the end of the first a section break; with one page alone it would be
    // the end of the document, which the loop below rules out.
    tjt::TiffWriter w;
    tjt::AddGreyPage(w);
    tjt::AddGreyPage(w);
    const std::vector<u8> file = w.Build();
    for (u32 k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        hk::MemoryStream stream(file);
        hk::Recorder rec;
        hk::Session session(tjt::TestFilter(), stream, rec);
        ASSERT_FALSE(session.Open(TJ_FILE_TIFF).failed);
        ASSERT_FALSE(session.Section().failed);
        std::vector<u8> saved;
        // The position is saved from within the callback, while Read is still running, and the
        // same call then stops the read. For k = 4 the last row is out but the section end is
        // still due.
        rec.stopAfter = [&](u32 n) {
            if (n == k) session.GetData(&saved);
            return n == k ? 1 : 0;
        };
        ASSERT_FALSE(session.Read().failed);
        rec.stopAfter = [](u32) { return 0; };
        ASSERT_FALSE(session.Read().failed);  // the rest of the page
        session.SetData(saved);
        ASSERT_FALSE(session.Seek().failed);
        rec.Clear();
        // The first read delivers the remaining rows and the section end; the two extra reads
        // would expose a repeated end or repeated rows. For k = 1 that makes three lines and one
        // end, for k = 4 no line and one end.
        for (int i = 0; i < 3; ++i) ASSERT_FALSE(session.Read().failed);
        u32 lines = 0, ends = 0;
        for (const hk::Recorded& r : rec.calls()) {
            if (r.id == SO_SCAN_LINE) ++lines;
            if (r.id == SO_BREAK && r.args[0] == TJ_BREAK_SECTION) ++ends;
            EXPECT_FALSE(r.id == SO_BREAK && r.args[0] == TJ_BREAK_END);
        }
        EXPECT_EQ(lines, 4 - k);
        EXPECT_EQ(ends, 1u);
    }
}

}  // namespace
