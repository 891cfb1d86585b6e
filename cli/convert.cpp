// `tiffjfif convert`: writes the pixels of one section or of every section
// as PNG, PPM/PGM or PAM, row by row as they arrive.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli/image_writer.h"
#include "cli/input.h"
#include "cli/options.h"
#include "hostkit/driver.h"
#include "hostkit/pixels.h"

namespace cli {

namespace {

std::string Extension(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string e = path.substr(dot + 1);
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e == "pgm" || e == "pnm") e = "ppm";
    return e;
}

std::string Stem(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// Replaces the first %d of a pattern with n.
std::string Expand(const std::string& pattern, int n) {
    size_t at = pattern.find("%d");
    if (at == std::string::npos) return pattern;
    return pattern.substr(0, at) + std::to_string(n) + pattern.substr(at + 2);
}

// The orientation of a bitmap header as a transform of the stored page:
// mirror left to right first, then turn; image flag 0x01 flips top to bottom.
struct Orientation {
    bool mirror = false;  // 0x400
    int quarterTurns = 0; // clockwise: 0x40 one, 0x80 two, 0x100 three
    bool flip = false;    // image flag 0x01
};

Orientation OrientationOf(const BitmapHeader& h) {
    Orientation o;
    u32 bits = h.field[TJ_BMH_ORIENTATION];
    o.mirror = (bits & 0x400) != 0;
    o.quarterTurns = (bits & 0x40) ? 1 : (bits & 0x80) ? 2 : (bits & 0x100) ? 3 : 0;
    o.flip = (h.field[TJ_BMH_FLAGS] & TJ_IMG_ORIENT4) != 0;
    return o;
}

// A whole page held for --orient; rows come in as the page stores them.
class OrientedPage {
public:
    void Begin(u32 width, u32 height, int channels, const Orientation& o) {
        w_ = width;
        h_ = height;
        ch_ = channels;
        o_ = o;
        pixels_.assign(size_t(width) * height * channels, 0);
    }
    u8* Row(u32 y) { return pixels_.data() + size_t(y) * w_ * ch_; }
    u32 outWidth() const { return o_.quarterTurns % 2 ? h_ : w_; }
    u32 outHeight() const { return o_.quarterTurns % 2 ? w_ : h_; }
    // Writes output row y into out.
    void OutRow(u32 y, u8* out) const {
        const u32 ow = outWidth();
        for (u32 x = 0; x < ow; ++x) {
            u32 sx, sy;
            Source(x, y, &sx, &sy);
            std::memcpy(out + size_t(x) * ch_, pixels_.data() + (size_t(sy) * w_ + sx) * ch_, ch_);
        }
    }

private:
    // Where output pixel (x, y) comes from: undo the flip, the turn, then
    // the mirror.
    void Source(u32 x, u32 y, u32* sx, u32* sy) const {
        const u32 ow = outWidth(), oh = outHeight();
        if (o_.flip) y = oh - 1 - y;
        u32 mx, my;  // in the mirrored page (w_ x h_)
        switch (o_.quarterTurns) {
            case 1: mx = y; my = h_ - 1 - x; break;          // turned clockwise
            case 2: mx = w_ - 1 - x; my = h_ - 1 - y; break;
            case 3: mx = w_ - 1 - y; my = x; break;          // turned anticlockwise
            default: mx = x; my = y; break;
        }
        (void)ow;
        *sx = o_.mirror ? w_ - 1 - mx : mx;
        *sy = my;
    }
    u32 w_ = 0, h_ = 0;
    int ch_ = 0;
    Orientation o_;
    std::vector<u8> pixels_;
};

// Receives the filter's calls and writes the wanted sections' pixels.
class ConvertListener : public hk::Listener {
public:
    ConvertListener(const Options& o, std::string pattern, std::string format)
        : o_(o), pattern_(std::move(pattern)), format_(std::move(format)) {}
    ~ConvertListener() override { Finish(); }

    void OnEvent(const hk::Event& e) override {
        switch (e.id) {
            case SO_SECTION_TYPE:
                Finish();
                ++section_;
                palette_.clear();
                haveHeader_ = false;
                break;
            case SO_BITMAP_HEADER:
                std::memcpy(&header_, e.record, sizeof header_);
                haveHeader_ = true;
                break;
            case SO_PALETTE_ENTRY:
                palette_.push_back({static_cast<u8>(e.args[0]), static_cast<u8>(e.args[1]),
                                    static_cast<u8>(e.args[2])});
                break;
            case SO_SCAN_LINE:
            case SO_SCAN_LINE_ALPHA:
                Line(e.line, e.alpha);
                break;
            case SO_BREAK:
                if (e.args[0] == TJ_BREAK_SECTION || e.args[0] == TJ_BREAK_END) Finish();
                break;
            default:
                break;
        }
    }

    bool ok() const { return ok_; }
    int written() const { return written_; }
    const std::string& error() const { return error_; }

private:
    bool Wanted() const { return o_.all || section_ == o_.page; }

    void Line(const u8* line, const u8* alpha) {
        if (!Wanted() || !ok_ || !haveHeader_) return;
        if (!writer_) {
            if (!view_.Begin(header_, palette_)) {
                Error("section " + std::to_string(section_) + ": cannot show " +
                      std::to_string(header_.field[TJ_BMH_BITS_PER_PIXEL]) + " bits per pixel");
                return;
            }
            path_ = o_.all ? Expand(pattern_, section_) : pattern_;
            file_ = std::fopen(path_.c_str(), "wb");
            if (!file_) {
                Error(path_ + ": " + std::strerror(errno));
                return;
            }
            writer_ = MakeWriter(format_, file_);
            u32 outW = view_.width(), outH = view_.height();
            if (o_.orient) {
                oriented_.Begin(view_.width(), view_.height(), view_.channels(),
                                OrientationOf(header_));
                outW = oriented_.outWidth();
                outH = oriented_.outHeight();
            }
            if (!writer_->Begin(outW, outH, view_.channels())) {
                Error(path_ + ": cannot write");
                return;
            }
            row_.assign(static_cast<size_t>(view_.width()) * view_.channels(), 0);
            rows_ = 0;
        }
        if (rows_ >= view_.height()) return;
        if (o_.orient) {
            view_.Convert(line, alpha, oriented_.Row(rows_));
        } else {
            view_.Convert(line, alpha, row_.data());
            if (!writer_->Row(row_.data())) Error(path_ + ": cannot write");
        }
        ++rows_;
    }

    void Finish() {
        if (!writer_) return;
        // Rows the filter did not deliver are written black, so the file is whole.
        std::fill(row_.begin(), row_.end(), 0);
        if (o_.orient) {
            std::vector<u8> out(size_t(oriented_.outWidth()) * view_.channels());
            for (u32 y = 0; ok_ && y < oriented_.outHeight(); ++y) {
                oriented_.OutRow(y, out.data());
                if (!writer_->Row(out.data())) Error(path_ + ": cannot write");
            }
        } else {
            while (ok_ && rows_ < view_.height()) {
                writer_->Row(row_.data());
                ++rows_;
            }
        }
        if (!writer_->End()) Error(path_ + ": cannot write");
        writer_.reset();
        if (file_) std::fclose(file_);
        file_ = nullptr;
        ++written_;
    }

    void Error(const std::string& m) {
        if (ok_) error_ = m;
        ok_ = false;
    }

    const Options& o_;
    std::string pattern_, format_, path_;
    int section_ = -1;
    BitmapHeader header_{};
    bool haveHeader_ = false;
    std::vector<std::array<u8, 3>> palette_;
    hk::PixelView view_;
    OrientedPage oriented_;
    std::unique_ptr<ImageWriter> writer_;
    FILE* file_ = nullptr;
    std::vector<u8> row_;
    u32 rows_ = 0;
    bool ok_ = true;
    int written_ = 0;
    std::string error_;
};

int ConvertOne(const std::shared_ptr<hk::Filter>& filter, const hk::HostSettings& settings,
               const Options& o, const std::string& input, const std::string& output) {
    Input in;
    if (!OpenInput(input, o, &in)) return 1;
    std::string format = !o.format.empty() ? o.format : Extension(output);
    if (format != "png" && format != "ppm" && format != "pam") format = "png";
    ConvertListener conv(o, output, format);
    hk::SummaryListener summary(&conv, /*keepProperties=*/false);
    {
        hk::Session session(filter, *in.stream, summary, settings);
        hk::DriveOptions d;
        if (!o.all) d.onlySection = o.page;
        hk::DriveDocument(session, summary, in.fileId, d);
    }
    if (ReportDocument(input, summary.summary()) != 0) return 1;
    if (!conv.ok()) {
        std::fprintf(stderr, "tiffjfif: %s: %s\n", input.c_str(), conv.error().c_str());
        return 1;
    }
    if (conv.written() == 0) {
        std::fprintf(stderr, "tiffjfif: %s: no section %d with pixels\n", input.c_str(), o.page);
        return 1;
    }
    return 0;
}

}  // namespace

int RunConvert(const Options& o) {
    if (o.all && o.inputs.size() == 1 && o.output.find("%d") == std::string::npos) {
        std::fprintf(stderr, "tiffjfif: with --all, OUTPUT must hold %%d\n");
        return 2;
    }
    std::string error;
    auto filter = LoadFilter(o, &error);
    if (!filter) {
        std::fprintf(stderr, "tiffjfif: %s\n", error.c_str());
        return 1;
    }
    hk::HostSettings settings = ApplyHostOptions(o);
    if (o.inputs.size() == 1) return ConvertOne(filter, settings, o, o.inputs[0], o.output);

    struct stat st;
    if (stat(o.output.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "tiffjfif: %s: with several inputs, OUTPUT must be a directory\n",
                     o.output.c_str());
        return 2;
    }
    std::string ext = !o.format.empty() ? o.format : "png";
    std::atomic<size_t> next{0};
    std::atomic<int> failures{0}, done{0};
    bool progress = isatty(2);
    auto worker = [&] {
        for (size_t i; (i = next++) < o.inputs.size();) {
            const std::string& input = o.inputs[i];
            std::string out = o.output + "/" + Stem(input) + (o.all ? "-%d." : ".") + ext;
            if (ConvertOne(filter, settings, o, input, out) != 0) ++failures;
            int n = ++done;
            if (progress) std::fprintf(stderr, "\r%d/%zu", n, o.inputs.size());
        }
    };
    std::vector<std::thread> pool;
    int jobs = o.jobs < 1 ? 1 : o.jobs;
    for (int j = 0; j < jobs; ++j) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
    if (progress) std::fprintf(stderr, "\n");
    return failures ? 1 : 0;
}

}  // namespace cli
