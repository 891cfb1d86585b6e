// Pinned lines: a hash of every line (and alpha line) the filter delivers
// for the strip fixtures of tests/data/strips and for uncompressed pages
// made here that take each row conversion at widths ending inside a vector
// (1-bit RGB, 16-bit samples in both byte orders, CMYK of 8 and 16 bits,
// CMYK with a fifth sample, RGBA of 16 bits). A change to a decoder or a
// row kernel that alters one delivered byte fails here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_fixture.h"
#include "support/tiff_writer.h"

namespace {

using Bytes = std::vector<u8>;

// FNV-1a over every delivered line and alpha line with its length.
u64 LinesHash(const tjt::Run& run) {
    u64 h = 14695981039346656037ull;
    auto mix = [&](const Bytes& b) {
        for (u32 i = 0; i < 4; ++i) h = (h ^ ((b.size() >> (8 * i)) & 0xFF)) * 1099511628211ull;
        for (u8 v : b) h = (h ^ v) * 1099511628211ull;
    };
    for (const hk::Recorded& r : run.recorder.calls()) {
        if (r.id == SO_SCAN_LINE) mix(r.line);
        if (r.id == SO_SCAN_LINE_ALPHA) {
            mix(r.line);
            mix(r.alpha);
        }
    }
    return h;
}

struct Pinned {
    const char* name;
    u64 hash;
};

const Pinned kFixtures[] = {
    {"rgb-none.tif", 0x5bbf90504a3d002aull},
    {"rgb-lzw.tif", 0x5bbf90504a3d002aull},
    {"rgb-lzw-pred.tif", 0x5bbf90504a3d002aull},
    {"rgb-packbits.tif", 0x5bbf90504a3d002aull},
    {"rgb-deflate.tif", 0x5bbf90504a3d002aull},
    {"rgb-deflate-pred.tif", 0x5bbf90504a3d002aull},
    {"rgb-deflate-32946.tif", 0x5bbf90504a3d002aull},
    {"rgb-lzw-mm-rows1.tif", 0x5bbf90504a3d002aull},
    {"rgb-lzw-onestrip.tif", 0x5bbf90504a3d002aull},
    {"rgb-tiles-full-width.tif", 0xa1701f0e6bba9b1full},
    {"grey-lzw-pred.tif", 0x3283e620f2f8fa57ull},
    {"grey4.tif", 0x22fa590cb9093583ull},
    {"pal4-lzw.tif", 0x95cd0235d3848111ull},
    {"pal1.tif", 0x271b9d1310730553ull},
    {"pal8-packbits.tif", 0x1b06e636f0ab673full},
    {"bw-white-none.tif", 0xfd1ba48c6ff47e2cull},
    {"bw-black-packbits.tif", 0xb12030067e01396ull},
    {"bw-white-g3-1d.tif", 0xfd1ba48c6ff47e2cull},
    {"bw-white-g3-2d-fill.tif", 0xfd1ba48c6ff47e2cull},
    {"bw-white-g4.tif", 0xfd1ba48c6ff47e2cull},
    {"bw-black-g4-rows1.tif", 0xb12030067e01396ull},
    {"bw-black-g3-2d.tif", 0xb12030067e01396ull},
    {"bw-white-g4-lsb.tif", 0xfd1ba48c6ff47e2cull},
    {"bw-black-g3-lsb.tif", 0xb12030067e01396ull},
    {"bw-white-lzw-lsb.tif", 0xfd1ba48c6ff47e2cull},
    {"rgba-unassoc.tif", 0x281036cab5cdbd29ull},
    {"rgba-assoc.tif", 0xd502f5309666f4edull},
    {"grey-alpha.tif", 0x23fd23c0e9993a9cull},
    {"cmyk-lzw.tif", 0x1063ed6280de01fbull},
    {"rgb16.tif", 0x5bbf90504a3d002aull},
    {"grey16-mm.tif", 0x3283e620f2f8fa57ull},
    {"grey16-ii.tif", 0x3283e620f2f8fa57ull},
    {"grey-lzw-3pages.tif", 0xcc32283ccac2b219ull},
    {"rgb-orient3.tif", 0x5bbf90504a3d002aull},
    {"rgb-orient5.tif", 0x5bbf90504a3d002aull},
    {"rgb-orient6.tif", 0x5bbf90504a3d002aull},
    {"rgb-orient8.tif", 0x5bbf90504a3d002aull},
};

TEST(PinnedLines, StripFixtures) {
    for (const Pinned& p : kFixtures) {
        SCOPED_TRACE(p.name);
        auto run = tjt::ReadDocument(tjt::ReadSourceFile(std::string("tests/data/strips/") + p.name),
                                     TJ_FILE_TIFF);
        ASSERT_FALSE(run->summary.failed);
        EXPECT_EQ(LinesHash(*run), p.hash) << std::hex << "0x" << LinesHash(*run) << "ull";
    }
}

// An uncompressed page of `rows` rows with pseudo-random samples.
Bytes MadePage(bool bigEndian, u32 width, u32 rows, u32 bits, u32 samples, u32 photometric,
               std::vector<u32> extra) {
    tjt::TiffWriter w(bigEndian);
    const u32 rowBytes = (width * bits * samples + 7) / 8;
    Bytes data(size_t(rowBytes) * rows);
    u32 seed = width * 31 + bits * 7 + samples + photometric;
    for (size_t i = 0; i < data.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        // Every tenth byte an extreme, so that each clamp and bit edge shows.
        data[i] = i % 10 == 0 ? (i % 20 == 0 ? 0 : 255) : u8(seed >> 16);
    }
    const u32 offset = w.AddData(data);
    auto& ifd = w.NewIfd();
    ifd.Long(256, {width}).Long(257, {rows});
    ifd.Short(258, std::vector<u32>(samples, bits)).Short(259, {1}).Short(262, {photometric});
    ifd.Long(273, {offset}).Short(277, {samples}).Long(278, {rows}).Long(279, {u32(data.size())});
    if (!extra.empty()) ifd.Short(338, extra);
    return w.Build();
}

TEST(PinnedLines, EveryRowConversion) {
    struct Case {
        const char* name;
        bool bigEndian;
        u32 bits, samples, photometric;
        std::vector<u32> extra;
        u64 hash;
    };
    const Case cases[] = {
        {"1-bit RGB", false, 1, 3, 2, {}, 0x3ed003908c02b3d8ull},
        {"16-bit grey II", false, 16, 1, 1, {}, 0x1baf616a2c1bf62aull},
        {"16-bit RGB MM", true, 16, 3, 2, {}, 0x819216ae20e87c7bull},
        {"CMYK", false, 8, 4, 5, {}, 0xb5bcd21a3a10ad2ull},
        {"CMYK, 16 bits II", false, 16, 4, 5, {}, 0x4313561a61203c9ull},
        {"CMYK, 16 bits MM", true, 16, 4, 5, {}, 0x3fa97f393f710d62ull},
        {"CMYK and a fifth sample", false, 8, 5, 5, {0}, 0x2c7fdc74eab014a6ull},
        {"RGBA, 16 bits", false, 16, 4, 2, {2}, 0xb0a9f871d2cc12eull},
        {"RGBA", false, 8, 4, 2, {2}, 0x3b181ba500c9c76dull},
        {"grey", false, 8, 1, 1, {}, 0x7a6c8e107dc2388full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u64 combined = 0;  // one hash per case over the three widths
        for (u32 width : {1u, 13u, 37u}) {
            auto run = tjt::ReadDocument(
                MadePage(c.bigEndian, width, 5, c.bits, c.samples, c.photometric, c.extra),
                TJ_FILE_TIFF);
            ASSERT_FALSE(run->summary.failed) << "width " << width;
            combined = combined * 31 + LinesHash(*run);
        }
        EXPECT_EQ(combined, c.hash) << std::hex << "0x" << combined << "ull";
    }
}

}  // namespace
