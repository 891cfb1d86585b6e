// The exiftool oracle: runs `exiftool -j -n -G1 -a` on a file at test time
// and reads its flat JSON object; the table of the fields both report.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "hostkit/properties.h"

namespace tjt {

// exiftool's values by "Group:Tag" (strings decoded, numbers as written).
// Duplicate keys (-a) keep every value in order.
inline std::map<std::string, std::vector<std::string>> ExiftoolValues(const std::string& path) {
    std::map<std::string, std::vector<std::string>> out;
    // Errors from the shell go to /dev/null, so a machine without exiftool produces no output and
    // therefore an empty map, which CompareWithExiftool reports as a failure.
    std::string cmd = "exiftool -j -n -G1 -a '" + path + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    std::string json;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) json.append(buf, n);
    pclose(p);
    // One cursor serves the whole parse. Both lambdas capture it by reference and move it forward,
    // so the order of their calls is the grammar.
    size_t i = 0;
    auto skipWs = [&] { while (i < json.size() && isspace(static_cast<unsigned char>(json[i]))) ++i; };
    // Expects the cursor on an opening quote and leaves it just past the closing one.
    auto str = [&]() {
        std::string s;
        ++i;  // opening quote
        while (i < json.size() && json[i] != '"') {
            char c = json[i++];
            if (c != '\\') { s.push_back(c); continue; }
            char e = json[i++];
            if (e == 'n') s.push_back('\n');
            else if (e == 't') s.push_back('\t');
            else if (e == 'u') {
                unsigned cp = static_cast<unsigned>(std::strtoul(json.substr(i, 4).c_str(), nullptr, 16));
                i += 4;
                if (cp < 0x80) s.push_back(static_cast<char>(cp));
                else if (cp < 0x800) s += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
                else s += {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
            } else s.push_back(e);
        }
        ++i;
        return s;
    };
    // The output is an array holding one object per file. Starting at the first brace skips the
    // array bracket, and only that first object is read.
    i = json.find('{');
    if (i == std::string::npos) return out;
    ++i;
    for (;;) {
        skipWs();
        // The closing brace is not a quote, so it ends the loop, as does output that stops early.
        if (i >= json.size() || json[i] != '"') break;
        std::string key = str();
        skipWs();
        ++i;  // ':'
        skipWs();
        std::string value;
        if (json[i] == '"') {
            value = str();
        } else {
            // An unquoted value is kept as raw text up to the comma or brace that ends it. Depth
            // keeps the commas of a nested list from ending it early: in [1,2], the first comma is
            // seen at depth 1 and the second at depth 0.
            int depth = 0;
            size_t start = i;
            while (i < json.size() && (depth > 0 || (json[i] != ',' && json[i] != '}'))) {
                if (json[i] == '[' || json[i] == '{') ++depth;
                if (json[i] == ']' || json[i] == '}') --depth;
                ++i;
            }
            value = json.substr(start, i - start);
            while (!value.empty() && isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
        }
        // A repeated key appends, so element 0 is the first value reported. That is the one
        // CompareWithExiftool uses.
        out[key].push_back(value);
        skipWs();
        if (i < json.size() && json[i] == ',') ++i;
    }
    return out;
}

// Every value of one tag, one per line (`exiftool -a -s3 -TAG`).
inline std::vector<std::string> ExiftoolAll(const std::string& path, const std::string& tag) {
    std::vector<std::string> out;
    std::string cmd = "exiftool -a -s3 -" + tag + " '" + path + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char line[4096];
    while (fgets(line, sizeof line, p)) {
        // The line end is cut so that the text can be compared directly with a property value. An
        // empty value still takes its place in the list.
        std::string l = line;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        out.push_back(l);
    }
    pclose(p);
    return out;
}

// Pairs one exiftool key with the property that must carry the same value.
struct OracleField {
    const char* exiftool;  // "Group:Tag"
    const char* name;      // our property name
    bool number;           // compare as numbers (N/D as a quotient)
};

// Rows that exiftool does not report for a file are skipped, so one table serves both TIFF and
// JPEG. The tests expect exact counts of compared rows, so adding a row here can change those
// numbers.
constexpr OracleField kOracleFields[] = {
    {"IFD0:Make", "Make", false},
    {"IFD0:Model", "Model", false},
    {"IFD0:Software", "Software", false},
    {"IFD0:ModifyDate", "DateTime", false},
    {"IFD0:Artist", "Artist", false},
    {"IFD0:Copyright", "Copyright", false},
    {"IFD0:ImageDescription", "ImageDescription", false},
    {"IFD0:XPTitle", "Title", false},
    {"IFD0:XPComment", "Comment", false},
    {"IFD0:XPAuthor", "Author", false},
    {"IFD0:XPKeywords", "Keywords", false},
    {"IFD0:XPSubject", "Subject", false},
    {"ExifIFD:DateTimeOriginal", "DateTimeOriginal", false},
    {"ExifIFD:UserComment", "UserComment", false},
    {"GPS:GPSLatitudeRef", "EXIF_GPS_1", false},
    {"IFD0:ImageWidth", "ImageWidth", true},
    {"IFD0:ImageHeight", "ImageLength", true},
    {"ExifIFD:ExposureTime", "EXIF_33434", true},
    {"ExifIFD:FNumber", "EXIF_33437", true},
    {"ExifIFD:ISO", "EXIF_34855", true},
    {"GPS:GPSAltitude", "EXIF_GPS_6", true},
};

// Lets a rational property such as "1/4" compare equal to exiftool's decimal 0.25. Text without a
// slash is read as a plain number.
inline double AsNumber(const std::string& v) {
    size_t slash = v.find('/');
    if (slash == std::string::npos) return std::strtod(v.c_str(), nullptr);
    return std::strtod(v.substr(0, slash).c_str(), nullptr) /
           std::strtod(v.substr(slash + 1).c_str(), nullptr);
}

// An ASCII field's stored terminator is part of the property value, while exiftool's text comes
// without it. Just one trailing NUL is removed.
inline std::string DropNul(std::string v) {
    if (!v.empty() && v.back() == '\0') v.pop_back();
    return v;
}

// Returns the first match when a name occurs more than once. The pointer refers into the vector,
// so it must not be used after the vector changes.
inline const hk::Property* Named(const std::vector<hk::Property>& ps, const std::string& name) {
    for (const hk::Property& p : ps)
        if (p.name == name) return &p;
    return nullptr;
}

// Compares every field of the table that exiftool reports; returns how many
// were compared.
inline int CompareWithExiftool(const std::string& path, const std::vector<hk::Property>& ps) {
    auto ex = ExiftoolValues(path);
    EXPECT_FALSE(ex.empty()) << "exiftool gave nothing for " << path;
    int compared = 0;
    for (const OracleField& f : kOracleFields) {
        auto it = ex.find(f.exiftool);
        if (it == ex.end()) continue;
        const hk::Property* p = Named(ps, f.name);
        // ASSERT_NE would need a function returning void, so the failure is recorded here and the
        // null pointer is skipped by hand.
        EXPECT_NE(p, nullptr) << path << ": no property " << f.name;
        if (p == nullptr) continue;
        ++compared;
        if (f.number) {
            double want = AsNumber(it->second[0]), got = AsNumber(p->value);
            // The tolerance is relative for values above 1 and absolute below: 4000 allows a
            // difference of 4e-6, while 0.01 allows 1e-9.
            EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want)))
                << path << ": " << f.name << " " << p->value;
        } else {
            EXPECT_EQ(DropNul(p->value), it->second[0]) << path << ": " << f.name;
        }
    }
    return compared;
}

}  // namespace tjt
