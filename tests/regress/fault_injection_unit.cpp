// Fault injection over every fixture kind: the k-th host stream operation
// fails (or a read comes back short), and the k-th filter allocation fails,
// for every k a clean run makes. Each run drives the whole host sequence
// (sections, reads with stops, a saved position restored) and must end with
// a status or failure code the host interface names, with every derived
// stream released and every filter block freed by VwStreamClose.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "hostkit/hostlibs.h"
#include "support/host_fixture.h"
#include "support/jpeg_tiff_writer.h"
#include "support/jpeg_writer.h"
#include "support/static_host.h"

namespace {

struct Fixture {
    const char* name;
    std::function<std::vector<u8>()> bytes;
    u16 fileId;
    bool extended;       // the extended metadata reporter
    u32 openFlags;       // XMP hand-off
    bool passThrough;
};

std::function<std::vector<u8>()> File(const char* path) {
    return [path] { return tjt::ReadSourceFile(path); };
}

std::vector<u8> OldStyleJpegTiff() {
    tjt::EncodeOptions o;
    o.sampling = {{2, 2}, {1, 1}, {1, 1}};
    o.jfif = false;
    return tjt::OldStyleTiff(
        tjt::OldStyleFrom(tjt::EncodeJpeg(24, 16, 3, tjt::TestImage(24, 16, 3), o)));
}

const Fixture kFixtures[] = {
    {"none", File("tests/data/strips/rgb-none.tif"), TJ_FILE_TIFF, false, 0, false},
    {"packbits", File("tests/data/strips/pal8-packbits.tif"), TJ_FILE_TIFF, false, 0, false},
    {"lzw-predictor", File("tests/data/strips/rgb-lzw-pred.tif"), TJ_FILE_TIFF, false, 0, false},
    {"lzw-3pages", File("tests/data/strips/grey-lzw-3pages.tif"), TJ_FILE_TIFF, false, 0, false},
    {"deflate", File("tests/data/strips/rgb-deflate.tif"), TJ_FILE_TIFF, false, 0, false},
    {"ccitt-g3", File("tests/data/strips/bw-white-g3-1d.tif"), TJ_FILE_TIFF, false, 0, false},
    {"ccitt-g4", File("tests/data/strips/bw-white-g4.tif"), TJ_FILE_TIFF, false, 0, false},
    {"ccitt-g4-pass-through", File("tests/data/strips/bw-white-g4.tif"), TJ_FILE_TIFF, false, 0,
     true},
    {"tiles", File("tests/data/strips/rgb-tiles-full-width.tif"), TJ_FILE_TIFF, false, 0, false},
    {"alpha", File("tests/data/strips/rgba-unassoc.tif"), TJ_FILE_TIFF, false, 0, false},
    {"jpeg-tiff-new-style", File("tests/data/jpegtiff/ycc-strips.tif"), TJ_FILE_TIFF, false, 0,
     false},
    {"jpeg-tiff-two-pages", File("tests/data/jpegtiff/two-pages.tif"), TJ_FILE_TIFF, false, 0,
     false},
    {"jpeg-tiff-old-style", OldStyleJpegTiff, TJ_FILE_TIFF, false, 0, false},
    {"jfif-420-restarts", File("tests/data/jpeg/c420-restart-row.jpg"), TJ_FILE_JPEG, false, 0,
     false},
    {"jfif-grey", File("tests/data/jpeg/grey.jpg"), TJ_FILE_JPEG, false, 0, false},
    {"meta-tiff-extended-xmp", File("tests/data/meta/meta-mm.tif"), TJ_FILE_TIFF, true,
     TJ_OPEN_PARSE_XMP, false},
    {"meta-tiff-basic", File("tests/data/meta/meta-ii.tif"), TJ_FILE_TIFF, false, 0, false},
    {"meta-jpeg-extended-xmp", File("tests/data/meta/meta.jpg"), TJ_FILE_JPEG, true,
     TJ_OPEN_PARSE_XMP, false},
    {"meta-jpeg-basic-attached", File("tests/data/meta/meta.jpg"), TJ_FILE_JPEG, false,
     TJ_OPEN_ATTACH_XMP, false},
};

constexpr u16 kRowZeroed = 65533;

// What one run saw.
struct Outcome {
    bool clean = true;         // no failure and no status but 0 (or a zeroed row)
    long liveAtClose = -1;     // filter blocks live right after VwStreamClose
    u32 derivedAtClose = 0;    // sub-streams and decoders open then
    bool closed = false;
};

class Watch : public hk::Recorder {
public:
    explicit Watch(Outcome* o) : o_(o) {}
    void OnEntry(const char* name, u16 status, bool failed) override {
        // 65533: a CCITT row the host decoder could not decode was
        // delivered as zeros, and reading goes on.
        static const std::set<u16> kStatuses = {0, 9, 13, 270, kRowZeroed};
        static const std::set<u32> kCodes = {9, 13, 14, 30, 833};
        EXPECT_TRUE(kStatuses.count(status)) << name << " returned " << status;
        if (failed) {
            u32 code = 0;
            for (const hk::Recorded* c : Of(SO_FAIL)) code = c->args[0];
            EXPECT_TRUE(kCodes.count(code)) << name << " failed with " << code;
        }
        if (failed || (status != 0 && status != kRowZeroed)) o_->clean = false;
    }
    void OnStreamClosed() override {
        o_->closed = true;
        o_->liveAtClose = tj::MemLiveBlocks();
        o_->derivedAtClose = hk::LiveSubStreams() + hk::LiveDecoderStreams();
    }

private:
    Outcome* o_;
};

// The host sequence: open, every section, reads stopped every third line, a
// position saved after line 2 and restored after line 5.
Outcome Drive(const Fixture& f, const std::vector<u8>& bytes) {
    Outcome out;
    long before = tj::MemLiveBlocks();
    long baseline = 0;
    {
        hk::MemoryStream stream(bytes);
        Watch rec(&out);
        rec.keepLines = false;
        rec.stopAfter = [](u32 n) { return n % 3 == 0 ? 1 : 0; };
        hk::HostSettings settings;
        settings.openFlags = f.openFlags;
        if (f.passThrough) settings.documentOptions[TJ_OPT_PASS_THROUGH] = 1;
        hk::Session session(tjt::StaticFilter(), stream, rec, settings);
        baseline = tj::MemLiveBlocks();  // the block and the I/O buffer
        hk::CallResult r = session.Open(f.fileId);
        // A block or I/O buffer that could not be allocated: 13 without a call.
        if (r.status != 0) out.clean = false;
        std::vector<u8> saved;
        bool restored = false;
        for (int section = 0; section < 16 && session.open() && r.status == 0; ++section) {
            r = session.Section();
            if (r.failed || r.status != 0) break;
            bool done = false;
            for (int reads = 0; !done && session.open() && reads < 500; ++reads) {
                size_t first = rec.calls().size();
                r = session.Read();
                if (r.failed || (r.status != 0 && r.status != kRowZeroed) ||
                    rec.calls().size() == first)
                    break;
                for (size_t i = first; i < rec.calls().size(); ++i)
                    if (rec.calls()[i].id == SO_BREAK && rec.calls()[i].args[0] != TJ_BREAK_LINE)
                        done = true;
                if (saved.empty() && rec.lines() >= 2) session.GetData(&saved);
                if (!restored && rec.lines() >= 5 && !saved.empty()) {
                    session.SetData(saved);
                    r = session.Seek();
                    restored = true;
                    done = false;
                    if (r.failed || r.status != 0) break;
                }
            }
            if (r.failed || (r.status != 0 && r.status != kRowZeroed) || !session.open()) break;
            bool end = false;
            for (const hk::Recorded* c : rec.Of(SO_BREAK)) end = end || c->args[0] == TJ_BREAK_END;
            if (end) break;
        }
    }
    // VwStreamClose leaves only the block and the I/O buffer; VwLocalDown
    // and VwFreeProc free those.
    if (out.closed) {
        EXPECT_EQ(out.liveAtClose, baseline);
    }
    EXPECT_EQ(out.derivedAtClose, 0u);
    EXPECT_EQ(tj::MemLiveBlocks(), before);
    EXPECT_EQ(hk::LiveSubStreams() + hk::LiveDecoderStreams(), 0u);
    return out;
}

class FaultInjection : public ::testing::TestWithParam<Fixture> {
protected:
    void SetUp() override {
        if (GetParam().extended) HkSetGlobalOption(TJ_OPT_EXTENDED_METADATA, 1);
        bytes_ = GetParam().bytes();
        ASSERT_FALSE(bytes_.empty());
    }
    void TearDown() override {
        hk::SetFaultPlan(nullptr);
        tj::MemFailAfter(-1);
        HkClearGlobalOption(TJ_OPT_EXTENDED_METADATA);
    }
    // Counts the stream operations and allocations of a clean run.
    void CleanRun(u64* operations, unsigned long* allocations) {
        hk::FaultPlan plan;
        hk::SetFaultPlan(&plan);
        unsigned long a0 = tj::MemRequests();
        Outcome o = Drive(GetParam(), bytes_);
        hk::SetFaultPlan(nullptr);
        EXPECT_TRUE(o.clean) << "the fixture must read cleanly without faults";
        *operations = plan.counted;
        *allocations = tj::MemRequests() - a0;
    }
    std::vector<u8> bytes_;
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

// The k-th operation alone fails, and (sticky) the stream dies at the k-th.
TEST_P(FaultInjection, EveryStreamOperationFailingInTurn) {
    u64 operations = 0;
    unsigned long allocations = 0;
    CleanRun(&operations, &allocations);
    ASSERT_GT(operations, 0u);
    for (bool sticky : {false, true}) {
        u32 unclean = 0;
        for (u64 k = 1; k <= operations; ++k) {
            SCOPED_TRACE(std::string(sticky ? "from" : "only") + " operation " +
                         std::to_string(k) + " of " + std::to_string(operations));
            hk::FaultPlan plan;
            plan.failAt = k;
            plan.sticky = sticky;
            hk::SetFaultPlan(&plan);
            Outcome o = Drive(GetParam(), bytes_);
            hk::SetFaultPlan(nullptr);
            EXPECT_NE(plan.fired, 0u);
            if (!o.clean) ++unclean;
            if (HasFailure()) return;
        }
        // Some operation matters: a sweep where nothing ever fails proves nothing.
        EXPECT_GT(unclean, 0u);
    }
}

TEST_P(FaultInjection, EveryReadComingBackShortInTurn) {
    hk::FaultPlan count;
    count.ops = hk::FaultPlan::kRead;
    hk::SetFaultPlan(&count);
    Drive(GetParam(), bytes_);
    hk::SetFaultPlan(nullptr);
    for (u64 k = 1; k <= count.counted; ++k) {
        SCOPED_TRACE("read " + std::to_string(k) + " of " + std::to_string(count.counted));
        hk::FaultPlan plan;
        plan.ops = hk::FaultPlan::kRead;
        plan.shortRead = true;
        plan.failAt = k;
        hk::SetFaultPlan(&plan);
        Drive(GetParam(), bytes_);
        hk::SetFaultPlan(nullptr);
        if (HasFailure()) return;
    }
}

TEST_P(FaultInjection, EveryAllocationFailingInTurn) {
    u64 operations = 0;
    unsigned long allocations = 0;
    CleanRun(&operations, &allocations);
    ASSERT_GT(allocations, 0u);
    for (bool once : {true, false}) {
        u32 unclean = 0;
        for (unsigned long k = 0; k < allocations; ++k) {
            SCOPED_TRACE(std::string(once ? "only" : "from") + " allocation " +
                         std::to_string(k + 1) + " of " + std::to_string(allocations));
            if (once) tj::MemFailOnce(static_cast<long>(k));
            else tj::MemFailAfter(static_cast<long>(k));
            Outcome o = Drive(GetParam(), bytes_);
            tj::MemFailAfter(-1);
            if (!o.clean) ++unclean;
            if (HasFailure()) return;
        }
        // (Most allocations end the document: a page whose field array
        // cannot be had is damaged, 9; the block itself, 13.)
        EXPECT_GT(unclean, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FaultInjection, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
