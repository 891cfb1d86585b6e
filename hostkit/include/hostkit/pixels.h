// hostkit pixel view: turns the filter's scan lines into what a viewer shows,
// 8 bits per channel: grey (1), grey+alpha (2), RGB (3) or RGBA (4).
//
// The bitmap header decides: palette pages become RGB through the palette;
// bilevel (1 bit) becomes grey 0/255; grey pages of 4 or 8 bits become 8-bit
// grey; image flag 0x40 (samples count from white) inverts grey and bilevel
// samples so that 0 is black; true-colour lines are RGB; an alpha line adds
// a channel. docs/decoders.md gives the rules.
#pragma once

#include <array>
#include <vector>

#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

namespace hk {

class PixelView {
public:
    // Returns false for a header it cannot show (bits per pixel it does not know).
    bool Begin(const BitmapHeader& h, const std::vector<std::array<u8, 3>>& palette);
    int channels() const { return channels_; }
    u32 width() const { return width_; }
    u32 height() const { return height_; }
    // Converts one line (and its alpha line, or null) into `out`
    // (width × channels bytes).
    void Convert(const u8* line, const u8* alpha, u8* out) const;

private:
    enum Kind { kGrey, kPalette, kRgb };
    Kind kind_ = kGrey;
    u32 width_ = 0, height_ = 0, bpp_ = 0;
    bool invert_ = false;
    bool hasAlpha_ = false;
    int channels_ = 0;
    std::vector<std::array<u8, 3>> palette_;
};

}  // namespace hk
