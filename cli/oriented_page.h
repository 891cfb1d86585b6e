// A whole page held for --orient, turned and mirrored as its bitmap header
// says when it is written out.
#pragma once

#include <memory>

#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

namespace cli {

// The orientation of a bitmap header as a transform of the stored page:
// mirror left to right first, then turn; image flag 0x01 flips top to bottom.
struct Orientation {
    bool mirror = false;   // 0x400
    int quarterTurns = 0;  // clockwise: 0x40 one, 0x80 two, 0x100 three
    bool flip = false;     // image flag 0x01
};

Orientation OrientationOf(const BitmapHeader& h);

class OrientedPage {
public:
    // What Begin takes for a page of header `h`: width x height pixels of
    // the channels the line description (hostkit DescribeLine) shows, as
    // the pixel view that fills the page converts them.
    static u64 BytesFor(const BitmapHeader& h);
    // False when the page does not fit in memory.
    bool Begin(u32 width, u32 height, int channels, const Orientation& o);
    // Stored row y, to be filled with width × channels bytes.
    u8* Row(u32 y) { return pixels_.get() + size_t(y) * w_ * ch_; }
    u32 outWidth() const { return o_.quarterTurns % 2 ? h_ : w_; }
    u32 outHeight() const { return o_.quarterTurns % 2 ? w_ : h_; }
    // Writes output row y (outWidth × channels bytes) into `out`.
    void OutRow(u32 y, u8* out) const;

private:
    u32 w_ = 0, h_ = 0;
    int ch_ = 0;
    Orientation o_;
    std::unique_ptr<u8[]> pixels_;
};

}  // namespace cli
