// hostkit property rendering: collects the document properties the filter
// (and the XMP reader) emit through the output routines and renders their
// values as text the way the host does: numbers in the number formats the
// filter defined, rationals as N/D, text in its character set.
// docs/properties.md describes the rendering.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostkit/session.h"
#include "tiffjfif/properties.h"

namespace hk {

struct Property {
    u32 number = 0;           // the property number (500, 501, ...)
    int section = 0;          // section the property was reported in
    std::string name;         // empty when the property has only an id
    i64 id = -1;              // identifier word of SOOpenTag when it is not the number
    std::string charset;      // "default", "unicode", "jis" or the code in hex
    std::string value;        // rendered as the host renders it (UTF-8)
    // What the value was made of: the numbers of SONumber calls, in order,
    // and the count of text characters between them. A value of one number
    // and no text is a number; two numbers around one "/" are a rational.
    struct Number {
        u32 kind = 0;         // 0 signed, 1 unsigned, 2 float, 4/5 double
        bool integral = true;
        i64 whole = 0;        // the value of an integer kind
        double real = 0;      // the value of a float or double kind
    };
    std::vector<Number> numbers;
    size_t textChars = 0;
    // Reported by the host's XMP reader (inside the TagDocProperties group).
    bool xmp = false;
};

// The property protocol codes are in include/tiffjfif/properties.h.

// A number format as defined between SOOpenTag/SOCloseTag(TagNumberFormat).
struct NumberFormat {
    std::vector<u32> elements;  // FmtDigit, FmtDecimalPoint, FmtExponent
    struct Rule {
        u32 comparison = 0;     // 0 none, 2 |value| >= threshold, 4 |value| < threshold
        u32 target = 0;         // format to use when the comparison holds (0: this one)
        std::optional<double> threshold;
    };
    std::vector<Rule> rules;
};
using NumberFormats = std::map<u32, NumberFormat>;

// Renders an SONumber value (kind 0 signed, 1 unsigned, 2 float, 4 double
// little-endian, 5 double big-endian) in format `formatId`.
std::string RenderNumber(const NumberFormats& formats, u32 formatId, u32 kind, const u8* value);

// Text decoding. `bytes16` marks characters that are the bytes of UTF-16
// text (a UserComment under CharSetUnicode) rather than 16-bit units.
std::string DecodeText(u32 charset, const std::vector<u32>& chars, bool bytes16);
std::string CharSetName(u32 charset);

// Builds Property records from the output-routine events.
class PropertyCollector {
public:
    void OnEvent(const Event& e, int section);
    std::vector<Property>& properties() { return properties_; }
    const NumberFormats& formats() const { return formats_; }

private:
    void Flush();

    NumberFormats formats_;
    std::optional<u32> defining_;   // format being defined
    int docProperties_ = 0;         // depth of TagDocProperties groups
    std::optional<Property> current_;
    bool inName_ = false;
    bool nameDone_ = false;
    u32 charset_ = TJ_CHARSET_DEFAULT; // character set of the text run
    bool bytes16_ = false;
    std::vector<u32> run_;          // characters of the current text run
    u32 format_ = 0;                // format chosen by SONumberFormat
    std::vector<Property> properties_;
};

}  // namespace hk
