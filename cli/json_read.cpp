// Reading JSON back.
#include "cli/json_read.h"

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

// Reads JSON in two layers. Parser is a recursive descent over one string: Value looks at the next
// character, chooses the kind and calls itself for members and items, while the shared position
// at_ moves forward. ParseJson runs it once and insists that nothing but whitespace follows.
// ReportReader works on a file instead: after Open, each call of Next cuts out the text of one
// array element by counting brackets and hands it to ParseJson. Callers repeat Next until it
// returns something other than kElement.
class Parser {
public:
    // Keeps a reference, not a copy, so the string must outlive the parser.
    Parser(const std::string& s) : s_(s) {}
    bool Value(JValue* v, int depth);
    void Space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t'))
            ++at_;
    }
    bool End() const { return at_ == s_.size(); }
    std::string Where() const { return "at byte " + std::to_string(at_); }

private:
    bool Literal(const char* word) {
        const size_t n = std::strlen(word);
        // A mismatch leaves at_ where it was, so Value can try the next word and then a number.
        // Near the end compare sees a shorter piece, which simply does not match.
        if (s_.compare(at_, n, word) != 0) return false;
        at_ += n;
        return true;
    }
    bool String(std::string* out);
    bool Number(std::string* out);
    // Splits the code point into groups of six bits, highest first, under a lead byte that tells
    // the length: U+20AC becomes E2 82 AC.
    static void Utf8(std::string* out, unsigned cp) {
        if (cp < 0x80) {
            out->push_back(char(cp));
        } else if (cp < 0x800) {
            out->push_back(char(0xC0 | cp >> 6));
            out->push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(char(0xE0 | cp >> 12));
            out->push_back(char(0x80 | (cp >> 6 & 0x3F)));
            out->push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(char(0xF0 | cp >> 18));
            out->push_back(char(0x80 | (cp >> 12 & 0x3F)));
            out->push_back(char(0x80 | (cp >> 6 & 0x3F)));
            out->push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    // Shifts in four digits of either case. A failure can leave at_ part of the way through, which
    // is harmless because the whole parse then ends and Where reports that spot.
    bool Hex4(unsigned* v) {
        if (at_ + 4 > s_.size()) return false;
        *v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[at_++];
            *v <<= 4;
            if (c >= '0' && c <= '9') *v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') *v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') *v |= unsigned(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    const std::string& s_;
    size_t at_ = 0;
};

bool Parser::String(std::string* out) {
    // Callers have already seen the quote at at_, so it is skipped without a check.
    ++at_;  // the opening quote
    while (at_ < s_.size()) {
        const char c = s_[at_++];
        if (c == '"') return true;
        // JSON wants control characters escaped; a raw line break inside a string ends the parse.
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (at_ >= s_.size()) return false;
        const char e = s_[at_++];
        switch (e) {
            case '"': out->push_back('"'); break;
            case '\\': out->push_back('\\'); break;
            case '/': out->push_back('/'); break;
            case 'b': out->push_back('\b'); break;
            case 'f': out->push_back('\f'); break;
            case 'n': out->push_back('\n'); break;
            case 'r': out->push_back('\r'); break;
            case 't': out->push_back('\t'); break;
            case 'u': {
                unsigned cp = 0;
                if (!Hex4(&cp)) return false;
                if (cp >= 0xD800 && cp < 0xDC00 && s_.compare(at_, 2, "\\u") == 0) {
                    at_ += 2;
                    unsigned lo = 0;
                    if (!Hex4(&lo) || lo < 0xDC00 || lo >= 0xE000) return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                Utf8(out, cp);
                break;
            }
            default: return false;
        }
    }
    return false;
}

bool Parser::Number(std::string* out) {
    const size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    while (at_ < s_.size() && std::strchr("0123456789.eE+-", s_[at_]) != nullptr) ++at_;
    *out = s_.substr(start, at_ - start);
    // The text is kept as written, so long integers lose no digits; JValue::Num converts on
    // request. The length test protects back() on an empty string and also rejects a character
    // that starts no value at all. "-" and "1." fail for want of a final digit.
    return at_ > start && (out->back() >= '0' && out->back() <= '9');
}

bool Parser::Value(JValue* v, int depth) {
    // Bounds the recursion, and so the stack, on deeply nested input: the outermost value has
    // depth 0, which allows 65 levels.
    if (depth > 64) return false;
    Space();
    if (at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '{') {
        v->kind = JValue::kObject;
        ++at_;
        Space();
        if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
        for (;;) {
            Space();
            if (at_ >= s_.size() || s_[at_] != '"') return false;
            std::string key;
            if (!String(&key)) return false;
            Space();
            if (at_ >= s_.size() || s_[at_++] != ':') return false;
            // The member goes in first and is then filled in place, which saves copying a subtree.
            // The pointer stays good because the nested call adds to the child's own vectors, not
            // to this one. Duplicate keys are all kept.
            v->members.push_back(JMember{std::move(key), JValue{}});
            if (!Value(&v->members.back().second, depth + 1)) return false;
            Space();
            if (at_ >= s_.size()) return false;
            if (s_[at_] == '}') return ++at_, true;
            if (s_[at_++] != ',') return false;
        }
    }
    if (c == '[') {
        v->kind = JValue::kArray;
        ++at_;
        Space();
        if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
        for (;;) {
            v->items.emplace_back();
            if (!Value(&v->items.back(), depth + 1)) return false;
            Space();
            if (at_ >= s_.size()) return false;
            if (s_[at_] == ']') return ++at_, true;
            // A comma demands another value, so "[1,]" fails: the bracket is taken for a number
            // and yields no digits.
            if (s_[at_++] != ',') return false;
        }
    }
    if (c == '"') {
        v->kind = JValue::kString;
        return String(&v->text);
    }
    if (Literal("true")) {
        v->kind = JValue::kBool;
        v->boolean = true;
        return true;
    }
    if (Literal("false")) {
        v->kind = JValue::kBool;
        // `boolean` and, for null below, `kind` are left at their defaults, so Value relies on
        // being given a fresh JValue.
        return true;
    }
    if (Literal("null")) return true;
    v->kind = JValue::kNumber;
    return Number(&v->text);
}

}  // namespace

const JValue* JValue::Get(const char* key) const {
    // A linear search in written order: with duplicate keys the first wins. Values that are not
    // objects have no members and give null.
    for (const auto& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

const std::string& JValue::Str(const char* key) const {
    // Static because a reference is returned; it has to outlive the call.
    static const std::string kEmpty;
    const JValue* v = Get(key);
    return v != nullptr && v->kind == kString ? v->text : kEmpty;
}

double JValue::Num(const char* key) const {
    const JValue* v = Get(key);
    return v != nullptr && v->kind == kNumber ? std::strtod(v->text.c_str(), nullptr) : 0;
}

bool ParseJson(const std::string& text, JValue* out, std::string* error) {
    // The clearing below matters when a caller reuses `out`, since parsing appends to members and
    // items. After a failure `out` holds whatever was read up to that point.
    Parser p(text);
    *out = JValue{};
    if (!p.Value(out, 0)) {
        *error = "not valid JSON " + p.Where();
        return false;
    }
    p.Space();
    if (!p.End()) {
        *error = "text after the JSON value " + p.Where();
        return false;
    }
    return true;
}

ReportReader::~ReportReader() {
    if (f_ != nullptr) std::fclose(f_);
}

bool ReportReader::Open(const std::string& path, std::string* error) {
    // Meant to be called once per reader: f_ is overwritten without closing. Next needs a
    // successful Open, as it reads f_ unchecked.
    f_ = std::fopen(path.c_str(), "rb");
    if (f_ == nullptr) *error = std::string("cannot open: ") + std::strerror(errno);
    return f_ != nullptr;
}

// Consumes the character it returns, so callers must use `c` and not read it again. The unlocked
// read means one thread per reader.
int ReportReader::Peek() {
    int c;
    do c = getc_unlocked(f_);
    while (c == ' ' || c == '\n' || c == '\r' || c == '\t');
    return c;
}

ReportReader::Result ReportReader::Next(std::string* raw, JValue* value, std::string* error) {
    // Once the closing bracket is seen the answer stays kEnd, and text behind it is not looked at.
    if (ended_) return kEnd;
    int c = Peek();
    if (!started_) {
        if (c == EOF) return kCut;  // nothing was written yet
        if (c != '[') {
            *error = "not a report written by check --json (no JSON array)";
            return kBad;
        }
        started_ = true;
        c = Peek();
        if (c == ']') return ended_ = true, kEnd;
    } else {
        if (c == ']') return ended_ = true, kEnd;
        if (c == EOF) return kCut;
        if (c != ',') {
            *error = "not a report written by check --json (after element " +
                     std::to_string(count_) + ")";
            return kBad;
        }
        c = Peek();
    }
    if (c == EOF) return kCut;
    // The element's text: up to the bracket that closes it, outside strings.
    raw->clear();
    int depth = 0;
    bool inString = false, escaped = false;
    // Finds the end of the element without parsing it. Brackets inside strings do not count, so
    // {"a":"}"} ends at its last character, and `escaped` keeps \" from closing a string.
    // Mismatched pairs pass here and are left to ParseJson.
    for (; c != EOF; c = getc_unlocked(f_)) {
        raw->push_back(char(c));
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') --depth;
        if (depth == 0 && (c == '}' || c == ']')) break;
        // A bare number or string has no bracket to close it, so it is refused at its first
        // character.
        if (depth == 0 && raw->size() == 1) {
            *error = "not a report written by check --json (element " +
                     std::to_string(count_) + " is not an object)";
            return kBad;
        }
    }
    if (c == EOF) return kCut;
    // The kind survives a failed parse and picks the message: a broken object reports the parser's
    // error, an array is "not an object".
    if (!ParseJson(*raw, value, error) || !value->Is(JValue::kObject)) {
        *error = "element " + std::to_string(count_) + ": " +
                 (value->Is(JValue::kObject) ? *error : "not an object");
        return kBad;
    }
    // Counts complete elements only, so the messages above number elements from 0.
    ++count_;
    return kElement;
}

}  // namespace cli
