// The report of `check` and `merge`: one entry per file, written as it
// comes (text lines, or the JSON array, and the HTML page beside them),
// then the summary. Both commands build every entry from the file's JSON
// object, so that a merge of shard reports writes what one run writes.
#pragma once

#include <memory>
#include <string>

#include "cli/json_read.h"
#include "cli/output.h"

namespace cli {

// The report page: written row by row under a temporary name, renamed when
// complete.
class HtmlReport {
public:
    bool Begin(const std::string& path, std::string* error);
    void Row(const JValue& file);
    bool Finish(const std::string& summary, std::string* error);

private:
    OutputFile out_;
    size_t rows_ = 0;
};

class ReportWriter {
public:
    explicit ReportWriter(bool json) : json_(json) {}
    // Also writes the report page at `path` (temporary files removed on
    // signals); false, the reason printed, when it cannot be created.
    bool OpenPage(const std::string& path);
    // One file: `raw` its JSON object as written, `file` the same parsed.
    void Add(const std::string& raw, const JValue& file);
    // Ends the array or prints the summary, and completes the page; the
    // exit status of the files (1 when the page could not be written).
    int Finish();

private:
    bool json_;
    bool page_ = false;
    HtmlReport html_;
    size_t files_ = 0, pages_ = 0, lines_ = 0, warnings_ = 0, failures_ = 0;
    int status_ = 0;
};

// The exit status one file's object gives (0, 1 or 3).
int FileStatus(const JValue& file);

}  // namespace cli
