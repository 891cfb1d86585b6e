// Reading JSON back: the reports `check --json` wrote, for `merge`,
// `--resume` and the report page. A small parser for the shape the tool
// writes (any JSON is accepted); a report is read one file's object at a
// time, so memory does not grow with the report.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace cli {

struct JMember;

struct JValue {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject };
    Kind kind = kNull;
    bool boolean = false;
    std::string text;  // a string's value, or a number as written
    std::vector<JValue> items;
    std::vector<JMember> members;  // in the order written

    // The member `key` of an object, or null when there is none.
    const JValue* Get(const char* key) const;
    const std::string& Str(const char* key) const;   // empty when not a string
    double Num(const char* key) const;                // 0 when not a number
    bool Is(Kind k) const { return kind == k; }
};

// One member of an object (a struct rather than std::pair, which may not
// hold the incomplete JValue inside JValue's own definition).
struct JMember {
    std::string first;  // the key
    JValue second;      // the value
};

// Parses exactly one JSON value (whitespace around it allowed).
bool ParseJson(const std::string& text, JValue* out, std::string* error);

// Reads a JSON array from a file element by element.
class ReportReader {
public:
    ReportReader() = default;
    ReportReader(const ReportReader&) = delete;
    ReportReader& operator=(const ReportReader&) = delete;
    ~ReportReader();
    bool Open(const std::string& path, std::string* error);

    enum Result {
        kElement,  // `raw` holds the element's text as written, `value` its value
        kEnd,      // the array ended
        kCut,      // the file ended inside the array: a run that was interrupted
        kBad,      // not a JSON array (`error` says where)
    };
    Result Next(std::string* raw, JValue* value, std::string* error);
    size_t count() const { return count_; }

private:
    int Peek();
    FILE* f_ = nullptr;
    bool started_ = false, ended_ = false;
    size_t count_ = 0;
};

}  // namespace cli
