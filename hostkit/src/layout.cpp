// hostkit page layouts, read from the file's own fields.
#include "hostkit/layout.h"

#include <algorithm>
#include <set>

#include "tiffjfif/host_abi.h"

namespace hk {

namespace {

// Positioned reads of a stream, in the file's byte order.
class Reader {
public:
    explicit Reader(Stream& s) : s_(s), size_(s.Size()) {}
    u64 size() const { return size_; }
    // Testing at against the size first keeps size_ - at from wrapping. With 100 bytes, a read of
    // 4 at 98 fails because only 2 are left. A short read counts as failure too.
    bool Read(u64 at, void* dst, u32 n) {
        if (at > size_ || n > size_ - at || s_.Seek64(at) != 0) return false;
        u32 got = 0;
        return s_.Read(dst, n, &got) == 0 && got == n;
    }
    bool U16(u64 at, u16* v) {
        u8 b[2];
        if (!Read(at, b, 2)) return false;
        *v = big ? u16(b[0] << 8 | b[1]) : u16(b[1] << 8 | b[0]);
        return true;
    }
    bool U32(u64 at, u32* v) {
        u8 b[4];
        if (!Read(at, b, 4)) return false;
        *v = 0;
        // The first round fills the top byte. For little-endian 2A 00 00 00 the last round takes
        // b[0] with shift 0, giving 42. On a failed read *v is left untouched.
        for (int i = 0; i < 4; ++i) *v |= u32(b[big ? i : 3 - i]) << (8 * (3 - i));
        return true;
    }
    bool U64(u64 at, u64* v) {
        u8 b[8];
        if (!Read(at, b, 8)) return false;
        *v = 0;
        for (int i = 0; i < 8; ++i) *v |= u64(b[big ? i : 7 - i]) << (8 * (7 - i));
        return true;
    }
    // Must be set before the first U16, U32 or U64: TiffLayouts takes it from the byte order mark,
    // JpegLayouts sets it to true.
    bool big = false;

private:
    Stream& s_;
    u64 size_;
};

// The fields of one IFD that decide how much a reader holds.
struct Fields {
    u32 width = 0, length = 0, bits = 1, samples = 1, compression = 1, planar = 1;
    // These are the values for absent tags. The largest rowsPerStrip means one strip for the whole
    // page; LayoutBytes cuts it down to the page length.
    u64 rowsPerStrip = 0xFFFFFFFFu, tileWidth = 0, tileLength = 0;
};

enum Tag : u16 {
    kWidth = 256, kLength = 257, kBits = 258, kCompression = 259, kSamples = 277,
    kRowsPerStrip = 278, kPlanar = 284, kTileWidth = 322, kTileLength = 323,
};

// A count or offset: 8 bytes in BigTIFF, 4 otherwise.
bool Word(Reader& r, u64 at, bool bigTiff, u64* v) {
    if (bigTiff) return r.U64(at, v);
    u32 w = 0;
    if (!r.U32(at, &w)) return false;
    *v = w;
    return true;
}

// The first value of an entry of type SHORT, LONG or LONG8 (BigTIFF).
bool FirstValue(Reader& r, u64 entry, bool bigTiff, u64 base, u64* v) {
    // An entry holds its tag at 0, type at 2 and count at 4; the value field follows at 8, or at
    // 12 in BigTIFF, where the count takes 8 bytes.
    u16 type = 0;
    if (!r.U16(entry + 2, &type)) return false;
    u64 count = 0;
    if (!Word(r, entry + 4, bigTiff, &count)) return false;
    // Any other type gives size 0 and fails, so the caller skips the entry and keeps the default.
    const u32 size = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
    if (size == 0 || count == 0) return false;
    const u32 inline_ = bigTiff ? 8 : 4;
    u64 at = entry + (bigTiff ? 12 : 8);
    // Values that fit stay in the entry, others sit at an offset from base. In a classic file two
    // SHORTs take 4 bytes and are inline, while the three bit depths of an RGB page take 6 and are
    // not.
    if (count * size > inline_) {
        u64 off = 0;
        if (!Word(r, at, bigTiff, &off)) return false;
        at = base + off;
    }
    if (size == 2) {
        u16 s = 0;
        if (!r.U16(at, &s)) return false;
        *v = s;
    } else if (size == 4) {
        u32 l = 0;
        if (!r.U32(at, &l)) return false;
        *v = l;
    } else if (!r.U64(at, v)) {
        return false;
    }
    return true;
}

constexpr u32 kCompressionNone = 1, kCompressionJpegOld = 6, kCompressionJpeg = 7;
// Compressions whose strips the host's decoders deliver a row at a time.
bool HostDecoded(u32 c) { return c == 2 || c == 3 || c == 4 || c == 8 || c == 32946; }

// Products are formed in 128 bits and capped at the largest u64, so that a huge page reads as huge
// and does not wrap to a small number.
u64 Saturate(unsigned __int128 v) { return v > ~u64(0) ? ~u64(0) : u64(v); }

// The bytes a reader holds at once: a row of tiles, one pixel row, an MCU row or a whole strip,
// depending on tiling and compression.
u64 LayoutBytes(const Fields& f) {
    using Wide = unsigned __int128;
    const u64 pixelBits = u64(f.bits) * f.samples;
    const u64 rowBytes = (u64(f.width) * pixelBits + 7) / 8;
    if (f.tileWidth != 0 && f.tileLength != 0) {
        // One row of tiles: the page's width rounded up to whole tiles.
        const u64 across = (u64(f.width) + f.tileWidth - 1) / f.tileWidth;
        // A page 1000 wide with 256-wide tiles needs 4 across. At 24 bits that is 1024 * 3 = 3072
        // bytes a row, and 786432 for tiles 256 rows high.
        return Saturate((Wide(across) * f.tileWidth * pixelBits + 7) / 8 * f.tileLength);
    }
    if (f.compression == kCompressionNone || HostDecoded(f.compression)) return rowBytes;
    // A rowsPerStrip of 0 is taken as 1, and one beyond the page as the page length.
    const u64 rows = std::min<u64>(std::max<u64>(f.rowsPerStrip, 1), f.length);
    if (f.compression == kCompressionJpeg || f.compression == kCompressionJpegOld)
        return Saturate(Wide(rowBytes) * std::min<u64>(rows, 16));  // an MCU row
    return Saturate(Wide(rowBytes) * rows);
}

std::vector<PageLayout> TiffLayouts(Reader& r, u64 base) {
    std::vector<PageLayout> out;
    u8 head[4];
    // The byte order mark is the same letter twice, II or MM, so it can be read before the order
    // is known.
    if (!r.Read(base, head, 4) || head[0] != head[1] || (head[0] != 'I' && head[0] != 'M'))
        return out;
    r.big = head[0] == 'M';
    u16 magic = 0;
    // If this read fails, magic stays 0 and the test below returns no pages.
    r.U16(base + 2, &magic);
    const bool bigTiff = magic == 43;
    if (magic != 42 && !bigTiff) return out;
    u64 ifd = 0;
    if (!Word(r, base + (bigTiff ? 8 : 4), bigTiff, &ifd)) return out;
    std::set<u64> seen;
    const u32 entrySize = bigTiff ? 20 : 12;
    // IFDs may overlap: the entries read in all are bounded by the file's
    // size, so that the walk costs what the file is worth.
    u64 budget = 4 * (r.size() / entrySize) + 65536;
    // The chain ends at offset 0, at an IFD already visited, which would loop for ever, or at
    // 65536 pages.
    while (ifd != 0 && out.size() < 65536 && seen.insert(ifd).second) {
        const u64 at = base + ifd;
        u64 count = 0;
        if (bigTiff) {
            if (!r.U64(at, &count)) break;
        } else {
            u16 c = 0;
            if (!r.U16(at, &c)) break;
            count = c;
        }
        const u64 entries = at + (bigTiff ? 8 : 2);
        // Dividing the room that is left avoids multiplying an unchecked count, and the min keeps
        // the subtraction from wrapping when the entries start past the end of the file.
        if (count > (r.size() - std::min(r.size(), entries)) / entrySize || count > budget) break;
        budget -= count;
        Fields f;
        for (u64 i = 0; i < count; ++i) {
            const u64 e = entries + i * entrySize;
            u16 tag = 0;
            u64 v = 0;
            // An unreadable entry is passed over and its default stays; the entries after it still
            // count.
            if (!r.U16(e, &tag) || !FirstValue(r, e, bigTiff, base, &v)) continue;
            switch (tag) {
                case kWidth: f.width = u32(std::min<u64>(v, 0xFFFFFFFFu)); break;
                case kLength: f.length = u32(std::min<u64>(v, 0xFFFFFFFFu)); break;
                // Capping bits at 64 and samples at 65535 keeps a pixel below 2^22 bits, so width
                // times pixel bits in LayoutBytes fits a u64.
                case kBits: f.bits = u32(std::min<u64>(v, 64)); break;
                case kCompression: f.compression = u32(v); break;
                case kSamples: f.samples = u32(std::min<u64>(v, 0xFFFF)); break;
                case kRowsPerStrip: f.rowsPerStrip = v; break;
                case kPlanar: f.planar = u32(v); break;
                case kTileWidth: f.tileWidth = v; break;
                case kTileLength: f.tileLength = v; break;
                default: break;
            }
        }
        // Each IFD walked to its end adds one layout, even without a width, so the layouts keep
        // the order of the chain.
        out.push_back({f.width, f.length, LayoutBytes(f)});
        // The offset of the next IFD follows the last entry. If it cannot be read, the pages found
        // so far are returned.
        if (!Word(r, entries + count * entrySize, bigTiff, &ifd)) break;
    }
    return out;
}

// A JPEG frame: baseline and extended frames are decoded an MCU row at a
// time; progressive ones (SOF2, SOF6, SOF10, SOF14) and sequential
// arithmetic-coded ones (SOF9, which the filter decodes whole too) keep 2
// bytes per coefficient of every block of every component.
std::vector<PageLayout> JpegLayouts(Reader& r) {
    std::vector<PageLayout> out;
    u64 at = 0;
    u8 soi[2];
    // Without a start marker at 0 the stream is tried once more at 128; the next test checks the
    // marker at whichever place was chosen.
    if (!r.Read(0, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) at = 128;
    if (!r.Read(at, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) return out;
    r.big = true;
    at += 2;
    for (;;) {
        u8 m[2];
        if (!r.Read(at, m, 2) || m[0] != 0xFF) return out;
        // Fill bytes of 0xFF may precede a marker. Moving by one lets the second 0xFF serve as the
        // start of the next pair.
        if (m[1] == 0xFF) {
            ++at;
            continue;
        }
        u16 length = 0;
        // The length counts its own two bytes, so less than 2 is invalid. Skipping takes 2 more
        // for the marker: a length of 16 moves on by 18.
        if (!r.U16(at + 2, &length) || length < 2) return out;
        const u8 marker = m[1];
        // C4, C8 and CC lie within the range of frame markers but do not start a frame.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                           marker != 0xC8 && marker != 0xCC;
        if (!frame) {
            // Scan data or the end of the image before any frame leaves no size to report.
            if (marker == 0xDA || marker == 0xD9) return out;
            at += 2 + length;
            continue;
        }
        u8 f[6];
        u16 height = 0, width = 0;
        // After marker and length come the precision at 4, height at 5, width at 7 and the
        // component count at 9, which is f[5]. Three bytes for each component follow from 10.
        if (!r.Read(at + 4, f, 6) || !r.U16(at + 5, &height) || !r.U16(at + 7, &width)) return out;
        const u32 comps = f[5];
        u32 hmax = 1, vmax = 1;
        std::vector<std::pair<u32, u32>> sampling;
        for (u32 c = 0; c < comps; ++c) {
            u8 cs[3];
            if (!r.Read(at + 10 + 3 * c, cs, 3)) return out;
            // The high half of the byte is the horizontal factor, the low half the vertical one:
            // 0x21 gives 2 and 1. A factor of 0 is raised to 1.
            sampling.push_back({std::max(1, cs[1] >> 4), std::max(1, cs[1] & 15)});
            hmax = std::max(hmax, sampling.back().first);
            vmax = std::max(vmax, sampling.back().second);
        }
        const bool progressive = (marker & 3) == 2 || marker == 0xC9;
        u64 bytes = 0;
        for (auto [h, v] : sampling) {
            // Rounded up to whole blocks: at width 1000 and hmax 2, a component with h = 2 has 125
            // blocks across and one with h = 1 has 63.
            const u64 blocksAcross = (u64(width) * h + 8 * hmax - 1) / (8 * hmax);
            const u64 blocksDown = (u64(height) * v + 8 * vmax - 1) / (8 * vmax);
            // A block is 64 coefficients of 2 bytes. At width 1000 with factors 2x2, 1x1 and 1x1,
            // one MCU row takes 125 * 2 * 128 + 2 * 63 * 128 = 48128 bytes.
            bytes += progressive ? blocksAcross * blocksDown * 128 : blocksAcross * v * 64 * 2;
        }
        out.push_back({width, height, bytes});
        return out;
    }
}

}  // namespace

std::vector<PageLayout> ReadPageLayouts(Stream& stream, u16 fileId) {
    Reader r(stream);
    std::vector<PageLayout> out;
    if (fileId == TJ_FILE_JPEG) {
        out = JpegLayouts(r);
    } else if (fileId == TJ_FILE_TIFF) {
        out = TiffLayouts(r, 0);
    } else if (fileId == TJ_FILE_TIFF_PREFIXED) {
        u8 b[4];
        // The start of the TIFF is stored little-endian whatever order the TIFF itself uses. It
        // becomes the base that is added to the offsets inside.
        if (r.Read(20, b, 4)) out = TiffLayouts(r, u32(b[0]) | u32(b[1]) << 8 | u32(b[2]) << 16 | u32(b[3]) << 24);
    }
    // The walk leaves the stream anywhere, so it is put back to the start for the next reader.
    stream.Seek64(0);
    return out;
}

}  // namespace hk
