// PNG (libpng), PPM, PGM, PBM and PAM writers that take whole rows.
//
// PNG keeps the layout: grey, grey+alpha, RGB, RGBA, and 1-bit grey for a
// bilevel page without alpha. PPM is RGB (grey repeated, alpha dropped), PGM
// grey (alpha dropped), PBM 1 bit with 1 for black, PAM every channel. The
// resolution goes into PNG's pHYs chunk and a comment of the PNM header.
#include "cli/image_writer.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "hostkit/lazy_library.h"

namespace cli {

namespace {

// Packs a row of 0/255 grey samples (stride `step`) into bits, most
// significant first: a 1 bit for white when `oneIsWhite`, else for black.
void PackGreyToBits(const u8* row, u32 width, int step, bool oneIsWhite, u8* out) {
    // Rounded up to whole bytes: 10 pixels take 2.
    const u32 bytes = (width + 7) / 8;
    // The loop only sets bits, so the row must start cleared; this also leaves the padding after
    // the last pixel 0.
    std::memset(out, 0, bytes);
    for (u32 x = 0; x < width; ++x) {
        bool white = row[size_t(x) * step] >= 128;
        // Pixel 10 falls in out[1] with the mask 0x80 >> 2 = 0x20.
        if (white == oneIsWhite) out[x >> 3] |= static_cast<u8>(0x80u >> (x & 7));
    }
}

// Writes a text header in Begin, then raw rows of rowBytes_ bytes. Row takes 8-bit samples and
// converts them in buf_ when the format stores another layout; BitsRow takes packed rows and
// gathers them in bits_. End has to be called, because the destructor does not write rows still
// gathered there.
class NetpbmWriter : public ImageWriter {
public:
    enum Kind { kPpm, kPgm, kPbm, kPam };  // the order of kMagic
    NetpbmWriter(FILE* out, Kind kind) : out_(out), kind_(kind) {}

    bool Begin(const Layout& l) override {
        layout_ = l;
        static constexpr const char* kMagic[] = {"P6", "P5", "P4", "P7"};
        std::fprintf(out_, "%s\n", kMagic[kind_]);
        // Both PNM and PAM headers allow a comment line after the magic number. It is written only
        // when both resolutions are known.
        if (l.xDpi != 0 && l.yDpi != 0) std::fprintf(out_, "# resolution %u x %u dpi\n", l.xDpi, l.yDpi);
        switch (kind_) {
            case kPam: {
                static constexpr const char* kTypes[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB",
                                                         "RGB_ALPHA"};
                // channels must be 1 to 4, since it picks the tuple type: 4 gives kTypes[3],
                // RGB_ALPHA.
                std::fprintf(out_, "WIDTH %u\nHEIGHT %u\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
                             l.width, l.height, l.channels, kTypes[l.channels - 1]);
                rowBytes_ = size_t(l.width) * l.channels;
                break;
            }
            case kPpm:
                std::fprintf(out_, "%u %u\n255\n", l.width, l.height);
                rowBytes_ = size_t(l.width) * 3;
                break;
            case kPgm:
                std::fprintf(out_, "%u %u\n255\n", l.width, l.height);
                rowBytes_ = l.width;
                break;
            case kPbm:
                // PBM has no maximum value line, unlike the other formats here.
                std::fprintf(out_, "%u %u\n", l.width, l.height);
                rowBytes_ = (size_t(l.width) + 7) / 8;
                break;
        }
        // The extra byte is for the four-byte copies in Row. At width 2 a PPM row has 6 bytes, and
        // the second copy covers bytes 3 to 6.
        buf_.resize(rowBytes_ + 1);
        return !std::ferror(out_);
    }

    bool Row(const u8* row) override {
        // Packed rows taken earlier must reach the file before this one, or the rows would change
        // order.
        if (!FlushBits()) return false;
        const u32 w = layout_.width;
        const int ch = layout_.channels;
        const u8* data = row;
        if (kind_ == kPbm) {
            PackGreyToBits(row, w, ch, false, buf_.data());
            data = buf_.data();
        } else if (kind_ == kPpm && ch != 3) {
            u8* o = buf_.data();
            if (ch >= 3) {
                for (u32 x = 0; x < w; ++x, row += ch, o += 3) std::memcpy(o, row, 3);
            } else {
                // Each grey sample as four equal bytes, the next pixel
                // overwriting the fourth (buf_ has a byte to spare).
                for (u32 x = 0; x < w; ++x, row += ch, o += 3) {
                    // A grey of 0x40 becomes 0x40404040, whose bytes are the same in either byte
                    // order.
                    const u32 v = row[0] * 0x01010101u;
                    std::memcpy(o, &v, 4);
                }
            }
            data = buf_.data();
        } else if (kind_ == kPgm && ch != 1) {
            // Only the first channel is kept, which is the grey sample because CannotHold turns
            // away PGM pages of more than two channels.
            for (u32 x = 0; x < w; ++x) buf_[x] = row[size_t(x) * ch];
            data = buf_.data();
        }
        return std::fwrite(data, 1, rowBytes_, out_) == rowBytes_;
    }
    bool TakesBits(bool* whiteIsOne) const override {
        *whiteIsOne = false;
        return kind_ == kPbm;
    }
    // The short rows of a bilevel page are gathered and written some
    // 16 KiB at a time rather than one call each.
    bool BitsRow(const u8* bits) override {
        // The buffer holds whole rows, so bitsUsed_ meets its size exactly. A width of 2480 gives
        // 310 bytes a row and 52 rows, 16120 bytes; a row longer than the chunk still gets room
        // for one. rowBytes_ must not be 0 here, which ConvertListener::Start ensures by dropping
        // pages of zero width.
        if (bits_.empty()) bits_.resize(std::max<size_t>(1, kBitsChunk / rowBytes_) * rowBytes_);
        std::memcpy(bits_.data() + bitsUsed_, bits, rowBytes_);
        bitsUsed_ += rowBytes_;
        return bitsUsed_ < bits_.size() || FlushBits();
    }

    // A successful fwrite may only have filled stdio's buffer, so a full disk can first show at
    // this flush.
    bool End() override { return FlushBits() && std::fflush(out_) == 0 && !std::ferror(out_); }

private:
    static constexpr size_t kBitsChunk = 16 << 10;

    bool FlushBits() {
        const size_t n = bitsUsed_;
        // Reset before the write, so a chunk that failed is not sent again by a later call.
        bitsUsed_ = 0;
        return n == 0 || std::fwrite(bits_.data(), 1, n, out_) == n;
    }

    FILE* out_;
    Kind kind_;
    Layout layout_;
    size_t rowBytes_ = 0;
    std::vector<u8> buf_;
    std::vector<u8> bits_;  // bilevel rows not yet written
    size_t bitsUsed_ = 0;
};

#ifndef TJ_LIBPNG_SONAME
#define TJ_LIBPNG_SONAME "libpng16.so.16"
#endif

// The libpng functions the writer calls, taken from the library when the
// first PNG is written.
struct PngApi {
    // decltype only takes the types from png.h; it does not use the functions, so these members
    // add no link-time need for libpng.
    decltype(&png_create_write_struct) createWrite = nullptr;
    decltype(&png_create_info_struct) createInfo = nullptr;
    decltype(&png_destroy_write_struct) destroyWrite = nullptr;
    decltype(&png_set_longjmp_fn) setLongjmp = nullptr;
    decltype(&png_init_io) initIo = nullptr;
    decltype(&png_set_IHDR) setIhdr = nullptr;
    decltype(&png_set_pHYs) setPhys = nullptr;
    decltype(&png_set_compression_level) setLevel = nullptr;
    decltype(&png_write_info) writeInfo = nullptr;
    decltype(&png_write_row) writeRow = nullptr;
    decltype(&png_write_end) writeEnd = nullptr;
};

constexpr const char* kPngNames[] = {TJ_LIBPNG_SONAME};
// The member and the exported name are joined only here, so a function added to PngApi needs its
// row as well.
constexpr hk::LibrarySymbol<PngApi> kPngSymbols[] = {
    hk::Symbol<&PngApi::createWrite>("png_create_write_struct"),
    hk::Symbol<&PngApi::createInfo>("png_create_info_struct"),
    hk::Symbol<&PngApi::destroyWrite>("png_destroy_write_struct"),
    hk::Symbol<&PngApi::setLongjmp>("png_set_longjmp_fn"),
    hk::Symbol<&PngApi::initIo>("png_init_io"),
    hk::Symbol<&PngApi::setIhdr>("png_set_IHDR"),
    hk::Symbol<&PngApi::setPhys>("png_set_pHYs"),
    hk::Symbol<&PngApi::setLevel>("png_set_compression_level"),
    hk::Symbol<&PngApi::writeInfo>("png_write_info"),
    hk::Symbol<&PngApi::writeRow>("png_write_row"),
    hk::Symbol<&PngApi::writeEnd>("png_write_end"),
};
// constinit has this object initialised at compile time, so it does not depend on the order in
// which other globals are constructed.
constinit hk::LazyLibrary<PngApi> gPng(kPngNames, kPngSymbols);

// libpng leaves a failed call by longjmp, and the jump must land in a function that is still
// running. Begin, Write and End therefore each call setjmp before their encoding calls and turn a
// jump into false. packed_, chosen in Begin, settles for the whole image whether rows are stored
// as single bits.
class PngWriter : public ImageWriter {
public:
    explicit PngWriter(FILE* out) : out_(out) {}
    ~PngWriter() override {
        // png_ is set only once api_ is, so this one test also covers a library that could not be
        // loaded.
        if (png_) api_->destroyWrite(&png_, &info_);
    }
    bool Begin(const Layout& l) override {
        api_ = gPng.Get();
        if (api_ == nullptr) {
            errno = ENOSYS;  // reported as "cannot write": libpng is missing
            return false;
        }
        png_ = api_->createWrite(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (!png_) return false;
        info_ = api_->createInfo(png_);
        // png_ stays set on this path, and the destructor releases it.
        if (!info_) return false;
        // An error in the calls below returns here a second time with a nonzero value. Keep locals
        // with destructors out of that stretch, since a jump past them is undefined behaviour.
        if (setjmp(Jump())) return false;
        api_->initIo(png_, out_);
        static constexpr int kTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                         PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
        packed_ = l.bilevel && l.channels == 1;
        width_ = l.width;
        if (packed_) bits_.resize((size_t(l.width) + 7) / 8);
        api_->setIhdr(png_, info_, l.width, l.height, packed_ ? 1 : 8, kTypes[l.channels - 1],
                      PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (l.xDpi != 0 && l.yDpi != 0)
            api_->setPhys(png_, info_, PixelsPerMetre(l.xDpi), PixelsPerMetre(l.yDpi), PNG_RESOLUTION_METER);
        api_->setLevel(png_, 3);
        // This writes the chunks that precede the pixels, so the size and resolution must be set
        // by now.
        api_->writeInfo(png_, info_);
        return true;
    }
    bool Row(const u8* row) override {
        // Bilevel rows still arrive as bytes when the page was turned for --orient. In 1-bit PNG
        // grey 1 is white, the reverse of PBM.
        if (packed_) PackGreyToBits(row, width_, 1, true, bits_.data());
        return Write(packed_ ? bits_.data() : row);
    }
    bool TakesBits(bool* whiteIsOne) const override {
        *whiteIsOne = true;
        return packed_;
    }
    bool BitsRow(const u8* bits) override { return Write(bits); }
    bool End() override {
        if (setjmp(Jump())) return false;
        api_->writeEnd(png_, nullptr);
        return std::fflush(out_) == 0 && !std::ferror(out_);
    }

private:
    // libpng's png_jmpbuf, through the loaded function.
    std::jmp_buf& Jump() { return *api_->setLongjmp(png_, std::longjmp, sizeof(std::jmp_buf)); }

    bool Write(const u8* data) {
        // The jump target set in Begin became invalid when Begin returned, so each row sets its
        // own.
        if (setjmp(Jump())) return false;
        api_->writeRow(png_, const_cast<png_bytep>(data));
        return true;
    }

    FILE* out_;
    const PngApi* api_ = nullptr;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    bool packed_ = false;
    u32 width_ = 0;
    std::vector<u8> bits_;
};

struct FormatName {
    const char* extension;
    const char* format;
};
constexpr FormatName kExtensions[] = {
    {"png", "png"}, {"ppm", "ppm"}, {"pgm", "pgm"}, {"pbm", "pbm"}, {"pam", "pam"},
};

}  // namespace

std::string FormatOfName(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: in out.d/page the dot is at 3 and the
    // slash at 5, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string e = path.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127.
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const FormatName& f : kExtensions)
        if (e == f.extension) return f.format;
    return "";
}

std::string CannotHold(const std::string& format, const Layout& l) {
    if (format == "pbm" && !l.bilevel) return "PBM holds only bilevel pages; use pgm, ppm, pam or png";
    if (format == "pgm" && l.channels > 2) return "PGM holds only grey pages; use ppm, pam or png";
    return "";
}

// An inch is 0.0254 m, so the factor is 10000 / 254, and adding 127 rounds to nearest: 72 gives
// 720127 / 254 = 2835. The product needs 64 bits from 429497 dpi upwards.
u32 PixelsPerMetre(u32 dpi) { return static_cast<u32>((u64(dpi) * 10000 + 127) / 254); }

std::unique_ptr<ImageWriter> MakeWriter(const std::string& format, FILE* out) {
    if (format == "png") return std::make_unique<PngWriter>(out);
    if (format == "pam") return std::make_unique<NetpbmWriter>(out, NetpbmWriter::kPam);
    if (format == "pgm") return std::make_unique<NetpbmWriter>(out, NetpbmWriter::kPgm);
    if (format == "pbm") return std::make_unique<NetpbmWriter>(out, NetpbmWriter::kPbm);
    // Any name not matched above ends here as PPM, so the format must have been checked before.
    return std::make_unique<NetpbmWriter>(out, NetpbmWriter::kPpm);
}

}  // namespace cli
