// Streams on many threads at once: sixteen threads each read a different
// fixture through its own filter block, all started together, several
// rounds. Every thread must see exactly what a lone reading of its file
// gives (lines, their bytes, properties, failure codes); the ThreadSanitizer
// build turns any shared state into a report.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "hostkit/hostlibs.h"
#include "hostkit/recorder.h"
#include "support/host_fixture.h"

namespace {

const char* const kFiles[] = {
    "tests/data/strips/rgb-lzw-pred.tif",   "tests/data/strips/grey-lzw-3pages.tif",
    "tests/data/strips/rgb-deflate.tif",    "tests/data/strips/bw-white-g4.tif",
    "tests/data/strips/bw-black-g3-2d.tif", "tests/data/strips/pal8-packbits.tif",
    "tests/data/strips/rgba-unassoc.tif",   "tests/data/strips/rgb-tiles-full-width.tif",
    "tests/data/strips/grey16-mm.tif",      "tests/data/jpegtiff/ycc-strips.tif",
    "tests/data/jpegtiff/two-pages.tif",    "tests/data/jpeg/c420-restart-row.jpg",
    "tests/data/jpeg/c422.jpg",             "tests/data/jpeg/ycck.jpg",
    "tests/data/meta/meta-mm.tif",          "tests/data/meta/meta.jpg",
};
constexpr int kThreads = 16;

u16 IdOf(const std::string& name) {
    return name.substr(name.size() - 4) == ".jpg" ? TJ_FILE_JPEG : TJ_FILE_TIFF;
}

// What a reading gives, reduced to one comparable string.
std::string Digest(const tjt::Run& run) {
    std::string d = "fail " + std::to_string(run.summary.failCode) + "\n";
    for (const hk::Recorded& c : run.recorder.calls())
        if (c.id == SO_SCAN_LINE || c.id == SO_SCAN_LINE_ALPHA)
            d += std::to_string(hk::Crc32(c.line.data(), c.line.size())) + " " +
                 std::to_string(hk::Crc32(c.alpha.data(), c.alpha.size())) + "\n";
    for (const hk::Property& p : run.summary.properties)
        d += std::to_string(p.number) + " " + p.name + "=" + p.value + "\n";
    return d;
}

TEST(Threads, SixteenStreamsAtOnceReadAsAlone) {
    HkSetGlobalOption(TJ_OPT_EXTENDED_METADATA, 1);
    std::vector<std::vector<u8>> files;
    std::vector<std::string> expected;
    hk::HostSettings settings;
    settings.openFlags = TJ_OPEN_PARSE_XMP;
    for (const char* name : kFiles) {
        files.push_back(tjt::ReadSourceFile(name));
        auto run = tjt::ReadDocument(files.back(), IdOf(name), settings);
        ASSERT_TRUE(run->summary.complete) << name;
        expected.push_back(Digest(*run));
    }
    std::atomic<int> ready{0};
    std::vector<std::string> got(kThreads * 3);
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            // Three rounds, each on another file, so that every file is
            // read on several threads.
            for (int round = 0; round < 3; ++round) {
                size_t f = (t + round * 5) % files.size();
                got[t * 3 + round] = Digest(*tjt::ReadDocument(files[f], IdOf(kFiles[f]), settings));
            }
        });
    for (std::thread& th : pool) th.join();
    HkClearGlobalOption(TJ_OPT_EXTENDED_METADATA);
    for (int t = 0; t < kThreads; ++t)
        for (int round = 0; round < 3; ++round) {
            size_t f = (t + round * 5) % files.size();
            EXPECT_EQ(got[t * 3 + round], expected[f]) << kFiles[f] << " on thread " << t;
        }
}

}  // namespace
