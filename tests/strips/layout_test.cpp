// Extended reading of TIFF layouts: tiles of any size, separate planes,
// 16-bit samples under compression, 2- and 12-bit samples, old-style LZW.
// Pixels are checked against libtiff (tests/data/layout, made by tiffcp
// with make.sh there, and pages written here), re-laid pages against their
// strip originals, and damaged layouts against their failure codes. Without
// the option the same files are refused as before.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hostkit/hostlibs.h"
#include "strips/libtiff_oracle.h"
#include "support/host_fixture.h"
#include "support/jpeg_writer.h"
#include "support/tiff_writer.h"

namespace {

using tjt::Bytes;

// The source directory is fixed at build time, so the fixtures are found from any working
// directory.
std::string DataPath(const std::string& dir, const std::string& name) {
    return std::string(TJ_SOURCE_DIR) + "/tests/data/" + dir + "/" + name;
}

// The option is global to the process, so it is cleared after each test; LayoutBaseline uses a
// plain TEST and depends on finding it unset.
class Layout : public ::testing::Test {
protected:
    void SetUp() override { HkSetGlobalOption(TJ_OPT_EXTENDED_READING, 1); }
    void TearDown() override { HkClearGlobalOption(TJ_OPT_EXTENDED_READING); }
};

// Every page of `bytes` read with the option set equals libtiff's decoding
// of the same bytes after the delivery's conversions; the palette equals
// the colour map.
void ExpectEqualsLibtiff(const Bytes& bytes) {
    auto run = tjt::ReadDocument(bytes, TJ_FILE_TIFF);
    ASSERT_FALSE(run->summary.failed) << "fail code " << run->summary.failCode;
    const std::vector<tjt::Section> got = tjt::Sections(*run);
    // TIFFOpen takes a path, so the bytes go through a temporary file that is removed at the end.
    const std::string path = std::string(TJ_BINARY_DIR) + "/layout-oracle-" +
                             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                             "-" + std::to_string(reinterpret_cast<uintptr_t>(&bytes)) + ".tif";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    size_t page = 0;
    do {
        SCOPED_TRACE("page " + std::to_string(page));
        // Checked before got is indexed, for the case that libtiff finds more pages than were
        // delivered. The count after the loop catches the opposite case.
        ASSERT_LT(page, got.size());
        const tjt::Section& s = got[page];
        const std::vector<Bytes> rows = tjt::LibtiffChunkyRows(tif);
        ASSERT_EQ(s.lines.size(), rows.size());
        for (size_t y = 0; y < rows.size(); ++y) {
            Bytes line, alpha;
            tjt::Convert(tif, rows[y], &line, &alpha);
            ASSERT_EQ(s.lines[y], line) << "row " << y;
            // A page delivered without alpha has an empty list here, so there is nothing to index
            // or compare.
            if (!s.alphas.empty()) {
                ASSERT_EQ(s.alphas[y], alpha) << "alpha of row " << y;
            }
        }
        u16 *r = nullptr, *g = nullptr, *b = nullptr;
        // The colour map has 16-bit entries and the palette 8-bit ones, so the high byte is
        // compared: 9000 is 0x2328 and gives 0x23, or 35. The delivered palette may be longer than
        // the 1 << bits entries of the page. The three arrays belong to libtiff and must be read
        // before the file is closed.
        if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
            u16 bits = 0;
            TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
            const u32 entries = 1u << bits;
            ASSERT_GE(s.palette.size(), entries);
            for (u32 i = 0; i < entries; ++i)
                EXPECT_EQ(s.palette[i],
                          (std::array<u8, 3>{u8(r[i] >> 8), u8(g[i] >> 8), u8(b[i] >> 8)}));
        }
        // Counts the page just compared; TIFFReadDirectory then moves on to the next directory and
        // returns 0 after the last.
        ++page;
    } while (TIFFReadDirectory(tif));
    EXPECT_EQ(got.size(), page);
    TIFFClose(tif);
    std::remove(path.c_str());
}

// Each fixture and the strip page it was re-laid from (tests/data/strips).
const std::map<std::string, std::string> kRelaid = {
    {"rgb-t16-lzw.tif", "rgb-none.tif"},
    {"rgb-t32x16-lzw-pred.tif", "rgb-none.tif"},
    {"rgb-t16x32-zip-pred.tif", "rgb-none.tif"},
    {"rgb-t48x16-packbits.tif", "rgb-none.tif"},
    {"rgb-t64-none.tif", "rgb-none.tif"},
    {"bw-t16-g4.tif", "bw-white-g4.tif"},
    {"bw-t32x16-none.tif", "bw-white-none.tif"},
    {"pal4-t16-lzw.tif", "pal4-lzw.tif"},
    {"grey-alpha-t16-zip.tif", "grey-alpha.tif"},
    {"cmyk-t32-lzw.tif", "cmyk-lzw.tif"},
    {"rgb-sep-lzw-pred.tif", "rgb-none.tif"},
    {"rgb-sep-packbits.tif", "rgb-none.tif"},
    {"rgba-sep-none.tif", "rgba-unassoc.tif"},
    {"rgba-sep-t16-zip.tif", "rgba-unassoc.tif"},
    {"cmyk-sep-t64-packbits.tif", "cmyk-lzw.tif"},
    {"grey-alpha-sep-lzw.tif", "grey-alpha.tif"},
    {"rgb16-lzw-pred.tif", "rgb16.tif"},
    {"rgb16-zip.tif", "rgb16.tif"},
    {"grey16-packbits.tif", "grey16-ii.tif"},
    {"grey16-mm-lzw-pred.tif", "grey16-ii.tif"},
    {"rgb16-t32x16-zip-pred.tif", "rgb16.tif"},
    {"big-rgb-lzw.tif", "rgb-none.tif"},
    {"big-mm-rgb-t16-lzw.tif", "rgb-none.tif"},
    {"big-grey-3pages.tif", "grey-lzw-3pages.tif"},
};

TEST_F(Layout, FixturesEqualLibtiff) {
    for (const auto& [name, original] : kRelaid) {
        SCOPED_TRACE(name);
        ExpectEqualsLibtiff(tjt::ReadFile(DataPath("layout", name)));
    }
}

// A re-laid page gives the lines, palette and header of its strip original
// (but for the lines per chunk, which follow the storage).
TEST_F(Layout, RelaidPagesDeliverTheirOriginal) {
    for (const auto& [name, original] : kRelaid) {
        SCOPED_TRACE(name);
        auto a = tjt::ReadDocument(tjt::ReadFile(DataPath("layout", name)), TJ_FILE_TIFF);
        auto b = tjt::ReadDocument(tjt::ReadFile(DataPath("strips", original)), TJ_FILE_TIFF);
        ASSERT_FALSE(a->summary.failed);
        std::vector<tjt::Section> got = tjt::Sections(*a), want = tjt::Sections(*b);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].lines, want[i].lines);
            EXPECT_EQ(got[i].alphas, want[i].alphas);
            EXPECT_EQ(got[i].palette, want[i].palette);
            // The one field allowed to differ is set to 0 on both sides, so that the rest of the
            // header can be compared in a single memcmp.
            got[i].header.linesPerChunk = want[i].header.linesPerChunk = 0;
            EXPECT_EQ(0, std::memcmp(&got[i].header, &want[i].header, sizeof(BitmapHeader)));
        }
        // The image properties (width, height, depth) are the first three.
        ASSERT_GE(a->summary.properties.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(a->summary.properties[i].value, b->summary.properties[i].value);
    }
}

// Fields the page reads again from their entry (JPEGTables, a resolution in
// centimetres with a fraction) are found in a BigTIFF entry as in the
// classic twin: the same lines and the same header.
TEST_F(Layout, BigTiffFieldsReadAgainFromTheirEntry) {
    const std::pair<const char*, const char*> twins[] = {
        {"big-jpeg-ycc-t16.tif", "jpeg-ycc-t16.tif"},
        {"big-grey-cm-frac.tif", "grey-cm-frac.tif"},
    };
    for (const auto& [big, classic] : twins) {
        SCOPED_TRACE(big);
        auto a = tjt::ReadDocument(tjt::ReadFile(DataPath("layout", big)), TJ_FILE_TIFF);
        auto b = tjt::ReadDocument(tjt::ReadFile(DataPath("layout", classic)), TJ_FILE_TIFF);
        ASSERT_FALSE(a->summary.failed) << a->summary.failCode;
        ASSERT_FALSE(b->summary.failed) << b->summary.failCode;
        std::vector<tjt::Section> got = tjt::Sections(*a), want = tjt::Sections(*b);
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(want.size(), 1u);
        EXPECT_EQ(got[0].lines, want[0].lines);
        EXPECT_EQ(0, std::memcmp(&got[0].header, &want[0].header, sizeof(BitmapHeader)));
    }
    // 37.79 pixels per cm is 95 dpi, not the 93 of the truncated quotient.
    auto cm = tjt::ReadDocument(tjt::ReadFile(DataPath("layout", "big-grey-cm-frac.tif")), TJ_FILE_TIFF);
    // 37.79 x 2.54 is 95.99 and 37 x 2.54 is 93.98. Both end with their fraction dropped, so 95
    // shows that the fraction of the resolution itself was kept for the multiplication.
    EXPECT_EQ(tjt::Sections(*cm)[0].header.xResolution, 95u);
}

// BigTIFF metadata: the pages of a BigTIFF file report the properties of
// the classic file they were copied from, but for the strip offsets.
TEST_F(Layout, BigTiffMetadataEqualsTheClassicFile) {
    HkSetGlobalOption(TJ_OPT_EXTENDED_METADATA, 1);
    // The extended pass comes first because the option is set above; the second pass clears it and
    // so leaves it unset after the loop. TearDown clears only the reading option.
    for (bool extended : {true, false}) {
        SCOPED_TRACE(extended ? "extended reporter" : "basic reporter");
        if (!extended) HkClearGlobalOption(TJ_OPT_EXTENDED_METADATA);
        auto a = tjt::ReadDocument(tjt::ReadFile(DataPath("layout", "big-grey-3pages.tif")),
                                   TJ_FILE_TIFF);
        auto b = tjt::ReadDocument(tjt::ReadFile(DataPath("strips", "grey-lzw-3pages.tif")),
                                   TJ_FILE_TIFF);
        const auto& pa = a->summary.properties;
        const auto& pb = b->summary.properties;
        ASSERT_EQ(pa.size(), pb.size());
        if (extended) {
            // More than six properties for each of the three pages. Without this, two lists that
            // both lacked the extended properties would still compare equal.
            EXPECT_GT(pa.size(), 3u * 6);
        }
        for (size_t i = 0; i < pa.size(); ++i) {
            SCOPED_TRACE(pb[i].name);
            EXPECT_EQ(pa[i].name, pb[i].name);
            // The name is compared for the offsets too. Only the value is left out, since the
            // strips lie elsewhere in the BigTIFF copy.
            if (pb[i].name.find("StripOffsets") == std::string::npos) {
                EXPECT_EQ(pa[i].value, pb[i].value);
            }
        }
    }
}

// A BigTIFF first IFD past 2^63 fails the open; a strip offset moved 4 GiB
// on (beyond the file's end) reads no line.
TEST_F(Layout, BigTiffOffsetsPast4GiBAreRefused) {
    const Bytes file = tjt::ReadFile(DataPath("layout", "big-rgb-lzw.tif"));
    // Reads n bytes as a little-endian number, starting with the highest byte: 11 01 gives 0x0111,
    // or 273. n may be at most 8.
    auto get = [&](size_t at, int n) {
        u64 v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | file[at + i];
        return v;
    };
    {
        Bytes far = file;
        // Bytes 8 to 15 of a BigTIFF header hold the first directory's offset. Byte 15 is the
        // highest of them, so 0x80 there sets bit 63, which a signed 64-bit offset would show as
        // negative.
        far[15] = 0x80;  // first IFD at 2^63 and more
        auto run = tjt::ReadDocument(far, TJ_FILE_TIFF);
        // Either way of refusing is accepted: an open that fails outright or one that returns a
        // status other than 0.
        EXPECT_TRUE(run->summary.openFailed || run->summary.openStatus != 0);
    }
    const size_t ifd = size_t(get(8, 8));
    const u64 count = get(ifd, 8);
    bool found = false;
    for (u64 i = 0; i < count; ++i) {
        // A BigTIFF directory starts with an 8-byte entry count, followed by entries of 20 bytes:
        // tag in 2, type in 2, number of values in 8, and the value or its position in 8. Tag 273
        // is StripOffsets.
        const size_t e = ifd + 8 + 20 * size_t(i);
        if (get(e, 2) != 273) continue;
        found = true;
        Bytes far = file;
        const u64 n = get(e + 4, 8);
        // With a single strip the offset stands in the entry itself at e + 12; otherwise those
        // eight bytes are taken as the position of the array.
        const size_t values = n == 1 ? e + 12 : size_t(get(e + 12, 8));
        // The fifth byte of a little-endian number counts in units of 2^32, so an offset of 16
        // would become 4294967312. A reader that kept only the low 32 bits would find the true
        // strip and deliver its lines, which is why no line may arrive.
        far[values + 4] = 1;  // the first strip offset gains 2^32
        auto run = tjt::ReadDocument(far, TJ_FILE_TIFF);
        EXPECT_TRUE(run->summary.failed);
        EXPECT_EQ(tjt::LinesOf(*run).size(), 0u);
    }
    // Guards against a pass in which no strip offset entry was met and nothing was tested.
    EXPECT_TRUE(found);
}

// A host that takes CCITT strips over unchanged gets a tiled G4 page
// decoded: tiles are never described for pass-through.
TEST_F(Layout, TiledPagesAreNotPassedThrough) {
    hk::HostSettings settings;
    // Set for this document only, so no global option has to be cleared afterwards.
    settings.documentOptions[TJ_OPT_PASS_THROUGH] = 1;
    auto run = tjt::ReadDocument(tjt::ReadFile(DataPath("layout", "bw-t16-g4.tif")), TJ_FILE_TIFF,
                                 settings);
    ASSERT_FALSE(run->summary.failed);
    // The decoded lines must all arrive, and the recorder must hold no call that announces
    // compressed data.
    EXPECT_EQ(tjt::LinesOf(*run).size(), 41u);
    for (const hk::Recorded& r : run->recorder.calls()) EXPECT_NE(r.id, SO_COMPRESSED_HEADER);
}

// Without the option every layout fixture is refused as before.
TEST(LayoutBaseline, RefusedWithoutTheOption) {
    // The JPEG fixtures have no entry in kRelaid, so they are named here and the rest is taken
    // from its keys.
    std::vector<std::string> names = {"jpeg-ycc-t16.tif", "jpeg-rgb-t32x16.tif",
                                      "jpeg-grey-t16x32.tif"};
    for (const auto& [name, original] : kRelaid) names.push_back(name);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        auto run = tjt::ReadDocument(tjt::ReadFile(DataPath("layout", name)), TJ_FILE_TIFF);
        EXPECT_TRUE(run->summary.failed);
        EXPECT_EQ(tjt::LinesOf(*run).size(), 0u);
    }
}

// New-style JPEG tiles against each tile's JPEG stream (the JPEGTables
// merged in) decoded by libjpeg with the integer DCT and no smooth
// upsampling, placed where libtiff says the tile goes: within 4 of it.
TEST_F(Layout, JpegTilesEqualLibjpeg) {
    for (const char* name : {"jpeg-ycc-t16.tif", "jpeg-rgb-t32x16.tif", "jpeg-grey-t16x32.tif"}) {
        SCOPED_TRACE(name);
        const std::string path = DataPath("layout", name);
        auto run = tjt::ReadDocument(tjt::ReadFile(path), TJ_FILE_TIFF);
        ASSERT_FALSE(run->summary.failed) << run->summary.failCode;
        const std::vector<tjt::Section> got = tjt::Sections(*run);
        ASSERT_EQ(got.size(), 1u);
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        u32 width = 0, height = 0, tw = 0, tl = 0, tablesSize = 0;
        u16 spp = 1;
        void* tables = nullptr;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tablesSize, &tables);
        const u32 out = spp;  // RGB out of YCbCr, grey as grey
        // One row per image line without tile padding. The tiles cover the whole page between
        // them, so each of these zeros is overwritten.
        std::vector<Bytes> want(height, Bytes(size_t(width) * out));
        const u8* t = static_cast<const u8*>(tables);
        for (u32 y = 0; y < height; y += tl)
            for (u32 x = 0; x < width; x += tw) {
                Bytes raw(1 << 16);
                // Fetches the tile's bytes still compressed. Failure is a negative result, so the
                // check must come before n is used as a length.
                const tmsize_t n = TIFFReadRawTile(tif, TIFFComputeTile(tif, x, y, 0, 0), raw.data(),
                                                   tmsize_t(raw.size()));
                ASSERT_GT(n, 0);
                // A tile's stream lacks the tables it needs, and JPEGTables is a stream of its own
                // with a start and an end marker. Dropping the two-byte end marker of one and the
                // two-byte start marker of the other leaves a single complete stream that libjpeg
                // can decode.
                Bytes merged(t, t + tablesSize - 2);                       // without EOI
                merged.insert(merged.end(), raw.begin() + 2, raw.begin() + n);  // without SOI
                const tjt::Decoded d = tjt::DecodeJpeg(merged);
                ASSERT_TRUE(d.ok);
                // Edge tiles reach past the page, so rows stop at height and samples at width *
                // out. On a page 40 wide, a 16-wide RGB tile at x = 32 would give 24 of its 48
                // samples per row. The source row is found by the decoded width d.width.
                for (u32 k = 0; k < tl && y + k < height; ++k)
                    for (u32 i = 0; i < tw * out && x * out + i < width * out; ++i)
                        want[y + k][x * out + i] = d.pixels[(size_t(k) * d.width) * out + i];
            }
        TIFFClose(tif);
        ASSERT_EQ(got[0].lines.size(), want.size());
        // JPEG decoders may round differently in the inverse DCT and the colour conversion, so
        // equality is not asked for. One maximum over the page bounds the error of each sample.
        int worst = 0;
        for (u32 y = 0; y < height; ++y) {
            ASSERT_EQ(got[0].lines[y].size(), want[y].size());
            for (size_t i = 0; i < want[y].size(); ++i)
                worst = std::max(worst, std::abs(int(got[0].lines[y][i]) - int(want[y][i])));
        }
        EXPECT_LE(worst, 4);
    }
}

// ---- Pages written here ------------------------------------------------------

// Old-style LZW: codes least significant bit first, the width growing one
// code late, as the early encoders wrote them.
Bytes OldStyleLzw(const Bytes& data) {
    Bytes out;
    // Bits wait here until a byte is full, the earliest in the lowest place. The opening clear
    // code 256 in 9 bits gives byte 0 and leaves a 1; a following code 65 makes 1 + 65 * 2 = 131,
    // the next byte. libtiff knows the old style by this start, a zero byte followed by an odd
    // one.
    u64 acc = 0;
    u32 held = 0;
    u32 emitted = 0;  // codes since the last clear
    auto put = [&](u32 code) {
        // 257 + emitted is the newest table entry at this moment. The width grows when that entry
        // needs it: with 255 codes out the newest entry is 512, so the 256th code is the first of
        // 10 bits. 12 bits are the most.
        u32 width = 9;
        while (width < 12 && 257 + emitted >= (1u << width)) ++width;
        if (emitted == 0) width = 9;
        acc |= u64(code) << held;
        held += width;
        while (held >= 8) {
            out.push_back(u8(acc));
            acc >>= 8;
            held -= 8;
        }
        ++emitted;
    };
    // Maps a known string's code and the byte after it to the code of the longer string. w is the
    // code of the string matched so far, -1 before the first byte. The bytes 65 65 65 give the
    // codes 256, 65, 258, 257.
    std::map<std::pair<u32, u8>, u32> table;
    u32 next = 258;
    put(256);
    // put has counted the clear code itself, but the width depends only on codes after it, so the
    // count goes back to 0. The same is done at the later clears.
    emitted = 0;
    int w = -1;
    for (u8 c : data) {
        if (w < 0) {
            w = c;
            continue;
        }
        auto it = table.find({u32(w), c});
        if (it != table.end()) {
            w = int(it->second);
            continue;
        }
        put(u32(w));
        table[{u32(w), c}] = next++;
        w = c;
        // The last entry added is 4093, so codes still fit 12 bits when the table is dropped. The
        // clear is written at the old width, before the count is reset. w already holds the single
        // byte c, which stays valid in an empty table, so no input is lost.
        if (next == 4094) {
            put(256);
            emitted = 0;
            table.clear();
            next = 258;
        }
    }
    // The last string is still waiting here. Empty input has none and gives just the clear and end
    // codes.
    if (w >= 0) put(u32(w));
    put(257);
    // Fewer than 8 bits can be left; the byte's upper bits are filled with zeros.
    if (held > 0) out.push_back(u8(acc));
    return out;
}

// A page laid out as asked, from chunky sample values (one per sample,
// row by row): strips of `rows` rows or tiles of tw x tl, chunky or
// separate planes, compression 1, 5 (old-style LZW) or 8 (stored Deflate),
// with predictor 2 when asked (16-bit samples only here).
struct PageShape {
    // BuildPage divides by the block size, so a page of strips needs rows above 0 and a page of
    // tiles needs tl above 0. The samples it is given must number width x height x spp.
    u32 width, height, bits, spp, photometric;
    bool planar;
    u32 tw, tl;  // tw 0: strips
    u32 rows;    // rows per strip
    u32 compression;
    bool predictor, bigEndian;
    std::vector<u32> colorMap;
    PageShape(u32 w, u32 h, u32 b, u32 s, u32 ph, bool pl = false, u32 tileW = 0, u32 tileL = 0,
             u32 r = 0, u32 c = 1, bool pred = false, bool mm = false, std::vector<u32> map = {})
        : width(w), height(h), bits(b), spp(s), photometric(ph), planar(pl), tw(tileW),
          tl(tileL), rows(r), compression(c), predictor(pred), bigEndian(mm),
          colorMap(std::move(map)) {}
};

Bytes BuildPage(const PageShape& p, const std::vector<u32>& samples) {
    tjt::TiffWriter w(p.bigEndian);
    const bool tiled = p.tw != 0;
    // Strips are treated as blocks as wide as the page, so one loop serves both layouts. Partial
    // blocks count as whole ones: 21 x 18 pixels in tiles of 16 x 16 make 2 across and 2 down.
    const u32 bw = tiled ? p.tw : p.width, bl = tiled ? p.tl : p.rows;
    const u32 across = (p.width + bw - 1) / bw, down = (p.height + bl - 1) / bl;
    // With separate planes a block holds one sample per pixel and the grid repeats for each plane,
    // plane after plane, which is the order TIFF gives the offsets in.
    const u32 planes = p.planar ? p.spp : 1, inBlock = p.planar ? 1 : p.spp;
    // Each row starts on a new byte: 11 samples of 12 bits are 132 bits and take 17 bytes.
    const u32 rowBytes = (bw * inBlock * p.bits + 7) / 8;
    std::vector<u32> offsets, counts;
    for (u32 pl = 0; pl < planes; ++pl)
        for (u32 t = 0; t < down; ++t)
            for (u32 c = 0; c < across; ++c) {
                // A tile keeps its full length at the bottom of the page, while the last strip
                // ends with the page: 7 rows in strips of 3 make 3, 3 and 1.
                const u32 rowsHere = tiled ? bl : std::min(bl, p.height - t * bl);
                Bytes block(size_t(rowBytes) * rowsHere, 0);
                for (u32 k = 0; k < rowsHere; ++k) {
                    Bytes row(rowBytes, 0);
                    // Starts as zeros, which remain as padding wherever the tile reaches past the
                    // page's right or lower edge.
                    std::vector<u32> vals(bw * inBlock, 0);
                    for (u32 i = 0; i < bw; ++i)
                        for (u32 j = 0; j < inBlock; ++j) {
                            const u32 x = c * bw + i, y = t * bl + k;
                            if (x < p.width && y < p.height)
                                vals[i * inBlock + j] =
                                    samples[(size_t(y) * p.width + x) * p.spp + (p.planar ? pl : j)];
                        }
                    // Runs from the right, because each difference needs its left neighbour's
                    // original value, which a pass from the left would already have replaced. The
                    // first pixel stays as it is, and the mask wraps as 16-bit arithmetic does: 5
                    // - 7 becomes 65534.
                    if (p.predictor)
                        for (size_t i = vals.size(); i-- > inBlock;)
                            vals[i] = (vals[i] - vals[i - inBlock]) & 0xFFFF;
                    for (size_t i = 0; i < vals.size(); ++i) {
                        // Written in the file's byte order: 0x1234 becomes 12 34 in a big-endian
                        // file and 34 12 otherwise. The predictor works on the values and so has
                        // to come before this step.
                        if (p.bits == 16) {
                            row[2 * i + (p.bigEndian ? 0 : 1)] = u8(vals[i] >> 8);
                            row[2 * i + (p.bigEndian ? 1 : 0)] = u8(vals[i]);
                        } else {
                            tjt::SetSample(&row, i, p.bits, vals[i]);
                        }
                    }
                    std::copy(row.begin(), row.end(), block.begin() + size_t(k) * rowBytes);
                }
                if (p.compression == 5) block = OldStyleLzw(block);
                if (p.compression == 8) block = tjt::StoredZlib(block);
                // The blocks are stored before the directory is made, because it needs their
                // positions and their compressed sizes.
                offsets.push_back(w.AddData(block));
                counts.push_back(u32(block.size()));
            }
    // A page has either the strip entries 273, 278 and 279 or the tile entries 322 to 325, never
    // both.
    auto& ifd = w.NewIfd();
    ifd.Long(256, {p.width}).Long(257, {p.height});
    ifd.Short(258, std::vector<u32>(p.spp, p.bits)).Short(259, {p.compression});
    ifd.Short(262, {p.photometric});
    if (!tiled) ifd.Long(273, offsets);
    ifd.Short(277, {p.spp});
    if (!tiled) ifd.Long(278, {bl}).Long(279, counts);
    ifd.Short(284, {p.planar ? 2u : 1u});
    if (p.predictor) ifd.Short(317, {2});
    if (!p.colorMap.empty()) ifd.Short(320, p.colorMap);
    if (tiled) ifd.Long(322, {bw}).Long(323, {bl}).Long(324, offsets).Long(325, counts);
    return w.Build();
}

// Repeatable noise from a linear congruential generator, whose unsigned overflow is well defined.
// The lowest 8 bits are dropped because they repeat after short periods. The mask keeps a sample
// within its depth, so palette indexes stay inside the map; seed 7 gives 85 as the first 8-bit
// sample.
std::vector<u32> Ramp(const PageShape& p, u32 seed) {
    std::vector<u32> v(size_t(p.width) * p.height * p.spp);
    u32 x = seed;
    for (auto& s : v) {
        x = x * 1103515245u + 12345u;
        s = (x >> 8) & ((1u << p.bits) - 1);
    }
    return v;
}

// TIFF stores the map as all reds, then all greens, then all blues. With 2 bits that is 12 values,
// and index 8, the first blue, is 72000 - 65536 = 6464.
std::vector<u32> Palette(u32 bits) {
    std::vector<u32> map(3 * (1u << bits));
    for (size_t i = 0; i < map.size(); ++i) map[i] = u32(i * 9000 % 65536);
    return map;
}

TEST_F(Layout, WrittenPagesEqualLibtiff) {
    struct Case {
        const char* what;
        PageShape shape;
    };
    // Many sizes are no multiple of the block, so padding and short strips are covered: 23 x 17 in
    // tiles of 16 leaves 7 columns and 1 row in the corner tile. The LZW page of one strip has
    // 10800 bytes of noise, enough to reach the 12-bit codes and the clear within the data.
    const Case cases[] = {
        {"2-bit grey, strips", {13, 7, 2, 1, 1, false, 0, 0, 3}},
        {"2-bit grey min-is-white, tiles", {21, 9, 2, 1, 0, false, 16, 16}},
        {"2-bit palette, tiles", {19, 6, 2, 1, 3, false, 16, 16, 0, 1, false, false, Palette(2)}},
        {"12-bit grey, strips", {11, 9, 12, 1, 1, false, 0, 0, 4}},
        {"12-bit grey, tiles, MM", {23, 17, 12, 1, 1, false, 16, 16, 0, 1, false, true}},
        {"12-bit RGB, separate planes", {9, 5, 12, 3, 2, true, 0, 0, 2}},
        {"16-bit RGB, separate tiles, Deflate, predictor, MM",
         {21, 18, 16, 3, 2, true, 16, 16, 0, 8, true, true}},
        {"16-bit grey, strips, Deflate, predictor", {17, 6, 16, 1, 1, false, 0, 0, 4, 8, true}},
        {"8-bit RGB, tiles of 16 x 16 on 1 x 1", {1, 1, 8, 3, 2, false, 16, 16}},
        {"8-bit grey, tiles larger than the page", {30, 20, 8, 1, 1, false, 64, 48, 0, 8}},
        {"8-bit grey, tiles of 16 x 64 on 50 x 3", {50, 3, 8, 1, 1, false, 16, 64}},
        {"old-style LZW RGB, strips", {37, 29, 8, 3, 2, false, 0, 0, 8, 5}},
        {"old-style LZW grey, one strip", {120, 90, 8, 1, 1, false, 0, 0, 90, 5}},
        {"old-style LZW RGB, separate tiles", {40, 33, 8, 3, 2, true, 32, 16, 0, 5}},
        {"1-bit RGB, tiles", {21, 9, 1, 3, 2, false, 16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The samples are made from the same shape as the page, so their number and depth fit it.
        ExpectEqualsLibtiff(BuildPage(c.shape, Ramp(c.shape, 7)));
    }
}

// Old-style LZW on a page the strip reader takes (8-bit chunky strips).
TEST_F(Layout, OldStyleLzwStripsNeedTheOption) {
    PageShape shape{37, 29, 8, 3, 2, false, 0, 0, 8, 5};
    const Bytes file = BuildPage(shape, Ramp(shape, 3));
    // Undoes what SetUp did. A page of this same shape is read correctly in
    // WrittenPagesEqualLibtiff with the option set.
    HkClearGlobalOption(TJ_OPT_EXTENDED_READING);
    auto run = tjt::ReadDocument(file, TJ_FILE_TIFF);
    EXPECT_TRUE(run->summary.failed);
    EXPECT_EQ(run->summary.failCode, u32(TJ_FAIL_DAMAGED));
}

// ---- Damaged layouts ---------------------------------------------------------

TEST_F(Layout, DamagedLayoutsFailWithTheirCodes) {
    // 40 x 20 pixels in tiles of 16 give 3 x 2 = 6 tiles, and strips of 5 rows in 3 planes give 4
    // x 3 = 12. The cases build on these numbers: 5 offsets are one short of the grid, and 8 cover
    // two planes but not the third.
    const PageShape tiles{40, 20, 8, 3, 2, false, 16, 16, 0, 8};
    const PageShape planes{40, 20, 8, 3, 2, true, 0, 0, 5, 8};
    struct Case {
        const char* what;
        PageShape shape;
        std::function<void(tjt::TiffWriter::Ifd&)> spoil;
        // TJ_FAIL_UNSUPPORTED goes with a layout that is not taken at all, such as a tile size out
        // of range or a sample depth not handled. TJ_FAIL_DAMAGED goes with one whose offsets,
        // counts or data do not hold up.
        u32 failCode;
    };
    const Case cases[] = {
        {"tile offsets beyond the file", tiles,
         [](auto& d) { d.Long(324, std::vector<u32>(6, 0x7FFFFFF0u)); }, TJ_FAIL_DAMAGED},
        {"uncompressed tile offsets beyond the file", tiles,
         [](auto& d) { d.Short(259, {1}).Long(324, std::vector<u32>(6, 0x7FFFFFF0u)); },
         TJ_FAIL_DAMAGED},
        {"fewer tile offsets than the grid", tiles,
         [](auto& d) { d.Long(324, {8, 8, 8, 8, 8}); }, TJ_FAIL_DAMAGED},
        {"fewer tile byte counts than the grid", tiles,
         [](auto& d) { d.Long(325, {10}); }, TJ_FAIL_DAMAGED},
        {"a missing plane", planes,
         [](auto& d) { d.Long(273, {8, 8, 8, 8, 8, 8, 8, 8}); }, TJ_FAIL_DAMAGED},
        {"tile width 0", tiles, [](auto& d) { d.Long(322, {0}); }, TJ_FAIL_UNSUPPORTED},
        {"tile length above the limit", tiles, [](auto& d) { d.Long(323, {70000}); },
         TJ_FAIL_UNSUPPORTED},
        {"a tile row above the band limit", tiles,
         [](auto& d) { d.Long(322, {60000}).Long(323, {60000}); }, TJ_FAIL_UNSUPPORTED},
        {"JPEG tiles of separate planes", planes,
         [](auto& d) { d.Short(259, {7}).Long(322, {16}).Long(323, {16}).Long(324, {8}).Long(325, {8}); },
         TJ_FAIL_UNSUPPORTED},
        {"JPEG tiles without a JPEG stream", tiles, [](auto& d) { d.Short(259, {7}); },
         TJ_FAIL_DAMAGED},
        {"32-bit samples", tiles, [](auto& d) { d.Short(258, {32, 32, 32}); },
         TJ_FAIL_UNSUPPORTED},
        {"12-bit palette indexes", tiles,
         [](auto& d) { d.Short(258, {12}).Short(262, {3}).Short(277, {1}).Short(320, std::vector<u32>(3 * 4096, 0)); },
         TJ_FAIL_UNSUPPORTED},
        {"byte counts beyond the stream", tiles,
         [](auto& d) { d.Long(325, std::vector<u32>(6, 0x7FFFFFF0u)); }, TJ_FAIL_DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The page's entries with the spoilt one added last (it replaces
        // the first); every block points at the same 16 bytes.
        const PageShape& shape = c.shape;
        tjt::TiffWriter w;
        // These bytes come directly after the 8-byte TIFF header, so offset 8 with a count of 16
        // lies inside them.
        w.AddData(Bytes(64, 0));
        auto& d = w.NewIfd();
        d.Long(256, {shape.width}).Long(257, {shape.height}).Short(258, {8, 8, 8});
        d.Short(259, {shape.compression}).Short(262, {2}).Short(277, {3});
        d.Short(284, {shape.planar ? 2u : 1u});
        const bool tiled = shape.tw != 0;
        const u32 bw = tiled ? shape.tw : shape.width, bl = tiled ? shape.tl : shape.rows;
        // The same count as in BuildPage, so before the spoiling each block has exactly one offset
        // and one byte count.
        const u32 blocks = ((shape.width + bw - 1) / bw) * ((shape.height + bl - 1) / bl) *
                           (shape.planar ? 3 : 1);
        std::vector<u32> offs(blocks, 8), counts(blocks, 16);
        if (tiled) d.Long(322, {bw}).Long(323, {bl}).Long(324, offs).Long(325, counts);
        else d.Long(273, offs).Long(278, {bl}).Long(279, counts);
        c.spoil(d);
        auto run = tjt::ReadDocument(w.Build(), TJ_FILE_TIFF);
        EXPECT_TRUE(run->summary.failed);
        EXPECT_EQ(run->summary.failCode, c.failCode);
    }
}

}  // namespace
