// The report of `check` and `merge`: text, JSON and the HTML page.
#include "cli/report.h"

#include <cmath>
#include <cstdio>

#include "cli/console.h"
#include "cli/outcome.h"

namespace cli {

namespace {

// Turns parsed per-file results into output while keeping running totals. ReportWriter::Add gets a
// file's status from FileStatus, adds to the totals, prints the entry to stdout and hands the same
// object to HtmlReport::Row when a page is open. OpenPage, if used, has to come before the first
// Add, or earlier files are missing from the page. Finish comes last: it closes the array or
// prints the totals, then completes the page.
std::string Count(size_t n, const char* noun) {
    // Zero takes the plural: "0 pages", "1 page", "2 pages".
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The reason a file failed: "error" when it could not be read at all,
// "failure" when a page could not.
std::string FailureOf(const JValue& file) {
    const std::string& e = file.Str("error");
    // A non-empty "error" wins over "failure". An empty result means that the file did not fail,
    // which FileStatus and Row test for.
    return e.empty() ? file.Str("failure") : e;
}

std::vector<std::string> Strings(const JValue* array) {
    std::vector<std::string> out;
    // A null array gives an empty list, so callers can pass the result of Get unchecked. Items
    // that are not strings are dropped.
    if (array != nullptr)
        for (const JValue& v : array->items)
            if (v.Is(JValue::kString)) out.push_back(v.text);
    return out;
}

// These words are also the row's class and data-status, so they must match the tr rules and the
// radio values in kHead; otherwise colours and filtering stop working.
const char* StatusName(int status) {
    return status == kExitFailed ? "failed" : status == kExitWarnings ? "warning" : "ok";
}

// Working byte by byte leaves UTF-8 intact, because the four characters are ASCII. The apostrophe
// passes unchanged, so attributes filled from this must use double quotes. Text must be escaped
// once only: a second pass would escape the ampersands of the first.
void Escape(std::string* out, const std::string& s) {
    for (char c : s) {
        switch (c) {
            case '&': *out += "&amp;"; break;
            case '<': *out += "&lt;"; break;
            case '>': *out += "&gt;"; break;
            case '"': *out += "&quot;"; break;
            default: out->push_back(c);
        }
    }
}

std::string Escaped(const std::string& s) {
    std::string out;
    Escape(&out, s);
    return out;
}

std::string Bytes(double n) {
    char buf[32];
    // Steps by 1024: 1023 gives "1023 B" and 1536 gives "1.5 KiB". The unit is picked before
    // rounding, so 1048575 shows as "1024.0 KiB".
    if (n < 1024) std::snprintf(buf, sizeof buf, "%.0f B", n);
    else if (n < 1024 * 1024) std::snprintf(buf, sizeof buf, "%.1f KiB", n / 1024);
    else std::snprintf(buf, sizeof buf, "%.1f MiB", n / (1024 * 1024));
    return buf;
}

// What a person wants to know of a page: its size, depth and resolution.
std::string PageFacts(const JValue& section) {
    const JValue* h = section.Get("header");
    if (h == nullptr || !h->Is(JValue::kObject)) return "no bitmap header";
    std::string s = h->Get("width") ? h->Get("width")->text : "?";
    s += " \u00d7 " + (h->Get("height") ? h->Get("height")->text : "?");
    s += ", " + (h->Get("bitsPerPixel") ? h->Get("bitsPerPixel")->text : "?") + " bits per pixel";
    if (h->Num("xResolution") > 0)
        s += ", " + h->Get("xResolution")->text + " \u00d7 " + h->Get("yResolution")->text + " dpi";
    if (const JValue* w = h->Get("words"); w != nullptr && w->Is(JValue::kObject)) {
        for (const char* key : {"compression", "photometric"})
            if (!w->Str(key).empty()) s += ", " + w->Str(key);
        // An orientation of "as stored" tells the reader nothing and is left out.
        if (!w->Str("orientation").empty() && w->Str("orientation") != "as stored")
            s += ", " + w->Str("orientation");
    }
    if (const JValue* palette = section.Get("paletteEntries"); palette && palette->Is(JValue::kNumber))
        s += ", palette of " + palette->text;
    s += ", " + (section.Get("lines") ? section.Get("lines")->text : "0") + " lines";
    return s;
}

// Row depends on this markup: its eight cells follow the order of the eight headings, and each
// data-key names a data attribute that Row writes. The negative order values lift the title and
// summary above the table, since the summary can be written only after the last row.
const char kHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>tiffjfif check report</title>
<style>
body { font: 14px/1.4 sans-serif; margin: 1em; display: flex; flex-direction: column; color: #222; background: #fff; }
h1 { order: -2; }
#summary { order: -1; font-size: 16px; }
#controls { margin: .5em 0 1em; }
#controls label { margin-right: 1em; }
table { border-collapse: collapse; width: 100%; }
th, td { border-bottom: 1px solid #ddd; padding: 4px 8px; text-align: left; vertical-align: top; }
th button { font: inherit; font-weight: bold; border: 0; background: none; cursor: pointer; padding: 0; }
tr.ok td.status { color: #176117; }
tr.warning td.status { color: #8a5a00; }
tr.failed td.status { color: #a01515; }
td.file { word-break: break-all; min-width: 14em; }
figure { display: inline-block; margin: 0 8px 8px 0; }
figure img { display: block; border: 1px solid #ccc; background: #eee; }
figcaption { font-size: 12px; color: #555; max-width: 256px; }
ul { margin: 0; padding-left: 1.2em; }
</style>
</head>
<body>
<h1>tiffjfif check report</h1>
<div id="controls">Show:
<label><input type="radio" name="show" id="show-all" value="all" checked> all</label>
<label><input type="radio" name="show" id="show-ok" value="ok"> ok</label>
<label><input type="radio" name="show" id="show-warning" value="warning"> warnings</label>
<label><input type="radio" name="show" id="show-failed" value="failed"> failures</label>
</div>
<table id="files">
<thead><tr>
<th><button type="button" id="sort-status" data-key="rank" data-type="number">Status</button></th>
<th><button type="button" id="sort-file" data-key="file">File</button></th>
<th><button type="button" id="sort-pages" data-key="pages" data-type="number">Pages</button></th>
<th><button type="button" id="sort-size" data-key="size" data-type="number">Size</button></th>
<th>Pages as read</th>
<th>Reasons</th>
<th>Second reader</th>
<th>Default host</th>
</tr></thead>
<tbody>
)";

// Placed after the table so that body.rows is complete when it is read. The first click on a
// heading sorts ascending and the next reverses it, with a direction kept per key. Keys marked as
// number are converted first; compared as text, 1000 would come before 999.
const char kTail[] = R"(<script>
(function () {
  var body = document.querySelector('#files tbody');
  var rows = Array.prototype.slice.call(body.rows);
  function show(status) {
    rows.forEach(function (r) { r.hidden = status !== 'all' && r.dataset.status !== status; });
  }
  document.querySelectorAll('input[name=show]').forEach(function (input) {
    input.addEventListener('change', function () { if (input.checked) show(input.value); });
  });
  var direction = {};
  document.querySelectorAll('#files thead button').forEach(function (button) {
    button.addEventListener('click', function () {
      var key = button.dataset.key, number = button.dataset.type === 'number';
      var d = direction[key] = direction[key] === 1 ? -1 : 1;
      rows.sort(function (x, y) {
        var a = x.dataset[key], b = y.dataset[key];
        if (number) { a = +a; b = +b; }
        return (a < b ? -1 : a > b ? 1 : 0) * d;
      });
      rows.forEach(function (r) { body.appendChild(r); });
      document.querySelectorAll('#files thead th').forEach(function (th) { th.removeAttribute('aria-sort'); });
      button.parentNode.setAttribute('aria-sort', d === 1 ? 'ascending' : 'descending');
    });
  });
  // A fragment such as #show=warning or #sort=size works the controls as a click would.
  var m = /[#&]show=(\w+)/.exec(location.hash);
  if (m && document.getElementById('show-' + m[1])) document.getElementById('show-' + m[1]).click();
  m = /[#&]sort=(\w+)/.exec(location.hash);
  if (m && document.getElementById('sort-' + m[1])) document.getElementById('sort-' + m[1]).click();
})();
</script>
</body>
</html>
)";

}  // namespace

int FileStatus(const JValue& file) {
    // A failure outranks warnings, so a file with both counts as failed. A missing or empty
    // warnings array gives ok.
    if (!FailureOf(file).empty()) return kExitFailed;
    const JValue* w = file.Get("warnings");
    return w != nullptr && !w->items.empty() ? kExitWarnings : kExitOk;
}

bool HtmlReport::Begin(const std::string& path, std::string* error) {
    if (!out_.Create(path, error)) return false;
    std::fputs(kHead, out_.file());
    return true;
}

void HtmlReport::Row(const JValue& file) {
    if (!out_.open()) return;
    const int status = FileStatus(file);
    const JValue* sections = file.Get("sections");
    const size_t pages = sections != nullptr ? sections->items.size() : 0;
    const double size = file.Num("size");
    std::string r = "<tr class=\"";
    r += StatusName(status);
    r += "\" data-status=\"";
    r += StatusName(status);
    // The exit statuses do not rise with severity (a failure is 1, a warning 3), so sorting uses
    // its own rank: 0 ok, 1 warning, 2 failed.
    r += "\" data-rank=\"" + std::to_string(status == kExitFailed ? 2 : status == kExitWarnings ? 1 : 0);
    r += "\" data-file=\"" + Escaped(file.Str("file")) + "\" data-pages=\"" + std::to_string(pages);
    // The plain byte count, which the script can compare as a number; the visible cell holds
    // rounded text such as "1.5 KiB".
    r += "\" data-size=\"" + std::to_string(static_cast<unsigned long long>(size)) + "\">\n";
    r += "<td class=\"status\">" + std::string(StatusName(status)) + "</td>";
    r += "<td class=\"file\">" + Escaped(file.Str("file")) + "</td>";
    r += "<td>" + std::to_string(pages) + "</td>";
    r += "<td>" + Bytes(size) + "</td>\n<td>";
    const JValue* thumbs = file.Get("thumbnails");
    for (size_t i = 0; i < pages; ++i) {
        const JValue& s = sections->items[i];
        r += "<figure>";
        // Thumbnails pair with sections by index. The array may be absent or shorter, or hold an
        // empty string for a page without an image; the figure then has its caption alone.
        const std::string* uri = thumbs != nullptr && i < thumbs->items.size() &&
                                         thumbs->items[i].Is(JValue::kString) &&
                                         !thumbs->items[i].text.empty()
                                     ? &thumbs->items[i].text
                                     : nullptr;
        if (uri != nullptr) r += "<img src=\"" + *uri + "\" alt=\"page " + std::to_string(i) + "\">";
        r += "<figcaption>page " + std::to_string(i) + ": " + Escaped(PageFacts(s)) +
             "</figcaption></figure>";
    }
    r += "</td>\n<td>";
    std::vector<std::string> reasons;
    if (!FailureOf(file).empty()) reasons.push_back(FailureOf(file));
    for (const std::string& w : Strings(file.Get("warnings"))) reasons.push_back(w);
    if (!reasons.empty()) {
        r += "<ul>";
        for (const std::string& t : reasons) r += "<li>" + Escaped(t) + "</li>";
        r += "</ul>";
    }
    r += "</td>\n<td>";
    const JValue* v = file.Get("verify");
    if (v != nullptr && v->Is(JValue::kObject)) {
        r += Escaped(v->Str("reader")) + ": " + Escaped(v->Str("status"));
        const std::vector<std::string> m = Strings(v->Get("messages"));
        if (!m.empty()) {
            r += "<ul>";
            for (const std::string& t : m) r += "<li>" + Escaped(t) + "</li>";
            r += "</ul>";
        }
    } else {
        r += "not verified";
    }
    r += "</td>\n<td>";
    const JValue* d = file.Get("defaultHostReads");
    // A missing or non-boolean value leaves the cell empty, so that an unknown answer is not shown
    // as a no.
    r += d == nullptr || !d->Is(JValue::kBool) ? "" : d->boolean ? "reads it" : "does not read it";
    r += "</td></tr>\n";
    std::fputs(r.c_str(), out_.file());
    ++rows_;
}

bool HtmlReport::Finish(const std::string& summary, std::string* error) {
    if (!out_.open()) return true;
    std::fputs("</tbody>\n</table>\n<section id=\"summary\"><p>", out_.file());
    std::fputs(Escaped(summary).c_str(), out_.file());
    std::fputs("</p></section>\n", out_.file());
    std::fputs(kTail, out_.file());
    return out_.Commit(error);
}

// The two arguments must describe the same file: JSON output copies raw, while the status, totals,
// text line and page row come from the parsed object.
void ReportWriter::Add(const std::string& raw, const JValue& file) {
    const int status = FileStatus(file);
    const JValue* sections = file.Get("sections");
    if (sections != nullptr)
        for (const JValue& s : sections->items) {
            ++pages_;
            lines_ += static_cast<size_t>(s.Num("lines"));
        }
    const std::vector<std::string> warnings = Strings(file.Get("warnings"));
    warnings_ += warnings.size();
    failures_ += status == kExitFailed;
    // A plain maximum would not do here, as it would let a warning (3) hide a failure (1).
    status_ = Worse(status_, status);
    Console& console = Console::Get();
    if (json_) {
        if (files_ == 0) std::fputs("[", stdout);
        // The comma goes in front of later entries because it is not known yet whether another
        // file follows.
        console.Out(files_ == 0 ? raw : "," + raw);
    } else {
        std::string line = file.Str("file");
        if (status == kExitFailed) {
            // The failure, then what else was found (the second reader's
            // view), without the filter's words that the failure already
            // gave: the summary counts these warnings too.
            const std::string failure = FailureOf(file);
            const std::string echo = "; the filter says: " + failure;
            line += ": failed: " + failure;
            for (std::string w : warnings) {
                // With the failure "bad marker", the warning "page 0: damaged; the filter says:
                // bad marker" is cut to "page 0: damaged". The strict comparison keeps a warning
                // that is nothing but the echo, which avoids an empty item. The loop trims a copy,
                // so the page row still shows the full text.
                if (w.size() > echo.size() && w.compare(w.size() - echo.size(), echo.size(), echo) == 0)
                    w.resize(w.size() - echo.size());
                line += "; " + w;
            }
        } else if (!warnings.empty()) {
            line += ": warning: " + warnings[0];
            for (size_t i = 1; i < warnings.size(); ++i) line += "; " + warnings[i];
        } else {
            line += ": ok";
        }
        console.Out(Printable(line));
    }
    if (page_) html_.Row(file);
    // Raised last, because the tests for the first entry above need the number of files before
    // this one.
    ++files_;
}

bool ReportWriter::OpenPage(const std::string& path) {
    // Set up before Begin creates the temporary file, so that a signal right after its creation
    // already finds the removal in place.
    RemoveTemporariesOnSignals();
    std::string error;
    if (!html_.Begin(path, &error)) {
        Console::Get().Message(error);
        return false;
    }
    // Set only on success; after a failed open, Add and Finish leave the page out and still report
    // on stdout.
    page_ = true;
    return true;
}

int ReportWriter::Finish() {
    const std::string summary = Count(files_, "file") + ", " + Count(pages_, "page") + ", " +
                                Count(lines_, "line") + ", " + Count(warnings_, "warning") + ", " +
                                Count(failures_, "failure");
    // Add writes the opening bracket with the first file, so with no files both brackets have to
    // come from here. JSON output carries no summary, though the page still gets it.
    if (json_) std::fputs(files_ == 0 ? "[]\n" : "]\n", stdout);
    else Console::Get().Out(summary);
    std::string error;
    // Output to stdout is already complete here; a page that cannot be written makes even an
    // all-ok run return failure.
    if (page_ && !html_.Finish(summary, &error)) {
        Console::Get().Message(error);
        return kExitFailed;
    }
    return status_;
}

}  // namespace cli
