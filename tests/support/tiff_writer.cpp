/*
 * Lays out small TIFF files byte by byte from data blocks and IFD entries held in memory. Entry
 * values are turned into file byte order as they are added, through the owning writer's Put16 and
 * Put32. Build then writes header, blocks and IFDs in one pass, while IfdSize and IfdOffset
 * predict the positions it needs for links, so both sides must keep the same size and padding
 * rules. Offsets count from the TIFF header, not from the start of a prefix.
 */
#include "support/tiff_writer.h"

#include <stdexcept>

namespace tjt {

void TiffWriter::Put16(std::vector<u8>* out, u32 v) const {
    if (big_) {
        out->push_back(static_cast<u8>(v >> 8));
        out->push_back(static_cast<u8>(v));
    } else {
        out->push_back(static_cast<u8>(v));
        out->push_back(static_cast<u8>(v >> 8));
    }
}

void TiffWriter::Put32(std::vector<u8>* out, u32 v) const {
    if (big_) {
        for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<u8>(v >> s));
    } else {
        for (int s = 0; s <= 24; s += 8) out->push_back(static_cast<u8>(v >> s));
    }
}

TiffWriter::Ifd& TiffWriter::Ifd::Add(u16 tag, u16 type, size_t count, const std::vector<u8>& data,
                                      int) {
    // Entries keep the order of the calls, neither sorted nor merged, so a test can write a tag
    // twice. The count is values, not bytes: one RATIONAL has count 1 and 8 bytes of data.
    Entry e;
    e.tag = tag;
    e.type = type;
    e.count = static_cast<u32>(count);
    e.data = data;
    entries.push_back(std::move(e));
    return *this;
}

TiffWriter::Ifd& TiffWriter::Ifd::Ascii(u16 tag, const std::string& s, bool nul) {
    std::vector<u8> d(s.begin(), s.end());
    if (nul) d.push_back(0);
    return Add(tag, 2, d.size(), d, 1);
}

TiffWriter::Ifd& TiffWriter::Ifd::Short(u16 tag, const std::vector<u32>& v) {
    std::vector<u8> d;
    for (u32 x : v) w_->Put16(&d, x);
    return Add(tag, 3, v.size(), d, 2);
}

TiffWriter::Ifd& TiffWriter::Ifd::Long(u16 tag, const std::vector<u32>& v) {
    std::vector<u8> d;
    for (u32 x : v) w_->Put32(&d, x);
    return Add(tag, 4, v.size(), d, 4);
}

TiffWriter::Ifd& TiffWriter::Ifd::Rational(u16 tag, const std::vector<std::pair<u32, u32>>& v) {
    std::vector<u8> d;
    for (auto [n, q] : v) {
        w_->Put32(&d, n);
        w_->Put32(&d, q);
    }
    return Add(tag, 5, v.size(), d, 8);
}

TiffWriter::Ifd& TiffWriter::Ifd::Bytes(u16 tag, u16 type, u32 count,
                                        const std::vector<u8>& fileOrderData) {
    return Add(tag, type, count, fileOrderData, 1);
}

TiffWriter::Ifd& TiffWriter::Ifd::Raw(u16 tag, u16 type, u32 count, u32 valueWord) {
    Entry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    // With a value word set, data stays empty, so nothing is stored after the IFD and IfdSize adds
    // nothing for this entry.
    e.valueWord = valueWord;
    entries.push_back(std::move(e));
    return *this;
}

u32 TiffWriter::AddData(const std::vector<u8>& bytes) {
    // Blocks follow the header directly and are only ever appended, so the offset stays right
    // whatever is added later. After a first block of 33 bytes, padded to 34, the second one
    // starts at 8 + 34 = 42.
    u32 at = 8;
    for (const auto& b : blocks_) at += static_cast<u32>(b.size());
    blocks_.push_back(bytes);
    if (blocks_.back().size() & 1) blocks_.back().push_back(0);  // keep word alignment
    return at;
}

TiffWriter::Ifd& TiffWriter::NewIfd() {
    ifds_.push_back(Ifd(this));
    // The reference points into a vector, so finish with one IFD before calling NewIfd again,
    // which may move it.
    return ifds_.back();
}

u32 TiffWriter::IfdSize(const Ifd& ifd) const {
    u32 size = 2 + 12 * static_cast<u32>(ifd.entries.size()) + 4;
    // Must agree with the tail that Build writes: values of up to 4 bytes sit in the entry, longer
    // ones take an even number of bytes, so 5 bytes count as 6.
    for (const Entry& e : ifd.entries)
        if (!e.valueWord && e.data.size() > 4) size += static_cast<u32>((e.data.size() + 1) & ~1u);
    return size;
}

u32 TiffWriter::IfdOffset(int i) const {
    u32 at = 8;
    for (const auto& b : blocks_) at += static_cast<u32>(b.size());
    for (int k = 0; k < i; ++k) at += IfdSize(ifds_[k]);
    return at;
}

std::vector<u8> TiffWriter::Build() const {
    std::vector<u8> out;
    out.push_back(big_ ? 'M' : 'I');
    out.push_back(big_ ? 'M' : 'I');
    Put16(&out, magic_);
    Put32(&out, firstRaw_ ? *firstRaw_ : (ifds_.empty() ? 0 : IfdOffset(0)));
    for (const auto& b : blocks_) out.insert(out.end(), b.begin(), b.end());
    for (size_t i = 0; i < ifds_.size(); ++i) {
        const Ifd& ifd = ifds_[i];
        u32 start = IfdOffset(static_cast<int>(i));
        // Catches IfdSize and the writing code drifting apart, which would otherwise leave links
        // pointing at wrong bytes.
        if (out.size() != start) throw std::logic_error("TiffWriter layout");
        u32 extra = start + 2 + 12 * static_cast<u32>(ifd.entries.size()) + 4;
        std::vector<u8> tail;
        Put16(&out, static_cast<u32>(ifd.entries.size()));
        for (const Entry& e : ifd.entries) {
            Put16(&out, e.tag);
            Put16(&out, e.type);
            Put32(&out, e.count);
            if (e.valueWord) {
                Put32(&out, *e.valueWord);
            } else if (e.data.size() <= 4) {
                // Short values are left-justified and zero-filled: a big-endian SHORT 8 becomes 00
                // 08 00 00. The bytes are already in file order, so Put32 must not touch them.
                std::vector<u8> word = e.data;
                word.resize(4, 0);
                out.insert(out.end(), word.begin(), word.end());
            } else {
                Put32(&out, extra + static_cast<u32>(tail.size()));
                tail.insert(tail.end(), e.data.begin(), e.data.end());
                if (tail.size() & 1) tail.push_back(0);
            }
        }
        // A raw link wins over an IFD index, and an index wins over the default next IFD. A
        // negative index ends the chain.
        u32 link = 0;
        if (ifd.linkRaw_) link = *ifd.linkRaw_;
        else if (ifd.linkIndex_) link = *ifd.linkIndex_ < 0 ? 0 : IfdOffset(*ifd.linkIndex_);
        else if (i + 1 < ifds_.size()) link = IfdOffset(static_cast<int>(i + 1));
        Put32(&out, link);
        out.insert(out.end(), tail.begin(), tail.end());
    }
    if (prefix_.empty()) return out;
    std::vector<u8> full = prefix_;
    if (full.size() >= 24) {
        u32 at = static_cast<u32>(prefix_.size());
        // This field is little-endian whatever the byte order of the TIFF behind it.
        for (int k = 0; k < 4; ++k) full[20 + k] = static_cast<u8>(at >> (8 * k));
    }
    full.insert(full.end(), out.begin(), out.end());
    return full;
}

std::vector<u8> SimpleTiff(u32 width, u32 height, u32 samples, u32 bits, u32 photometric,
                           const std::vector<u8>& pixels, bool bigEndian) {
    TiffWriter w(bigEndian);
    // The pixels are copied as they are, so samples wider than 8 bits must already be in the
    // file's byte order.
    u32 data = w.AddData(pixels);
    auto& ifd = w.NewIfd();
    ifd.Long(kImageWidth, {width}).Long(kImageLength, {height});
    std::vector<u32> bps(samples, bits);
    ifd.Short(kBitsPerSample, bps).Short(kCompression, {1}).Short(kPhotometric, {photometric});
    ifd.Long(kStripOffsets, {data}).Short(kSamplesPerPixel, {samples});
    ifd.Long(kRowsPerStrip, {height}).Long(kStripByteCounts, {static_cast<u32>(pixels.size())});
    return w.Build();
}

TiffWriter::Ifd& AddGreyPage(TiffWriter& w, std::initializer_list<u16> omit) {
    std::vector<u8> px(32);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<u8>(i * 8);
    u32 data = w.AddData(px);
    auto& ifd = w.NewIfd();
    auto want = [&](u16 tag) {
        for (u16 o : omit)
            if (o == tag) return false;
        return true;
    };
    if (want(kImageWidth)) ifd.Long(kImageWidth, {8});
    if (want(kImageLength)) ifd.Long(kImageLength, {4});
    if (want(kBitsPerSample)) ifd.Short(kBitsPerSample, {8});
    if (want(kCompression)) ifd.Short(kCompression, {1});
    if (want(kPhotometric)) ifd.Short(kPhotometric, {1});
    if (want(kStripOffsets)) ifd.Long(kStripOffsets, {data});
    if (want(kSamplesPerPixel)) ifd.Short(kSamplesPerPixel, {1});
    if (want(kRowsPerStrip)) ifd.Long(kRowsPerStrip, {4});
    if (want(kStripByteCounts)) ifd.Long(kStripByteCounts, {32});
    return ifd;
}

// A zlib stream of stored blocks of at most `block` bytes.
std::vector<u8> StoredZlib(const std::vector<u8>& data, size_t block) {
    std::vector<u8> out = {0x78, 0x01};
    size_t at = 0;
    // The loop runs at least once, so that empty data still gets its final block. The block size
    // has to be 1 to 65535, because the length field has 16 bits and a size of 0 would make no
    // progress.
    do {
        size_t n = data.size() - at < block ? data.size() - at : block;
        bool last = at + n == data.size();
        // The low bit marks the last block and the two type bits above it are 0 for stored data;
        // the rest of the byte pads to the byte boundary.
        out.push_back(last ? 1 : 0);
        out.push_back(u8(n));
        out.push_back(u8(n >> 8));
        // The length is followed by its one's complement, which a decoder compares.
        out.push_back(u8(~n));
        out.push_back(u8(~n >> 8));
        out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
        at += n;
    } while (at < data.size());
    // Adler-32 of the uncompressed data, stored high byte first. For the single byte 97 both sums
    // are 98, giving 00 62 00 62.
    u32 a = 1, b = 0;
    for (u8 c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    u32 adler = b << 16 | a;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(u8(adler >> shift));
    return out;
}

}  // namespace tjt
