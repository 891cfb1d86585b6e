// The tool's contract: exit codes and one-line errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct Result {
    int status;
    std::string out;
};

Result RunCli(const std::string& args) {
    std::string cmd = std::string(TJ_CLI_PATH) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    Result r{-1, ""};
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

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
    Result r = RunCli("info /nonexistent/in.tif");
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
