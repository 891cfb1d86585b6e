// PNG (libpng), PPM/PGM and PAM writers that take one row at a time.
#include "cli/image_writer.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace cli {

namespace {

class PnmWriter : public ImageWriter {
public:
    PnmWriter(FILE* out, bool pam) : out_(out), pam_(pam) {}
    bool Begin(u32 width, u32 height, int channels) override {
        width_ = width;
        channels_ = channels;
        if (pam_) {
            const char* type = channels == 1   ? "GRAYSCALE"
                               : channels == 2 ? "GRAYSCALE_ALPHA"
                               : channels == 3 ? "RGB"
                                               : "RGB_ALPHA";
            std::fprintf(out_, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
                         width, height, channels, type);
            outChannels_ = channels;
        } else {
            outChannels_ = channels <= 2 ? 1 : 3;
            std::fprintf(out_, "P%c\n%u %u\n255\n", outChannels_ == 1 ? '5' : '6', width, height);
        }
        buf_.resize(static_cast<size_t>(width) * outChannels_);
        return !std::ferror(out_);
    }
    bool Row(const u8* row) override {
        if (outChannels_ == channels_) return std::fwrite(row, 1, buf_.size(), out_) == buf_.size();
        // PPM drops alpha.
        int keep = outChannels_;
        for (u32 x = 0; x < width_; ++x)
            for (int c = 0; c < keep; ++c) buf_[x * keep + c] = row[x * channels_ + c];
        return std::fwrite(buf_.data(), 1, buf_.size(), out_) == buf_.size();
    }
    bool End() override { return std::fflush(out_) == 0; }

private:
    FILE* out_;
    bool pam_;
    u32 width_ = 0;
    int channels_ = 0, outChannels_ = 0;
    std::vector<u8> buf_;
};

class PngWriter : public ImageWriter {
public:
    explicit PngWriter(FILE* out) : out_(out) {}
    ~PngWriter() override {
        if (png_) png_destroy_write_struct(&png_, &info_);
    }
    bool Begin(u32 width, u32 height, int channels) override {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (!png_) return false;
        info_ = png_create_info_struct(png_);
        if (!info_) return false;
        if (setjmp(png_jmpbuf(png_))) return false;
        png_init_io(png_, out_);
        int type = channels == 1   ? PNG_COLOR_TYPE_GRAY
                   : channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                   : channels == 3 ? PNG_COLOR_TYPE_RGB
                                   : PNG_COLOR_TYPE_RGB_ALPHA;
        png_set_IHDR(png_, info_, width, height, 8, type, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png_, 3);
        png_write_info(png_, info_);
        return true;
    }
    bool Row(const u8* row) override {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_write_row(png_, const_cast<png_bytep>(row));
        return true;
    }
    bool End() override {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_write_end(png_, nullptr);
        return std::fflush(out_) == 0;
    }

private:
    FILE* out_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

}  // namespace

std::unique_ptr<ImageWriter> MakeWriter(const std::string& format, FILE* out) {
    if (format == "png") return std::make_unique<PngWriter>(out);
    if (format == "pam") return std::make_unique<PnmWriter>(out, true);
    return std::make_unique<PnmWriter>(out, false);
}

}  // namespace cli
