// Host streams that fail: a read that fails or comes up short at any point of
// real files, reads that stop after a count, refused tells and 64-bit slots.
// Every document must end in a status or a failure code, never a crash, a
// hang or a leak (the sanitizer build checks the last two), and a failure
// seen by the host is one of the codes the host interface names.
#include <gtest/gtest.h>

#include <set>

#include "support/host_fixture.h"

namespace {

const char* const kFiles[] = {
    "tests/data/strips/grey-lzw-3pages.tif", "tests/data/strips/rgb-deflate.tif",
    "tests/data/strips/bw-white-g4.tif",     "tests/data/strips/pal8-packbits.tif",
    "tests/data/meta/meta-mm.tif",           "tests/data/meta/meta.jpg",
};

u16 IdOf(const std::string& name) {
    return name.size() > 4 && name.substr(name.size() - 4) == ".jpg" ? TJ_FILE_JPEG : TJ_FILE_TIFF;
}

void Check(const tjt::Run& run) {
    static const std::set<u32> kCodes = {9, 13, 14, 30, 833};
    if (run.summary.failed) {
        EXPECT_TRUE(kCodes.count(run.summary.failCode)) << run.summary.failCode;
    }
}

TEST(StreamFaults, ReadFailuresAcrossRealFiles) {
    for (const char* name : kFiles) {
        std::vector<u8> bytes = tjt::ReadSourceFile(name);
        u16 id = IdOf(name);
        size_t step = bytes.size() / 40 + 1;
        for (size_t at = 0; at < bytes.size(); at += step) {
            for (bool shortRead : {false, true}) {
                SCOPED_TRACE(std::string(name) + " at " + std::to_string(at) +
                             (shortRead ? " short" : " failing"));
                hk::MemoryStream inner(bytes);
                hk::FaultStream::Faults f;
                f.failReadAt = static_cast<i64>(at);
                f.shortRead = shortRead;
                hk::FaultStream stream(inner, f);
                Check(*tjt::ReadDocumentFrom(stream, id));
            }
        }
    }
}

TEST(StreamFaults, CountedReadFailuresAndRefusedSlots) {
    for (const char* name : kFiles) {
        std::vector<u8> bytes = tjt::ReadSourceFile(name);
        u16 id = IdOf(name);
        for (i64 after : {0, 1, 2, 3, 5, 8, 13, 21, 34}) {
            SCOPED_TRACE(std::string(name) + " after " + std::to_string(after));
            hk::MemoryStream inner(bytes);
            hk::FaultStream::Faults f;
            f.failAfterReads = after;
            hk::FaultStream stream(inner, f);
            Check(*tjt::ReadDocumentFrom(stream, id));
        }
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(std::string(name) + " refusal " + std::to_string(kind));
            hk::MemoryStream inner(bytes);
            hk::FaultStream::Faults f;
            f.refuseTell = kind == 0;
            f.no64 = kind == 1;
            f.refuseEndSeek = kind == 2;
            f.refuseSeek = kind == 3;
            hk::FaultStream stream(inner, f);
            Check(*tjt::ReadDocumentFrom(stream, id));
        }
    }
}

// With no fault the same files read to their end: the sweep above is not
// vacuous.
TEST(StreamFaults, TheFilesReadWholeWithoutFaults) {
    for (const char* name : kFiles) {
        if (IdOf(name) == TJ_FILE_JPEG) continue;  // JPEG files come with the JPEG decoder
        SCOPED_TRACE(name);
        auto run = tjt::ReadDocument(tjt::ReadSourceFile(name), IdOf(name));
        EXPECT_FALSE(run->summary.failed) << run->summary.failCode;
        EXPECT_TRUE(run->summary.complete);
    }
}

}  // namespace
