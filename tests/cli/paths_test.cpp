// The tool on every kind of path: outputs that are devices, FIFOs or
// symbolic links, a % in an input's name, inputs that are streams, FIFOs or
// devices, and file names with control characters in messages.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/host_fixture.h"
#include "support/scratch.h"

namespace {

using Bytes = std::vector<u8>;

std::string Data(const std::string& relative) {
    return std::string(TJ_SOURCE_DIR) + "/tests/data/" + relative;
}

using tjt::Scratch;

std::string Text(const std::string& path) {
    const Bytes b = tjt::ReadFile(path);
    return std::string(b.begin(), b.end());
}

bool Has(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// A character device to write to: a node of our own where we may make one
// (the null device's numbers), else the system's null device.
std::string Device(const Scratch& s) {
    const std::string node = s / "null";
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return node;
    return "/dev/null";
}

mode_t Kind(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// An OUTPUT that exists and is not a regular file is written in place: a
// character device stays the device, a FIFO takes the image (refused when
// nothing reads it); links lead to the file replaced and stay links.
TEST(OutputPaths, EveryKindOfTarget) {
    const std::string in = Data("strips/grey-lzw-3pages.tif");
    Scratch fresh;
    ASSERT_EQ(tjt::RunTool("convert " + in + " -o " + (fresh / "a.pgm")).status, 0);
    const std::string image = Text(fresh / "a.pgm");
    enum Target { kDevice, kFifoRead, kFifoUnread, kLink, kLinkChain, kDangling, kLinkToDevice };
    const struct {
        Target target;
        int status;
        const char* message;
    } cases[] = {
        {kDevice, 0, ""},
        {kFifoRead, 0, ""},
        {kFifoUnread, 1, "a.pgm: a FIFO that no process reads from"},
        {kLink, 0, ""},
        {kLinkChain, 0, ""},
        {kDangling, 0, ""},
        {kLinkToDevice, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.target));
        Scratch s;
        const std::string a = s / "a.pgm", file = s / "file.pgm", device = Device(s);
        if (Kind(device) != S_IFCHR) GTEST_SKIP() << "no character device to write to";
        std::string command = std::string(TJ_CLI_PATH) + " convert --format pgm " + in + " -o ";
        switch (c.target) {
            case kDevice: command += device; break;
            case kFifoRead:
            case kFifoUnread: ASSERT_EQ(mkfifo(a.c_str(), 0600), 0); command += a; break;
            case kLink:
                std::ofstream(file) << "old";
                ASSERT_EQ(symlink("file.pgm", a.c_str()), 0);
                command += a;
                break;
            case kLinkChain:
                std::ofstream(file) << "old";
                ASSERT_EQ(symlink("file.pgm", (s / "b").c_str()), 0);
                ASSERT_EQ(symlink((s / "b").c_str(), a.c_str()), 0);
                command += a;
                break;
            case kDangling: ASSERT_EQ(symlink("file.pgm", a.c_str()), 0); command += a; break;
            case kLinkToDevice: ASSERT_EQ(symlink(device.c_str(), a.c_str()), 0); command += a; break;
        }
        command += " 2>&1";
        // The reader of the FIFO: this test, from before the tool starts
        // (the page is far smaller than what a FIFO holds).
        const int reader = c.target == kFifoRead ? open(a.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[512];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        const int st = pclose(p);
        EXPECT_EQ(WEXITSTATUS(st), c.status) << out;
        EXPECT_TRUE(Has(out, c.message)) << out;
        switch (c.target) {
            case kDevice: EXPECT_EQ(Kind(device), S_IFCHR); break;
            case kFifoRead: {
                std::string got(image.size() + 1, '\0');
                const ssize_t n = read(reader, got.data(), got.size());
                close(reader);
                EXPECT_EQ(got.substr(0, n > 0 ? size_t(n) : 0), image);
            }
                [[fallthrough]];
            case kFifoUnread: EXPECT_EQ(Kind(a), S_IFIFO); break;
            case kLink:
            case kLinkChain:
            case kDangling:
                EXPECT_EQ(Kind(a), S_IFLNK);
                EXPECT_EQ(Kind(file), S_IFREG);
                EXPECT_EQ(Text(file), image);
                break;
            case kLinkToDevice:
                EXPECT_EQ(Kind(a), S_IFLNK);
                EXPECT_EQ(Kind(device), S_IFCHR);
                break;
        }
        // Nothing but what the case made and wrote.
        EXPECT_NE(system(("ls -a " + s.dir() + " | grep -q part").c_str()), 0);
    }
}

// Only OUTPUT is a pattern: a % in an input's name (and in the folder
// written to) is a character like any other.
TEST(OutputPaths, PercentInInputNames) {
    Scratch s;
    ASSERT_EQ(mkdir((s / "o%d").c_str(), 0777), 0);
    std::system(("cp " + Data("strips/grey-lzw-3pages.tif") + " '" + (s / "m%d.tif") + "'").c_str());
    EXPECT_EQ(tjt::RunTool("convert --all '" + (s / "m%d.tif") + "' -o '" + (s / "o%d") + "'").status, 0);
    for (int page = 0; page < 3; ++page)
        EXPECT_EQ(Kind(s / ("o%d/m%d-" + std::to_string(page) + ".png")), S_IFREG) << page;
    EXPECT_EQ(tjt::RunTool("convert '" + (s / "m%d.tif") + "' -o '" + (s / "o%d") + "'").status, 0);
    EXPECT_EQ(Kind(s / "o%d/m%d.png"), S_IFREG);
}

// Inputs that are not regular files: standard input and FIFOs are typed from
// their first bytes (an endless stream of something else is refused at
// once), a FIFO without a writer and a device are refused, never waited on.
TEST(InputPaths, StreamsFifosAndDevices) {
    Scratch s;
    const std::string tif = Data("strips/grey-lzw-3pages.tif");
    ASSERT_EQ(mkfifo((s / "fifo").c_str(), 0600), 0);
    const std::string tool = std::string(TJ_CLI_PATH);
    const struct {
        std::string command;
        int status;
        const char* message;
    } cases[] = {
        {"cat " + tif + " | " + tool + " info -", 0, "end of document after 3 sections"},
        {"cat /dev/zero | timeout 20 " + tool + " info -", 1, "-: not a TIFF or JPEG file"},
        {"timeout 20 cat /dev/urandom | timeout 20 " + tool + " check --no-progress -", 1, "-: failed: "},
        {"timeout 20 " + tool + " info " + s / "fifo", 1, "fifo: cannot open: a FIFO that no process writes to"},
        {"timeout 20 " + tool + " check --no-progress " + s / "fifo", 1, "fifo: failed: cannot open: a FIFO that no process writes to"},
        {"cat " + tif + " | " + tool + " check --no-progress -", 0, "-: ok"},
        {"timeout 20 " + tool + " info /dev/zero", 1, "/dev/zero: cannot open: is a character device"},
        {"timeout 20 " + tool + " trace /dev/zero", 1, "/dev/zero: cannot open: is a character device"},
        {tool + " info " + s.dir(), 1, "cannot open: is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        FILE* p = popen((c.command + " 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        const int st = pclose(p);
        EXPECT_EQ(WEXITSTATUS(st), c.status) << out.substr(0, 500);
        EXPECT_TRUE(Has(out, c.message)) << out.substr(0, 500);
    }
}

// A FIFO that a process writes to is read like standard input. The test is
// the writer: it holds the FIFO open from before the tool starts until the
// tool has taken the file's bytes.
TEST(InputPaths, FifoWithAWriter) {
    Scratch s;
    const std::string fifo = s / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // the tool must not inherit it
    ASSERT_GE(writer, 0);
    const Bytes tif = tjt::ReadFile(Data("strips/grey-lzw-3pages.tif"));
    ASSERT_EQ(write(writer, tif.data(), tif.size()), ssize_t(tif.size()));  // the FIFO holds it
    FILE* p = popen((std::string(TJ_CLI_PATH) + " info " + fifo + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    for (int i = 0, left = 1; i < 4000 && left != 0; ++i) {
        ioctl(writer, FIONREAD, &left);
        if (left != 0) usleep(5000);
    }
    close(writer);
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(WEXITSTATUS(pclose(p)), 0) << out;
    EXPECT_TRUE(Has(out, "end of document after 3 sections")) << out;
}

// A file name with control characters is shown with them escaped, in
// messages and report lines alike.
TEST(InputPaths, ControlCharactersInNamesAreEscaped) {
    Scratch s;
    const std::string name = s / "a\x1b[2J\nb.tif";
    std::ofstream(name) << "not an image";
    for (const std::string& command : std::vector<std::string>{"info", "check --no-progress", "convert -o " + (s / "x.png")}) {
        SCOPED_TRACE(command);
        tjt::ToolResult r = tjt::RunTool(command + " '" + name + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Has(r.out, "a\\x1B[2J\\x0Ab.tif")) << r.out;
        EXPECT_FALSE(Has(r.out, "\x1b")) << r.out;
    }
}

}  // namespace
