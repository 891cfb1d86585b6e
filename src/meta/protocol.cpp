// Property output protocol: one property is
//   SOOpenTag(TagProperty, n, &n), SOCharSet(c), SOOpenTag(TagPropertyName,
//   n, &n), the name's characters, SOCloseTag(TagPropertyName, ~0), the
//   value calls, SOCloseTag(TagProperty, n).
// Numbers are handed to the host with the id of a number format defined
// beforehand; the host renders them.
#include "meta/protocol.h"

#include <string.h>

#include "host/host.h"
#include "meta/budget.h"
#include "meta/reader.h"
#include "tiff/values.h"

namespace tj {

namespace {

// The thresholds of the float and double selectors, as exact bit patterns:
// 1e10 as a float, and 1e14 - 1 (not 1e14) as a double.
constexpr u32 kFloatThresholdBits = 0x501502F9;
constexpr u64 kDoubleThresholdBits = 0x42D6BCC41E8FFFC0ull;
static_assert(__builtin_bit_cast(u32, 1e10f) == kFloatThresholdBits);
static_assert(__builtin_bit_cast(u64, 99999999999999.0) == kDoubleThresholdBits);

constexpr u32 kDigitsWide = 13;

void Digits(StreamRec* s, u32 n) {
    for (u32 i = 0; i < n; ++i) SoFormatElement(s, TJ_FMT_DIGIT);
}

// d.ddddddddddddde±dd
void ExponentBody(StreamRec* s) {
    SoFormatElement(s, TJ_FMT_DIGIT);
    SoFormatElement(s, TJ_FMT_DECIMAL_POINT);
    Digits(s, kDigitsWide);
    SoFormatElement(s, TJ_FMT_EXPONENT);
    Digits(s, 2);
}

// ddddddddddddd.ddddddddddddd
void PlainBody(StreamRec* s) {
    Digits(s, kDigitsWide);
    SoFormatElement(s, TJ_FMT_DECIMAL_POINT);
    Digits(s, kDigitsWide);
}

void Number(StreamRec* s, u32 format, u32 kind, u32 value) {
    SoNumberFormat(s, format);
    SoNumber(s, kind, &value);
}

// Positions the reader at header + offset for a value of `bytes` bytes;
// false (and no move) when the value does not lie within the stream.
bool SeekValue(LocalIoBufferRec* b, u32 header, u32 offset, u64 bytes, u32 size) {
    u64 at = u64(header) + offset;
    if (at + bytes > size) return false;
    return MetaSeek(b, static_cast<u32>(at)) == 0;
}

void Characters(StreamRec* s, LocalIoBufferRec* b, u32 header, const IfdEntry& e, u32 size) {
    if (e.count < 5) {
        for (u32 i = 0; i < e.count; ++i)
            if (!PutValueChar(s, e.bytes[i])) break;
        return;
    }
    u32 p0 = MetaTell(b);
    // The text may run into the end of the stream; it then ends early.
    if (SeekValue(b, header, e.value, 0, size)) {
        u32 left = e.count;
        if (e.tag == kTagUserComment && e.count >= 9) {
            u8 code[8];
            for (u8& c : code) c = static_cast<u8>(MetaGetByte(b));
            if (memcmp(code, "UNICODE\0", 8) == 0) SoCharSet(s, TJ_CHARSET_UNICODE);
            else if (memcmp(code, "JIS\0\0\0\0\0", 8) == 0) SoCharSet(s, TJ_CHARSET_JIS);
            left -= 8;
        }
        for (; left != 0; --left) {
            u32 c = MetaGetByte(b);
            if (c == kMetaEndOfData || !PutValueChar(s, c)) break;
        }
    }
    (void)MetaSeek(b, p0);
}

// A selector format F(k) that picks F(k + 1) (exponent form) or F(k + 2)
// (plain form) by comparing the value with `threshold`, then those two.
void DefineSelector(StreamRec* s, u32 base, u32 k, u32 kind, const void* threshold) {
    u32 f = FormatId(base, k);
    SoOpenTag(s, TJ_TAG_NUMBER_FORMAT, f, nullptr);
    SoFormatRule(s, 0x80, 2, 1, FormatId(base, k + 1));
    SoNumber(s, kind, threshold);
    SoFormatRule(s, 0x80, 4, 1, FormatId(base, k + 2));
    SoNumber(s, kind, threshold);
    SoCloseTag(s, TJ_TAG_NUMBER_FORMAT, f);

    f = FormatId(base, k + 1);
    SoOpenTag(s, TJ_TAG_NUMBER_FORMAT, f, nullptr);
    ExponentBody(s);
    SoCloseTag(s, TJ_TAG_NUMBER_FORMAT, f);

    f = FormatId(base, k + 2);
    SoOpenTag(s, TJ_TAG_NUMBER_FORMAT, f, nullptr);
    PlainBody(s);
    SoCloseTag(s, TJ_TAG_NUMBER_FORMAT, f);
}

}  // namespace

void BeginProperty(StreamRec* s, u32 n, u32 charset, const char* name) {
    u32 word = n;
    SoOpenTag(s, TJ_TAG_PROPERTY, n, &word);
    SoCharSet(s, charset);
    SoOpenTag(s, TJ_TAG_PROPERTY_NAME, n, &word);
    for (u32 i = 0; name != nullptr && i < kMaxNameLength && name[i] != 0; ++i)
        SoTextChar(s, static_cast<u8>(name[i]));
    SoCloseTag(s, TJ_TAG_PROPERTY_NAME, TJ_NAME_GROUP_END);
}

void EndProperty(StreamRec* s, u32 n) { SoCloseTag(s, TJ_TAG_PROPERTY, n); }

void DefineNumberFormats(StreamRec* s, u32 base) {
    const float floatThreshold = __builtin_bit_cast(float, kFloatThresholdBits);
    const double doubleThreshold = __builtin_bit_cast(double, kDoubleThresholdBits);
    u32 f;

    f = FormatId(base, 1);  // integers
    SoOpenTag(s, TJ_TAG_NUMBER_FORMAT, f, nullptr);
    SoFormatRule(s, 0x80, 0, 1, 0);
    Digits(s, kDigitsWide);
    SoCloseTag(s, TJ_TAG_NUMBER_FORMAT, f);

    f = FormatId(base, 5);  // bytes
    SoOpenTag(s, TJ_TAG_NUMBER_FORMAT, f, nullptr);
    Digits(s, kDigitsWide);
    SoCloseTag(s, TJ_TAG_NUMBER_FORMAT, f);

    DefineSelector(s, base, 2, TJ_NUM_FLOAT, &floatThreshold);
    DefineSelector(s, base, 6, TJ_NUM_DOUBLE, &doubleThreshold);
}

void PutPropertyValue(StreamRec* s, u32 header, const IfdEntry& e, u32 base, ByteOrder byteOrder,
                      u32 size) {
    if (e.count == 0) return;
    LocalIoBufferRec* b = MetaReader(s);
    const u32 integers = FormatId(base, 1);
    switch (e.type) {
        case 1:  // BYTE
            Number(s, FormatId(base, 5), TJ_NUM_UNSIGNED, e.bytes[0]);
            return;
        case 6:  // SBYTE
            Number(s, integers, TJ_NUM_SIGNED, static_cast<u32>(static_cast<i32>(static_cast<int8_t>(e.bytes[0]))));
            return;
        case 3:  // SHORT
            Number(s, integers, TJ_NUM_UNSIGNED, e.shorts[0]);
            return;
        case 8:  // SSHORT
            Number(s, integers, TJ_NUM_SIGNED, static_cast<u32>(static_cast<i32>(static_cast<i16>(e.shorts[0]))));
            return;
        case 4:  // LONG
            Number(s, integers, TJ_NUM_UNSIGNED, e.value);
            return;
        case 9:  // SLONG
            Number(s, integers, TJ_NUM_SIGNED, e.value);
            return;
        case 11:  // FLOAT: the value field's four bytes are the float in host order
            SoNumberFormat(s, FormatId(base, 2));
            SoNumber(s, TJ_NUM_FLOAT, &e.value);
            return;
        case 12: {  // DOUBLE: its 8 file bytes, with the file's byte order as the kind
            SoNumberFormat(s, FormatId(base, 6));
            u32 p0 = MetaTell(b);
            if (SeekValue(b, header, e.value, 8, size)) {
                u8 bytes[8];
                for (u8& x : bytes) x = static_cast<u8>(MetaGetByte(b));
                SoNumber(s, IsBigEndian(byteOrder) ? TJ_NUM_DOUBLE_BIG_ENDIAN : TJ_NUM_DOUBLE, bytes);
            }
            (void)MetaSeek(b, p0);
            return;
        }
        case 5:     // RATIONAL
        case 10: {  // SRATIONAL
            u32 kind = e.type == kTypeRational ? TJ_NUM_UNSIGNED : TJ_NUM_SIGNED;
            u32 p0 = MetaTell(b);
            if (SeekValue(b, header, e.value, 8, size)) {
                u32 numerator = MetaReadU32(b, byteOrder);
                Number(s, integers, kind, numerator);
                SoTextChar(s, '/');
                u32 denominator = MetaReadU32(b, byteOrder);
                Number(s, integers, kind, denominator);
            }
            (void)MetaSeek(b, p0);
            return;
        }
        default:  // ASCII, UNDEFINED and every other type: characters
            Characters(s, b, header, e, size);
            return;
    }
}

}  // namespace tj
