// hostkit pixel view: turns the filter's scan lines into what a viewer shows,
// 8 bits per channel: grey (1), grey+alpha (2), RGB (3) or RGBA (4).
//
// The bitmap header decides: palette pages become RGB through the palette;
// bilevel (1 bit) becomes grey 0/255; grey pages of 4 or 8 bits become 8-bit
// grey; image flag 0x40 (samples count from white) inverts grey and bilevel
// samples so that 0 is black; true-colour lines are RGB; an alpha line adds
// a channel. docs/decoders.md gives the rules.
//
// Begin picks one line routine for the page: lines already in the output
// form (8-bit grey counting from black, RGB, neither with alpha) are copied
// whole, bilevel lines are widened a byte at a time through a table, the
// rest go through per-page lookup tables.
#pragma once

#include <array>
#include <vector>

#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

namespace hk {

// What a bitmap header says a delivered line is: the one description that
// the session (line lengths), the pixel view and the tool's writers read,
// so that none of them works the layout out again.
struct LineLayout {
    enum Kind { kGrey, kPalette, kRgb, kUnknown };
    Kind kind = kUnknown;   // kUnknown: a depth the pixel view cannot show
    u32 width = 0, height = 0;
    u32 bitsPerPixel = 0;
    u32 lineBytes = 0;      // bytes of one scan line: width x bits per pixel, whole bytes
    bool alpha = false;     // lines come with an alpha line (present, grey or colour mode)
    bool invert = false;    // grey samples count from white (and are not a CCITT min-is-black page)
    bool oneBit = false;    // 1 bit per pixel and no palette: a bilevel page
    int channels = 0;       // channels shown: grey 1, RGB 3, plus one for alpha
};
LineLayout DescribeLine(const BitmapHeader& h);

class PixelView {
public:
    // Returns false for a header it cannot show (bits per pixel it does not know).
    bool Begin(const BitmapHeader& h, const std::vector<std::array<u8, 3>>& palette);
    int channels() const { return channels_; }
    u32 width() const { return width_; }
    u32 height() const { return height_; }
    // Converts one line (and its alpha line, or null) into `out`
    // (width × channels bytes).
    void Convert(const u8* line, const u8* alpha, u8* out) const { convert_(*this, line, alpha, out); }

    // Bilevel pages (1 bit per pixel, grey, no alpha) can be written without
    // widening: ConvertBits gives the line as 1 bit per pixel, first pixel in
    // the most significant bit, (width + 7) / 8 bytes with the padding bits
    // 0. A set bit is white when whiteIsOne (PNG grey), black otherwise (PBM).
    // The answer is `line` itself when it is already in that form (no bit to
    // flip, no padding), otherwise `out`, which is then written.
    bool bilevel() const { return bilevel_; }
    const LineLayout& layout() const { return layout_; }
    const u8* ConvertBits(const u8* line, bool whiteIsOne, u8* out) const;

private:
    using LineRoutine = void (*)(const PixelView&, const u8*, const u8*, u8*);
    static void CopyLine(const PixelView& v, const u8* line, const u8* alpha, u8* out);
    static void Grey8Line(const PixelView& v, const u8* line, const u8* alpha, u8* out);
    static void Grey4Line(const PixelView& v, const u8* line, const u8* alpha, u8* out);
    static void BilevelLine(const PixelView& v, const u8* line, const u8* alpha, u8* out);
    static void PaletteLine(const PixelView& v, const u8* line, const u8* alpha, u8* out);
    static void AnyLine(const PixelView& v, const u8* line, const u8* alpha, u8* out);
    u32 Sample(const u8* line, u32 x) const;

    LineLayout layout_;
    LineLayout::Kind kind_ = LineLayout::kGrey;
    u32 width_ = 0, height_ = 0, bpp_ = 0;
    bool invert_ = false;
    bool hasAlpha_ = false;
    bool bilevel_ = false;
    int channels_ = 0;
    LineRoutine convert_ = &AnyLine;
    std::array<u8, 256> grey_{};                 // grey shown for each sample value
    std::array<std::array<u8, 3>, 256> colour_{};  // palette entry of each index, black past its end
    std::array<std::array<u8, 8>, 256> bits_{};    // the eight greys of each bilevel byte
};

}  // namespace hk
