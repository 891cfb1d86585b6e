// Thumbnails scaled while the lines arrive.
#include "cli/thumbnail.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "cli/oriented_page.h"

namespace cli {

// Averages pages down to small images as their lines come in and stores them as data URIs. A
// section event closes the section before it and resets the state; header and palette events
// supply what the first scan line needs to set up sizes and buffers. Lines add to the sums of the
// current thumbnail row, FlushRow turns these into averages, and EndSection orients and encodes
// the image. Finish must follow the last event, because no event closes the last section.
void ThumbnailListener::OnEvent(const hk::Event& e) {
    switch (e.id) {
        case SO_SECTION_TYPE:
            if (inSection_) EndSection();
            inSection_ = true;
            started_ = false;
            header_ = {};
            palette_.clear();
            line_ = 0;
            break;
        case SO_BITMAP_HEADER: std::memcpy(&header_, e.record, sizeof header_); break;
        case SO_PALETTE_ENTRY:
            palette_.push_back({u8(e.args[0]), u8(e.args[1]), u8(e.args[2])});
            break;
        case SO_SCAN_LINE:
        case SO_SCAN_LINE_ALPHA: {
            if (!started_) {
                started_ = true;
                // A width of 0 marks the section as having no thumbnail: later lines stop at the
                // check below and EndSection stores an empty string.
                if (!view_.Begin(header_, palette_) || header_.width == 0 || header_.height == 0) {
                    width_ = 0;
                    break;
                }
                const u32 w = header_.width, h = header_.height;
                const u32 side = std::max(w, h);
                // Pages are never enlarged. With longest_ 256, 1700 by 2200 gives 1700 * 256 /
                // 2200 = 197 by 256; the width of a 10 by 10000 page would come to 0 and is held
                // at 1.
                width_ = side <= longest_ ? w : std::max<u32>(1, u32(u64(w) * longest_ / side));
                height_ = side <= longest_ ? h : std::max<u32>(1, u32(u64(h) * longest_ / side));
                const int ch = view_.channels();
                pixels_.assign(size_t(w) * ch, 0);
                column_.resize(w);
                for (u32 x = 0; x < w; ++x) column_[x] = u32(u64(x) * width_ / w);
                sums_.assign(size_t(width_) * ch, 0);
                counts_.assign(width_, 0);
                image_.assign(size_t(width_) * height_ * ch, 0);
                row_ = 0;
            }
            // Lines beyond the header's height are dropped; the first of them would give a target
            // equal to height_, one row past the end of image_.
            if (width_ == 0 || line_ >= header_.height) break;
            const u32 target = u32(u64(line_) * height_ / header_.height);
            if (target != row_) {
                FlushRow();
                row_ = target;
            }
            view_.Convert(e.line, e.id == SO_SCAN_LINE_ALPHA ? e.alpha : nullptr, pixels_.data());
            const int ch = view_.channels();
            const u8* p = pixels_.data();
            for (u32 x = 0; x < header_.width; ++x, p += ch) {
                const u32 c = column_[x];
                u32* s = &sums_[size_t(c) * ch];
                for (int k = 0; k < ch; ++k) s[k] += p[k];
                ++counts_[c];
            }
            ++line_;
            break;
        }
        default: break;
    }
}

void ThumbnailListener::FlushRow() {
    const int ch = view_.channels();
    u8* out = &image_[size_t(row_) * width_ * ch];
    for (u32 c = 0; c < width_; ++c) {
        const u32 n = counts_[c];
        for (int k = 0; k < ch; ++k) {
            u32& s = sums_[size_t(c) * ch + k];
            // Rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3. Sums and counts
            // return to 0 for the next row.
            out[size_t(c) * ch + k] = n != 0 ? u8((s + n / 2) / n) : 0;
            s = 0;
        }
        counts_[c] = 0;
    }
}

void ThumbnailListener::EndSection() {
    std::string uri;
    if (started_ && width_ != 0 && line_ != 0) {
        // The last row has no later line to trigger its flush.
        FlushRow();
        // Shown as a viewer shows the page: turned and mirrored as its
        // header says.
        const int ch = view_.channels();
        OrientedPage page;
        if (page.Begin(width_, height_, ch, OrientationOf(header_))) {
            for (u32 y = 0; y < height_; ++y)
                std::memcpy(page.Row(y), &image_[size_t(y) * width_ * ch], size_t(width_) * ch);
            // Writes back into image_, so the copying loop must finish first. A quarter turn swaps
            // the sides but keeps the pixel count, so the buffer still fits.
            for (u32 y = 0; y < page.outHeight(); ++y)
                page.OutRow(y, &image_[size_t(y) * page.outWidth() * ch]);
            uri = "data:image/png;base64," +
                  Base64(EncodePng(image_.data(), page.outWidth(), page.outHeight(), ch));
        }
    }
    // Added even when empty, so that entry i belongs to section i, as the report row expects.
    done_.push_back(std::move(uri));
    inSection_ = false;
    // Swapping with an empty vector releases the memory; clear() would keep the capacity.
    std::vector<u8>().swap(image_);
}

std::vector<std::string>& ThumbnailListener::Finish() {
    if (inSection_) EndSection();
    return done_;
}

namespace {

void Chunk(std::string* png, const char* type, const std::string& data) {
    const u32 n = u32(data.size());
    const char len[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    png->append(len, 4);
    std::string body = std::string(type, 4) + data;
    png->append(body);
    // The checksum covers type and data but not the length field, which counts the data alone.
    const u32 crc = u32(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    const char c[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    png->append(c, 4);
}

}  // namespace

std::string EncodePng(const u8* pixels, u32 width, u32 height, int channels) {
    static constexpr u8 kColourType[] = {0, 4, 2, 6};  // grey, grey+alpha, RGB, RGBA
    // Each row with filter type "Sub" (the difference to the pixel on its
    // left), which suits the smooth rows of a scaled page.
    const size_t stride = size_t(width) * channels;
    std::string raw;
    raw.reserve((stride + 1) * height);
    for (u32 y = 0; y < height; ++y) {
        const u8* r = pixels + y * stride;
        raw.push_back(1);
        // A row's first pixel is stored unchanged. Differences wrap modulo 256: 10 after 20 is
        // stored as 246, and the decoder's addition wraps back to 10.
        for (size_t i = 0; i < stride; ++i)
            raw.push_back(char(i < size_t(channels) ? r[i] : u8(r[i] - r[i - channels])));
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize,
              reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
    packed.resize(packedSize);
    std::string ihdr;
    for (u32 v : {width, height}) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        ihdr.append(b, 4);
    }
    // Bit depth and colour type, then zeros for the compression method, filter method and no
    // interlacing.
    ihdr += std::string{char(8), char(kColourType[channels - 1]), 0, 0, 0};
    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(&png, "IHDR", ihdr);
    Chunk(&png, "IDAT", packed);
    Chunk(&png, "IEND", "");
    return png;
}

std::string Base64(const std::string& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The u8 casts stop bytes from 0x80 up from sign-extending over their neighbours.
        const u32 v = u32(u8(bytes[i])) << 16 | u32(u8(bytes[i + 1])) << 8 | u8(bytes[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out.push_back(kDigits[v >> k & 63]);
    }
    // One or two bytes remain: "M" gives "TQ==" and "Ma" gives "TWE=".
    if (i < bytes.size()) {
        u32 v = u32(u8(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= u32(u8(bytes[i + 1])) << 8;
        out.push_back(kDigits[v >> 18 & 63]);
        out.push_back(kDigits[v >> 12 & 63]);
        out.push_back(i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=');
        out.push_back('=');
    }
    return out;
}

}  // namespace cli
