// A whole page held for --orient.
#include "cli/oriented_page.h"

#include <cstring>
#include <new>

#include "hostkit/pixels.h"

namespace cli {

Orientation OrientationOf(const BitmapHeader& h) {
    Orientation o;
    u32 bits = h.orientation;
    o.mirror = (bits & 0x400) != 0;
    o.quarterTurns = (bits & 0x40) ? 1 : (bits & 0x80) ? 2 : (bits & 0x100) ? 3 : 0;
    o.flip = (h.flags & TJ_IMG_ORIENT4) != 0;
    return o;
}

u64 OrientedPage::BytesFor(const BitmapHeader& h) {
    const hk::LineLayout l = hk::DescribeLine(h);
    return u64(l.width) * l.height * u64(l.channels);
}

bool OrientedPage::Begin(u32 width, u32 height, int channels, const Orientation& o) {
    w_ = width;
    h_ = height;
    ch_ = channels;
    o_ = o;
    const unsigned __int128 bytes = static_cast<unsigned __int128>(width) * height * channels;
    if (bytes > SIZE_MAX / 2) return false;
    pixels_.reset(new (std::nothrow) u8[static_cast<size_t>(bytes)]);
    return pixels_ != nullptr;
}

void OrientedPage::OutRow(u32 y, u8* out) const {
    const u32 ow = outWidth(), oh = outHeight();
    // Where output pixel (x, y) comes from: undo the flip, the turn, then
    // the mirror.
    if (o_.flip) y = oh - 1 - y;
    for (u32 x = 0; x < ow; ++x) {
        u32 mx, my;  // in the mirrored page (w_ x h_)
        switch (o_.quarterTurns) {
            case 1: mx = y; my = h_ - 1 - x; break;  // turned clockwise
            case 2: mx = w_ - 1 - x; my = h_ - 1 - y; break;
            case 3: mx = w_ - 1 - y; my = x; break;  // turned anticlockwise
            default: mx = x; my = y; break;
        }
        const u32 sx = o_.mirror ? w_ - 1 - mx : mx;
        std::memcpy(out + size_t(x) * ch_, pixels_.get() + (size_t(my) * w_ + sx) * ch_, ch_);
    }
}

}  // namespace cli
