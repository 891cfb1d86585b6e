// JPEG decoding speed and the tool's memory.
//
// Makes 12-megapixel photograph-like JPEGs (quality 90: 4:2:0, 4:4:4 and
// greyscale) with libjpeg, and an 8000x8000 greyscale frame whose entropy
// data are missing, then times the filter decoding each through hostkit
// beside libjpeg decoding the same bytes in the same process (its integer
// DCT; with fancy upsampling as djpeg does by default, and without, the
// filter's replication). Run once as is and once with JSIMD_FORCENONE=1 for
// libjpeg without its SIMD code. After the benchmarks it prints the ratios,
// and the peak resident memory of `tiffjfif convert` for a 4000-line and a
// 40000-line image of the same width (it must not grow with height).
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hostkit/driver.h"
#include "hostkit/session.h"
#include "hostkit/streams.h"

namespace {

std::vector<unsigned char> Photo(int width, int height) {
    // Smooth shading, edges and fine texture, in the statistics of a photograph.
    std::vector<unsigned char> px(size_t(width) * height * 3);
    unsigned state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            int noise = int(state >> 29) - 4;
            int r = (x * 255 / width + y * 64 / height) & 255;
            int g = (128 + ((x / 37 + y / 29) % 2) * 60 + ((x * y) >> 12) % 40) & 255;
            int b = ((y * 255 / height) ^ (x / 64 * 16)) & 255;
            unsigned char* p = &px[(size_t(y) * width + x) * 3];
            p[0] = (unsigned char)std::min(255, std::max(0, r + noise));
            p[1] = (unsigned char)std::min(255, std::max(0, g + noise));
            p[2] = (unsigned char)std::min(255, std::max(0, b + noise));
        }
    }
    return px;
}

enum Layout { k420, k444, kGrey };

std::vector<unsigned char> Encode(int width, int height, Layout layout = k420) {
    std::vector<unsigned char> px = Photo(width, height);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);  // 4:2:0 by default
    if (layout == kGrey) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    if (layout == k444) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &px[size_t(c.next_scanline) * width * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<unsigned char> out(mem, mem + size);
    std::free(mem);
    return out;
}

// The headers of a small greyscale JPEG, its frame set to width x height,
// and the end-of-image marker where the entropy data should be.
std::vector<unsigned char> NoData(int width, int height) {
    std::vector<unsigned char> f = Encode(16, 16, kGrey);
    size_t i = 2;
    while (i + 4 <= f.size()) {
        unsigned char m = f[i + 1];
        size_t len = size_t(f[i + 2]) << 8 | f[i + 3];
        if (m == 0xC0) {
            f[i + 5] = (unsigned char)(height >> 8);
            f[i + 6] = (unsigned char)height;
            f[i + 7] = (unsigned char)(width >> 8);
            f[i + 8] = (unsigned char)width;
        }
        i += 2 + len;
        if (m == 0xDA) break;
    }
    f.resize(i);
    f.push_back(0xFF);
    f.push_back(0xD9);
    return f;
}

struct Image {
    std::vector<unsigned char> bytes;
    int width, height;
};

struct Fixture {
    std::string dir;
    Image images[4];  // by benchmark argument: 4:2:0, 4:4:4, grey, no data
    Fixture() {
        char tmpl[] = "/tmp/tj_jpeg_bench.XXXXXX";
        dir = mkdtemp(tmpl);
        images[0] = {Encode(4000, 3000, k420), 4000, 3000};
        images[1] = {Encode(4000, 3000, k444), 4000, 3000};
        images[2] = {Encode(4000, 3000, kGrey), 4000, 3000};
        images[3] = {NoData(8000, 8000), 8000, 8000};
    }
};
const char* const kImageNames[4] = {"420", "444", "grey", "nodata8000"};
Fixture& F() {
    static Fixture f;
    return f;
}

class Sink : public hk::Listener {
public:
    void OnEvent(const hk::Event& e) override {
        if (e.id == SO_SCAN_LINE) {
            sum += e.line[0];
            ++lines;
        }
    }
    unsigned lines = 0;
    unsigned sum = 0;
};

void BM_Filter(benchmark::State& state) {
    std::string error;
    static std::shared_ptr<hk::Filter> filter = hk::Filter::Load(TJ_FILTER_PATH, &error);
    const Image& im = F().images[state.range(0)];
    state.SetLabel(kImageNames[state.range(0)]);
    for (auto _ : state) {
        hk::MemoryStream stream(im.bytes.data(), im.bytes.size());
        Sink sink;
        hk::SummaryListener summary(&sink);
        hk::Session session(filter, stream, summary);
        hk::DriveDocument(session, summary, TJ_FILE_JPEG);
        if (sink.lines != unsigned(im.height)) state.SkipWithError("lines missing");
        benchmark::DoNotOptimize(sink.sum);
    }
    state.SetItemsProcessed(state.iterations() * i64(im.width) * im.height);
}

// libjpeg's warnings (data ending early) are counted, not printed.
void QuietWarning(j_common_ptr c, int level) {
    if (level < 0) ++c->err->num_warnings;
}

void Libjpeg(benchmark::State& state, bool fancy) {
    const Image& im = F().images[state.range(0)];
    state.SetLabel(kImageNames[state.range(0)]);
    std::vector<unsigned char> row(size_t(im.width) * 3);
    for (auto _ : state) {
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        err.emit_message = QuietWarning;
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, im.bytes.data(), (unsigned long)im.bytes.size());
        jpeg_read_header(&d, TRUE);
        d.dct_method = JDCT_ISLOW;
        d.do_fancy_upsampling = fancy ? TRUE : FALSE;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            JSAMPROW r = row.data();
            jpeg_read_scanlines(&d, &r, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(row[0]);
    }
    state.SetItemsProcessed(state.iterations() * i64(im.width) * im.height);
}
void BM_LibjpegNoSmooth(benchmark::State& s) { Libjpeg(s, false); }
void BM_LibjpegDefault(benchmark::State& s) { Libjpeg(s, true); }

BENCHMARK(BM_Filter)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LibjpegNoSmooth)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LibjpegDefault)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class Recording : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            std::string name = r.benchmark_name();
            // "BM_Filter/2/min_time:2.000" -> "BM_Filter/2"
            size_t cut = name.find('/', name.find('/') + 1);
            times[name.substr(0, cut)] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// Peak resident memory (KB) of `tiffjfif convert` over a file, measured by
// /usr/bin/time around the tool (a child forked from this process would
// count the pages it inherited before its exec).
long ToolPeakKb(const std::string& input, const std::string& output) {
    std::string report = F().dir + "/peak.txt";
    pid_t pid = fork();
    if (pid == 0) {
        execl("/usr/bin/time", "time", "-f", "%M", "-o", report.c_str(), TJ_CLI_PATH, "convert",
              input.c_str(), "-o", output.c_str(), "--format", "ppm", "--filter", TJ_FILTER_PATH,
              (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    long kb = -1;
    if (FILE* f = std::fopen(report.c_str(), "r")) {
        if (std::fscanf(f, "%ld", &kb) != 1) kb = -1;
        std::fclose(f);
    }
    std::remove(report.c_str());
    return kb;
}

void Memory() {
    const int width = 1500;
    for (int height : {4000, 40000}) {
        std::vector<unsigned char> jpeg = Encode(width, height);
        std::string in = F().dir + "/tall.jpg", out = F().dir + "/tall.ppm";
        FILE* f = std::fopen(in.c_str(), "wb");
        std::fwrite(jpeg.data(), 1, jpeg.size(), f);
        std::fclose(f);
        long kb = ToolPeakKb(in, out);
        std::printf("tiffjfif convert %dx%d (%zu-byte JPEG): peak resident %ld KB\n", width, height,
                    jpeg.size(), kb);
        std::remove(in.c_str());
        std::remove(out.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    F();
    Recording reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* simd = std::getenv("JSIMD_FORCENONE");
    std::printf("\nlibjpeg SIMD: %s\n", simd && std::strcmp(simd, "1") == 0 ? "off" : "on");
    for (int i = 0; i < 4; ++i) {
        char key[64];
        std::snprintf(key, sizeof key, "BM_Filter/%d", i);
        double ours = reporter.times[key];
        for (const char* name : {"BM_LibjpegNoSmooth", "BM_LibjpegDefault"}) {
            std::snprintf(key, sizeof key, "%s/%d", name, i);
            if (reporter.times[key] > 0 && ours > 0)
                std::printf("%-10s filter / %s (CPU time): %.2f\n", kImageNames[i], name,
                            ours / reporter.times[key]);
        }
    }
    Memory();
    rmdir(F().dir.c_str());
    benchmark::Shutdown();
    return 0;
}
