// hostkit property rendering: number formats, character sets and the
// collection of property groups into Property records.
#include "hostkit/properties.h"

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hk {

namespace {

void AppendUtf8(std::string* out, u32 cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | cp >> 6));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | cp >> 12));
        out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | cp >> 18));
        out->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// UTF-16 units to UTF-8; zero units are dropped, unpaired surrogates
// become U+FFFD.
std::string FromUtf16(const std::vector<u32>& units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        u32 u = units[i] & 0xFFFF;
        if (u == 0) continue;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) {
            u32 v = units[i + 1] & 0xFFFF;
            if (v >= 0xDC00 && v <= 0xDFFF) {
                AppendUtf8(&out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(&out, u);
    }
    return out;
}

// Bytes from `start` on, paired into units in the given byte order.
std::vector<u32> UnitsOf(const std::vector<u32>& bytes, size_t start, bool big) {
    std::vector<u32> units;
    for (size_t i = start; i < bytes.size(); i += 2) {
        u32 a = bytes[i] & 0xFF;
        u32 b = i + 1 < bytes.size() ? bytes[i + 1] & 0xFF : 0;
        // An odd byte at the end stands for itself.
        if (i + 1 >= bytes.size()) units.push_back(a);
        else units.push_back(big ? (a << 8 | b) : (b << 8 | a));
    }
    return units;
}

// True when the units read as text: no unpaired surrogate and no
// private-use character (U+E000..U+F8FF, planes 15 and 16), which text read
// in the wrong byte order usually shows.
bool PlausibleText(const std::vector<u32>& units) {
    for (size_t i = 0; i < units.size(); ++i) {
        u32 u = units[i];
        if (u >= 0xE000 && u <= 0xF8FF) return false;
        if (u >= 0xDC00 && u <= 0xDFFF) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
            if (u >= 0xDB80) return false;  // planes 15 and 16
            ++i;
        }
    }
    return true;
}

// Bytes of UTF-16 text to units. The byte order comes from a byte-order
// mark, else from where the zero bytes stand (the high bytes of Latin
// text), else from which order reads as text (little-endian when both do,
// as most cameras write Intel-order files; big-endian when neither does).
std::vector<u32> PairBytes(const std::vector<u32>& bytes) {
    size_t start = 0;
    bool big = true;
    if (bytes.size() >= 2 && (bytes[0] & 0xFF) == 0xFF && (bytes[1] & 0xFF) == 0xFE) {
        big = false;
        start = 2;
    } else if (bytes.size() >= 2 && (bytes[0] & 0xFF) == 0xFE && (bytes[1] & 0xFF) == 0xFF) {
        start = 2;
    } else {
        size_t zeroEven = 0, zeroOdd = 0;
        for (size_t i = 0; i < bytes.size(); ++i)
            if ((bytes[i] & 0xFF) == 0) ++(i % 2 ? zeroOdd : zeroEven);
        if (zeroOdd != zeroEven) big = zeroOdd < zeroEven;
        else big = !PlausibleText(UnitsOf(bytes, 0, false));
    }
    return UnitsOf(bytes, start, big);
}

// Bytes shown as themselves when printable ASCII, else as \xHH.
std::string ShowBytes(const std::vector<u32>& chars) {
    std::string out;
    char hex[8];
    for (u32 c : chars) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c & 0xFF);
            out += hex;
        }
    }
    return out;
}

// JIS text: converted from ISO-2022-JP when it is valid as such.
std::string FromJis(const std::vector<u32>& chars) {
    std::string in;
    for (u32 c : chars) {
        if (c > 0xFF) return ShowBytes(chars);
        in.push_back(static_cast<char>(c));
    }
    iconv_t cd = iconv_open("UTF-8", "ISO-2022-JP");
    if (cd == reinterpret_cast<iconv_t>(-1)) return ShowBytes(chars);
    std::string out(in.size() * 4 + 16, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || srcLeft != 0) return ShowBytes(chars);
    out.resize(out.size() - dstLeft);
    return out;
}

double ValueOf(u32 kind, const u8* v, bool* integral, i64* whole) {
    *integral = true;
    if (kind == 0) {
        i32 x;
        std::memcpy(&x, v, 4);
        *whole = x;
        return x;
    }
    if (kind == 1) {
        u32 x;
        std::memcpy(&x, v, 4);
        *whole = x;
        return x;
    }
    *integral = false;
    if (kind == 2) {
        float f;
        std::memcpy(&f, v, 4);
        return f;
    }
    u8 b[8];
    std::memcpy(b, v, 8);
    if (kind == 5)
        for (int i = 0; i < 4; ++i) std::swap(b[i], b[7 - i]);
    double d;
    std::memcpy(&d, b, 8);
    return d;
}

// The shortest decimal that reads back as the same float (or double), so
// that a float 0.1 is shown as 0.1 and not as 0.100000001490116; *digits
// receives its number of significant digits.
double Shortest(double v, bool isFloat, int* digits) {
    *digits = 17;
    if (!std::isfinite(v)) return v;
    char buf[40];
    for (int p = 1; p <= 17; ++p) {
        std::snprintf(buf, sizeof buf, "%.*g", p, v);
        double back = std::strtod(buf, nullptr);
        if (isFloat ? static_cast<float>(back) == static_cast<float>(v) : back == v) {
            *digits = p;
            return back;
        }
    }
    return v;
}

void TrimFraction(std::string* s) {
    size_t point = s->find('.');
    if (point == std::string::npos) return;
    size_t end = s->size();
    while (end > point + 1 && (*s)[end - 1] == '0') --end;
    if (end == point + 1) --end;
    s->erase(end);
}

}  // namespace

std::string CharSetName(u32 charset) {
    switch (charset) {
        case TJ_CHARSET_DEFAULT: return "default";
        case TJ_CHARSET_UNICODE: return "unicode";
        case TJ_CHARSET_JIS: return "jis";
        default: {
            char buf[16];
            std::snprintf(buf, sizeof buf, "0x%08X", charset);
            return buf;
        }
    }
}

std::string DecodeText(u32 charset, const std::vector<u32>& chars, bool bytes16) {
    if (charset == TJ_CHARSET_UNICODE) return FromUtf16(bytes16 ? PairBytes(chars) : chars);
    if (charset == TJ_CHARSET_JIS) return FromJis(chars);
    // Default (and unknown) character sets: bytes as Latin-1.
    std::string out;
    for (u32 c : chars) AppendUtf8(&out, c);
    return out;
}

std::string RenderNumber(const NumberFormats& formats, u32 formatId, u32 kind, const u8* value) {
    if (value == nullptr) return "";
    bool integral = false;
    i64 whole = 0;
    double v = ValueOf(kind, value, &integral, &whole);
    int significant = 17;
    if (!integral) v = Shortest(v, kind == 2, &significant);

    // Follow the selector rules (a rule's comparison against the threshold
    // that follows it) to the format that renders the value.
    const NumberFormat* f = nullptr;
    u32 id = formatId;
    for (int depth = 0; depth < 8; ++depth) {
        auto it = formats.find(id);
        if (it == formats.end()) break;
        f = &it->second;
        u32 next = 0;
        for (const NumberFormat::Rule& r : f->rules) {
            if (r.target == 0 || r.target == id || !r.threshold) continue;
            double a = std::fabs(v);
            bool holds = (r.comparison == 2 && a >= *r.threshold) ||
                         (r.comparison == 4 && a < *r.threshold);
            if (holds) {
                next = r.target;
                break;
            }
        }
        if (next == 0) break;
        id = next;
    }

    int fraction = 0, exponentDigits = 0;
    bool point = false, exponent = false;
    if (f != nullptr)
        for (u32 e : f->elements) {
            if (e == TJ_FMT_DECIMAL_POINT) point = true;
            else if (e == TJ_FMT_EXPONENT) exponent = true;
            else if (e == TJ_FMT_DIGIT && point && !exponent) ++fraction;
            else if (e == TJ_FMT_DIGIT && exponent) ++exponentDigits;
        }

    char buf[64];
    if (f == nullptr || (!point && !exponent)) {
        // Integer formats (and values without a known format).
        if (integral) return std::to_string(whole);
        if (f == nullptr) {
            std::snprintf(buf, sizeof buf, "%.17g", v);
            return buf;
        }
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    if (!exponent) {
        // No more fraction digits than the value's significant digits hold.
        int magnitude = v != 0 && std::isfinite(v) ? static_cast<int>(std::floor(std::log10(std::fabs(v)))) : 0;
        int decimals = std::clamp(significant - 1 - magnitude, 0, fraction);
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        std::string s = buf;
        TrimFraction(&s);
        return s;
    }
    std::snprintf(buf, sizeof buf, "%.*e", fraction, v);
    std::string s = buf;
    size_t e = s.find('e');
    std::string mantissa = s.substr(0, e), exp = s.substr(e + 1);
    TrimFraction(&mantissa);
    char sign = exp[0];
    std::string digits = exp.substr(1);
    while (static_cast<int>(digits.size()) > std::max(exponentDigits, 1) && digits[0] == '0')
        digits.erase(0, 1);
    return mantissa + "e" + sign + digits;
}

void PropertyCollector::Flush() {
    if (!current_ || run_.empty()) return;
    current_->value += DecodeText(charset_, run_, bytes16_);
    run_.clear();
}

void PropertyCollector::OnEvent(const Event& e, int section) {
    const u32 a0 = e.args[0], a1 = e.args[1];
    switch (e.id) {
        case SO_OPEN_TAG:
            if (a0 == TJ_TAG_NUMBER_FORMAT) {
                defining_ = a1;
                formats_[a1] = NumberFormat{};
            } else if (a0 == TJ_TAG_DOC_PROPERTIES) {
                ++docProperties_;
            } else if (a0 == TJ_TAG_PROPERTY) {
                current_ = Property{};
                current_->number = a1;
                current_->xmp = docProperties_ > 0;
                current_->section = section;
                u32 word = a1;
                if (e.record != nullptr && e.recordSize >= 4) std::memcpy(&word, e.record, 4);
                if (word != a1) current_->id = word;
                current_->charset = CharSetName(TJ_CHARSET_DEFAULT);
                charset_ = TJ_CHARSET_DEFAULT;
                bytes16_ = false;
                inName_ = nameDone_ = false;
                run_.clear();
                format_ = 0;
            } else if (a0 == TJ_TAG_PROPERTY_NAME && current_) {
                inName_ = true;
            }
            break;
        case SO_CLOSE_TAG:
            if (a0 == TJ_TAG_NUMBER_FORMAT) {
                defining_.reset();
            } else if (a0 == TJ_TAG_DOC_PROPERTIES) {
                if (docProperties_ > 0) --docProperties_;
            } else if (a0 == TJ_TAG_PROPERTY_NAME) {
                inName_ = false;
                nameDone_ = true;
            } else if (a0 == TJ_TAG_PROPERTY && current_) {
                Flush();
                properties_.push_back(std::move(*current_));
                current_.reset();
            }
            break;
        case SO_TEXT_CHAR:
            if (defining_ || !current_) break;
            if (inName_) {
                AppendUtf8(&current_->name, a0);
            } else {
                run_.push_back(a0);
                ++current_->textChars;
            }
            break;
        case SO_CHAR_SET:
            if (!current_) break;
            Flush();
            charset_ = a0;
            // Unicode chosen inside the value (a UserComment's character
            // code) comes as the bytes of UTF-16 text, not as units.
            bytes16_ = nameDone_ && a0 == TJ_CHARSET_UNICODE;
            current_->charset = CharSetName(a0);
            break;
        case SO_FORMAT_ELEMENT:
            if (defining_) formats_[*defining_].elements.push_back(a0);
            break;
        case SO_FORMAT_RULE:
            if (defining_) {
                NumberFormat::Rule r;
                r.comparison = e.args[1];
                r.target = e.args[3];
                formats_[*defining_].rules.push_back(r);
            }
            break;
        case SO_NUMBER_FORMAT:
            format_ = e.args[2];
            break;
        case SO_NUMBER: {
            const u8* v = static_cast<const u8*>(e.record);
            if (defining_) {
                auto& rules = formats_[*defining_].rules;
                bool integral = false;
                i64 whole = 0;
                if (!rules.empty() && v != nullptr)
                    rules.back().threshold = ValueOf(a0, v, &integral, &whole);
                break;
            }
            if (!current_) break;
            Flush();
            current_->value += RenderNumber(formats_, format_, a0, v);
            if (v != nullptr) {
                Property::Number n;
                n.kind = a0;
                n.real = ValueOf(a0, v, &n.integral, &n.whole);
                current_->numbers.push_back(n);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace hk
