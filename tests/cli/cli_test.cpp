// The tool's contract: exit codes and one-line errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/host_fixture.h"
#include "support/tiff_writer.h"

namespace {

// Runs the built tool on argument strings and checks its exit status and output text: 2 for a
// malformed command line, 1 for an input or filter that cannot be opened or recognised. The last
// test builds a two-page TIFF in memory and passes the same bytes first to the in-process reader,
// then through a scratch file to `info` and `convert`, so both routes must agree on where the
// document ends.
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
    // The README exists, so opening it succeeds and the failure has to come from looking at its
    // bytes.
    r = RunCli(std::string("info ") + TJ_SOURCE_DIR + "/README.md");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not a TIFF or JPEG file"), std::string::npos);
    r = RunCli(std::string("info --filter /nonexistent/lib.so ") + TJ_SOURCE_DIR + "/samples/sample.tif");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("cannot load the filter"), std::string::npos);
}

// A last page the filter refuses (16-bit LZW after an 8-bit RGB page) ends
// the document in the section call: the host stops there, the good page
// counts and no section is made up for the refused one.
TEST(Cli, DocumentEndedInTheSectionCallEndsTheDocument) {
    tjt::TiffWriter w;
    // The later calls turn the grey page into RGB: three 8-bit samples, one line high, hence the
    // single line expected below.
    tjt::AddGreyPage(w).Short(tjt::kPhotometric, {2}).Short(tjt::kSamplesPerPixel, {3})
        .Short(tjt::kBitsPerSample, {8, 8, 8}).Long(tjt::kImageLength, {1});
    tjt::AddGreyPage(w).Short(tjt::kCompression, {5}).Short(tjt::kBitsPerSample, {16})
        .Long(tjt::kImageLength, {2});
    std::vector<u8> file = w.Build();

    auto run = tjt::ReadDocument(file, TJ_FILE_TIFF);
    EXPECT_FALSE(run->summary.failed) << run->summary.failCode;
    EXPECT_TRUE(run->summary.complete);
    // An ASSERT, since the next line indexes the first section.
    ASSERT_EQ(run->summary.sections.size(), 1u);
    EXPECT_EQ(run->summary.sections[0].lines, 1u);
    // Passes only when no SO_FAIL call was recorded; otherwise each one is reported by its first
    // argument.
    for (const hk::Recorded* r : run->recorder.Of(SO_FAIL)) ADD_FAILURE() << r->args[0];

    char dir[] = "/tmp/tj-cli-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/two.tif";
    // The temporary stream closes at the end of this statement, so the data is on file before the
    // tool runs.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                 std::streamsize(file.size()));
    tjt::ToolResult info = RunCli("info --json " + path);
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("\"complete\":true"), std::string::npos) << info.out;
    // Indexes count from 0, so 1 would be the refused page.
    EXPECT_EQ(info.out.find("\"index\":1"), std::string::npos) << info.out;
    EXPECT_NE(RunCli("info " + path).out.find("end of document after 1 sections"), std::string::npos);
    tjt::ToolResult convert = RunCli("convert --all " + path + " -o " + dir + "/p%d.pam");
    EXPECT_EQ(convert.status, 0) << convert.out;
    EXPECT_EQ(access((std::string(dir) + "/p0.pam").c_str(), R_OK), 0);
    EXPECT_EQ(system(("rm -rf " + std::string(dir)).c_str()), 0);
}

}  // namespace
