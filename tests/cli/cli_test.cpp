// The tool's contract: exit codes and one-line errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/host_fixture.h"

namespace {

tjt::ToolResult RunCli(const std::string& args) { return tjt::RunTool(args); }

TEST(Cli, UsageErrorsExit2) {
    for (const char* args : {"", "bogus", "convert in.tif", "info", "info --page x a.tif",
                             "trace a.tif b.tif", "convert a.tif -o x --format gif"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(RunCli(args).status, 2);
    }
    EXPECT_EQ(RunCli("--help").status, 0);
    EXPECT_NE(RunCli("--version").out.find("tiffjfif"), std::string::npos);
}

TEST(Cli, FilesThatCannotBeReadExit1WithTheirName) {
    tjt::ToolResult r = RunCli("info /nonexistent/in.tif");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("/nonexistent/in.tif"), std::string::npos);
    r = RunCli(std::string("info ") + TJ_SOURCE_DIR + "/README.md");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not a TIFF or JPEG file"), std::string::npos);
    r = RunCli(std::string("info --filter /nonexistent/lib.so ") + TJ_SOURCE_DIR + "/samples/sample.tif");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("cannot load the filter"), std::string::npos);
}

}  // namespace
