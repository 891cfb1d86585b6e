// JSON text for `info --json` and `check --json`.
#include "cli/json.h"

#include <cstdio>
#include <string>

namespace cli {

namespace {

// The argument is unsigned, so a negative value would turn into a huge number. DocumentJson
// therefore tests paletteEntries and property ids for a negative value before passing them.
std::string Num(u64 v) { return std::to_string(v); }

void HeaderJson(std::string* j, const BitmapHeader& h) {
    const BitmapHeader& f = h;
    *j += "{\"imageFlags\":" + Num(f.flags) + ",\"byte8\":" + Num(f.ccittMinIsBlack) + ",\"width\":" + Num(f.width) +
          ",\"height\":" + Num(f.height) + ",\"linesPerChunk\":" + Num(f.linesPerChunk) +
          ",\"bitsPerPixel\":" + Num(f.bitsPerPixel) + ",\"xResolution\":" + Num(f.xResolution) +
          ",\"yResolution\":" + Num(f.yResolution) + ",\"orientation\":" + Num(f.orientation) +
          ",\"alpha\":" + Num(f.alpha) + "}";
}

// The length of the well-formed UTF-8 sequence at s[i] (a lead byte of
// 0x80 or more), or 0 when there is none.
size_t Utf8Length(const std::string& s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the string counts as none. This test also makes the read of
    // s[i + 1] below valid.
    if (n == 0 || i + n > s.size()) return 0;
    // The second byte alone decides these cases: E0 80 80 would be an overlong form, and ED A0 80
    // a surrogate.
    const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
        (c == 0xF4 && c1 >= 0x90))
        return 0;
    // Every byte after the lead must have the form 10xxxxxx.
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

void JsonString(std::string* out, const std::string& s) {
    out->push_back('"');
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // Whole UTF-8 sequences pass; a byte that starts none (a file
            // name in another encoding) becomes U+FFFD.
            const size_t n = Utf8Length(s, i);
            if (n == 0) {
                *out += "\xEF\xBF\xBD";
                // Only the one byte is passed over, so whatever follows is looked at afresh: the
                // bytes C3 28 give U+FFFD and then "(".
                ++i;
            } else {
                out->append(s, i, n);
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"': *out += "\\\""; break;
            case '\\': *out += "\\\\"; break;
            case '\n': *out += "\\n"; break;
            case '\r': *out += "\\r"; break;
            case '\t': *out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    *out += buf;
                } else {
                    out->push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    out->push_back('"');
}

// Builds the object by appending text in a fixed order. Strings taken from the input go through
// JsonString, which quotes and escapes them; numbers and the fixed keys are added directly.
std::string DocumentJson(const Reading& r, const Outcome& outcome, bool properties) {
    const hk::DocumentSummary& d = r.summary;
    std::string j = "{\"file\":";
    JsonString(&j, r.path);
    j += ",\"fileId\":" + Num(r.fileId) + ",\"openStatus\":" + Num(d.openStatus);
    // null stands for no failure, so a failure code of 0 can still be told apart from success.
    j += ",\"failCode\":" + (d.failed ? Num(d.failCode) : std::string("null"));
    j += std::string(",\"complete\":") + (d.complete ? "true" : "false");
    j += ",\"sections\":[";
    for (size_t i = 0; i < d.sections.size(); ++i) {
        const hk::SectionSummary& s = d.sections[i];
        if (i) j += ",";
        j += "{\"index\":" + Num(s.index);
        j += ",\"failCode\":" + (s.failed ? Num(s.failCode) : std::string("null"));
        // This field and the two after it appear only when they apply, so a reader of the JSON
        // must take a missing key as "not set". The keys around them are always written.
        if (s.status != 0) j += ",\"status\":" + Num(s.status);
        if (s.dataEndedEarly) j += ",\"dataEndedEarly\":true";
        if (s.tooLarge) j += ",\"tooLarge\":true";
        j += ",\"lines\":" + Num(s.lines) + ",\"header\":";
        if (s.hasHeader) HeaderJson(&j, s.header);
        else j += "null";
        // No palette is written as null and an empty one as 0.
        j += ",\"paletteEntries\":" +
             (s.paletteEntries >= 0 ? Num(static_cast<u64>(s.paletteEntries)) : "null");
        j += ",\"compressed\":";
        if (s.hasCompressed) {
            const CompressedHeader& c = s.compressed;
            j += "{\"colour\":" + Num(c.colour) + ",\"compression\":" + Num(c.compression) +
                 ",\"flags\":" + Num(c.flags) + ",\"strips\":" + Num(c.strips) + ",\"stripList\":[";
            for (size_t k = 0; k < s.strips.size(); ++k) {
                if (k) j += ",";
                j += "{\"lines\":" + Num(s.strips[k].lines) + ",\"width\":" +
                     Num(s.strips[k].width) + ",\"dataId\":" + Num(s.strips[k].dataId) + "}";
            }
            j += "]}";
        } else {
            j += "null";
        }
        j += "}";
    }
    j += "],\"warnings\":[";
    // The array is written even when there are no warnings, as [].
    for (size_t i = 0; i < outcome.warnings.size(); ++i) {
        if (i) j += ",";
        JsonString(&j, outcome.warnings[i]);
    }
    j += "]";
    if (!outcome.error.empty()) {
        // "error" when the file could not be read at all, "failure" when a
        // page could not.
        j += outcome.unreadable ? ",\"error\":" : ",\"failure\":";
        JsonString(&j, outcome.error);
    }
    // The object is closed here when properties are not wanted, leaving the key out altogether
    // rather than writing an empty array.
    if (!properties) return j + "}";
    j += ",\"properties\":[";
    for (size_t i = 0; i < d.properties.size(); ++i) {
        const hk::Property& p = d.properties[i];
        if (i) j += ",";
        j += "{\"number\":" + Num(p.number) + ",\"section\":" + Num(static_cast<u64>(p.section));
        // A negative id means the property has none, and becomes null, as an empty name does
        // below.
        j += ",\"id\":" + (p.id >= 0 ? Num(static_cast<u64>(p.id)) : std::string("null"));
        j += ",\"name\":";
        if (p.name.empty()) j += "null";
        else JsonString(&j, p.name);
        j += ",\"charset\":";
        // An empty character set is reported under the same word as the default one.
        JsonString(&j, p.charset.empty() ? "default" : p.charset);
        j += ",\"value\":";
        // The value goes in whole, including a terminating zero that the text output would drop.
        JsonString(&j, p.value);
        j += "}";
    }
    j += "]}";
    return j;
}


}  // namespace cli
