// libtiff as the pixel oracle of the strip and layout tests: what the filter
// delivered for each section, libtiff's decoding of a page as chunky rows
// whatever its layout, and the conversions the delivery makes (16-bit
// narrowing, 2- and 12-bit samples to 8 bits, 1-bit RGB widened, CMYK to RGB, extra samples
// removed and the alpha sample split off).
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstring>
#include <vector>

#include "support/host_fixture.h"

namespace tjt {

using Bytes = std::vector<u8>;

// What the filter delivered for one section.
struct Section {
    BitmapHeader header{};
    std::vector<std::array<u8, 3>> palette;
    std::vector<Bytes> lines, alphas;
};

inline std::vector<Section> Sections(const Run& run) {
    std::vector<Section> out;
    for (const hk::Recorded& r : run.recorder.calls()) {
        if (r.id == SO_SECTION_TYPE) out.emplace_back();
        if (out.empty()) continue;
        Section& s = out.back();
        if (r.id == SO_BITMAP_HEADER) std::memcpy(&s.header, r.record.data(), sizeof s.header);
        if (r.id == SO_PALETTE_ENTRY)
            s.palette.push_back({u8(r.args[0]), u8(r.args[1]), u8(r.args[2])});
        if (r.id == SO_SCAN_LINE || r.id == SO_SCAN_LINE_ALPHA) {
            s.lines.push_back(r.line);
            if (r.id == SO_SCAN_LINE_ALPHA) s.alphas.push_back(r.alpha);
        }
    }
    return out;
}

// Sample i of a row of `bits`-bit samples (16-bit ones in host order, as
// libtiff gives them).
inline u32 SampleOf(const Bytes& row, size_t i, u32 bits) {
    if (bits == 16) {
        u16 v;
        std::memcpy(&v, row.data() + 2 * i, 2);
        return v;
    }
    u32 v = 0;
    for (u32 b = 0; b < bits; ++b) {
        size_t bit = i * bits + b;
        v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1);
    }
    return v;
}

inline void SetSample(Bytes* row, size_t i, u32 bits, u32 v) {
    if (bits == 16) {
        u16 w = u16(v);
        std::memcpy(row->data() + 2 * i, &w, 2);
        return;
    }
    for (u32 b = 0; b < bits; ++b) {
        size_t bit = i * bits + b;
        if ((v >> (bits - 1 - b)) & 1) (*row)[bit / 8] |= u8(0x80 >> (bit % 8));
    }
}

// libtiff's decoding of the current directory, strips or tiles, chunky or
// separate planes, as one chunky row of stored samples per image row.
inline std::vector<Bytes> LibtiffChunkyRows(TIFF* tif) {
    u32 width = 0, length = 0;
    u16 bits = 1, spp = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const u32 planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
    const u32 inPlane = planes == 1 ? spp : 1;
    std::vector<Bytes> rows(length, Bytes((size_t(width) * spp * bits + 7) / 8));
    for (u32 p = 0; p < planes; ++p) {
        std::vector<Bytes> plane(length);
        if (TIFFIsTiled(tif)) {
            u32 tw = 0, tl = 0;
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
            const size_t tileRow = TIFFTileRowSize(tif);
            Bytes tile(TIFFTileSize(tif));
            for (auto& r : plane) r.assign((size_t(width) * inPlane * bits + 7) / 8 + tileRow, 0);
            for (u32 y = 0; y < length; y += tl)
                for (u32 x = 0; x < width; x += tw) {
                    EXPECT_GT(TIFFReadTile(tif, tile.data(), x, y, 0, u16(p)), 0);
                    for (u32 k = 0; k < tl && y + k < length; ++k) {
                        Bytes src(tile.begin() + k * tileRow, tile.begin() + (k + 1) * tileRow);
                        for (u32 i = 0; i < tw * inPlane && x * inPlane + i < width * inPlane; ++i)
                            SetSample(&plane[y + k], x * inPlane + i, bits, SampleOf(src, i, bits));
                    }
                }
        } else {
            Bytes row(TIFFScanlineSize(tif));
            for (u32 y = 0; y < length; ++y) {
                EXPECT_EQ(TIFFReadScanline(tif, row.data(), y, u16(p)), 1) << "row " << y;
                plane[y] = row;
            }
        }
        for (u32 y = 0; y < length; ++y)
            for (u32 x = 0; x < width; ++x)
                for (u32 j = 0; j < inPlane; ++j)
                    SetSample(&rows[y], size_t(x) * spp + p + j, bits,
                              SampleOf(plane[y], size_t(x) * inPlane + j, bits));
    }
    return rows;
}

// The conversions of the delivery, applied to a libtiff row.
inline void Convert(TIFF* tif, Bytes row, Bytes* line, Bytes* alpha) {
    u16 bits = 1, spp = 1, photometric = 0, extraCount = 0;
    u16* extraValues = nullptr;
    u32 width = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraValues);
    if (bits == 16 || bits == 12 || bits == 2) {
        // 16 and 12 bits: the high byte; 2 bits: widened by repeating the
        // bits (palette indexes kept).
        Bytes narrow(size_t(width) * spp);
        for (size_t i = 0; i < narrow.size(); ++i) {
            u32 v = SampleOf(row, i, bits);
            narrow[i] = u8(bits == 16 ? v >> 8 : bits == 12 ? v >> 4
                           : photometric == PHOTOMETRIC_PALETTE ? v : v * 85);
        }
        row = narrow;
        bits = 8;
    }
    alpha->clear();
    if (bits == 1 && spp == 3) {
        // 1-bit RGB: a byte, 0 or 255, per bit of the row.
        line->clear();
        for (size_t i = 0; i < 8 * row.size(); ++i)
            line->push_back(SampleOf(row, i, 1) ? 255 : 0);
        line->resize(size_t(width) * 3);  // the host takes the pixels the header describes
        return;
    }
    if (photometric == PHOTOMETRIC_SEPARATED) {
        line->clear();
        for (u32 p = 0; p < width; ++p) {
            const u8* px = row.data() + p * spp;
            u32 k = 255 - px[3];
            for (int c = 0; c < 3; ++c) line->push_back(u8(((255 - px[c]) * k + 127) / 256));
        }
        return;
    }
    if (extraCount > 0 && bits == 8) {
        u32 colour = spp - extraCount;
        line->clear();
        for (u32 p = 0; p < width; ++p) {
            for (u32 c = 0; c < colour; ++c) line->push_back(row[p * spp + c]);
            alpha->push_back(row[p * spp + colour]);  // the fixtures' alpha is the first extra
        }
        return;
    }
    *line = row;
}

}  // namespace tjt
