// TIFF strip decoding through hostkit beside libtiff decoding the same
// files: a 12-megapixel RGB page with LZW (with and without the horizontal
// predictor), with PackBits and with Deflate, a 12-megapixel bilevel G4
// page, and uncompressed CMYK and 16-bit RGB pages that take the row
// kernels. The Shown benchmarks add hostkit's pixel view, the line
// conversion the tool makes before writing a file. The inputs are written
// with libtiff into a temporary directory at start.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/driver.h"
#include "hostkit/pixels.h"
#include "hostkit/session.h"
#include "hostkit/streams.h"

namespace {

// Every input is written at this size, and Run and Libtiff count 3000 lines of 4000 pixels against
// it, so a file of another size would upset both the line check and the reported rates.
constexpr uint32_t kWidth = 4000, kHeight = 3000;

// Filled once by TheInputs. The benchmarks name a file by pointer to member, so a path is looked
// up only when a benchmark runs, after it has been set.
struct Inputs {
    std::string dir;
    std::string lzw, lzwPred, packbits, deflate, g4, cmyk, rgb16;
    std::shared_ptr<hk::Filter> filter;
};

// A photo-like page: smooth gradients with some noise.
void RgbRow(uint32_t y, std::vector<uint8_t>* row) {
    // Seeding from y alone makes a row's bytes independent of the order of calls and the same in
    // every run.
    uint32_t seed = y * 2654435761u;
    for (uint32_t x = 0; x < kWidth; ++x) {
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 18 give noise of 0 to 7; the low bits of such a generator repeat after very
        // few steps. The red sum can reach 249 + 124 + 7 = 380 at the far corner and wraps to 124
        // in a byte.
        uint8_t noise = uint8_t((seed >> 16) & 7);
        (*row)[3 * x] = uint8_t((x / 16 + y / 24) + noise);
        (*row)[3 * x + 1] = uint8_t((x / 11) ^ (y / 13));
        (*row)[3 * x + 2] = uint8_t(128 + ((x + y) / 32) % 64 + noise);
    }
}

// A text-like bilevel page: short black runs on white lines.
void BilevelRow(uint32_t y, std::vector<uint8_t>* row) {
    // The buffer is reused from row to row and ink is only ORed in, so old ink must go first. It
    // also leaves the rows that return early blank.
    std::fill(row->begin(), row->end(), 0);
    // Of every 40 rows, 0 to 28 may carry ink and 29 to 39 stay white.
    if (y % 40 > 28) return;  // line spacing
    for (uint32_t x = 0; x < kWidth; ++x) {
        uint32_t cell = (x / 9) * 31 + (y / 40) * 17;
        // The product wraps at 32 bits and its top three bits give 0 to 7, so about five cells in
        // eight are inked. Within them the runs are at most three pixels long and move one pixel
        // left on each row.
        bool ink = ((cell * 2654435761u) >> 29) < 5 && ((x + y) % 9) < 3;
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
        if (ink) (*row)[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
}

enum class Kind { kRgb, kBilevel, kCmyk, kRgb16 };

// CMYK from the RGB picture: black the darkest channel's complement.
void CmykRow(uint32_t y, std::vector<uint8_t>* rgb, std::vector<uint8_t>* row) {
    RgbRow(y, rgb);
    for (uint32_t x = 0; x < kWidth; ++x) {
        const uint8_t* p = rgb->data() + 3 * x;
        // With k taken from the largest channel, 255 - p[c] - k equals that maximum minus p[c] and
        // cannot go below zero. RGB 200, 150, 100 gives k = 55 and CMY 0, 50, 100.
        uint8_t k = uint8_t(255 - std::max({p[0], p[1], p[2]}));
        for (int c = 0; c < 3; ++c) (*row)[4 * x + c] = uint8_t(255 - p[c] - k);
        (*row)[4 * x + 3] = k;
    }
}

// 16-bit RGB: each sample twice, with a low byte of noise.
void Rgb16Row(uint32_t y, std::vector<uint8_t>* rgb, std::vector<uint8_t>* row) {
    RgbRow(y, rgb);
    auto* out = reinterpret_cast<uint16_t*>(row->data());
    // The picture's sample is the high byte and the low byte follows from the position: sample
    // 0x80 at i = 3 gives 0x806F. Values are stored in the machine's own byte order, which libtiff
    // expects from its caller.
    for (uint32_t i = 0; i < kWidth * 3; ++i) out[i] = uint16_t(((*rgb)[i] << 8) | ((i * 37) & 0xFF));
}

bool Write(const std::string& path, uint16_t compression, uint16_t predictor, Kind kind) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    const bool bilevel = kind == Kind::kBilevel;
    const uint16_t samples = bilevel ? 1 : kind == Kind::kCmyk ? 4 : 3;
    const uint16_t bits = bilevel ? 1 : kind == Kind::kRgb16 ? 16 : 8;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    // Min-is-white makes a zero bit white, which is why BilevelRow can clear a row to get blank
    // paper.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, bilevel ? PHOTOMETRIC_MINISWHITE
                                           : kind == Kind::kCmyk ? PHOTOMETRIC_SEPARATED
                                                                 : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The compression must be set before the predictor, because libtiff knows the predictor tag
    // only once a codec that supports it is chosen. PackBits and G4 do not, so the value 1 is not
    // written at all.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
    // The G4 page is a single strip. The others have 16 rows per strip, which makes 188 strips,
    // the last with 8 rows.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, bilevel ? kHeight : 16);
    std::vector<uint8_t> rgb(kWidth * 3);
    // Bytes per row: 500 for bilevel, 12000 for RGB, 16000 for CMYK and 24000 for 16-bit RGB.
    std::vector<uint8_t> row(bilevel ? (kWidth + 7) / 8 : size_t(kWidth) * samples * bits / 8);
    for (uint32_t y = 0; y < kHeight; ++y) {
        switch (kind) {
            case Kind::kBilevel: BilevelRow(y, &row); break;
            case Kind::kCmyk: CmykRow(y, &rgb, &row); break;
            case Kind::kRgb16: Rgb16Row(y, &rgb, &row); break;
            default: RgbRow(y, &row); break;
        }
        // Horizontal differencing changes the caller's buffer in place, so the row has to be
        // generated afresh for each y.
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
            TIFFClose(tif);
            return false;
        }
    }
    TIFFClose(tif);
    return true;
}

// The first call writes the files and loads the filter; later calls return the same object.
// Callers fetch it before their timed loop, so this work is not measured.
Inputs& TheInputs() {
    static Inputs* in = [] {
        auto* i = new Inputs;
        char tmpl[] = "/tmp/tj-bench-XXXXXX";
        i->dir = mkdtemp(tmpl);
        i->lzw = i->dir + "/rgb-lzw.tif";
        i->lzwPred = i->dir + "/rgb-lzw-pred.tif";
        i->packbits = i->dir + "/rgb-packbits.tif";
        i->deflate = i->dir + "/rgb-deflate.tif";
        i->g4 = i->dir + "/bilevel-g4.tif";
        i->cmyk = i->dir + "/cmyk.tif";
        i->rgb16 = i->dir + "/rgb16.tif";
        if (!Write(i->lzw, COMPRESSION_LZW, 1, Kind::kRgb) ||
            !Write(i->lzwPred, COMPRESSION_LZW, 2, Kind::kRgb) ||
            !Write(i->packbits, COMPRESSION_PACKBITS, 1, Kind::kRgb) ||
            !Write(i->deflate, COMPRESSION_ADOBE_DEFLATE, 1, Kind::kRgb) ||
            !Write(i->g4, COMPRESSION_CCITTFAX4, 1, Kind::kBilevel) ||
            !Write(i->cmyk, COMPRESSION_NONE, 1, Kind::kCmyk) ||
            !Write(i->rgb16, COMPRESSION_NONE, 1, Kind::kRgb16)) {
            std::fprintf(stderr, "cannot write the benchmark inputs in %s\n", i->dir.c_str());
            std::exit(1);
        }
        std::string error;
        i->filter = hk::Filter::Load(TJ_FILTER_PATH, &error);
        if (!i->filter) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        // The object is never deleted, so its directory name is still valid when this runs at
        // exit.
        std::atexit([] {
            std::string cmd = "rm -rf " + TheInputs().dir;
            if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", cmd.c_str());
        });
        return i;
    }();
    return *in;
}

// Counts lines; with `show`, also converts each through the pixel view.
class LineCounter : public hk::Listener {
public:
    explicit LineCounter(bool show) : show_(show) {}
    void OnEvent(const hk::Event& e) override {
        // The header has to come before the first scan line, as it sets up the view and sizes the
        // buffer that Convert fills.
        if (e.id == SO_BITMAP_HEADER && show_) {
            BitmapHeader h;
            std::memcpy(&h, e.record, sizeof h);
            view_.Begin(h, {});
            out_.resize(size_t(view_.width()) * view_.channels());
        }
        if (e.id == SO_SCAN_LINE) {
            ++lines;
            if (show_) {
                view_.Convert(e.line, nullptr, out_.data());
                benchmark::DoNotOptimize(out_.data());
            }
        }
    }
    uint64_t lines = 0;

private:
    bool show_;
    hk::PixelView view_;
    std::vector<uint8_t> out_;
};

void Run(benchmark::State& state, std::string Inputs::*file, bool show) {
    Inputs& in = TheInputs();
    uint64_t lines = 0;
    // Stream and session are made anew in each iteration, so opening the file is part of the time,
    // as it is in Libtiff.
    for (auto _ : state) {
        std::string error;
        auto stream = hk::FileStream::Open(in.*file, &error);
        LineCounter counter(show);
        hk::Session session(in.filter, *stream, counter);
        if (session.Open(TJ_FILE_TIFF).status != 0 || session.Section().failed) {
            state.SkipWithError("the filter could not open the page");
            return;
        }
        // The body is empty because the lines reach the counter through OnEvent while Read runs. A
        // failed read ends the loop too, and the total below then comes out short.
        while (counter.lines < kHeight && !session.Read().failed) {
        }
        lines += counter.lines;
    }
    if (lines != uint64_t(kHeight) * state.iterations()) state.SkipWithError("lines missing");
    // An item is a pixel, so the rates can be compared with those of Libtiff.
    state.SetItemsProcessed(int64_t(lines) * kWidth);
}

void Filter(benchmark::State& state, std::string Inputs::*file) { Run(state, file, false); }
void Shown(benchmark::State& state, std::string Inputs::*file) { Run(state, file, true); }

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

// Registration only stores the member pointer; no input is written until a benchmark runs. Each
// Filter and Libtiff pair shares a case name and a file.
BENCHMARK_CAPTURE(Filter, RgbLzw, &Inputs::lzw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, RgbLzw, &Inputs::lzw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Filter, RgbLzwPredictor, &Inputs::lzwPred)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, RgbLzwPredictor, &Inputs::lzwPred)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Filter, RgbPackBits, &Inputs::packbits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, RgbPackBits, &Inputs::packbits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Filter, RgbDeflate, &Inputs::deflate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, RgbDeflate, &Inputs::deflate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Filter, BilevelG4, &Inputs::g4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, BilevelG4, &Inputs::g4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Filter, Cmyk, &Inputs::cmyk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, Cmyk, &Inputs::cmyk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Filter, Rgb16, &Inputs::rgb16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, Rgb16, &Inputs::rgb16)->Unit(benchmark::kMillisecond);
// The filter's lines converted as the tool shows them.
BENCHMARK_CAPTURE(Shown, RgbPackBits, &Inputs::packbits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Shown, BilevelG4, &Inputs::g4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
