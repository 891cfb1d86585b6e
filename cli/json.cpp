// JSON text for `info --json` and `check --json`.
#include "cli/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/limits.h"
#include "hostkit/header_words.h"
#include "hostkit/tag_names.h"

namespace cli {

namespace {

// Builds the JSON object for one file by appending text to a single string in a fixed member
// order. DocumentJson walks the open result, the sections, the warnings and, on request, the
// properties, handing bitmap headers to HeaderJson and properties to PropertyJson. Strings taken
// from the input go through JsonString, which quotes and escapes them; Text sits in front of it
// and turns an empty string into null. Nothing checks the finished text, so the commas and
// brackets one function writes must fit those of its caller.
std::string Num(u64 v) { return std::to_string(v); }
// The result is a plain pointer, so callers wrap the literal in front of it in std::string: adding
// two char pointers would not compile.
const char* Bool(bool b) { return b ? "true" : "false"; }

// A string member's value, null when empty.
void Text(std::string* j, const std::string& s) {
    if (s.empty()) *j += "null";
    else JsonString(j, s);
}

// A number the filter sent: integers as they are, floats and doubles in
// the shortest form that reads back the same, null when not finite.
std::string NumberJson(const hk::Property::Number& n) {
    if (n.integral) return std::to_string(n.whole);
    if (!std::isfinite(n.real)) return "null";
    char buf[40];
    // Tries one digit more per round until the text reads back as the same number; 17 digits are
    // enough for a double. Kind 2 is compared as float, which ends sooner: the float nearest 1/3
    // stops at 0.33333334, where a comparison as double would go on to more digits.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, n.real);
        const double back = std::strtod(buf, nullptr);
        if (n.kind == 2 ? static_cast<float>(back) == static_cast<float>(n.real) : back == n.real) break;
    }
    std::string s = buf;
    // JSON has no leading "." nor "inf"; %g gives neither for finite values.
    return s;
}

void HeaderJson(std::string* j, const BitmapHeader& f, const Reading& r, size_t index) {
    *j += "{\"imageFlags\":" + Num(f.flags) + ",\"byte8\":" + Num(f.ccittMinIsBlack) + ",\"width\":" + Num(f.width) +
          ",\"height\":" + Num(f.height) + ",\"linesPerChunk\":" + Num(f.linesPerChunk) +
          ",\"bitsPerPixel\":" + Num(f.bitsPerPixel) + ",\"xResolution\":" + Num(f.xResolution) +
          ",\"yResolution\":" + Num(f.yResolution) + ",\"orientation\":" + Num(f.orientation) +
          ",\"alpha\":" + Num(f.alpha);
    *j += ",\"words\":{\"compression\":";
    hk::PageWords page;
    // Without an inspection there are no facts to take words from, and `page` keeps its initial
    // values. Negative sample and bit counts below mean unknown and become null, so 0 stays a real
    // count.
    if (r.inspected) page = hk::WordsOfPage(r.facts, hk::DirectoryOf(r.directories, static_cast<int>(index)));
    Text(j, page.compression);
    *j += ",\"photometric\":";
    Text(j, page.photometric);
    *j += ",\"samples\":" + (page.samples >= 0 ? Num(u64(page.samples)) : "null");
    *j += ",\"bitsPerSample\":" + (page.bits >= 0 ? Num(u64(page.bits)) : "null");
    *j += ",\"orientation\":";
    JsonString(j, hk::OrientationWords(f));
    *j += ",\"alpha\":";
    JsonString(j, hk::AlphaWords(f));
    *j += ",\"flags\":[";
    const std::vector<std::string> flags = hk::FlagWords(f);
    for (size_t i = 0; i < flags.size(); ++i) {
        if (i) *j += ",";
        JsonString(j, flags[i]);
    }
    *j += "]}}";
}

void PropertyJson(std::string* j, const hk::Property& p, u16 fileId) {
    const hk::KnownName known = hk::NameOf(p, fileId);
    *j += "{\"number\":" + Num(p.number) + ",\"section\":" + Num(static_cast<u64>(p.section));
    *j += ",\"id\":" + (p.id >= 0 ? Num(static_cast<u64>(p.id)) : std::string("null"));
    *j += ",\"name\":";
    Text(j, p.name);
    *j += ",\"tag\":" + (known.tag >= 0 ? Num(static_cast<u64>(known.tag)) : std::string("null"));
    *j += ",\"group\":";
    Text(j, known.group != nullptr ? known.group : "");
    *j += ",\"knownName\":";
    Text(j, known.name);
    *j += ",\"title\":";
    Text(j, known.title);
    *j += ",\"charset\":";
    JsonString(j, p.charset.empty() ? "default" : p.charset);
    // One number with no text around it is written as a bare JSON number, with the filter's own
    // spelling beside it in "text". Everything else stays a string, even when it contains numbers.
    const bool number = p.numbers.size() == 1 && p.textChars == 0;
    // Two numbers parted by a single character, which must be the slash: "72/1" keeps its string
    // value and gains "rational":[72,1], while "72 1" gains nothing.
    const bool rational = p.numbers.size() == 2 && p.textChars == 1 && p.value.find('/') != std::string::npos;
    *j += ",\"value\":";
    if (number) {
        *j += NumberJson(p.numbers[0]) + ",\"text\":";
        JsonString(j, p.value);
    } else {
        const std::string shown = ShownValue(p.value);
        JsonString(j, shown);
        if (shown != p.value) {
            *j += ",\"rawValue\":";
            JsonString(j, p.value);
        }
    }
    if (rational)
        *j += ",\"rational\":[" + NumberJson(p.numbers[0]) + "," + NumberJson(p.numbers[1]) + "]";
    *j += "}";
}

// The length of the well-formed UTF-8 sequence at s[i] (a lead byte of
// 0x80 or more), or 0 when there is none.
size_t Utf8Length(const std::string& s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte tells the length. 0x80 to 0xC1 give 0: they are continuation bytes, or leads
    // that could only begin an overlong form. E2 82 AC, the euro sign, gives 3.
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // Must come before the reads below: a 0xC3 as the last byte announces two bytes, and the
    // second is not there.
    if (n == 0 || i + n > s.size()) return 0;
    // Some leads narrow the range of the second byte: E0 80 80 would be a long spelling of U+0000,
    // and ED A0 80 would be the surrogate U+D800.
    const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
        (c == 0xF4 && c1 >= 0x90))
        return 0;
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
                // Steps over the one bad byte, not over the length it announced, so readable text
                // behind it survives: 0xE9 followed by "t" becomes U+FFFD and then "t".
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

std::string ShownValue(const std::string& value) {
    // Works on a copy and cuts zeros from the end only; a zero between other characters stays, and
    // a value of nothing but zeros becomes empty.
    std::string v = value;
    while (!v.empty() && v.back() == '\0') v.pop_back();
    return v;
}

std::string DocumentJson(const Reading& r, const Outcome& outcome, bool properties) {
    const hk::DocumentSummary& d = r.summary;
    std::string j = "{\"schema\":" + Num(kJsonSchema) + ",\"file\":";
    JsonString(&j, r.path);
    j += ",\"fileId\":" + (r.fileId != 0 ? Num(r.fileId) : "null");
    // A reading that ended in an error has no open status to report, so the member is null rather
    // than a number that looks like a result.
    j += ",\"openStatus\":" + (r.error.empty() ? Num(d.openStatus) : "null");
    j += ",\"failCode\":" + (d.failed ? Num(d.failCode) : std::string("null"));
    j += std::string(",\"complete\":") + Bool(d.complete);
    hk::Refusal refused;
    const bool anyRefusal = hk::RefusalOf(d, &refused);
    // A default host that was seen to read every page (check reads the file
    // as one) leaves nothing to explain unless this read refused something.
    const bool seenRead = r.defaultHostReads == 1 && !anyRefusal;
    if (r.inspected) {
        // r.defaultHostReads has three states: negative when no such read was made, else 0 or 1.
        // When negative the facts decide alone; otherwise the read must have succeeded and the
        // facts must agree, so 1 with facts that say no still gives false.
        const hk::Reason why = hk::FileReason(r.facts, d, r.extendedReading);
        // A read as a default host that went without a failure still loses
        // a page the filter skipped: the file's facts say which.
        j += std::string(",\"defaultHostReads\":") +
             Bool(r.defaultHostReads >= 0 ? r.defaultHostReads == 1 && why.defaultHostReads : why.defaultHostReads);
        j += ",\"reason\":";
        Text(&j, seenRead ? "" : why.words);
    } else {
        j += ",\"defaultHostReads\":null,\"reason\":null";
    }
    j += ",\"sections\":[";
    for (size_t i = 0; i < d.sections.size(); ++i) {
        const hk::SectionSummary& s = d.sections[i];
        if (i) j += ",";
        j += "{\"index\":" + Num(s.index);
        j += ",\"failCode\":" + (s.failed ? Num(s.failCode) : std::string("null"));
        j += ",\"status\":" + (s.status != 0 ? Num(s.status) : std::string("null"));
        j += std::string(",\"dataEndedEarly\":") + Bool(s.dataEndedEarly);
        j += std::string(",\"tooLarge\":") + Bool(s.tooLarge);
        // Comes before the inspected case because the tool's own bound stopped this page: the
        // reason is taken from LimitText, and whether a default host would read it is left null.
        if (s.tooLarge) {
            // Not read: a bound of the tool refused it, whatever a host would do.
            j += ",\"defaultHostReads\":null,\"reason\":";
            Text(&j, LimitText(s, d));
        } else if (r.inspected) {
            // The refusal belongs to one page. Other sections pass a null refusal to ReasonFor and
            // are judged by the facts of their own directory, so one bad page does not put its
            // reason on its neighbours.
            const bool refusedHere = anyRefusal && refused.page == s.index;
            const int dir = static_cast<int>(hk::DirectoryOf(r.directories, s.index));
            const hk::Reason why = hk::ReasonFor(r.facts, refusedHere ? &refused : nullptr, dir,
                                                 r.extendedReading);
            j += std::string(",\"defaultHostReads\":") + Bool(seenRead || why.defaultHostReads) +
                 ",\"reason\":";
            Text(&j, seenRead ? "" : why.words);
        } else {
            j += ",\"defaultHostReads\":null,\"reason\":null";
        }
        j += ",\"lines\":" + Num(s.lines) + ",\"header\":";
        if (s.hasHeader) HeaderJson(&j, s.header, r, static_cast<size_t>(s.index));
        else j += "null";
        // A negative count means no palette size is known and gives null; 0 is written as a
        // number.
        j += ",\"paletteEntries\":" +
             (s.paletteEntries >= 0 ? Num(static_cast<u64>(s.paletteEntries)) : "null");
        j += ",\"compressed\":";
        if (s.hasCompressed) {
            const CompressedHeader& c = s.compressed;
            j += "{\"colour\":" + Num(c.colour) + ",\"compression\":" + Num(c.compression) +
                 ",\"flags\":" + Num(c.flags) + ",\"strips\":" + Num(c.strips) + ",\"stripList\":[";
            // "strips" above is the figure in the compressed header, while this list has one
            // object per entry of s.strips. The two come from different places, so a reader should
            // take the length from the list.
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
    for (size_t i = 0; i < outcome.warnings.size(); ++i) {
        if (i) j += ",";
        JsonString(&j, outcome.warnings[i]);
    }
    j += "]";
    // "error" when the file could not be read at all, "failure" when a
    // page could not; both null otherwise.
    j += ",\"error\":";
    Text(&j, outcome.unreadable ? outcome.error : "");
    j += ",\"failure\":";
    Text(&j, outcome.unreadable ? "" : outcome.error);
    // Without `properties` the object closes here and the member is absent, which differs from the
    // empty array of a document that has none.
    if (!properties) return j + "}";
    j += ",\"properties\":[";
    for (size_t i = 0; i < d.properties.size(); ++i) {
        if (i) j += ",";
        PropertyJson(&j, d.properties[i], r.fileId);
    }
    j += "]}";
    return j;
}

}  // namespace cli
