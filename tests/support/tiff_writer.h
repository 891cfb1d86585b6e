// A TIFF writer for test fixtures: IFDs of any entry type, count, byte order,
// inline or offset value, and chains of IFDs (also broken or cyclic ones).
//
// Layout of what Build() returns: an optional prefix, the 8-byte header, the
// data blocks in the order added (AddData), then each IFD followed by the
// values of its entries that do not fit in the value word.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

namespace tjt {

class TiffWriter {
public:
    explicit TiffWriter(bool bigEndian = false) : big_(bigEndian) {}

    struct Entry {
        u16 tag = 0;
        u16 type = 0;
        u32 count = 0;
        std::vector<u8> data;            // values in file byte order
        std::optional<u32> valueWord;    // a raw value word (offset or data) to write as is
    };

    class Ifd {
    public:
        Ifd& Byte(u16 tag, const std::vector<u8>& v) { return Add(tag, 1, v.size(), v, 1); }
        Ifd& Ascii(u16 tag, const std::string& s, bool nul = true);
        Ifd& Short(u16 tag, const std::vector<u32>& v);
        Ifd& Long(u16 tag, const std::vector<u32>& v);
        Ifd& Rational(u16 tag, const std::vector<std::pair<u32, u32>>& v);
        Ifd& Undefined(u16 tag, const std::vector<u8>& v) { return Add(tag, 7, v.size(), v, 1); }
        // Any type with bytes already in file order.
        Ifd& Bytes(u16 tag, u16 type, u32 count, const std::vector<u8>& fileOrderData);
        // An entry whose value word is written as given (an offset pointing
        // anywhere, or inline data).
        Ifd& Raw(u16 tag, u16 type, u32 count, u32 valueWord);
        // The link word: by default the next IFD (0 for the last).
        Ifd& LinkTo(int ifdIndex) { linkIndex_ = ifdIndex; return *this; }
        Ifd& LinkRaw(u32 offset) { linkRaw_ = offset; return *this; }

        std::vector<Entry> entries;

    private:
        friend class TiffWriter;
        Ifd(TiffWriter* w) : w_(w) {}
        Ifd& Add(u16 tag, u16 type, size_t count, const std::vector<u8>& data, int unit);
        TiffWriter* w_;
        std::optional<int> linkIndex_;
        std::optional<u32> linkRaw_;
    };

    // Adds a data block (image data, say) and returns its offset relative
    // to the TIFF header.
    u32 AddData(const std::vector<u8>& bytes);
    Ifd& NewIfd();
    // Offset of IFD i (valid once all IFDs and data are added).
    u32 IfdOffset(int i) const;

    // Prefix bytes before the header (for file id 1504 tests); the
    // little-endian u32 at byte 20 of the prefix is set to the header offset
    // when the prefix is at least 24 bytes long.
    void SetPrefix(std::vector<u8> prefix) { prefix_ = std::move(prefix); }
    void SetMagic(u16 magic) { magic_ = magic; }
    // First-IFD offset written in the header (default: IFD 0).
    void SetFirstIfdRaw(u32 offset) { firstRaw_ = offset; }

    std::vector<u8> Build() const;

    bool bigEndian() const { return big_; }
    void Put16(std::vector<u8>* out, u32 v) const;
    void Put32(std::vector<u8>* out, u32 v) const;

private:
    u32 IfdSize(const Ifd& ifd) const;
    bool big_;
    u16 magic_ = 42;
    std::optional<u32> firstRaw_;
    std::vector<u8> prefix_;
    std::vector<std::vector<u8>> blocks_;
    std::vector<Ifd> ifds_;
};

// Common TIFF tag numbers.
enum Tag : u16 {
    kNewSubfileType = 254, kImageWidth = 256, kImageLength = 257, kBitsPerSample = 258,
    kCompression = 259, kPhotometric = 262, kFillOrder = 266, kDocumentName = 269,
    kImageDescription = 270, kMake = 271, kModel = 272, kStripOffsets = 273,
    kOrientation = 274, kSamplesPerPixel = 277, kRowsPerStrip = 278, kStripByteCounts = 279,
    kXResolution = 282, kYResolution = 283, kPlanarConfig = 284, kT4Options = 292,
    kResolutionUnit = 296, kSoftware = 305, kDateTime = 306, kArtist = 315, kPredictor = 317,
    kColorMap = 320, kTileWidth = 322, kTileLength = 323, kTileOffsets = 324,
    kTileByteCounts = 325, kExtraSamples = 338, kJpegTables = 347, kCopyright = 33432,
    kExifIfd = 34665, kGpsIfd = 34853,
};

// A one-page image in one strip: width × height, samples/bits/photometric,
// uncompressed rows `pixels` (bytesPerRow × height bytes).
std::vector<u8> SimpleTiff(u32 width, u32 height, u32 samples, u32 bits, u32 photometric,
                           const std::vector<u8>& pixels, bool bigEndian = false);

// Adds to `w` an 8 x 4 page of 8-bit grey (photometric 1) in one
// uncompressed strip of 32 bytes and returns its IFD, leaving out the tags
// in `omit`. Entries added afterwards come later in the IFD, so a tag given
// again there replaces the first one.
TiffWriter::Ifd& AddGreyPage(TiffWriter& w, std::initializer_list<u16> omit = {});

// A zlib stream of stored blocks of at most `block` bytes: Deflate data
// (compressions 8 and 32946) without compression.
std::vector<u8> StoredZlib(const std::vector<u8>& data, size_t block = 65535);

}  // namespace tjt
