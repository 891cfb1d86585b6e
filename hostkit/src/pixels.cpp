// hostkit pixel view.
#include "hostkit/pixels.h"

namespace hk {

bool PixelView::Begin(const BitmapHeader& h, const std::vector<std::array<u8, 3>>& palette) {
    u32 flags = h.flags;
    width_ = h.width;
    height_ = h.height;
    bpp_ = h.bitsPerPixel;
    hasAlpha_ = (h.alpha & TJ_ALPHA_PRESENT) != 0 &&
                (h.alpha & (TJ_ALPHA_GREY | TJ_ALPHA_COLOUR)) != 0;
    // Flag 0x40 says the samples count from white. For a min-is-black page
    // with CCITT compression (byte 8 = 1) the filter sets it because of the
    // compression, but hostkit's CCITT decoder delivers the page's samples in
    // their stored sense (min-is-black): such rows are shown as they are.
    invert_ = (flags & TJ_IMG_WHITE_IS_ZERO) != 0 && h.ccittMinIsBlack != 1;
    palette_ = palette;
    if (flags & TJ_IMG_PALETTE) {
        kind_ = kPalette;
        if (bpp_ != 1 && bpp_ != 4 && bpp_ != 8) return false;
        channels_ = hasAlpha_ ? 4 : 3;
    } else if (bpp_ == 24) {
        kind_ = kRgb;
        channels_ = hasAlpha_ ? 4 : 3;
    } else if (bpp_ == 1 || bpp_ == 4 || bpp_ == 8) {
        kind_ = kGrey;
        channels_ = hasAlpha_ ? 2 : 1;
    } else {
        return false;
    }
    return true;
}

void PixelView::Convert(const u8* line, const u8* alpha, u8* out) const {
    const int ch = channels_;
    for (u32 x = 0; x < width_; ++x) {
        u8* o = out + static_cast<size_t>(x) * ch;
        u32 v;
        switch (bpp_) {
            case 1: v = (line[x >> 3] >> (7 - (x & 7))) & 1; break;
            case 4: v = (line[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF; break;
            case 8: v = line[x]; break;
            default: v = 0; break;
        }
        if (kind_ == kRgb) {
            o[0] = line[3 * x];
            o[1] = line[3 * x + 1];
            o[2] = line[3 * x + 2];
        } else if (kind_ == kPalette) {
            std::array<u8, 3> c = v < palette_.size() ? palette_[v] : std::array<u8, 3>{0, 0, 0};
            o[0] = c[0];
            o[1] = c[1];
            o[2] = c[2];
        } else {
            u32 g = bpp_ == 1 ? v * 255 : bpp_ == 4 ? v * 17 : v;
            o[0] = static_cast<u8>(invert_ ? 255 - g : g);
        }
        if (hasAlpha_) o[ch - 1] = alpha ? alpha[x] : 255;
    }
}

}  // namespace hk
