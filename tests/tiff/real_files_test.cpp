// Real files made by other tools (tests/data/tiff/make.sh): for every page,
// the bitmap header the filter declares agrees with the fields libtiff reads
// from the same page, through hostkit and through `tiffjfif info --json`.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <regex>
#include <string>

#include "support/host_fixture.h"

namespace {

std::string DataDir() { return std::string(TJ_SOURCE_DIR) + "/tests/data/tiff"; }

// Collects the .tif names of the data directory. readdir promises no order, so they are sorted to
// keep runs alike. A directory that can't be opened yields an empty list, which
// EveryPageAgreesWithLibtiff rejects through its minimum count.
std::vector<std::string> Files() {
    std::vector<std::string> names;
    if (DIR* d = opendir(DataDir().c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // The length test comes first because size() is unsigned: for "." the subtraction
            // would wrap and substr would throw.
            if (n.size() > 4 && n.substr(n.size() - 4) == ".tif") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the filter should tell the host about a page, from libtiff's fields.
struct Expected {
    u32 failCode = 0;        // non-zero: the page is refused with this code
    bool lzw = false;
    // Keys must equal those of HeaderMap and the names in the tool's JSON, since whole maps are
    // compared.
    std::map<std::string, u32> header;
};

u32 Whole(float v) {
    double f = std::floor(double(v) + 1e-3);
    return f >= 65535 ? 65535 : static_cast<u32>(f);
}

Expected FromLibtiff(TIFF* t) {
    Expected e;
    uint32_t width = 0, length = 0;
    // TIFFGetField leaves its output alone when a tag is absent, so these starting values act as
    // the defaults.
    uint16_t spp = 1, bits = 1, photometric = 0, compression = 1, unit = 2, orientation = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    bool hasOrientation = TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation) == 1;
    float xres = 0, yres = 0;
    // One resolution without the other counts as none, and both header fields then stay 0.
    bool hasRes = TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) == 1 &&
                  TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) == 1;
    uint16_t extraCount = 0;
    // Points into memory owned by the TIFF handle, so it must be used before ExpectedPages reads
    // the next directory.
    uint16_t* extra = nullptr;
    TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    e.lzw = compression == 5;

    if (TIFFIsTiled(t)) {
        uint32_t tileWidth = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth);
        // A tiled page is accepted only when one tile covers the full width. This check and the
        // depth check precede the JPEG one, so a page with both kinds of reason reports 14 rather
        // than 9.
        if (tileWidth != width) {
            e.failCode = 14;
            return e;
        }
    }
    if (!(bits == 1 || bits == 4 || bits == 6 || bits == 8 || (bits == 16 && compression == 1))) {
        e.failCode = 14;
        return e;
    }
    if (compression == 6 || compression == 7) {
        e.failCode = 9;  // JPEG pages are not read by this build
        return e;
    }
    // Extra samples don't count as colour. RGB is fixed at 3, so four samples without ExtraSamples
    // still make 24 bits.
    u32 colour = spp - extraCount;
    if (photometric == 2) colour = 3;
    // 16-bit samples count as 8 bits each: grey gives 8, RGB gives 24. One-bit RGB and CMYK
    // (photometric 5) are announced as 24 whatever the product says.
    u32 bpp = bits == 1 && colour == 3 ? 24
              : photometric == 5       ? 24
              : bits == 16             ? 8 * colour
                                       : bits * colour;
    // The bits add up: 8-bit grey with photometric 0 is 0x02 | 0x40 = 0x42, and a bilevel fax page
    // with photometric 1 is 0x04 | 0x40 = 0x44.
    u32 flags = 0;
    if (hasOrientation && orientation == 4) flags |= 0x01;
    if (photometric <= 1) flags |= bpp > 1 ? 0x02 : 0x04;
    if (photometric == 3) flags |= 0x08;
    if (photometric == 2 || photometric == 5 || photometric == 6) flags |= 0x10;
    if (photometric == 0 || (photometric == 1 && (compression == 3 || compression == 4)))
        flags |= 0x40;
    u32 x = 0, y = 0;
    // Unit 1 leaves both at 0. Per-centimetre values are multiplied before dividing: 300 x 254 /
    // 100 = 762. The cap in Whole keeps the product within 32 bits.
    if (hasRes && (unit == 2 || unit == 3)) {
        x = Whole(xres);
        y = Whole(yres);
        if (unit == 3) {
            x = x * 254 / 100;
            y = y * 254 / 100;
        }
    }
    // Indexed by the tag value. Orientation 4 maps to 0 here because flag 0x01 already carries it.
    static const u32 kOrientation[9] = {0, 0, 0x400, 0x80, 0, 0x500, 0x40, 0x440, 0x100};
    int alphaSample = -1;
    // Looks for the alpha sample by its ExtraSamples value. With three or more extras the first 2
    // wins and a 1 is ignored; with fewer, a 2 in either place beats a 1 in the first, so {1, 2}
    // picks index 1 and {1, 0} picks index 0.
    if (extraCount > 0 && photometric < spp && (bits == 8 || bits == 16)) {
        if (extraCount >= 3) {
            for (int i = 0; i < extraCount && alphaSample < 0; ++i)
                if (extra[i] == 2) alphaSample = i;
        } else if (extra[0] == 2) {
            alphaSample = 0;
        } else if (extraCount == 2 && extra[1] == 2) {
            alphaSample = 1;
        } else if (extra[0] == 1) {
            alphaSample = 0;
        }
    }
    u32 alpha = 0;
    if (alphaSample >= 0) alpha = photometric <= 1 ? 0x1020 : 0x1001;
    e.header = {{"width", width},
                {"height", length},
                {"bitsPerPixel", bpp},
                {"imageFlags", flags},
                {"byte8", photometric == 1 && (compression == 3 || compression == 4) ? 1u : 0u},
                {"linesPerChunk", (compression >= 1 && compression <= 7) || compression == 32773
                                      ? 1u
                                      : [&] {
                                            // RowsPerStrip may be absent or a huge number meaning
                                            // one strip, so it is held to the page length: 2^32 -
                                            // 1 on a page of 10 lines gives 10.
                                            uint32_t rps = length;
                                            TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rps);
                                            return rps > length ? length : rps;
                                        }()},
                {"xResolution", x == 1 ? 0 : x},
                {"yResolution", y == 1 ? 0 : y},
                {"orientation", hasOrientation && orientation < 9 ? kOrientation[orientation] : 0},
                {"alpha", alpha}};
    return e;
}

std::vector<Expected> ExpectedPages(const std::string& path) {
    std::vector<Expected> pages;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr) return pages;
    // TIFFOpen has already loaded the first directory, hence the test at the end; entry i of the
    // result describes page i.
    do {
        pages.push_back(FromLibtiff(t));
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

std::map<std::string, u32> HeaderMap(const BitmapHeader& h) {
    const BitmapHeader& f = h;
    return {{"width", f.width},        {"height", f.height},      {"bitsPerPixel", f.bitsPerPixel},
            {"imageFlags", f.flags},   {"byte8", f.ccittMinIsBlack},       {"linesPerChunk", f.linesPerChunk},
            {"xResolution", f.xResolution},  {"yResolution", f.yResolution}, {"orientation", f.orientation},
            {"alpha", f.alpha}};
}

TEST(RealFiles, EveryPageAgreesWithLibtiff) {
    std::vector<std::string> files = Files();
    ASSERT_GE(files.size(), 15u);
    size_t compared = 0;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        std::vector<Expected> pages = ExpectedPages(DataDir() + "/" + name);
        ASSERT_FALSE(pages.empty());
        hk::MemoryStream stream(tjt::ReadSourceFile("tests/data/tiff/" + name));
        hk::Recorder rec;
        hk::Session session(tjt::TestFilter(), stream, rec);
        ASSERT_EQ(session.Open(TJ_FILE_TIFF).status, 0);
        size_t page = 0;
        for (; page < pages.size(); ++page) {
            SCOPED_TRACE(page);
            // Counted before the call so that a failure ahead of the header can be told from one
            // after it.
            size_t headersBefore = rec.Of(SO_BITMAP_HEADER).size();
            hk::CallResult r = session.Section();
            const Expected& e = pages[page];
            if (e.failCode != 0) {
                EXPECT_TRUE(r.failed);
                EXPECT_EQ(r.failCode, e.failCode);
                break;
            }
            if (e.lzw && r.failed && rec.Of(SO_BITMAP_HEADER).size() == headersBefore) {
                // The LZW tables come with the strip decoder; without them
                // the page cannot be prepared.
                EXPECT_EQ(r.failCode, 9u);
                break;
            }
            ASSERT_FALSE(r.failed) << r.failCode;
            EXPECT_EQ(HeaderMap(session.header()), e.header);
            ++compared;
            // On to the next page, as the end of the last line does.
            std::vector<u8> save;
            session.GetData(&save);
            // The first four saved bytes select the page to read and the next four the one after
            // it, zero at the last page. Copying the second group over the first and handing the
            // block back lets Seek move the session on.
            std::memmove(save.data(), save.data() + 4, 4);
            bool more = save[0] | save[1] | save[2] | save[3];
            EXPECT_EQ(more, page + 1 < pages.size());
            if (!more) break;
            session.SetData(save);
            ASSERT_FALSE(session.Seek().failed);
        }
    }
    EXPECT_GE(compared, 17u);  // every page of every file but the LZW and refused ones
}

// The JSON members of each section's "header" object, in order.
std::vector<std::map<std::string, u32>> JsonHeaders(const std::string& json) {
    std::vector<std::map<std::string, u32>> out;
    // The match stops at the first closing brace, so the header object must stay flat; a nested
    // object would cut it short.
    std::regex header("\"header\":\\{([^}]*)\\}");
    std::regex member("\"(\\w+)\":(\\d+)");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), header);
         it != std::sregex_iterator(); ++it) {
        std::string body = (*it)[1];
        std::map<std::string, u32> m;
        for (auto jt = std::sregex_iterator(body.begin(), body.end(), member);
             jt != std::sregex_iterator(); ++jt)
            m[(*jt)[1]] = static_cast<u32>(std::stoul((*jt)[2]));
        out.push_back(m);
    }
    return out;
}

std::string RunCli(const std::string& args) { return tjt::RunTool(args, false).out; }

TEST(RealFiles, InfoJsonReportsTheHeaders) {
    for (const std::string& name : Files()) {
        SCOPED_TRACE(name);
        std::string path = DataDir() + "/" + name;
        std::vector<Expected> pages = ExpectedPages(path);
        // As a default host reads them (the expected pages come from one).
        std::string json = RunCli("info --baseline --json '" + path + "'");
        ASSERT_NE(json.find("\"fileId\":1501"), std::string::npos) << json;
        std::vector<std::map<std::string, u32>> headers = JsonHeaders(json);
        // Keeps pages[i] in range below. Fewer sections than pages are accepted.
        ASSERT_LE(headers.size(), pages.size());
        if (pages[0].failCode != 0) {
            EXPECT_TRUE(headers.empty());
            EXPECT_NE(json.find("\"failCode\":" + std::to_string(pages[0].failCode)),
                      std::string::npos);
            continue;
        }
        if (headers.empty() && pages[0].lzw) continue;  // no LZW tables in this build
        ASSERT_FALSE(headers.empty()) << json;
        // Sections beyond the first appear once the strip reader delivers
        // their lines; each one reported must agree.
        for (size_t i = 0; i < headers.size(); ++i) {
            std::map<std::string, u32> want = pages[i].header;
            std::map<std::string, u32> got;
            // Copies just the wanted keys, so additional JSON members don't matter, while a
            // missing one becomes 0xFFFFFFFF and shows up in the mismatch.
            for (auto& [k, v] : want) got[k] = headers[i].count(k) ? headers[i][k] : 0xFFFFFFFF;
            EXPECT_EQ(got, want) << "section " << i;
        }
    }
}

}  // namespace
