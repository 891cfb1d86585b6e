// The table of result codes that hosts, the trace and the tool read: one
// entry per number of each numbering, each with a name and a meaning; and
// the trace's entry-point lines that explain codes with it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "hostkit/recorder.h"
#include "tiffjfif/codes.h"

namespace {

TEST(CodesTable, EveryEntryIsUniqueNamedAndExplained) {
    size_t n = 0;
    const TjCode* t = tj_codes(&n);
    ASSERT_GT(n, 0u);
    // The key is the pair of kind and number, because two numberings may use the same number.
    // Names have to be unique across the whole table.
    std::set<std::pair<uint32_t, uint32_t>> numbers;
    std::set<std::string> names;
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(t[i].name);
        EXPECT_TRUE(numbers.insert({t[i].kind, t[i].number}).second) << "number listed twice";
        EXPECT_TRUE(names.insert(t[i].name).second) << "name listed twice";
        EXPECT_GT(std::string(t[i].meaning).size(), 5u);
        // Addresses are compared, so the lookup has to return the entry inside the table and not a
        // copy or another entry with equal contents.
        EXPECT_EQ(tj_code_find(t[i].kind, t[i].number), &t[i]);
    }
}

TEST(CodesTable, LookupKeepsNumberingsApart) {
    struct Case {
        uint32_t kind, number;
        const char* name;  // null: not in the table
    };
    // The first two cases share a number and differ only in kind, so a lookup by number alone
    // would give one of them the wrong name. The last three pair a number with a kind that does
    // not list it and must find nothing.
    const Case cases[] = {
        {TJ_CODE_STATUS, TJ_STATUS_BAD_FILE, "TJ_STATUS_BAD_FILE"},
        {TJ_CODE_FAIL, TJ_FAIL_DAMAGED, "TJ_FAIL_DAMAGED"},  // same number, other numbering
        {TJ_CODE_STATUS, TJ_STATUS_UNSUPPORTED, "TJ_STATUS_UNSUPPORTED"},
        {TJ_CODE_FAIL, TJ_FAIL_UNSUPPORTED, "TJ_FAIL_UNSUPPORTED"},
        {TJ_CODE_STATUS, TJ_STATUS_REFUSED, "TJ_STATUS_REFUSED"},
        {TJ_CODE_STATUS, TJ_STATUS_ZERO_ROW, "TJ_STATUS_ZERO_ROW"},
        {TJ_CODE_FAIL, TJ_FAIL_TABLE_MEMORY, "TJ_FAIL_TABLE_MEMORY"},
        {TJ_CODE_FAIL, TJ_FAIL_PHOTOMETRIC, "TJ_FAIL_PHOTOMETRIC"},
        {TJ_CODE_BREAK, TJ_BREAK_LINE, "TJ_BREAK_LINE"},
        {TJ_CODE_STATUS, TJ_FAIL_PHOTOMETRIC, nullptr},
        {TJ_CODE_FAIL, TJ_STATUS_REFUSED, nullptr},
        {TJ_CODE_FAIL, TJ_OK, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.number);
        const TjCode* found = tj_code_find(c.kind, c.number);
        if (c.name == nullptr) {
            EXPECT_EQ(found, nullptr);
            // The meaning is a printable string even when there is no entry, so callers can print
            // it without a null check.
            EXPECT_STREQ(tj_code_meaning(c.kind, c.number), "unknown code");
        } else {
            // This has to be an assert, because the lines below read through the pointer.
            ASSERT_NE(found, nullptr);
            EXPECT_STREQ(found->name, c.name);
            EXPECT_STREQ(tj_code_meaning(c.kind, c.number), found->meaning);
        }
    }
    EXPECT_STREQ(tj_code_meaning(TJ_CODE_FAIL, TJ_FAIL_UNSUPPORTED),
                 "unsupported sample layout: tiles narrower than the image, sample depth or "
                 "extra samples");
}

TEST(CodesTable, TraceEntryLinesExplainStatusesAndFailures) {
    struct Case {
        const char* name;
        u16 status;
        bool failed;
        u32 failCode;
        const char* line;
    };
    // A failed call prints the meaning first and the failure code in brackets, and its status is
    // not shown. A call that returned prints the status, with a meaning in brackets only if the
    // table has one for it: 14 gets one, while 0 and 1 stay bare. An unlisted failure code such as
    // 4242 still gives a full line.
    const Case cases[] = {
        {"VwStreamRead", 0, false, 0, "# VwStreamRead -> 0"},
        {"VwStreamOpen", 14, false, 0,
         "# VwStreamOpen -> 14 (JPEG process or colour layout that the decoder does not "
         "support)"},
        {"VwStreamRead", 65533, false, 0,
         "# VwStreamRead -> 65533 (a row that could not be decoded was delivered as zeros)"},
        {"VwStreamSeek", 1, false, 0, "# VwStreamSeek -> 1"},  // not a status of the table
        {"VwStreamSection", 0, true, 833,
         "# VwStreamSection failed: unsupported photometric interpretation (failure code 833)"},
        {"VwStreamSeek", 0, true, 4242, "# VwStreamSeek failed: unknown code (failure code 4242)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hk::FormatEntry(c.name, c.status, c.failed, c.failCode), c.line);
}

}  // namespace
