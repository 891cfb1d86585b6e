// BigTIFF past 4 GiB (extended reading): a file whose strips and tiles lie
// beyond 32 bits, written sparse (the holes take no disk space), reads
// through the host's 64-bit seek as the same pages of a small classic file
// do, and a position saved at any line of its pages comes back to the same
// lines. The test is skipped where the file system keeps no holes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hostkit/hostlibs.h"
#include "strips/libtiff_oracle.h"
#include "support/host_fixture.h"
#include "support/scratch.h"
#include "support/tiff_writer.h"

namespace {

using Bytes = std::vector<u8>;
using Lines = std::vector<std::vector<u8>>;

constexpr u64 k4GiB = u64(1) << 32;

// One page: its pixels (chunky 8-bit rows) and how they are stored.
struct Page {
    u32 width, height, samples;
    u16 compression;   // 1, 32773 (PackBits) or 8 (Deflate)
    u32 rowsPerStrip;  // strips of this many rows, or 0 for 16 x 16 tiles
    Bytes pixels;
};

Bytes Pattern(size_t n, u32 seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = u8(seed * 37 + i * 13 + (i >> 5));
    return b;
}

// PackBits of literal runs only.
Bytes PackBits(const Bytes& in) {
    Bytes out;
    for (size_t i = 0; i < in.size(); i += 128) {
        const size_t n = std::min<size_t>(128, in.size() - i);
        out.push_back(u8(n - 1));
        out.insert(out.end(), in.begin() + long(i), in.begin() + long(i + n));
    }
    return out;
}

Bytes Encode(const Page& p, const Bytes& raw) {
    if (p.compression == 32773) return PackBits(raw);
    if (p.compression == 8) return tjt::StoredZlib(raw);
    return raw;
}

// The page's blocks (strips, or 16 x 16 tiles padded with zeros), encoded.
std::vector<Bytes> Blocks(const Page& p) {
    std::vector<Bytes> blocks;
    const u32 rowBytes = p.width * p.samples;
    if (p.rowsPerStrip != 0) {
        for (u32 y = 0; y < p.height; y += p.rowsPerStrip) {
            const u32 rows = std::min(p.rowsPerStrip, p.height - y);
            Bytes raw(p.pixels.begin() + long(y) * rowBytes,
                      p.pixels.begin() + long(y + rows) * rowBytes);
            blocks.push_back(Encode(p, raw));
        }
        return blocks;
    }
    for (u32 ty = 0; ty < p.height; ty += 16)
        for (u32 tx = 0; tx < p.width; tx += 16) {
            Bytes raw(16 * 16 * p.samples, 0);
            for (u32 y = ty; y < std::min(ty + 16, p.height); ++y)
                for (u32 x = tx; x < std::min(tx + 16, p.width); ++x)
                    for (u32 c = 0; c < p.samples; ++c)
                        raw[((y - ty) * 16 + (x - tx)) * p.samples + c] =
                            p.pixels[(size_t(y) * p.width + x) * p.samples + c];
            blocks.push_back(Encode(p, raw));
        }
    return blocks;
}

std::vector<Page> Pages() {
    std::vector<Page> pages = {
        {37, 23, 1, 1, 23, {}},      // one uncompressed strip: a single LONG8 offset
        {29, 17, 3, 32773, 5, {}},  // PackBits strips: an array of LONG8 offsets
        {40, 35, 1, 8, 0, {}},      // Deflate tiles through the host's decoder
    };
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i].pixels = Pattern(size_t(pages[i].width) * pages[i].height * pages[i].samples, u32(i));
    return pages;
}

Bytes ClassicFile(const std::vector<Page>& pages) {
    tjt::TiffWriter w;
    for (const Page& p : pages) {
        std::vector<u32> offsets, counts;
        for (const Bytes& b : Blocks(p)) {
            offsets.push_back(w.AddData(b));
            counts.push_back(u32(b.size()));
        }
        auto& d = w.NewIfd();
        d.Long(256, {p.width}).Long(257, {p.height});
        d.Short(258, std::vector<u32>(p.samples, 8)).Short(259, {p.compression});
        d.Short(262, {p.samples == 3 ? 2u : 1u});
        if (p.rowsPerStrip != 0) d.Long(273, offsets);
        d.Short(277, {p.samples});
        if (p.rowsPerStrip != 0) d.Long(278, {p.rowsPerStrip}).Long(279, counts);
        else d.Long(322, {16}).Long(323, {16}).Long(324, offsets).Long(325, counts);
    }
    return w.Build();
}

// A sparse file: pieces of bytes at their offsets.
using Pieces = std::map<u64, Bytes>;

void Put(Bytes* b, u64 v, int n) {
    for (int i = 0; i < n; ++i) b->push_back(u8(v >> (8 * i)));
}

// A little-endian BigTIFF IFD at `at`: entries of 8-byte values or SHORTs
// (out-of-line data right after the IFD), then the link.
struct BigEntry {
    u16 tag, type;
    std::vector<u64> values;
};

void PutIfd(Pieces* file, u64 at, const std::vector<BigEntry>& entries, u64 link) {
    Bytes ifd, data;
    const u64 dataAt = at + 8 + 20 * entries.size() + 8;
    Put(&ifd, entries.size(), 8);
    for (const BigEntry& e : entries) {
        const int size = e.type == 3 ? 2 : e.type == 4 ? 4 : 8;
        Bytes v;
        for (u64 x : e.values) Put(&v, x, size);
        Put(&ifd, e.tag, 2);
        Put(&ifd, e.type, 2);
        Put(&ifd, e.values.size(), 8);
        if (v.size() <= 8) {
            v.resize(8, 0);
            ifd.insert(ifd.end(), v.begin(), v.end());
        } else {
            Put(&ifd, dataAt + data.size(), 8);
            data.insert(data.end(), v.begin(), v.end());
        }
    }
    Put(&ifd, link, 8);
    ifd.insert(ifd.end(), data.begin(), data.end());
    (*file)[at] = ifd;
}

// The pages as BigTIFF: IFDs at `ifdAt[i]`, each page's blocks from
// `dataAt[i]` on.
Pieces BigFile(const std::vector<Page>& pages, const std::vector<u64>& ifdAt,
               const std::vector<u64>& dataAt) {
    Pieces file;
    Bytes head = {'I', 'I', 43, 0, 8, 0, 0, 0};
    Put(&head, ifdAt[0], 8);
    file[0] = head;
    for (size_t i = 0; i < pages.size(); ++i) {
        const Page& p = pages[i];
        std::vector<u64> offsets, counts;
        u64 at = dataAt[i];
        for (const Bytes& b : Blocks(p)) {
            file[at] = b;
            offsets.push_back(at);
            counts.push_back(b.size());
            at += b.size() + 7;
        }
        std::vector<BigEntry> e = {
            {256, 4, {p.width}}, {257, 4, {p.height}},
            {258, 3, std::vector<u64>(p.samples, 8)}, {259, 3, {p.compression}},
            {262, 3, {p.samples == 3 ? 2u : 1u}}};
        if (p.rowsPerStrip != 0) {
            e.push_back({273, 16, offsets});
            e.push_back({277, 3, {p.samples}});
            e.push_back({278, 4, {p.rowsPerStrip}});
            e.push_back({279, 16, counts});
        } else {
            e.push_back({277, 3, {p.samples}});
            e.push_back({322, 4, {16}});
            e.push_back({323, 4, {16}});
            e.push_back({324, 16, offsets});
            e.push_back({325, 16, counts});
        }
        PutIfd(&file, ifdAt[i], e, i + 1 < pages.size() ? ifdAt[i + 1] : 0);
    }
    return file;
}

// Writes the pieces with positioned writes; false when the file system
// cannot hold them as a sparse file (a write fails, or the holes take space).
bool WriteSparse(const std::string& path, const Pieces& file) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (const auto& [at, bytes] : file)
        ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), off_t(at)) == ssize_t(bytes.size());
    struct stat st;
    ok = ok && ::fstat(fd, &st) == 0 && u64(st.st_size) > k4GiB &&
         u64(st.st_blocks) * 512 < (u64(64) << 20);
    ::close(fd);
    return ok;
}

class BigTiff64 : public ::testing::Test {
protected:
    void SetUp() override {
        HkSetGlobalOption(TJ_OPT_EXTENDED_READING, 1);
        pages_ = Pages();
        classic_ = ClassicFile(pages_);
    }
    void TearDown() override { HkClearGlobalOption(TJ_OPT_EXTENDED_READING); }

    // Writes `file` as big.tif in the scratch folder; false (the test
    // skipped) when no sparse file can be made there.
    bool Make(const Pieces& file) {
        path_ = scratch_ / "big.tif";
        return WriteSparse(path_, file);
    }
    std::unique_ptr<hk::FileStream> Open() const {
        std::string error;
        return hk::FileStream::Open(path_, &error);
    }

    tjt::Scratch scratch_;
    std::string path_;
    std::vector<Page> pages_;
    Bytes classic_;
};

#define MAKE_OR_SKIP(file)                                                   \
    if (!Make(file)) GTEST_SKIP() << "no sparse file past 4 GiB can be made here"

// Strips and tiles past 4 GiB: every page, its lines and its header equal
// the classic file's; with the option unset the file is refused.
TEST_F(BigTiff64, DataPast4GiBReadsAsTheClassicFile) {
    MAKE_OR_SKIP(BigFile(pages_, {16, 0x1000, 0x2000},
                         {k4GiB + 0x100, k4GiB + 0x30000, 3 * k4GiB + 0x5000}));
    auto stream = Open();
    ASSERT_NE(stream, nullptr);
    auto got = tjt::ReadDocumentFrom(*stream, TJ_FILE_TIFF);
    auto want = tjt::ReadDocument(classic_, TJ_FILE_TIFF);
    ASSERT_FALSE(want->summary.failed);
    ASSERT_FALSE(got->summary.failed) << "fail code " << got->summary.failCode;
    const std::vector<tjt::Section> a = tjt::Sections(*got), b = tjt::Sections(*want);
    ASSERT_EQ(a.size(), pages_.size());
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i));
        EXPECT_EQ(a[i].lines, b[i].lines);
        EXPECT_EQ(a[i].lines.size(), pages_[i].height);
        EXPECT_EQ(0, std::memcmp(&a[i].header, &b[i].header, sizeof(BitmapHeader)));
    }

    HkClearGlobalOption(TJ_OPT_EXTENDED_READING);
    auto again = Open();
    auto baseline = tjt::ReadDocumentFrom(*again, TJ_FILE_TIFF);
    EXPECT_TRUE(baseline->summary.openFailed || baseline->summary.openStatus != 0 ||
                baseline->summary.failed);
}

// A position saved at every line of every page and restored after reading
// on (to the end of the page and through the next one) gives the rest of
// the page as a plain reading does.
TEST_F(BigTiff64, PositionsRestoredAtEveryLine) {
    MAKE_OR_SKIP(BigFile(pages_, {16, 0x1000, 0x2000},
                         {k4GiB + 0x100, k4GiB + 0x30000, 3 * k4GiB + 0x5000}));
    auto plain = tjt::ReadDocument(classic_, TJ_FILE_TIFF);
    for (size_t page = 0; page < pages_.size(); ++page) {
        const Lines ref = tjt::LinesOf(*plain, int(page));
        ASSERT_EQ(ref.size(), pages_[page].height);
        for (u32 k = 0; k < pages_[page].height; ++k) {
            SCOPED_TRACE("page " + std::to_string(page) + " line " + std::to_string(k));
            auto stream = Open();
            hk::Recorder rec;
            hk::Session session(tjt::TestFilter(), *stream, rec);
            ASSERT_FALSE(session.Open(TJ_FILE_TIFF).failed);
            rec.stopAfter = [](u32) { return 0; };
            for (size_t p = 0; p < page; ++p) {
                ASSERT_FALSE(session.Section().failed);
                ASSERT_FALSE(session.Read().failed);
            }
            ASSERT_FALSE(session.Section().failed);
            // Lines are counted over the session: stop k lines into this page.
            u32 before = 0;
            for (const hk::Recorded& r : rec.calls()) before += r.id == SO_SCAN_LINE;
            rec.stopAfter = [k, before](u32 n) { return n == before + k ? 1 : 0; };
            if (k > 0) {
                ASSERT_FALSE(session.Read().failed);
            }
            std::vector<u8> saved;
            session.GetData(&saved);
            rec.stopAfter = [](u32) { return 0; };
            ASSERT_FALSE(session.Read().failed);
            if (page + 1 < pages_.size()) {
                ASSERT_FALSE(session.Section().failed);
                ASSERT_FALSE(session.Read().failed);
            }
            session.SetData(saved);
            ASSERT_FALSE(session.Seek().failed);
            size_t from = 0;
            for (const hk::Recorded& r : rec.calls()) from += r.id == SO_SCAN_LINE;
            ASSERT_FALSE(session.Read().failed);
            Lines rest;
            size_t n = 0;
            for (const hk::Recorded& r : rec.calls())
                if (r.id == SO_SCAN_LINE && n++ >= from) rest.push_back(r.line);
            ASSERT_EQ(rest, Lines(ref.begin() + k, ref.end()));
        }
    }
}

}  // namespace
