// TIFF strip decoding through hostkit beside libtiff decoding the same
// files: a 12-megapixel RGB page with LZW (with and without the horizontal
// predictor) and with PackBits, and a 12-megapixel bilevel G4 page. The
// inputs are written with libtiff into a temporary directory at start.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/driver.h"
#include "hostkit/session.h"
#include "hostkit/streams.h"

namespace {

constexpr uint32_t kWidth = 4000, kHeight = 3000;

struct Inputs {
    std::string dir;
    std::string lzw, lzwPred, packbits, g4;
    std::shared_ptr<hk::Filter> filter;
};

// A photo-like page: smooth gradients with some noise.
void RgbRow(uint32_t y, std::vector<uint8_t>* row) {
    uint32_t seed = y * 2654435761u;
    for (uint32_t x = 0; x < kWidth; ++x) {
        seed = seed * 1103515245u + 12345u;
        uint8_t noise = uint8_t((seed >> 16) & 7);
        (*row)[3 * x] = uint8_t((x / 16 + y / 24) + noise);
        (*row)[3 * x + 1] = uint8_t((x / 11) ^ (y / 13));
        (*row)[3 * x + 2] = uint8_t(128 + ((x + y) / 32) % 64 + noise);
    }
}

// A text-like bilevel page: short black runs on white lines.
void BilevelRow(uint32_t y, std::vector<uint8_t>* row) {
    std::fill(row->begin(), row->end(), 0);
    if (y % 40 > 28) return;  // line spacing
    for (uint32_t x = 0; x < kWidth; ++x) {
        uint32_t cell = (x / 9) * 31 + (y / 40) * 17;
        bool ink = ((cell * 2654435761u) >> 29) < 5 && ((x + y) % 9) < 3;
        if (ink) (*row)[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
}

bool Write(const std::string& path, uint16_t compression, uint16_t predictor, bool bilevel) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, bilevel ? 1 : 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, bilevel ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, bilevel ? kHeight : 16);
    std::vector<uint8_t> row(bilevel ? (kWidth + 7) / 8 : kWidth * 3);
    for (uint32_t y = 0; y < kHeight; ++y) {
        if (bilevel) BilevelRow(y, &row); else RgbRow(y, &row);
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
            TIFFClose(tif);
            return false;
        }
    }
    TIFFClose(tif);
    return true;
}

Inputs& TheInputs() {
    static Inputs* in = [] {
        auto* i = new Inputs;
        char tmpl[] = "/tmp/tj-bench-XXXXXX";
        i->dir = mkdtemp(tmpl);
        i->lzw = i->dir + "/rgb-lzw.tif";
        i->lzwPred = i->dir + "/rgb-lzw-pred.tif";
        i->packbits = i->dir + "/rgb-packbits.tif";
        i->g4 = i->dir + "/bilevel-g4.tif";
        if (!Write(i->lzw, COMPRESSION_LZW, 1, false) ||
            !Write(i->lzwPred, COMPRESSION_LZW, 2, false) ||
            !Write(i->packbits, COMPRESSION_PACKBITS, 1, false) ||
            !Write(i->g4, COMPRESSION_CCITTFAX4, 1, true)) {
            std::fprintf(stderr, "cannot write the benchmark inputs in %s\n", i->dir.c_str());
            std::exit(1);
        }
        std::string error;
        i->filter = hk::Filter::Load(TJ_FILTER_PATH, &error);
        if (!i->filter) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        std::atexit([] {
            std::string cmd = "rm -rf " + TheInputs().dir;
            if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", cmd.c_str());
        });
        return i;
    }();
    return *in;
}

// Counts lines and nothing else.
class LineCounter : public hk::Listener {
public:
    void OnEvent(const hk::Event& e) override {
        if (e.id == SO_SCAN_LINE) ++lines;
    }
    uint64_t lines = 0;
};

void Filter(benchmark::State& state, std::string Inputs::*file) {
    Inputs& in = TheInputs();
    uint64_t lines = 0;
    for (auto _ : state) {
        std::string error;
        auto stream = hk::FileStream::Open(in.*file, &error);
        LineCounter counter;
        hk::Session session(in.filter, *stream, counter);
        if (session.Open(TJ_FILE_TIFF).status != 0 || session.Section().failed) {
            state.SkipWithError("the filter could not open the page");
            return;
        }
        while (counter.lines < kHeight && !session.Read().failed) {
        }
        lines += counter.lines;
    }
    if (lines != uint64_t(kHeight) * state.iterations()) state.SkipWithError("lines missing");
    state.SetItemsProcessed(int64_t(lines) * kWidth);
}

void Libtiff(benchmark::State& state, std::string Inputs::*file) {
    Inputs& in = TheInputs();
    for (auto _ : state) {
        TIFF* tif = TIFFOpen((in.*file).c_str(), "r");
        std::vector<uint8_t> row(TIFFScanlineSize(tif));
        for (uint32_t y = 0; y < kHeight; ++y) TIFFReadScanline(tif, row.data(), y, 0);
        benchmark::DoNotOptimize(row.data());
        TIFFClose(tif);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

BENCHMARK_CAPTURE(Filter, RgbLzw, &Inputs::lzw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, RgbLzw, &Inputs::lzw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Filter, RgbLzwPredictor, &Inputs::lzwPred)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, RgbLzwPredictor, &Inputs::lzwPred)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Filter, RgbPackBits, &Inputs::packbits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, RgbPackBits, &Inputs::packbits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Filter, BilevelG4, &Inputs::g4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, BilevelG4, &Inputs::g4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
