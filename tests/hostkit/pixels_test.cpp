// hostkit's pixel view against a pixel-by-pixel model of what a viewer
// shows, for every kind of header it takes (grey of 1, 4 and 8 bits counting
// from black or white, palettes shorter than their indices, RGB, each with
// and without alpha) at widths that end inside a byte; and the bilevel rows
// as bits.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "hostkit/pixels.h"

namespace {

using Bytes = std::vector<u8>;
using Palette = std::vector<std::array<u8, 3>>;

// One kind of header. ccittBlack only matters together with whiteIsZero, whose inversion it
// cancels.
struct Page {
    u32 bpp;
    bool palette, whiteIsZero, alpha, ccittBlack;
};

// The height is one because each test converts single rows. The palette's colours are not part of
// the header and go to Begin separately.
BitmapHeader HeaderOf(const Page& p, u32 width) {
    BitmapHeader h{};
    h.width = width;
    h.height = 1;
    h.bitsPerPixel = p.bpp;
    h.flags = (p.palette ? TJ_IMG_PALETTE : 0) | (p.whiteIsZero ? TJ_IMG_WHITE_IS_ZERO : 0);
    h.alpha = p.alpha ? 0x1001 : 0;
    h.ccittMinIsBlack = p.ccittBlack ? 1 : 0;
    return h;
}

// The rules of docs/decoders.md, one pixel at a time.
Bytes Model(const Page& p, u32 width, const Palette& pal, const Bytes& line, const Bytes& alpha) {
    // A set bit in a 1-bit page is 255 by default, 0 when white is zero, and 255 again when
    // ccittBlack is set as well.
    const bool invert = p.whiteIsZero && !p.ccittBlack;
    Bytes out;
    for (u32 x = 0; x < width; ++x) {
        // The leftmost pixel sits in the highest bits. At 1 bit, x = 10 is bit 5 of line[1]; at 4
        // bits, x = 3 is the low half of line[1]. At 24 bits v is not used.
        u32 v = p.bpp == 1 ? (line[x / 8] >> (7 - x % 8)) & 1
                : p.bpp == 4 ? (line[x / 2] >> (x % 2 ? 0 : 4)) & 15
                             : line[x];
        if (p.bpp == 24) {
            out.insert(out.end(), {line[3 * x], line[3 * x + 1], line[3 * x + 2]});
        } else if (p.palette) {
            // An index past the palette's end shows as black instead of reading beyond it: with 11
            // colours, index 11 gives 0, 0, 0.
            std::array<u8, 3> c = v < pal.size() ? pal[v] : std::array<u8, 3>{0, 0, 0};
            out.insert(out.end(), c.begin(), c.end());
        } else {
            // Samples are spread over the full range: 4-bit 15 becomes 255 and 9 becomes 153, or
            // 102 when inverted.
            u32 g = p.bpp == 1 ? v * 255 : p.bpp == 4 ? v * 17 : v;
            out.push_back(u8(invert ? 255 - g : g));
        }
        // A page with alpha keeps its extra channel even when no alpha row is given; each pixel is
        // then opaque.
        if (p.alpha) out.push_back(alpha.empty() ? 255 : alpha[x]);
    }
    return out;
}

TEST(PixelView, EveryLineRoutineEqualsThePixelModel) {
    const Page pages[] = {
        {1, false, false, false, false}, {1, false, true, false, false},
        {1, false, true, false, true},   {1, false, true, true, false},
        {4, false, false, false, false}, {4, false, true, false, false},
        {4, false, false, true, false},  {8, false, false, false, false},
        {8, false, true, false, false},  {8, false, true, true, false},
        {1, true, false, false, false},  {4, true, false, false, false},
        {8, true, false, false, false},  {8, true, false, true, false},
        {24, false, false, false, false}, {24, false, false, true, false},
    };
    Palette pal;
    // Eleven colours cover both indices of a 1-bit page but fall short of the 16 and 256 that 4
    // and 8 bits can address, so those pages reach the black fallback.
    for (u32 i = 0; i < 11; ++i) pal.push_back({u8(i * 20), u8(255 - i), u8(i * 7)});
    u32 seed = 5;
    // The fixed seed makes each run use the same bytes. They come from bits 16 to 23 because the
    // low bits of such a generator repeat after short periods.
    auto next = [&] { return u8((seed = seed * 1103515245u + 12345u) >> 16); };
    for (const Page& p : pages) {
        for (u32 width : {1u, 7u, 8u, 9u, 33u, 250u}) {
            SCOPED_TRACE(testing::Message() << "bpp " << p.bpp << " palette " << p.palette
                                            << " white " << p.whiteIsZero << " alpha " << p.alpha
                                            << " width " << width);
            // One Begin serves six conversions, three line contents each with and without an alpha
            // row, so Convert must not depend on what an earlier line left behind.
            hk::PixelView view;
            ASSERT_TRUE(view.Begin(HeaderOf(p, width), pal));
            // Rows are rounded up to whole bytes: 9 pixels at 1 bit take 2 bytes, 7 pixels at 24
            // bits take 21.
            Bytes line((size_t(width) * p.bpp + 7) / 8), alpha(width);
            for (u8& b : line) b = next();
            for (u8& b : alpha) b = next();
            // Extreme lines too: all clear and all set.
            for (int fill : {-1, 0x00, 0xFF}) {
                // The pass with -1 keeps the random line and has to run first, since the other two
                // overwrite it. The alpha row stays random throughout.
                if (fill >= 0) line.assign(line.size(), u8(fill));
                for (bool withAlpha : {true, false}) {
                    const Bytes& a = withAlpha ? alpha : Bytes();
                    Bytes out(size_t(width) * view.channels() + 8, 0xEE);
                    // The alpha row is also passed for pages without alpha, where the model adds
                    // no channel, so the view must ignore it there.
                    view.Convert(line.data(), withAlpha ? alpha.data() : nullptr, out.data());
                    const Bytes expect = Model(p, width, pal, line, a);
                    EXPECT_EQ(Bytes(out.begin(), out.end() - 8), expect);
                    EXPECT_EQ(Bytes(out.end() - 8, out.end()), Bytes(8, 0xEE)) << "wrote past the line";
                }
            }
        }
    }
}

TEST(PixelView, BilevelRowsAsBits) {
    for (bool whiteIsZero : {false, true}) {
        for (u32 width : {5u, 16u, 21u}) {
            SCOPED_TRACE(testing::Message() << "white " << whiteIsZero << " width " << width);
            hk::PixelView view;
            ASSERT_TRUE(view.Begin(HeaderOf({1, false, whiteIsZero, false, false}, width), {}));
            ASSERT_TRUE(view.bilevel());
            // Three bytes are enough for the widest row, 21 pixels. At widths 5 and 21 some source
            // bits past the row's end are set, so the check for clear padding below means
            // something.
            const Bytes line = {0xA5, 0x3C, 0xFF};
            Bytes grey(width);
            view.Convert(line.data(), nullptr, grey.data());
            for (bool whiteIsOne : {true, false}) {
                Bytes out((width + 7) / 8, 0xEE);
                // The bits are read through the returned pointer and not from out, so the test
                // does not rely on where the view leaves them.
                const u8* got = view.ConvertBits(line.data(), whiteIsOne, out.data());
                const Bytes bits(got, got + out.size());
                for (u32 x = 0; x < bits.size() * 8; ++x) {
                    const bool set = (bits[x / 8] >> (7 - x % 8)) & 1;
                    // Convert's grey row is the reference. With whiteIsZero false, the first
                    // source bit is 1 and its grey 255, so the output bit must be set when
                    // whiteIsOne is true and clear when it is false.
                    if (x >= width)
                        EXPECT_FALSE(set) << "padding bit " << x;
                    else
                        EXPECT_EQ(set, (grey[x] == 255) == whiteIsOne) << x;
                }
            }
        }
    }
    // One bit per pixel without alpha counts as bilevel above; either 8-bit depth or an alpha
    // channel must rule it out.
    hk::PixelView grey;
    ASSERT_TRUE(grey.Begin(HeaderOf({8, false, false, false, false}, 4), {}));
    EXPECT_FALSE(grey.bilevel());
    hk::PixelView withAlpha;
    ASSERT_TRUE(withAlpha.Begin(HeaderOf({1, false, false, true, false}, 4), {}));
    EXPECT_FALSE(withAlpha.bilevel());
}

}  // namespace
