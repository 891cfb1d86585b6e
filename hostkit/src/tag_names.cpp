// Known names from libexif's tag table, loaded on first use.
#include "hostkit/tag_names.h"

#include <libexif/exif-tag.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "hostkit/lazy_library.h"

#ifndef TJ_LIBEXIF_SONAME
#define TJ_LIBEXIF_SONAME "libexif.so.12"
#endif

namespace hk {

namespace {

// The functions of libexif's tag table used here.
struct ExifTable {
    const char* (*nameIn)(ExifTag, ExifIfd) = nullptr;
    const char* (*titleIn)(ExifTag, ExifIfd) = nullptr;
    ExifTag (*fromName)(const char*) = nullptr;
    // The table entry by entry: the IFD pointers are filed under no IFD.
    unsigned (*count)() = nullptr;
    ExifTag (*tagAt)(unsigned) = nullptr;
    const char* (*nameAt)(unsigned) = nullptr;
};

constexpr const char* kExifNames[] = {TJ_LIBEXIF_SONAME};
constexpr LibrarySymbol<ExifTable> kExifSymbols[] = {
    Symbol<&ExifTable::nameIn>("exif_tag_get_name_in_ifd"),
    Symbol<&ExifTable::titleIn>("exif_tag_get_title_in_ifd"),
    Symbol<&ExifTable::fromName>("exif_tag_from_name"),
    Symbol<&ExifTable::count>("exif_tag_table_count"),
    Symbol<&ExifTable::tagAt>("exif_tag_table_get_tag"),
    Symbol<&ExifTable::nameAt>("exif_tag_table_get_name"),
};
// Loaded once per process, on the first name asked for, so that commands
// that print no names never load the library.
constinit LazyLibrary<ExifTable> gExif(kExifNames, kExifSymbols);

// The groups of the filter's "PREFIX" + decimal tag names, longest prefix first.
struct Prefix {
    const char* prefix;
    const char* group;
    ExifIfd ifd;
};
constexpr Prefix kPrefixes[] = {
    {"EXIF_GPS_", "GPS", EXIF_IFD_GPS},
    {"EXIF_INTEROP_", "Interoperability", EXIF_IFD_INTEROPERABILITY},
    {"EXIF_", "Exif", EXIF_IFD_EXIF},
    {"TIFF_", "IFD0", EXIF_IFD_0},
};

// The image properties of a page, which carry an identifier word instead
// of a name: what they are, and the name exiftool gives the same figure.
struct ImageProperty {
    i64 id;
    const char* name;
    const char* title;
};
constexpr ImageProperty kImageProperties[] = {
    {235, "ImageWidth", "image width in pixels"},
    {236, "ImageHeight", "image height in pixels"},
    {237, "BitsPerPixel", "bits per pixel"},
};

const char* GroupOf(ExifIfd ifd) {
    for (const Prefix& p : kPrefixes)
        if (p.ifd == ifd) return p.group;
    return nullptr;
}

// Name and title of `tag` in `ifd`; IFD0 and Exif tags also from the other
// of the two, and the IFD pointers (filed under no IFD) from the table's
// entries.
void Lookup(KnownName* k, u16 tag, ExifIfd ifd) {
    const ExifTable* t = gExif.Get();
    if (t == nullptr) return;
    const ExifTag et = static_cast<ExifTag>(tag);
    const char* name = t->nameIn(et, ifd);
    const char* title = name ? t->titleIn(et, ifd) : nullptr;
    if (name == nullptr && (ifd == EXIF_IFD_0 || ifd == EXIF_IFD_EXIF)) {
        const ExifIfd other = ifd == EXIF_IFD_0 ? EXIF_IFD_EXIF : EXIF_IFD_0;
        name = t->nameIn(et, other);
        title = name ? t->titleIn(et, other) : nullptr;
        for (unsigned i = 0, n = t->count(); name == nullptr && i < n; ++i)
            if (t->tagAt(i) == et) name = t->nameAt(i);
    }
    if (name != nullptr) k->name = name;
    if (title != nullptr) k->title = title;
}

// A decimal tag number that fills the rest of `s` from `at`.
bool TagNumber(const std::string& s, size_t at, u16* tag) {
    if (at >= s.size() || s.size() - at > 5) return false;
    u32 v = 0;
    for (size_t i = at; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        v = v * 10 + u32(s[i] - '0');
    }
    if (v > 0xFFFF) return false;
    *tag = static_cast<u16>(v);
    return true;
}

}  // namespace

bool TagTableLoaded() { return gExif.Get() != nullptr; }

KnownName NameOf(const Property& p, u16 fileId) {
    KnownName k;
    if (p.xmp) {
        // "dc:title": the property of the XMP namespace, as exiftool shows it.
        k.group = "XMP";
        const size_t colon = p.name.find(':');
        k.name = colon == std::string::npos ? p.name : p.name.substr(colon + 1);
        if (!k.name.empty()) k.name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(k.name[0])));
        return k;
    }
    if (p.name.empty()) {
        for (const ImageProperty& i : kImageProperties)
            if (i.id == p.id) {
                k.name = i.name;
                k.title = i.title;
            }
        return k;
    }
    for (const Prefix& pre : kPrefixes) {
        const size_t n = std::strlen(pre.prefix);
        u16 tag = 0;
        if (p.name.compare(0, n, pre.prefix) == 0 && TagNumber(p.name, n, &tag)) {
            k.tag = tag;
            k.group = pre.group;
            Lookup(&k, tag, pre.ifd);
            return k;
        }
    }
    // A JPEG file's comment segments (the XP comment of its Exif data comes
    // as 16-bit text).
    if (p.name == "Comment" && fileId == TJ_FILE_JPEG && p.charset == "default") {
        k.group = "JPEG";
        k.name = "Comment";
        k.title = "JPEG comment";
        return k;
    }
    // The filter's fixed names are libexif's, the XP texts without "XP".
    const ExifTable* t = gExif.Get();
    if (t == nullptr) return k;
    for (const std::string& candidate : {p.name, "XP" + p.name}) {
        const ExifTag tag = t->fromName(candidate.c_str());
        if (tag == 0) continue;
        for (ExifIfd ifd : {EXIF_IFD_0, EXIF_IFD_EXIF}) {
            if (t->nameIn(tag, ifd) == nullptr) continue;
            k.tag = tag;
            k.group = GroupOf(ifd);
            Lookup(&k, static_cast<u16>(tag), ifd);
            return k;
        }
    }
    return k;
}

std::string LabelOf(const Property& p, const KnownName& known) {
    const std::string own = !p.name.empty() ? p.name : "id " + std::to_string(p.id);
    if (p.name.empty() && !known.title.empty()) return known.title + " (" + own + ")";
    if (known.name.empty() || known.name == p.name || p.xmp) return own;
    return known.name + " (" + own + ")";
}

}  // namespace hk
