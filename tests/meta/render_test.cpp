// hostkit's rendering of properties: number formats with their selector
// rules, character sets, and the collection of property groups.
#include <gtest/gtest.h>

#include <cstring>

#include "hostkit/properties.h"

namespace {

using hk::NumberFormat;
using hk::NumberFormats;

// The eight formats of the extended reporter for base 500, as defined.
NumberFormats ExtendedFormats() {
    const u32 f1 = 0xFFF001F5;
    NumberFormats fs;
    auto digits = [](int n) { return std::vector<u32>(static_cast<size_t>(n), TJ_FMT_DIGIT); };
    fs[f1].elements = digits(13);
    fs[f1].rules.push_back({0, 0, std::nullopt});
    fs[f1 + 4].elements = digits(13);
    std::vector<u32> exp = {TJ_FMT_DIGIT, TJ_FMT_DECIMAL_POINT};
    for (u32 d : digits(13)) exp.push_back(d);
    exp.insert(exp.end(), {TJ_FMT_EXPONENT, TJ_FMT_DIGIT, TJ_FMT_DIGIT});
    std::vector<u32> plain = digits(13);
    plain.push_back(TJ_FMT_DECIMAL_POINT);
    for (u32 d : digits(13)) plain.push_back(d);
    const double ft = 1e10f, dt = 99999999999999.0;
    fs[f1 + 1].rules = {{2, f1 + 2, ft}, {4, f1 + 3, ft}};
    fs[f1 + 2].elements = exp;
    fs[f1 + 3].elements = plain;
    fs[f1 + 5].rules = {{2, f1 + 6, dt}, {4, f1 + 7, dt}};
    fs[f1 + 6].elements = exp;
    fs[f1 + 7].elements = plain;
    return fs;
}

std::string Float(float v) {
    u8 b[4];
    std::memcpy(b, &v, 4);
    return hk::RenderNumber(ExtendedFormats(), 0xFFF001F6, 2, b);
}

std::string Double(double v, bool bigEndian = false) {
    u8 b[8];
    std::memcpy(b, &v, 8);
    if (bigEndian)
        for (int i = 0; i < 4; ++i) std::swap(b[i], b[7 - i]);
    return hk::RenderNumber(ExtendedFormats(), 0xFFF001FA, bigEndian ? 5 : 4, b);
}

std::string Int(u32 kind, u32 v, u32 format = 0xFFF001F5) {
    u8 b[4];
    std::memcpy(b, &v, 4);
    return hk::RenderNumber(ExtendedFormats(), format, kind, b);
}

TEST(PropertyRendering, Numbers) {
    EXPECT_EQ(Int(1, 4000000000u), "4000000000");
    EXPECT_EQ(Int(0, static_cast<u32>(-5)), "-5");
    EXPECT_EQ(Int(1, 255, 0xFFF001F9), "255");
    EXPECT_EQ(Int(1, 7, 12345), "7");  // a format never defined
    // Floats: plain below 1e10, exponent form from 1e10 on.
    EXPECT_EQ(Float(1.5f), "1.5");
    EXPECT_EQ(Float(0.1f), "0.1");
    EXPECT_EQ(Float(-2.25f), "-2.25");
    EXPECT_EQ(Float(9999999488.0f), "9999999000");  // shortest decimal of the float
    EXPECT_EQ(Float(1e10f), "1e+10");
    EXPECT_EQ(Float(2.5e12f), "2.5e+12");
    // Doubles: the threshold is 1e14 - 1.
    EXPECT_EQ(Double(12345.678), "12345.678");
    EXPECT_EQ(Double(99999999999998.0), "99999999999998");
    EXPECT_EQ(Double(99999999999999.0), "9.9999999999999e+13");
    EXPECT_EQ(Double(1e300, true), "1e+300");
    EXPECT_EQ(Double(-0.5, true), "-0.5");
}

std::vector<u32> Chars(const std::string& s) {
    std::vector<u32> v;
    for (unsigned char c : s) v.push_back(c);
    return v;
}

TEST(PropertyRendering, CharacterSets) {
    EXPECT_EQ(hk::DecodeText(TJ_CHARSET_DEFAULT, Chars("Caf\xE9"), false), "Caf\xC3\xA9");
    // 16-bit units, a surrogate pair among them.
    EXPECT_EQ(hk::DecodeText(TJ_CHARSET_UNICODE, {0x48, 0xE9, 0xD83D, 0xDE00, 0x20AC}, false),
              "H\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC");
    // Bytes of UTF-16 text in either byte order (a UNICODE UserComment).
    EXPECT_EQ(hk::DecodeText(TJ_CHARSET_UNICODE, {'H', 0, 0xAC, 0x20}, true), "H\xE2\x82\xAC");
    EXPECT_EQ(hk::DecodeText(TJ_CHARSET_UNICODE, {0, 'H', 0x20, 0xAC}, true), "H\xE2\x82\xAC");
    EXPECT_EQ(hk::DecodeText(TJ_CHARSET_UNICODE, {0xFF, 0xFE, 0x42, 0x30}, true), "\xE3\x81\x82");
    // Without a mark or zero bytes: the order that reads as text, no
    // private-use characters (U+E565) and no unpaired surrogates (U+D830);
    // little-endian when both do.
    struct Order {
        std::vector<u32> bytes;
        const char* text;
    };
    const Order orders[] = {
        {{0xE5, 0x65, 0x2C, 0x67}, "\xE6\x97\xA5\xE6\x9C\xAC"},  // Intel-order U+65E5 U+672C
        {{0x65, 0xE5, 0x67, 0x2C}, "\xE6\x97\xA5\xE6\x9C\xAC"},  // the same, Motorola order
        {{0x30, 0xD8}, "\xE3\x83\x98"},                            // U+30D8, Motorola order
        {{0x42, 0x30}, "\xE3\x81\x82"},                            // both read as text: U+3042
    };
    for (const Order& o : orders) EXPECT_EQ(hk::DecodeText(TJ_CHARSET_UNICODE, o.bytes, true), o.text);
    // JIS: ISO-2022-JP text is converted; anything else is shown as bytes.
    EXPECT_EQ(hk::DecodeText(TJ_CHARSET_JIS, Chars("ab\x1B$B$3$s\x1B(B"), false),
              "ab\xE3\x81\x93\xE3\x82\x93");
    EXPECT_EQ(hk::DecodeText(TJ_CHARSET_JIS, Chars("x\x80y\\"), false), "x\\x80y\\x5C");
    EXPECT_EQ(hk::CharSetName(0x12345678), "0x12345678");
}

hk::Event Ev(int id, std::initializer_list<u32> args, const void* rec = nullptr, u32 size = 0) {
    hk::Event e;
    e.id = id;
    for (u32 a : args) e.args[e.argCount++] = a;
    e.record = rec;
    e.recordSize = size;
    return e;
}

TEST(PropertyRendering, CollectsGroups) {
    hk::PropertyCollector c;
    u32 n = 600, id = 235, v = 72, one = 1;
    // A rational property and an image property with its own format.
    c.OnEvent(Ev(SO_OPEN_TAG, {TJ_TAG_PROPERTY, n}, &n, 4), 0);
    c.OnEvent(Ev(SO_CHAR_SET, {TJ_CHARSET_DEFAULT}), 0);
    c.OnEvent(Ev(SO_OPEN_TAG, {TJ_TAG_PROPERTY_NAME, n}, &n, 4), 0);
    for (char ch : std::string("XRes")) c.OnEvent(Ev(SO_TEXT_CHAR, {static_cast<u32>(ch)}), 0);
    c.OnEvent(Ev(SO_CLOSE_TAG, {TJ_TAG_PROPERTY_NAME, 0xFFFFFFFF}), 0);
    c.OnEvent(Ev(SO_NUMBER_FORMAT, {2, 0, 77}), 0);
    c.OnEvent(Ev(SO_NUMBER, {1, 0}, &v, 4), 0);
    c.OnEvent(Ev(SO_TEXT_CHAR, {'/'}), 0);
    c.OnEvent(Ev(SO_NUMBER, {1, 0}, &one, 4), 0);
    c.OnEvent(Ev(SO_CLOSE_TAG, {TJ_TAG_PROPERTY, n}), 0);
    c.OnEvent(Ev(SO_OPEN_TAG, {TJ_TAG_PROPERTY, 601}, &id, 4), 1);
    c.OnEvent(Ev(SO_OPEN_TAG, {TJ_TAG_NUMBER_FORMAT, id}), 1);
    c.OnEvent(Ev(SO_FORMAT_ELEMENT, {TJ_FMT_DIGIT}), 1);
    c.OnEvent(Ev(SO_CLOSE_TAG, {TJ_TAG_NUMBER_FORMAT, id}), 1);
    c.OnEvent(Ev(SO_NUMBER_FORMAT, {2, 0, id}), 1);
    c.OnEvent(Ev(SO_NUMBER, {1, 0}, &v, 4), 1);
    c.OnEvent(Ev(SO_CLOSE_TAG, {TJ_TAG_PROPERTY, 601}), 1);
    ASSERT_EQ(c.properties().size(), 2u);
    EXPECT_EQ(c.properties()[0].name, "XRes");
    EXPECT_EQ(c.properties()[0].value, "72/1");
    EXPECT_EQ(c.properties()[0].id, -1);
    EXPECT_EQ(c.properties()[1].id, 235);
    EXPECT_EQ(c.properties()[1].number, 601u);
    EXPECT_EQ(c.properties()[1].section, 1);
    EXPECT_EQ(c.properties()[1].value, "72");
    EXPECT_EQ(c.formats().count(235), 1u);
}

}  // namespace
