// What a read came to, in words.
#include "cli/outcome.h"

#include <algorithm>

#include "cli/console.h"
#include "cli/limits.h"
#include "tiffjfif/codes.h"

namespace cli {

// Puts the result of reading one input into words and an exit status. Judge turns a Reading into
// an Outcome holding at most one error and a list of warnings, Report prints them, and Worse
// merges the statuses of several inputs. The wording of codes comes from the filter's own table,
// which CodesHelp also lists in full.
std::string FailureText(unsigned code) {
    return std::string(tj_code_meaning(TJ_CODE_FAIL, code)) + " (failure code " +
           std::to_string(code) + ")";
}

std::string StatusText(unsigned status) {
    return std::string(tj_code_meaning(TJ_CODE_STATUS, status)) + " (status " +
           std::to_string(status) + ")";
}

std::string CodesHelp() {
    std::string out;
    size_t count = 0;
    // The table is walked once per kind, so statuses and failure codes form separate groups
    // whatever their order in it.
    const TjCode* table = tj_codes(&count);
    for (u32 kind : {u32(TJ_CODE_STATUS), u32(TJ_CODE_FAIL)}) {
        out += kind == TJ_CODE_STATUS ? "\nstatuses of the filter's stream calls:\n"
                                      : "\nfailure codes the filter reports:\n";
        for (size_t i = 0; i < count; ++i) {
            if (table[i].kind != kind) continue;
            std::string number = std::to_string(table[i].number);
            // Right-aligns numbers in five columns: "14" gets three spaces in front. The min keeps
            // the unsigned subtraction from wrapping for longer numbers.
            out += "  " + std::string(5 - std::min<size_t>(number.size(), 5), ' ') + number + "  " +
                   table[i].meaning + "\n";
        }
    }
    return out;
}

namespace {

std::string Page(int index) { return "page " + std::to_string(index) + ": "; }

bool IsJpegFile(u16 fileId) { return fileId == TJ_FILE_JPEG; }

// A refusal with the condition the file shows, when one is found:
// "not read: progressive JPEG (status 14)"; else the code's meaning.
std::string Refused(const Reading& r, const hk::Refusal& refusal, const std::string& lead = "not read: ") {
    const std::string code = refusal.failCode != 0 ? FailureText(refusal.failCode) : StatusText(refusal.status);
    if (!r.inspected || refusal.status == TJ_STATUS_REFUSED) return code;
    const int dir = refusal.page < 0 ? -1 : static_cast<int>(hk::DirectoryOf(r.directories, refusal.page));
    const hk::Reason why = hk::ReasonFor(r.facts, &refusal, dir, r.extendedReading);
    if (!why.found) return code;
    const size_t open = code.rfind(" (");
    std::string text = lead + why.words + code.substr(open);
    if (why.extendedReads) text += "; extended reading reads it (run without --baseline)";
    return text;
}

}  // namespace

std::vector<std::string> SkippedPages(const Reading& r, bool middleOnly, size_t before) {
    std::vector<std::string> out;
    hk::Refusal refused;
    // A reading cut short by a refusal did not come to the later pages.
    if (!r.inspected || hk::RefusalOf(r.summary, &refused) ||
        r.directories.size() >= r.facts.pages.size())
        return out;
    const size_t end = middleOnly && !r.directories.empty()
                           ? *std::max_element(r.directories.begin(), r.directories.end())
                           : r.facts.pages.size();
    for (size_t dir = 0; dir < std::min(end, before); ++dir) {
        if (std::find(r.directories.begin(), r.directories.end(), dir) != r.directories.end())
            continue;
        std::string text = Page(static_cast<int>(dir));
        bool extendedReads = true;
        const std::vector<hk::Condition> conditions = hk::ConditionsOf(r.facts, dir);
        for (size_t i = 0; i < conditions.size(); ++i) {
            text += (i ? "; " : "") + conditions[i].words;
            extendedReads = extendedReads && conditions[i].extendedReads;
        }
        if (conditions.empty()) text += "not read";
        else if (!r.extendedReading && extendedReads)
            text += "; extended reading reads it (run without --baseline)";
        out.push_back(text);
    }
    return out;
}

Outcome Judge(const Reading& r, const Options& o) {
    Outcome out;
    auto fail = [&](const std::string& text) {
        if (out.error.empty()) out.error = text;
    };
    if (!r.error.empty()) {
        out.error = r.error;
        out.unreadable = true;
        return out;
    }
    const hk::DocumentSummary& d = r.summary;
    if (d.openFailed) {
        out.unreadable = true;
        const hk::Refusal refusal{-1, d.failed ? d.failCode : 0, d.openStatus};
        fail((d.failed ? "cannot open: " : "the filter cannot read it: ") + Refused(r, refusal, ""));
        return out;
    }
    const bool linesWanted = !o.headersOnly && !o.passThrough;
    for (const hk::SectionSummary& s : d.sections) {
        const u32 width = s.header.width, height = s.header.height;
        // convert minds only the pages it writes; the others are read past.
        const bool wanted = o.command != "convert" || o.all || s.index == o.page;
        if (s.tooLarge) {
            fail(Page(s.index) + LimitText(s, d));
        } else if (wanted && s.hasHeader && (width == 0 || height == 0)) {
            fail(Page(s.index) + "the page has no pixels (width " + std::to_string(width) +
                 ", height " + std::to_string(height) + ")");
        }
        if (s.failed) fail(Page(s.index) + Refused(r, {s.index, s.failCode, 0}));
        if (s.status != 0) fail(Page(s.index) + Refused(r, {s.index, 0, s.status}));
        if (s.dataEndedEarly)
            out.warnings.push_back(
                Page(s.index) + "image data ends early: " +
                (IsJpegFile(r.fileId) ? "the JPEG scan is cut short"
                                      : "the strip data runs past the end of the file") +
                "; the rest of the page was filled in");
        if (wanted && linesWanted && out.error.empty() && s.hasHeader && s.lines < height &&
            !s.tooLarge && width != 0)
            fail(Page(s.index) + "the page ended after " + std::to_string(s.lines) + " of " +
                 std::to_string(height) + " lines");
    }
    // A failure while a section was being set up comes before its section
    // type: it belongs to the page after the last one declared.
    const int next = static_cast<int>(d.sections.size());
    if (d.failed) fail(Page(next) + Refused(r, {next, d.failCode, 0}));
    // A page the filter skipped is a page lost for convert --all and check
    // (info lists it in its description).
    if (o.command == "check" || (o.command == "convert" && o.all))
        for (const std::string& skipped : SkippedPages(r, true))
            out.warnings.push_back("skipped by the filter: " + skipped);
    // convert --page N counts the pages the filter delivers: where it skipped
    // one before page N, the page written is a later one of the file.
    // A page past the last one delivered names every page skipped.
    if (o.command == "convert" && !o.all && o.page >= 0) {
        const bool delivered = static_cast<size_t>(o.page) < d.sections.size();
        const size_t dir = delivered ? hk::DirectoryOf(r.directories, o.page) : SIZE_MAX;
        const std::vector<std::string> skipped = SkippedPages(r, true, dir);
        for (const std::string& text : skipped) out.warnings.push_back("skipped by the filter: " + text);
        if (delivered && !skipped.empty())
            out.warnings.back() += "; page " + std::to_string(o.page) + " written is the file's page " +
                                   std::to_string(dir);
    }
    return out;
}

// Warnings are printed before the error.
void Report(const std::string& path, const Outcome& outcome) {
    Console& c = Console::Get();
    for (const std::string& w : outcome.warnings) c.Message(path + ": warning: " + w);
    if (!outcome.error.empty()) c.Message(path + ": " + outcome.error);
}

// The status numbers are not in order of severity, hence the ranks: usage, failure, warnings,
// success. Worse(1, 3) is 1, as failure outranks warnings.
int Worse(int a, int b) {
    auto rank = [](int e) { return e == kExitFailed ? 3 : e == kExitUsage ? 4 : e == kExitWarnings ? 2 : 1; };
    return rank(a) >= rank(b) ? a : b;
}

}  // namespace cli
