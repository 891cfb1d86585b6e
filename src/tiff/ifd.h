// The IFD reader and tag store: reading one IFD into IfdInfo, the page
// checks, the field helpers other subsystems use, and the resolution reader
// for TIFF directories inside JPEG data.
#pragma once

#include "base/stream_rec.h"
#include "tiff/values.h"

namespace tj {

// One 12-byte IFD entry as read: tag, type, count, value word (for data that
// fits in 4 bytes, the data as stored with each value in host order).
struct RawEntry {
    u16 tag;
    u16 type;
    u32 count;
    u32 valueWord;
    u32 valueHigh;  // BigTIFF: the high half of an offset in valueWord
};

// Entry reader: returns kValueOk or the value reader's status.
ValueStatus ReadEntry(StreamRec* s, ByteOrder byteOrder, u32 entryOffset, RawEntry* out);
// Field loader: kValueOk, kStatusNoMemory or kStatusBadValue. Offsets are
// relative to tiffBase.
ValueStatus LoadField(StreamRec* s, ByteOrder byteOrder, const RawEntry& e, u32 entryPos,
                      TagValue* out);
// Type normaliser: kValueOk, kStatusCannotConvert, kStatusNoMemory or
// kStatusBadValue.
ValueStatus NormaliseField(TagValue* field, u16 storageType);
// Frees a field's array and clears it.
void FreeField(TagValue* field);

// Field store: normalises a loaded field to the storage type of its tag and
// stores it in ifd (a field stored before under the tag is replaced), then
// runs the tag's check. 0 or a status; unrecognised tags are dropped.
ValueStatus StoreField(TagValue* field, IfdInfo* ifd);
// True for the tags the store keeps, and for 32934.
bool IsRecognisedTag(u16 tag);
// Frees the arrays of every stored field of ifd.
void FreeAllFields(IfdInfo* ifd);

// The IFD read's status (ReadIfd, the page checks): kOk for a page that
// can be delivered, a page check's reason for refusing it, or the value
// reader's status that stopped the read (IfdStatusOf). A type of its own, so
// that no other family's number (a row fetch's, the buffer set-up's, the
// JPEG decoder's) passes for one; FindPage turns it into a failure code.
enum class IfdStatus : u16 {
    kOk = 0,
    // From the value readers: the numbers of ValueStatus.
    kCannotConvert = 1,
    kNoMemory = 2,
    kBadValue = 0xFFFE,
    kStreamError = 0xFFFF,
    // Page checks.
    kNoWidth = 4,
    kNoLength = 5,
    kNoStrips = 6,
    kUnsupportedPhotometric = 9,
    kPredictorUnknown = 10,
    kPlanar = 11,
    kSampleDepth = 12,
    kPredictorDepth = 18,
    kSamplesMismatch = 21,
    kNoByteCounts = 24,
    kTileWidth = 37,
    kRowTooLong = 1004,
    // Extended reading only: pages of tiles, separate planes or other
    // sample depths that are still refused.
    kTileSize = 40,           // a tile width or length of 0 or above kMaxTileSide
    kTileGrid = 41,           // fewer offsets or byte counts than the tile (or strip) grid needs
    kLayoutCompression = 42,  // a compression not read in tiles or separate planes
    kBandTooLarge = 43,       // one row of tiles (all planes) above kMaxBandBytes
};

// The IFD read's status a value reader's status gives (the same number).
constexpr IfdStatus IfdStatusOf(ValueStatus status) {
    return static_cast<IfdStatus>(static_cast<u16>(status));
}
static_assert(IfdStatusOf(ValueStatus::kOk) == IfdStatus::kOk);
static_assert(IfdStatusOf(ValueStatus::kCannotConvert) == IfdStatus::kCannotConvert);
static_assert(IfdStatusOf(ValueStatus::kNoMemory) == IfdStatus::kNoMemory);
static_assert(IfdStatusOf(ValueStatus::kBadValue) == IfdStatus::kBadValue);
static_assert(IfdStatusOf(ValueStatus::kStreamError) == IfdStatus::kStreamError);

// Page checks: decide whether the page can be delivered and normalise it
// (tiles as strips, default compression, single-strip byte count,
// bytesPerRow, alpha sample). kOk or the reason the page is refused.
IfdStatus PageChecks(StreamRec* s, IfdInfo* ifd);

// Layouts beyond chunky strips that extended reading accepts (IfdInfo
// layout bits); a page with any of them is read by the layout reader.
enum PageLayout : u32 {
    kLayoutTiles = 1,   // tiles not spanning the width, or tiles of separate planes
    kLayoutPlanes = 2,  // planar configuration 2
    kLayoutDepth = 4,   // 2-, 12- or compressed 16-bit samples, 16-bit predictor
};

// The successor of the IFD at ifdOffset whose link word is `link`, checked
// against the chain seen so far: 0 when the link leads back into the chain,
// the chain has grown beyond its limit, or memory for it runs out.
u64 ChainLink(StreamRec* s, u64 ifdOffset, u64 link);
// Frees the chain record.
void ChainRelease(StreamRec* s);
constexpr u32 kMaxChainIfds = 65536;

// The value word of a SHORT field (low 16 bits) and of a LONG field.
inline u16 ShortValue(const TagValue& f) { return static_cast<u16>(f.value); }
inline u32 LongValue(const TagValue& f) { return f.value; }

// A JPEG-compressed page (compression 6 or 7).
inline bool IsJpegCompressed(const IfdInfo& ifd) {
    const u16 c = ShortValue(ifd.compression);
    return c == kCompressionOldJpeg || c == kCompressionJpeg;
}
// A page whose strips the JPEG decoder reads as the page's rows; JPEG tiles
// (extended reading) are read by the layout reader instead.
inline bool IsJpegPage(const IfdInfo& ifd) { return IsJpegCompressed(ifd) && ifd.layout == 0; }
// A page whose strips the host's decoding streams read (CCITT, Deflate).
inline bool IsHostDecodedPage(const IfdInfo& ifd) {
    const u16 c = ShortValue(ifd.compression);
    return c == kCompressionCcittRle || c == kCompressionCcittT4 || c == kCompressionCcittT6 ||
           c == kCompressionDeflate || c == kCompressionDeflateOld;
}

// IFD reader: reads the IFD at ifdOffset into ifd and runs the page checks.
// Always sets s->save.nextIfdOffset. Returns kOk or a status. The fields ifd
// held before are freed first; the strip reader's state of a page is its
// owner's to release before (TiffRelease, sections/tiff_page.h).
IfdStatus ReadIfd(StreamRec* s, u64 ifdOffset, ByteOrder byteOrder, u16 magic, IfdInfo* ifd);

// The TIFF header at the start of the stream (or at the position a 1504
// file gives); the open status.
u16 TiffStreamOpen(StreamRec* s);

// Element getter: element `index` of a field in its stored width into dst
// (BYTE/ASCII 1 byte, SHORT 2, LONG 4). False for a field of another type,
// or an element a grown count places beyond the value word; true otherwise
// (dst is left as it was when the field is absent or the index beyond its
// count).
bool GetElement(const TagValue* field, u32 index, void* dst);
// Element `index` widened to 32 bits (0 when absent or out of range).
u32 ElementU32(const TagValue* field, u32 index);
// The same with the high 32 bits a BigTIFF offset field may hold.
u64 ElementU64(const TagValue* field, u32 index);

// Array reader: count values in chunks through a 4096-byte scratch buffer.
ValueStatus ReadArray(StreamRec* s, ByteOrder byteOrder, u32 offset, u32 count, u16 type, void* dst,
              u8* scratch);

// Whole dots per inch (truncated) of a resolution of `quotient` dots per
// centimetre stored as numerator / denominator: numerator x 254 /
// (denominator x 100) in 64 bits, which is quotient x 254 / 100 for an
// integral value; without a usable rational (denominator 0, or a quotient
// that does not match it) quotient x 254 / 100.
u32 CentimetreDpi(u32 quotient, u32 numerator, u32 denominator);
// The same for an XResolution or YResolution field of the loaded page,
// whose rational is read again from its entry.
u32 PageCentimetreDpi(StreamRec* s, const TagValue& field);

// Resolution reader for a TIFF directory inside JPEG data: base is the
// absolute stream position of its TIFF header, ifdOffset relative to it.
// *xDensity and *yDensity come in as the decoder's current densities and
// leave as dots per inch (both 0 for none). Does nothing when base is 0;
// the caller runs it only while a current JpegDecoder exists.
void ReadJpegResolution(StreamRec* s, u32 base, u32 ifdOffset, ByteOrder byteOrder, u16* xDensity,
                        u16* yDensity);

}  // namespace tj
