// Typed value reading from the stream in the file's byte order, and the
// byte-swapping copies used for big-endian ("MM") files.
#pragma once

#include "base/byte_order.h"
#include "base/stream_rec.h"

namespace tj {


// What the value readers and field loaders give besides the values. A
// type of its own: a row fetch and the JPEG decoder use 0xFFFF too and
// cannot pass as one. Where it becomes an IFD read's status (which also
// carries the page checks' statuses) it is converted by IfdStatusOf (ifd.h).
enum class ValueStatus : u16 {
    kOk = 0,
    kCannotConvert = 1,  // type conversion impossible or field inconsistent
    kNoMemory = 2,
    kBadValue = 0xFFFE,
    kStreamError = 0xFFFF,
};

constexpr ValueStatus kValueOk = ValueStatus::kOk;
constexpr ValueStatus kStatusCannotConvert = ValueStatus::kCannotConvert;
constexpr ValueStatus kStatusNoMemory = ValueStatus::kNoMemory;
constexpr ValueStatus kStatusStreamError = ValueStatus::kStreamError;
constexpr ValueStatus kStatusBadValue = ValueStatus::kBadValue;

// TIFF Compression values.
enum Compression : u16 {
    kCompressionNone = 1,
    kCompressionCcittRle = 2,  // modified Huffman, byte-aligned rows
    kCompressionCcittT4 = 3,
    kCompressionCcittT6 = 4,
    kCompressionLzw = 5,
    kCompressionOldJpeg = 6,   // JPEG with its tables in tag fields or a whole stream
    kCompressionJpeg = 7,      // one JPEG stream per strip, tables in JPEGTables
    kCompressionDeflate = 8,
    kCompressionPackBits = 32773,
    kCompressionDeflateOld = 32946,
};

// TIFF PhotometricInterpretation values.
enum Photometric : u16 {
    kPhotometricWhiteIsZero = 0,
    kPhotometricBlackIsZero = 1,
    kPhotometricRgb = 2,
    kPhotometricPalette = 3,
    kPhotometricCmyk = 5,
    kPhotometricYCbCr = 6,
};

// Photometric interpretations delivered as grey (or bilevel) samples, and
// as true colour.
constexpr bool IsGreyPhotometric(u16 photometric) {
    return photometric == kPhotometricWhiteIsZero || photometric == kPhotometricBlackIsZero;
}
constexpr bool IsTrueColourPhotometric(u16 photometric) {
    return photometric == kPhotometricRgb || photometric == kPhotometricCmyk ||
           photometric == kPhotometricYCbCr;
}

enum FieldType : u16 {
    kTypeByte = 1,
    kTypeAscii = 2,
    kTypeShort = 3,
    kTypeLong = 4,
    kTypeRational = 5,
    kTypeSbyte = 6,
    kTypeUndefined = 7,
    kTypeSshort = 8,
    kTypeSlong = 9,
    kTypeSrational = 10,
    kTypeFloat = 11,
    kTypeDouble = 12,
    kTypeIfd = 13,  // an IFD offset, 4 bytes; read as LONG where an offset is expected
    kTypePrivate = 32768,
};

// Bytes per value of each field type 1..13, the one table of them.
constexpr u8 kFieldTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
// Bytes per value of `type`; 0 for a number that is no field type.
constexpr u32 FieldTypeBytes(u16 type) {
    return type < sizeof kFieldTypeBytes ? kFieldTypeBytes[type] : 0;
}

// Bytes per value of a field type as the value reader takes it: 1, 2, 4 or
// 8 for BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE and the private type 32768
// (read as LONG); 0 for UNDEFINED; -1 for a type the reader does not support.
int TypeSize(u16 type);

// Copies byteCount / 2 16-bit words (resp. / 4 32-bit words) reversing the
// bytes of each; overlapping ranges are handled as memmove does.
void SwapCopy16(const void* src, void* dst, u32 byteCount);
void SwapCopy32(const void* src, void* dst, u32 byteCount);

// Reads `count` values of `type` at tiffBase + offset into dst, in host
// byte order. Returns kValueOk, kStatusStreamError or kStatusBadValue.
ValueStatus ReadValues(StreamRec* s, ByteOrder byteOrder, u64 offset, u16 count, u16 type, void* dst);

// Seeks the stream to `pos`: the 32-bit seek below 4 GiB, the host's 64-bit
// one past it (BigTIFF only). False when the seek fails or is not made.
bool SeekStreamTo(StreamRec* s, u64 pos);

}  // namespace tj
