// hostkit pixel view: the page's tables and line routines, chosen once by
// Begin.
#include "hostkit/pixels.h"

#include <cstring>

namespace hk {

LineLayout DescribeLine(const BitmapHeader& h) {
    LineLayout l;
    l.width = h.width;
    l.height = h.height;
    l.bitsPerPixel = h.bitsPerPixel;
    // Rows are padded to whole bytes: 10 pixels of 4 bits take 5 bytes. The product is formed in
    // 64 bits, as width times depth can pass 32.
    l.lineBytes = static_cast<u32>((u64(h.width) * h.bitsPerPixel + 7) / 8);
    // The present bit alone is not enough; one of the two line kinds must be set too, or the page
    // is treated as having no alpha.
    l.alpha = (h.alpha & TJ_ALPHA_PRESENT) != 0 && (h.alpha & (TJ_ALPHA_GREY | TJ_ALPHA_COLOUR)) != 0;
    // Flag 0x40 says the samples count from white. For a min-is-black page
    // with CCITT compression (byte 8 = 1) the filter sets it because of the
    // compression, but hostkit's CCITT decoder delivers the page's samples in
    // their stored sense (min-is-black): such rows are shown as they are.
    l.invert = (h.flags & TJ_IMG_WHITE_IS_ZERO) != 0 && h.ccittMinIsBlack != 1;
    const bool palette = (h.flags & TJ_IMG_PALETTE) != 0;
    const u32 bpp = h.bitsPerPixel;
    l.oneBit = bpp == 1 && !palette;
    const bool packedDepth = bpp == 1 || bpp == 4 || bpp == 8;
    // A palette page with another depth, such as 24 bits, is unknown and does not fall through to
    // RGB.
    if (palette) l.kind = packedDepth ? LineLayout::kPalette : LineLayout::kUnknown;
    else if (bpp == 24) l.kind = LineLayout::kRgb;
    else if (packedDepth) l.kind = LineLayout::kGrey;
    const int colour = l.kind == LineLayout::kGrey ? 1 : 3;
    // Grey with alpha makes 2 channels and RGB or palette with alpha 4; an unknown layout has
    // none.
    l.channels = l.kind == LineLayout::kUnknown ? 0 : colour + (l.alpha ? 1 : 0);
    return l;
}

// Fills the tables and picks the line routine, so it has to run before any line is converted.
// False means the layout is unknown.
bool PixelView::Begin(const BitmapHeader& h, const std::vector<std::array<u8, 3>>& palette) {
    layout_ = DescribeLine(h);
    const LineLayout& l = layout_;
    width_ = l.width;
    height_ = l.height;
    bpp_ = l.bitsPerPixel;
    hasAlpha_ = l.alpha;
    invert_ = l.invert;
    kind_ = l.kind;
    channels_ = l.channels;
    bilevel_ = false;
    // AnyLine handles alpha and stays the choice for such pages; the cases below replace it when
    // there is none.
    convert_ = &AnyLine;
    switch (l.kind) {
        case LineLayout::kPalette:
            // All 256 entries are filled, with black past the end of a short palette, so any
            // sample finds a colour.
            for (u32 i = 0; i < 256; ++i)
                colour_[i] = i < palette.size() ? palette[i] : std::array<u8, 3>{0, 0, 0};
            if (!hasAlpha_) convert_ = &PaletteLine;
            return true;
        case LineLayout::kRgb:
            if (!hasAlpha_) convert_ = &CopyLine;
            return true;
        case LineLayout::kGrey: {
            // 255 divides evenly by 1, 15 and 255, so the top sample becomes exactly 255. At 4
            // bits the scale is 17: sample 10 gives 170, or 85 when inverted.
            const u32 top = (1u << bpp_) - 1, scale = 255 / top;
            for (u32 v = 0; v <= top; ++v) {
                const u32 g = v * scale;
                grey_[v] = static_cast<u8>(invert_ ? 255 - g : g);
            }
            if (bpp_ == 1) {
                // Maps a whole byte to eight greys, the highest bit leftmost. It is built from
                // grey_, which must be filled first and already holds the inversion.
                for (u32 b = 0; b < 256; ++b)
                    for (u32 i = 0; i < 8; ++i) bits_[b][i] = grey_[(b >> (7 - i)) & 1];
            }
            if (!hasAlpha_) {
                bilevel_ = bpp_ == 1;
                convert_ = bpp_ == 1 ? &BilevelLine : bpp_ == 4 ? &Grey4Line
                           : invert_ ? &Grey8Line : &CopyLine;
            }
            return true;
        }
        case LineLayout::kUnknown: break;
    }
    return false;
}

// The leftmost pixel sits in the high bits. At 4 bits, x = 5 is the low half of line[2].
u32 PixelView::Sample(const u8* line, u32 x) const {
    switch (bpp_) {
        case 1: return (line[x >> 3] >> (7 - (x & 7))) & 1;
        case 4: return (line[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
        case 8: return line[x];
        default: return 0;
    }
}

// 8-bit grey counting from black and RGB: the line is the output.
void PixelView::CopyLine(const PixelView& v, const u8* line, const u8*, u8* out) {
    std::memcpy(out, line, static_cast<size_t>(v.width_) * v.channels_);
}

void PixelView::Grey8Line(const PixelView& v, const u8* line, const u8*, u8* out) {
    for (u32 x = 0; x < v.width_; ++x) out[x] = v.grey_[line[x]];
}

void PixelView::Grey4Line(const PixelView& v, const u8* line, const u8*, u8* out) {
    const u32 pairs = v.width_ / 2;
    for (u32 i = 0; i < pairs; ++i) {
        out[2 * i] = v.grey_[line[i] >> 4];
        out[2 * i + 1] = v.grey_[line[i] & 0xF];
    }
    // An odd width ends in the high half of one more byte: 5 pixels are two pairs and then line[2]
    // >> 4.
    if (v.width_ & 1) out[v.width_ - 1] = v.grey_[line[pairs] >> 4];
}

void PixelView::BilevelLine(const PixelView& v, const u8* line, const u8*, u8* out) {
    const u32 whole = v.width_ / 8;
    for (u32 i = 0; i < whole; ++i) std::memcpy(out + 8 * size_t(i), v.bits_[line[i]].data(), 8);
    // Width 13 is one whole byte and 5 pixels of line[1]. Copying just those keeps the write
    // within the row, and with no rest the next byte is not read.
    if (const u32 rest = v.width_ & 7) std::memcpy(out + 8 * size_t(whole), v.bits_[line[whole]].data(), rest);
}

void PixelView::PaletteLine(const PixelView& v, const u8* line, const u8*, u8* out) {
    for (u32 x = 0; x < v.width_; ++x) std::memcpy(out + 3 * size_t(x), v.colour_[v.Sample(line, x)].data(), 3);
}

// Lines with alpha: pixel by pixel through the same tables.
void PixelView::AnyLine(const PixelView& v, const u8* line, const u8* alpha, u8* out) {
    const int ch = v.channels_;
    for (u32 x = 0; x < v.width_; ++x) {
        u8* o = out + static_cast<size_t>(x) * ch;
        if (v.kind_ == LineLayout::kRgb) {
            std::memcpy(o, line + 3 * size_t(x), 3);
        } else if (v.kind_ == LineLayout::kPalette) {
            std::memcpy(o, v.colour_[v.Sample(line, x)].data(), 3);
        } else {
            o[0] = v.grey_[v.Sample(line, x)];
        }
        // Without an alpha line the pixel is made opaque.
        if (v.hasAlpha_) o[ch - 1] = alpha ? alpha[x] : 255;
    }
}

// The result may be line itself, with out left untouched, so callers must use the returned pointer
// and keep line alive as long as they do.
const u8* PixelView::ConvertBits(const u8* line, bool whiteIsOne, u8* out) const {
    const u32 bytes = (width_ + 7) / 8;
    // A stored 1 bit shows white when the samples count from white.
    const bool flip = whiteIsOne == invert_;
    const u32 rest = width_ & 7;
    if (!flip && rest == 0) return line;
    // With invert_ set, grey_ shows a 1 bit as black, so whiteIsOne then needs the complement;
    // with both false it is needed as well.
    if (flip) {
        for (u32 i = 0; i < bytes; ++i) out[i] = static_cast<u8>(~line[i]);
    } else {
        std::memcpy(out, line, bytes);
    }
    // Clears the padding after the last pixel, and does so after the flip, which would turn zero
    // padding into ones. For a rest of 3 the mask is 0xE0.
    if (rest != 0) out[bytes - 1] &= static_cast<u8>(0xFF00u >> rest);
    return out;
}

}  // namespace hk
