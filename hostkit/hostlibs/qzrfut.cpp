// Stand-in for the host's XMP library: XMPSPutDocPropsImp reads an XMP
// packet from the given stream, parses it with expat and reports its RDF
// properties as document properties through the routine table it is given,
// with the filter's property protocol:
//   - every property of an rdf:Description (a child element, or an
//     attribute other than rdf:, xml: and xmlns ones) is one property named
//     as written in the packet ("dc:title");
//   - its value is its text; the items of rdf:Alt/Seq/Bag (and the fields of
//     a structure) are joined with "; "; an rdf:resource gives its URI;
//   - values are sent as UTF-16 units under CharSetUnicode.
// Properties are numbered from 0x10000001 within each packet. A packet that
// is not well-formed reports what was complete before the fault. expat is
// loaded when the first packet is parsed, so that hosts that parse none
// never load it; without it every packet answers -1.
//
// Built without expat (TJ_NO_EXPAT: the Windows stand-ins, which have no
// Windows expat to link) it parses nothing: every packet answers -1 and no
// property is reported.
#ifdef TJ_NO_EXPAT
#include "hostkit/hostlibs.h"
#include "tiffjfif/properties.h"

extern "C" i32 XMPSPutDocPropsImp(HostStream*, void*, u64, u64) { return -1; }
#else
#include <expat.h>

#include <string>
#include <vector>

#include "hostkit/hostlibs.h"
#include "hostkit/lazy_library.h"
#include "tiffjfif/properties.h"

#ifndef TJ_LIBEXPAT_SONAME
#define TJ_LIBEXPAT_SONAME "libexpat.so.1"
#endif

namespace {

// The expat functions the reader calls, taken from the library when the
// first packet is parsed.
struct Expat {
    decltype(&XML_ParserCreate) create = nullptr;
    decltype(&XML_SetUserData) setUserData = nullptr;
    decltype(&XML_SetElementHandler) setElementHandler = nullptr;
    decltype(&XML_SetCharacterDataHandler) setTextHandler = nullptr;
    decltype(&XML_Parse) parse = nullptr;
    decltype(&XML_ParserFree) free = nullptr;
};

constexpr const char* kExpatNames[] = {TJ_LIBEXPAT_SONAME};
constexpr hk::LibrarySymbol<Expat> kExpatSymbols[] = {
    hk::Symbol<&Expat::create>("XML_ParserCreate"),
    hk::Symbol<&Expat::setUserData>("XML_SetUserData"),
    hk::Symbol<&Expat::setElementHandler>("XML_SetElementHandler"),
    hk::Symbol<&Expat::setTextHandler>("XML_SetCharacterDataHandler"),
    hk::Symbol<&Expat::parse>("XML_Parse"),
    hk::Symbol<&Expat::free>("XML_ParserFree"),
};
constinit hk::LazyLibrary<Expat> gExpat(kExpatNames, kExpatSymbols);

constexpr u32 kFirstNumber = 0x10000001;
constexpr size_t kMaxPacket = 16u << 20;  // bytes read at most

class Emitter {
public:
    Emitter(void* table, u64 u1, u64 u2)
        : table_(static_cast<void**>(table)), u1_(u1), u2_(u2) {}

    void Property(const std::string& name, const std::string& utf8) {
        u32 n = next_++;
        u32 word = n;
        Call<SOOpenTagFn>(SO_OPEN_TAG)(TJ_TAG_PROPERTY, n, &word, u1_, u2_);
        Call<SOCharSetFn>(SO_CHAR_SET)(TJ_CHARSET_UNICODE, u1_, u2_);
        Call<SOOpenTagFn>(SO_OPEN_TAG)(TJ_TAG_PROPERTY_NAME, n, &word, u1_, u2_);
        for (size_t i = 0; i < name.size() && i < 32; ++i)
            Call<SOTextCharFn>(SO_TEXT_CHAR)(static_cast<u8>(name[i]), u1_, u2_);
        Call<SOCloseTagFn>(SO_CLOSE_TAG)(TJ_TAG_PROPERTY_NAME, 0xFFFFFFFFu, u1_, u2_);
        for (u32 unit : Utf16(utf8)) Call<SOTextCharFn>(SO_TEXT_CHAR)(unit, u1_, u2_);
        Call<SOCloseTagFn>(SO_CLOSE_TAG)(TJ_TAG_PROPERTY, n, u1_, u2_);
    }

private:
    template <typename Fn>
    Fn Call(int id) {
        return reinterpret_cast<Fn>(table_[tj_so_slot(id)]);
    }

    static std::vector<u32> Utf16(const std::string& s) {
        std::vector<u32> out;
        for (size_t i = 0; i < s.size();) {
            u32 c = static_cast<u8>(s[i]);
            int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
            if (extra) c &= 0x3F >> extra;
            ++i;
            for (int k = 0; k < extra && i < s.size(); ++k, ++i) c = c << 6 | (s[i] & 0x3F);
            if (c >= 0x10000) {
                c -= 0x10000;
                out.push_back(0xD800 + (c >> 10));
                out.push_back(0xDC00 + (c & 0x3FF));
            } else {
                out.push_back(c);
            }
        }
        return out;
    }

    void** table_;
    u64 u1_, u2_;
    u32 next_ = kFirstNumber;
};

bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Attributes that are RDF syntax or XML bookkeeping, not properties.
bool IsSyntaxAttribute(const std::string& name) {
    return StartsWith(name, "rdf:") || StartsWith(name, "xml:") || StartsWith(name, "xmlns") ||
           StartsWith(name, "x:");
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

struct Parser {
    explicit Parser(Emitter* e) : emitter(e) {}

    Emitter* emitter;
    // Open elements, with the text gathered directly inside each.
    struct Open {
        std::string name;
        std::string text;
        bool description = false;  // rdf:Description (outside any property)
    };
    std::vector<Open> stack;
    int propertyDepth = -1;  // stack index of the open property element, -1 none
    std::vector<std::string> items;

    void Start(const char* name, const char** attrs) {
        Open o;
        o.name = name;
        size_t depth = stack.size();
        if (propertyDepth < 0) {
            bool parentIsDescription = !stack.empty() && stack.back().description;
            if (o.name == "rdf:Description") {
                o.description = true;
                for (int i = 0; attrs[i]; i += 2)
                    if (!IsSyntaxAttribute(attrs[i])) emitter->Property(attrs[i], attrs[i + 1]);
            } else if (parentIsDescription) {
                propertyDepth = static_cast<int>(depth);
                items.clear();
                for (int i = 0; attrs[i]; i += 2)
                    if (std::string(attrs[i]) == "rdf:resource") items.push_back(attrs[i + 1]);
            }
        } else {
            // Fields of a structure given as attributes.
            for (int i = 0; attrs[i]; i += 2)
                if (!IsSyntaxAttribute(attrs[i])) items.push_back(attrs[i + 1]);
        }
        stack.push_back(std::move(o));
    }

    void End() {
        if (stack.empty()) return;
        Open o = std::move(stack.back());
        stack.pop_back();
        if (propertyDepth < 0) return;
        std::string text = Trim(o.text);
        if (static_cast<int>(stack.size()) > propertyDepth) {
            if (!text.empty()) items.push_back(text);
            return;
        }
        // The property element itself.
        if (items.empty() && !text.empty()) items.push_back(text);
        std::string value;
        for (size_t i = 0; i < items.size(); ++i) value += (i ? "; " : "") + items[i];
        emitter->Property(o.name, value);
        propertyDepth = -1;
        items.clear();
    }

    void Text(const char* s, int len) {
        if (!stack.empty()) stack.back().text.append(s, static_cast<size_t>(len));
    }
};

void XMLCALL OnStart(void* p, const XML_Char* name, const XML_Char** attrs) {
    static_cast<Parser*>(p)->Start(name, attrs);
}
void XMLCALL OnEnd(void* p, const XML_Char*) { static_cast<Parser*>(p)->End(); }
void XMLCALL OnText(void* p, const XML_Char* s, int len) { static_cast<Parser*>(p)->Text(s, len); }

}  // namespace

extern "C" __attribute__((visibility("default"))) i32 XMPSPutDocPropsImp(HostStream* packet,
                                                                         void* routineTable,
                                                                         u64 user1, u64 user2) {
    if (packet == nullptr || packet->read == nullptr || routineTable == nullptr) return -1;
    const Expat* x = gExpat.Get();
    if (x == nullptr) return -1;
    Emitter emitter(routineTable, user1, user2);
    Parser state(&emitter);
    XML_Parser parser = x->create(nullptr);
    if (parser == nullptr) return -1;
    x->setUserData(parser, &state);
    x->setElementHandler(parser, OnStart, OnEnd);
    x->setTextHandler(parser, OnText);
    std::vector<char> buf(65535);
    size_t total = 0;
    i32 result = 0;
    for (;;) {
        u32 got = 0;
        i32 r = packet->read(packet, buf.data(), static_cast<u32>(buf.size()), &got);
        if (got > buf.size()) got = static_cast<u32>(buf.size());
        bool last = r != 0 || got == 0 || total + got >= kMaxPacket;
        total += got;
        if (x->parse(parser, buf.data(), static_cast<int>(got), last) == XML_STATUS_ERROR) {
            // Bytes after the packet (the host's sub-stream may take in one
            // more) or a damaged packet: what was complete is reported.
            result = 1;
            break;
        }
        if (last) break;
    }
    x->free(parser);
    return result;
}
#endif  // TJ_NO_EXPAT
