// The tool over JPEG files: `info` names the file type and the section,
// `convert` writes the decoded pixels (grey to PGM, RGB to PPM).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/host_fixture.h"

namespace {

// Keeps just the `out` member of the run's result, so a failed run has to show up in the checks on
// that text or on the written file.
std::string Tool(const std::string& args) { return tjt::RunTool(args).out; }

TEST(JpegCli, InfoAndConvert) {
    for (const char* name : {"grey", "c420-17x17"}) {
        SCOPED_TRACE(name);
        std::string in = std::string(TJ_SOURCE_DIR) + "/tests/data/jpeg/" + name + ".jpg";
        std::string info = Tool("info --filter " + std::string(TJ_FILTER_PATH) + " " + in);
        EXPECT_NE(info.find("JPEG File Interchange Format"), std::string::npos) << info;
        const bool grey = std::string(name) == "grey";
        std::string out = std::string(TJ_BINARY_DIR) + "/jpeg_cli_" + name + (grey ? ".pgm" : ".ppm");
        Tool("convert --filter " + std::string(TJ_FILTER_PATH) + " " + in + " -o " + out);
        std::vector<u8> written = tjt::ReadFile(out);
        // Removed before the first assertion on it, so a failing check leaves no file behind.
        std::remove(out.c_str());
        auto run = tjt::ReadDocument(tjt::ReadFile(in), TJ_FILE_JPEG);
        std::vector<u8> pixels;
        for (const auto& l : tjt::LinesOf(*run)) pixels.insert(pixels.end(), l.begin(), l.end());
        // Strictly greater, since a header must precede the pixels; stopping here also keeps the
        // iterator subtraction below in range.
        ASSERT_GT(written.size(), pixels.size());
        // Comparing from the end avoids parsing the variable-length text header.
        EXPECT_EQ(std::vector<u8>(written.end() - long(pixels.size()), written.end()), pixels);
        // Second byte of the magic number: P5 is binary grey, P6 binary RGB.
        EXPECT_EQ(written[1], grey ? '5' : '6');
    }
}

}  // namespace
