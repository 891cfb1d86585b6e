// Image file writers for PNG, PPM, PGM, PBM and PAM that take whole rows.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

namespace cli {

// The pixels handed to a writer: 8 bits per channel, 1 grey, 2 grey+alpha,
// 3 RGB, 4 RGBA. A bilevel page is grey holding only 0 and 255.
struct Layout {
    u32 width = 0, height = 0;
    int channels = 0;
    bool bilevel = false;
    // Dots per inch across and down as the bitmap header reports them (0:
    // none); PNG keeps them in a pHYs chunk, PNM and PAM in a comment.
    u32 xDpi = 0, yDpi = 0;
};

class ImageWriter {
public:
    virtual ~ImageWriter() = default;
    virtual bool Begin(const Layout& layout) = 0;
    // One row of width × channels bytes.
    virtual bool Row(const u8* row) = 0;
    // A writer of 1-bit rows for a bilevel page says so after Begin, and with
    // *whiteIsOne which bit value is white; it then takes each row packed
    // ((width + 7) / 8 bytes, first pixel in the most significant bit).
    virtual bool TakesBits(bool* /*whiteIsOne*/) const { return false; }
    virtual bool BitsRow(const u8* /*bits*/) { return false; }
    virtual bool End() = 0;
};

// The format of an output name's extension (png, ppm, pgm, pbm, pam), or
// empty for any other.
std::string FormatOfName(const std::string& path);

// Why `format` cannot hold pages of `layout`, or empty when it can.
std::string CannotHold(const std::string& format, const Layout& layout);

// format: png, ppm, pgm, pbm or pam. libpng is loaded by the first PNG
// writer's Begin, so that runs writing no PNG never load it.
std::unique_ptr<ImageWriter> MakeWriter(const std::string& format, FILE* out);

// Pixels per metre of a resolution in dots per inch, rounded (72 -> 2835).
u32 PixelsPerMetre(u32 dpi);

}  // namespace cli
