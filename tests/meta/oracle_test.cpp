// Properties of files written by exiftool, read end to end through the
// filter, against exiftool's own reading of them.
#include <gtest/gtest.h>

#include <cstdio>

#include "exiftool_oracle.h"
#include "hostkit/hostlibs.h"
#include "support/host_fixture.h"

namespace tjt {
namespace {

std::string DataPath(const char* name) {
    return std::string(TJ_SOURCE_DIR) + "/tests/data/meta/" + name;
}

class MetaOracle : public ::testing::Test {
protected:
    // The option is global, not per session, so TearDown clears it again and later tests in the
    // same process start without it.
    void SetUp() override { HkSetGlobalOption(TJ_OPT_EXTENDED_METADATA, 1); }
    void TearDown() override { HkClearGlobalOption(TJ_OPT_EXTENDED_METADATA); }
    // Reads the whole document with XMP parsing switched on, so the packet's properties (dc:title
    // below) land in the same list as those of the IFD fields.
    std::unique_ptr<tjt::Run> Read(const char* name, u16 fileId) {
        hk::HostSettings hs;
        hs.openFlags = TJ_OPEN_PARSE_XMP;
        return ReadDocument(ReadFile(DataPath(name)), fileId, hs);
    }
};

TEST_F(MetaOracle, TiffFilesInBothByteOrders) {
    for (const char* name : {"meta-ii.tif", "meta-mm.tif"}) {
        auto run = Read(name, TJ_FILE_TIFF);
        const auto& ps = run->summary.properties;
        EXPECT_EQ(CompareWithExiftool(DataPath(name), ps), 21) << name;
        const hk::Property* xmp = Named(ps, "dc:title");
        // ASSERT, since the next line dereferences the pointer.
        ASSERT_NE(xmp, nullptr) << name;
        EXPECT_EQ(xmp->value, "XMP title");
        // The UNICODE UserComment comes as UTF-16 bytes under CharSetUnicode.
        EXPECT_EQ(Named(ps, "UserComment")->charset,
                  std::string(name) == "meta-mm.tif" ? "unicode" : "default");
    }
}

TEST_F(MetaOracle, JpegFile) {
    auto run = Read("meta.jpg", TJ_FILE_JPEG);
    // A bad-file status skips the test; an open that fails with another status goes on and fails
    // the comparisons.
    if (run->summary.openFailed && run->summary.openStatus == TJ_STATUS_BAD_FILE)
        GTEST_SKIP() << "JPEG files do not open yet";
    const auto& ps = run->summary.properties;
    EXPECT_EQ(CompareWithExiftool(DataPath("meta.jpg"), ps), 19);
    std::vector<std::string> comments;
    // The name alone is not enough: the tool test shows tag 40091 listed as plain Title with
    // charset unicode, so a Comment in another character set is left out here.
    for (const hk::Property& p : ps)
        if (p.name == "Comment" && p.charset == "default") comments.push_back(p.value);
    // Vectors are compared, so the number and order of the comments count too.
    EXPECT_EQ(comments, ExiftoolAll(DataPath("meta.jpg"), "Comment"));
}

TEST_F(MetaOracle, ToolPrintsPropertiesAsJson) {
    // The tool runs as a process of its own and is given its own extended-metadata switch; the
    // single quotes keep a path with spaces in one piece.
    std::string cmd = std::string(TJ_CLI_PATH) + " info --json --extended-metadata '" +
                      DataPath("meta-ii.tif") + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    // The value without its terminating zero; the characters as sent beside it.
    EXPECT_NE(out.find("\"name\":\"Make\",\"tag\":271,\"group\":\"IFD0\",\"knownName\":\"Make\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"charset\":\"default\",\"value\":\"Canon\",\"rawValue\":\"Canon\\u0000\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"name\":\"Title\",\"tag\":40091,\"group\":\"IFD0\",\"knownName\":\"XPTitle\""),
              std::string::npos);
    EXPECT_NE(out.find("\"charset\":\"unicode\",\"value\":\"XP Title\""), std::string::npos);
    // Image properties carry an id and no name; 235 is the first of them, the 0xEB of the
    // ImageProperties unit test.
    EXPECT_NE(out.find("\"id\":235,\"name\":null"), std::string::npos);
}

}  // namespace
}  // namespace tjt
