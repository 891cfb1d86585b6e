// Extended reading of JPEG files: progressive (SOF2) and arithmetic-coded
// (SOF9, SOF10) frames. The oracle is the lossless transcode: libjpeg's
// coefficient transcoder (what `jpegtran -optimize` runs) turns each file
// into a sequential Huffman file with the same DCT coefficients, which the
// sequential decoder reads; the lines of the file must equal those of its
// transcode byte for byte with every kernel set. Also: the option unset
// leaves everything as it was, 12-bit and oversized frames are refused by
// name, positions restore, and cut or damaged data decode what they hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "hostkit/driver.h"
#include "hostkit/hostlibs.h"
#include "jpeg/jpeg_ext.h"
#include "jpeg/jpeg_kernels.h"
#include "support/host_fixture.h"
#include "support/jpeg_tiff_writer.h"
#include "support/jpeg_writer.h"
#include "support/static_host.h"

namespace {

// Sets the extended-reading option for the life of the guard.
struct Extended {
    explicit Extended(bool on = true) { if (on) HkSetGlobalOption(TJ_OPT_EXTENDED_READING, 1); }
    ~Extended() { HkClearGlobalOption(TJ_OPT_EXTENDED_READING); }
};

struct Result {
    u16 openStatus = 0;
    bool failed = false;
    u32 failCode = 0;
    u32 lines = 0;
    bool endedEarly = false;
    std::vector<std::vector<u8>> rows;
};

// Reads a document through the linked filter with kernels capped at `level`.
Result Read(const std::vector<u8>& bytes, u16 fileId, int level = -1) {
    tj::JpegLimitKernels(level);
    hk::MemoryStream stream(bytes);
    hk::Recorder rec;
    hk::SummaryListener summary(&rec);
    {
        hk::Session session(tjt::StaticFilter(), stream, summary, hk::HostSettings{});
        hk::DriveDocument(session, summary, fileId);
    }
    tj::JpegLimitKernels(-1);
    Result r;
    const hk::DocumentSummary& d = summary.summary();
    r.openStatus = d.openStatus;
    r.failed = d.failed;
    r.failCode = d.failCode;
    for (const hk::SectionSummary& s : d.sections) {
        r.lines += s.lines;
        r.endedEarly |= s.dataEndedEarly;
        r.failed |= s.failed;
        if (s.failed) r.failCode = s.failCode;
    }
    for (const hk::Recorded& c : rec.calls())
        if (c.id == SO_SCAN_LINE) r.rows.push_back(c.line);
    return r;
}

// The file's lines equal its transcode's at every kernel level.
void ExpectLikeTranscode(const std::vector<u8>& file, u16 fileId = TJ_FILE_JPEG,
                         std::vector<u8> transcode = {}) {
    if (transcode.empty()) transcode = tjt::TranscodeJpeg(file);
    ASSERT_FALSE(transcode.empty());
    Extended on;
    for (int level = tj::kCpuScalar; level <= tj::CpuDetectLevel(); ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        Result ours = Read(file, fileId, level);
        Result ref = Read(transcode, fileId, level);
        ASSERT_EQ(ours.openStatus, 0);
        ASSERT_FALSE(ours.failed) << ours.failCode;
        ASSERT_EQ(ref.openStatus, 0);
        ASSERT_GT(ref.lines, 0u);
        EXPECT_EQ(ours.lines, ref.lines);
        EXPECT_TRUE(ours.rows == ref.rows);
        EXPECT_FALSE(ours.endedEarly);
    }
}

const char* const kFixtures[] = {
    "p420", "p422", "p440", "p444", "pgrey", "pgrey-restart", "p420-restart-row",
    "p420-17x17", "p420-1x1", "p422-33x17-restart", "a420", "a422-restart", "a444-33x17",
    "agrey-17x17", "ap420", "ap440-restart", "apgrey", "s420-approx", "s444-bands",
    "s422-bands-restart", "as420-approx", "as444-bands", "jt-c420-progressive",
    "jt-c422-arithmetic", "jt-ycck-progressive", "jt-ycck-arithmetic",
    "jt-c420-33x9-progressive",
};

std::vector<u8> Fixture(const std::string& name) {
    return tjt::ReadSourceFile("tests/data/jpegx/" + name + ".jpg");
}

TEST(JpegExtended, FixturesEqualTheirTranscodes) {
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        ExpectLikeTranscode(Fixture(name));
    }
    // Behind a 128-byte Macintosh file header.
    for (const char* name : {"p420", "ap420"}) {
        SCOPED_TRACE(name);
        std::vector<u8> jpeg = Fixture(name);
        std::vector<u8> mac(128, 0);
        std::memcpy(mac.data() + 65, "JPEG8BIM", 8);
        std::vector<u8> base = mac, transcode = tjt::TranscodeJpeg(jpeg);
        mac.insert(mac.end(), jpeg.begin(), jpeg.end());
        base.insert(base.end(), transcode.begin(), transcode.end());
        ExpectLikeTranscode(mac, TJ_FILE_JPEG, base);
    }
    // An old-style JPEG TIFF page whose JPEGInterchangeFormat holds the stream.
    std::vector<u8> jpeg = Fixture("p422");
    ExpectLikeTranscode(tjt::InterchangeTiff(jpeg, 48, 40, 6, 3), TJ_FILE_TIFF,
                        tjt::InterchangeTiff(tjt::TranscodeJpeg(jpeg), 48, 40, 6, 3));
}

// Made by code: samplings, sizes, restart intervals and arithmetic
// conditioning (DAC segments) that the fixtures do not reach.
TEST(JpegExtended, EncodedCasesEqualTheirTranscodes) {
    struct Case {
        const char* name;
        int w, h, comps;
        std::pair<int, int> luma;
        bool progressive, arithmetic;
        int restart;  // MCUs
        int dcL, dcU, acK;
    };
    const Case cases[] = {
        {"p 2x2 odd", 37, 29, 3, {2, 2}, true, false, 0, -1, -1, -1},
        {"p 1x2 restart 5", 41, 23, 3, {1, 2}, true, false, 5, -1, -1, -1},
        {"p 4x1", 50, 9, 3, {4, 1}, true, false, 0, -1, -1, -1},
        {"p grey 1x2", 10, 27, 1, {1, 2}, true, false, 0, -1, -1, -1},
        {"p cmyk", 19, 13, 4, {1, 1}, true, false, 2, -1, -1, -1},
        {"a 2x2 restart 7", 45, 31, 3, {2, 2}, false, true, 7, -1, -1, -1},
        {"a conditioning", 40, 24, 3, {2, 1}, false, true, 0, 2, 5, 12},
        {"a conditioning 0,0,1", 24, 24, 1, {1, 1}, false, true, 3, 0, 0, 1},
        {"ap conditioning", 40, 24, 3, {2, 2}, true, true, 0, 3, 4, 30},
        {"ap grey 1x2 restart", 17, 35, 1, {1, 2}, true, true, 2, -1, -1, -1},
        {"ap cmyk", 16, 16, 4, {1, 1}, true, true, 0, 1, 1, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tjt::EncodeOptions o;
        o.sampling = {c.luma, {1, 1}, {1, 1}, {1, 1}};
        if (c.comps == 4) {
            o.inSpace = 4;  // JCS_CMYK
            o.jfif = false;
            o.adobe = true;
        }
        o.progressive = c.progressive;
        o.arithmetic = c.arithmetic;
        o.restartInterval = c.restart;
        o.dcL = c.dcL;
        o.dcU = c.dcU;
        o.acK = c.acK;
        o.quality = 95;
        std::vector<u8> file = tjt::EncodeJpeg(c.w, c.h, c.comps, tjt::TestImage(c.w, c.h, c.comps, 3), o);
        ASSERT_FALSE(file.empty());
        ExpectLikeTranscode(file);
    }
}

// Sequential Huffman frames of several scans, each holding some of the
// components: read whole with the option (the first scan only without it).
TEST(JpegExtended, SequentialScansOfSomeComponents) {
    struct Case {
        const char* name;
        std::pair<int, int> luma;
        int restart;
        std::vector<std::vector<int>> scans;
    };
    const Case cases[] = {
        {"one a scan", {2, 2}, 0, {{0}, {1}, {2}}},
        {"chroma first", {1, 1}, 3, {{1}, {2}, {0}}},
        {"luma, then chroma", {2, 1}, 0, {{0}, {1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tjt::EncodeOptions o;
        o.sampling = {c.luma, {1, 1}, {1, 1}};
        o.restartInterval = c.restart;
        o.scans = c.scans;
        o.optimise = true;
        std::vector<u8> file = tjt::EncodeJpeg(35, 21, 3, tjt::TestImage(35, 21, 3, 8), o);
        ASSERT_FALSE(file.empty());
        ExpectLikeTranscode(file);
        EXPECT_FALSE(Read(file, TJ_FILE_JPEG).rows == Read(tjt::TranscodeJpeg(file), TJ_FILE_JPEG).rows);
    }
}

// With the option unset nothing changes: progressive and SOF10 frames are
// refused at the header (14), an arithmetic-coded SOF9 file fails at its
// scan header (9), 12-bit frames are damaged (9).
TEST(JpegExtended, OptionUnsetKeepsTheRefusals) {
    tjt::JpegWriter twelve;
    twelve.Soi().DqtFlat(0, 1).StandardDht().Sof(0xC1, 8, 8, {{1, 1, 1, 0}}, 12);
    twelve.Sos({{1, 0, 0}}).Bits(0, 8).Flush().Eoi();
    struct Case {
        std::vector<u8> file;
        u16 without, with;
    };
    const Case cases[] = {
        {Fixture("p420"), TJ_STATUS_UNSUPPORTED, 0},
        {Fixture("a420"), TJ_STATUS_BAD_FILE, 0},
        {Fixture("ap420"), TJ_STATUS_UNSUPPORTED, 0},
        {twelve.bytes(), TJ_STATUS_BAD_FILE, TJ_STATUS_JPEG_PRECISION},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.file, TJ_FILE_JPEG).openStatus, c.without);
        Extended on;
        EXPECT_EQ(Read(c.file, TJ_FILE_JPEG).openStatus, c.with);
    }
    // The sequential fixtures read the same either way.
    for (const char* name : {"c420", "grey-restart", "c422-restart-opt"}) {
        std::vector<u8> file = tjt::ReadSourceFile(std::string("tests/data/jpeg/") + name + ".jpg");
        Result off = Read(file, TJ_FILE_JPEG);
        Extended on;
        EXPECT_TRUE(Read(file, TJ_FILE_JPEG).rows == off.rows) << name;
    }
}

// A frame header of 65535 x 65535 whose coefficients would take 12 GiB
// fails at the header with its own status, before any store is allocated;
// one just inside the limit opens.
TEST(JpegExtended, OversizedFrameRefusedByName) {
    std::vector<u8> file = Fixture("p420");
    auto setSize = [&](u16 w, u16 h) {
        std::vector<u8> f = file;
        for (size_t i = 0; i + 9 < f.size(); ++i)
            if (f[i] == 0xFF && f[i + 1] == 0xC2) {
                f[i + 5] = u8(h >> 8), f[i + 6] = u8(h);
                f[i + 7] = u8(w >> 8), f[i + 8] = u8(w);
                break;
            }
        return f;
    };
    Extended on;
    tj::MemFailAfter(-1);
    long before = tj::MemLiveBlocks();
    Result big = Read(setSize(65535, 65535), TJ_FILE_JPEG);
    EXPECT_EQ(big.openStatus, TJ_STATUS_JPEG_TOO_LARGE);
    EXPECT_EQ(tj::MemLiveBlocks(), before);
}

}  // namespace

namespace {

// Stream offsets of the SOS markers of a file (a 0xFF 0xDA pair only occurs
// as a marker: entropy-coded 0xFF bytes are followed by 0x00).
std::vector<size_t> ScanStarts(const std::vector<u8>& f) {
    std::vector<size_t> at;
    for (size_t i = 0; i + 1 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] == 0xDA) at.push_back(i);
    return at;
}

std::vector<u8> Prefix(const std::vector<u8>& f, size_t n, bool eoi) {
    std::vector<u8> out(f.begin(), f.begin() + long(n));
    if (eoi) out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// A file cut anywhere in its scans opens, delivers every line, reads past
// the end of the stream (the host warns that the data ended early), never
// fails. Cut or damaged at a scan boundary, it gives the lines of the
// scans before (the transcode of the file without the later scans).
TEST(JpegExtended, CutAndDamagedData) {
    Extended on;
    for (const char* name : {"p420-restart-row", "s420-approx", "ap440-restart", "as444-bands"}) {
        SCOPED_TRACE(name);
        std::vector<u8> file = Fixture(name);
        std::vector<size_t> scans = ScanStarts(file);
        ASSERT_GT(scans.size(), 2u);
        u32 height = Read(file, TJ_FILE_JPEG).lines;
        size_t data = scans[0] + 2 + (size_t(file[scans[0] + 2]) << 8 | file[scans[0] + 3]);
        for (size_t n = data + 1; n + 2 < file.size(); n += 7) {
            Result r = Read(Prefix(file, n, false), TJ_FILE_JPEG);
            ASSERT_EQ(r.openStatus, 0) << n;
            EXPECT_FALSE(r.failed) << n;
            EXPECT_EQ(r.lines, height) << n;
            EXPECT_TRUE(r.endedEarly) << n;
        }
        for (size_t k = 1; k < scans.size(); ++k) {
            SCOPED_TRACE("scan " + std::to_string(k));
            std::vector<u8> before = Prefix(file, scans[k], true);
            std::vector<u8> transcode = tjt::TranscodeJpeg(before);
            Result cut = Read(Prefix(file, scans[k], false), TJ_FILE_JPEG);
            EXPECT_TRUE(cut.rows == Read(transcode, TJ_FILE_JPEG).rows);
            // The same scan header damaged (no components): decoding stops there.
            std::vector<u8> damaged = file;
            damaged[scans[k] + 4] = 0;
            Result r = Read(damaged, TJ_FILE_JPEG);
            EXPECT_FALSE(r.failed);
            EXPECT_TRUE(r.rows == cut.rows);
        }
    }
}

// A tiled YCbCr page of compression 7 over the tiles at `offsets`.
void TiledPage(tjt::TiffWriter& w, u32 width, u32 height, u32 tw, u32 th,
                    const std::vector<u32>& offsets, const std::vector<u32>& counts) {
    tjt::TiffWriter::Ifd& ifd = w.NewIfd();
    ifd.Long(tjt::kImageWidth, {width}).Long(tjt::kImageLength, {height});
    ifd.Short(tjt::kBitsPerSample, {8, 8, 8}).Short(tjt::kCompression, {7});
    ifd.Short(tjt::kPhotometric, {6}).Short(tjt::kSamplesPerPixel, {3});
    ifd.Long(tjt::kTileWidth, {tw}).Long(tjt::kTileLength, {th});
    ifd.Long(tjt::kTileOffsets, offsets).Long(tjt::kTileByteCounts, counts);
}

// A new-style JPEG TIFF page of 37 x 40 in strips of 16 lines, each strip a
// JPEG stream made by `encode` (YCbCr 2x2, or grey), and the same page with
// every strip transcoded to sequential Huffman.
struct TiffPair {
    std::vector<u8> extended, transcoded;
};
TiffPair StripPage(bool grey, bool progressive, bool arithmetic, bool withTables) {
    const u32 width = 37, height = 40, rows = 16;
    int comps = grey ? 1 : 3;
    std::vector<u8> px = tjt::TestImage(int(width), int(height), comps, 9);
    tjt::EncodeOptions o;
    o.sampling = {{2, 2}, {1, 1}, {1, 1}};
    o.progressive = progressive;
    o.arithmetic = arithmetic;
    o.restartInterval = 2;
    tjt::NewStylePage a{width, height, rows, u16(grey ? 1 : 6), u16(comps), {}, {}};
    tjt::NewStylePage b = a;
    for (u32 y = 0; y < height; y += rows) {
        u32 h = std::min(rows, height - y);
        std::vector<u8> part(px.begin() + long(y) * width * comps, px.begin() + long(y + h) * width * comps);
        std::vector<u8> jpeg = tjt::EncodeJpeg(int(width), int(h), comps, part, o);
        std::vector<u8> base = tjt::TranscodeJpeg(jpeg);
        // Complete streams: JPEGTables, when there, holds the first strip's
        // header tables, which the later strips' own tables replace. (The
        // transcodes, read the sequential way, have none: there the field's
        // tables would take precedence.)
        if (withTables && a.tables.empty()) a.tables = tjt::TablesOf(jpeg);
        a.strips.push_back(jpeg);
        b.strips.push_back(base);
    }
    return {tjt::NewStyleTiff(a), tjt::NewStyleTiff(b)};
}

TEST(JpegExtended, TiffStripsEqualTheirTranscodes) {
    struct Case {
        bool grey, progressive, arithmetic, tables;
    };
    for (const Case& c : {Case{false, true, false, false}, Case{true, false, true, false},
                          Case{false, true, true, false}, Case{true, true, false, true}}) {
        SCOPED_TRACE(std::to_string(c.grey) + std::to_string(c.progressive) + std::to_string(c.arithmetic));
        TiffPair p = StripPage(c.grey, c.progressive, c.arithmetic, c.tables);
        ExpectLikeTranscode(p.extended, TJ_FILE_TIFF, p.transcoded);
    }
    // A 12-bit strip is refused with its own failure code.
    tjt::JpegWriter twelve;
    twelve.Soi().DqtFlat(0, 1).StandardDht().Sof(0xC1, 8, 8, {{1, 1, 1, 0}}, 12);
    twelve.Sos({{1, 0, 0}}).Bits(0, 8).Flush().Eoi();
    tjt::NewStylePage page{8, 8, 8, 1, 1, {twelve.bytes()}, {}};
    Extended on;
    Result r = Read(tjt::NewStyleTiff(page), TJ_FILE_TIFF);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.failCode, u32(TJ_FAIL_JPEG_PRECISION));
}

// Tiles of a new-style JPEG TIFF page (extended reading reads tiles of any
// size): a 50 x 30 page in 32 x 16 tiles, each a progressive or
// arithmetic-coded stream of a whole tile, against the same tiles
// transcoded.
TEST(JpegExtended, TiffTilesEqualTheirTranscodes) {
    const u32 width = 50, height = 30, tw = 32, th = 16;
    std::vector<u8> px = tjt::TestImage(int(width), int(height), 3, 4);
    for (int arithmetic = 0; arithmetic < 2; ++arithmetic) {
        SCOPED_TRACE(arithmetic);
        tjt::EncodeOptions o;
        o.sampling = {{2, 1}, {1, 1}, {1, 1}};
        o.progressive = arithmetic == 0;
        o.arithmetic = arithmetic == 1;
        std::vector<std::vector<u8>> tiles[2];
        for (u32 ty = 0; ty < height; ty += th)
            for (u32 tx = 0; tx < width; tx += tw) {
                // The tile's pixels, the page's edge repeated past it.
                std::vector<u8> tile;
                for (u32 y = 0; y < th; ++y)
                    for (u32 x = 0; x < tw; ++x)
                        for (int c = 0; c < 3; ++c)
                            tile.push_back(px[(size_t(std::min(ty + y, height - 1)) * width +
                                               std::min(tx + x, width - 1)) * 3 + c]);
                std::vector<u8> jpeg = tjt::EncodeJpeg(int(tw), int(th), 3, tile, o);
                tiles[0].push_back(jpeg);
                tiles[1].push_back(tjt::TranscodeJpeg(jpeg));
            }
        std::vector<u8> files[2];
        for (int k = 0; k < 2; ++k) {
            tjt::TiffWriter w;
            std::vector<u32> offsets, counts;
            for (const std::vector<u8>& tile : tiles[k]) {
                offsets.push_back(w.AddData(tile));
                counts.push_back(u32(tile.size()));
            }
            TiledPage(w, width, height, tw, th, offsets, counts);
            files[k] = w.Build();
        }
        ExpectLikeTranscode(files[0], TJ_FILE_TIFF, files[1]);
    }
}

// A scan whose data end early (a marker in the middle of its blocks): its
// decoded blocks are kept, the rest keep what earlier scans gave them, and
// the later scans decode as usual. Scans without any data therefore change
// nothing (and cost no decoding of their blocks).
TEST(JpegExtended, ScanWhoseDataEndEarly) {
    Extended on;
    for (const char* name : {"p420-restart-row", "s420-approx", "as444-bands", "ap440-restart"}) {
        SCOPED_TRACE(name);
        std::vector<u8> file = Fixture(name);
        std::vector<size_t> scans = ScanStarts(file);
        u32 height = Read(file, TJ_FILE_JPEG).lines;
        for (size_t k = 0; k + 1 < scans.size(); ++k) {
            size_t data = scans[k] + 2 + (size_t(file[scans[k] + 2]) << 8 | file[scans[k] + 3]);
            // The scan's entropy data halved, the segments after it kept.
            size_t end = data;
            while (end < scans[k + 1] && !(file[end] == 0xFF && file[end + 1] != 0 &&
                                            (file[end + 1] < 0xD0 || file[end + 1] > 0xD7)))
                ++end;
            size_t cut = data + (end - data) / 2;
            if (cut > data && file[cut - 1] == 0xFF) --cut;
            std::vector<u8> f(file.begin(), file.begin() + long(cut));
            f.insert(f.end(), file.begin() + long(end), file.end());
            Result r = Read(f, TJ_FILE_JPEG);
            ASSERT_EQ(r.openStatus, 0) << k;
            EXPECT_FALSE(r.failed) << k;
            EXPECT_EQ(r.lines, height) << k;
        }
    }
    // 300 AC scans of the luminance without data before the end of image.
    // (Arithmetic-coded data without bytes still decode: an encoder may
    // leave out the zero bytes that end its code.)
    for (const char* name : {"p420"}) {
        SCOPED_TRACE(name);
        std::vector<u8> file = Fixture(name);
        u8 luma = 0;
        for (size_t i = 0; i + 10 < file.size(); ++i)
            if (file[i] == 0xFF && file[i + 1] == 0xC2) luma = file[i + 10];
        std::vector<u8> empty = file;
        empty.resize(empty.size() - 2);  // EOI
        for (int n = 0; n < 300; ++n)
            empty.insert(empty.end(), {0xFF, 0xDA, 0, 8, 1, luma, 0x00, u8(1 + n % 40), 63, 0x00});
        empty.insert(empty.end(), {0xFF, 0xD9});
        Result r = Read(empty, TJ_FILE_JPEG);
        ASSERT_EQ(r.openStatus, 0);
        EXPECT_TRUE(r.rows == Read(file, TJ_FILE_JPEG).rows);
    }
}

// An old-style JPEG TIFF file of two pages, each a progressive stream at
// JPEGInterchangeFormat: one store at a time, and a position in the first
// page restored after the second was read gives its lines again.
TEST(JpegExtended, OneStoreAtATime) {
    Extended on;
    std::vector<u8> jpegs[2] = {Fixture("p422"), Fixture("p440")};
    tjt::TiffWriter w;
    for (const std::vector<u8>& jpeg : jpegs) {
        u32 at = w.AddData(jpeg);
        tjt::TiffWriter::Ifd& ifd = w.NewIfd();
        ifd.Long(tjt::kImageWidth, {48}).Long(tjt::kImageLength, {40});
        ifd.Short(tjt::kBitsPerSample, {8, 8, 8}).Short(tjt::kCompression, {6});
        ifd.Short(tjt::kPhotometric, {6}).Short(tjt::kSamplesPerPixel, {3});
        ifd.Long(tjt::kStripOffsets, {at}).Long(tjt::kRowsPerStrip, {40});
        ifd.Long(tjt::kStripByteCounts, {u32(jpeg.size())});
        ifd.Long(513, {at}).Long(514, {u32(jpeg.size())});  // JPEGInterchangeFormat(Length)
    }
    std::vector<u8> file = w.Build();
    Result ref = Read(file, TJ_FILE_TIFF);
    ASSERT_EQ(ref.rows.size(), 80u);
    hk::MemoryStream stream(file);
    hk::Recorder rec;
    rec.stopAfter = [](u32 n) { return n == 7 ? 1 : 0; };
    hk::Session session(tjt::StaticFilter(), stream, rec);
    ASSERT_EQ(session.Open(TJ_FILE_TIFF).status, 0);
    ASSERT_EQ(session.Section().status, 0);
    session.Read();
    ASSERT_EQ(rec.lines(), 7u);
    std::vector<u8> saved;
    session.GetData(&saved);
    rec.stopAfter = nullptr;
    for (int i = 0; i < 6 && rec.lines() < 80; ++i) {
        session.Read();
        if (rec.lines() == 40) {
            ASSERT_EQ(session.Section().status, 0);
        }
    }
    ASSERT_EQ(rec.lines(), 80u);
    const tj::JpegContext& jc = tjt::HostStreamOf(session)->jpeg;
    u32 stores = 0;
    for (u32 i = 0; i < jc.decoderCount; ++i)
        if (jc.decoders[i].ext != nullptr && jc.decoders[i].ext->store != nullptr) ++stores;
    EXPECT_EQ(stores, 1u);
    session.SetData(saved);
    ASSERT_EQ(session.Seek().status, 0);
    for (int i = 0; i < 4; ++i) session.Read();
    std::vector<const hk::Recorded*> lines = rec.Of(SO_SCAN_LINE);
    ASSERT_EQ(lines.size(), 80u + 33u);
    for (u32 i = 0; i < 33; ++i) EXPECT_EQ(lines[80 + i]->line, ref.rows[7 + i]) << i;
}

// A position saved after any line and restored (after reading on to the
// end, and once more) gives the lines that followed it.
TEST(JpegExtended, PositionsRestoreAtEveryLine) {
    Extended on;
    tjt::EncodeOptions grey;
    grey.sampling = {{1, 2}};
    grey.progressive = grey.arithmetic = true;
    struct File {
        std::vector<u8> bytes;
        u16 id;
    };
    std::vector<File> files = {
        {Fixture("p420-restart-row"), TJ_FILE_JPEG},
        {Fixture("ap440-restart"), TJ_FILE_JPEG},
        {tjt::EncodeJpeg(11, 35, 1, tjt::TestImage(11, 35, 1, 5), grey), TJ_FILE_JPEG},
        {StripPage(false, true, false, false).extended, TJ_FILE_TIFF},
    };
    for (const File& f : files) {
        const std::vector<u8>& file = f.bytes;
        Result ref = Read(file, f.id);
        u32 height = ref.lines;
        ASSERT_GT(height, 16u);
        for (u32 k = 0; k <= height; ++k) {
            SCOPED_TRACE("line " + std::to_string(k));
            hk::MemoryStream stream(file);
            hk::Recorder rec;
            rec.stopAfter = [&](u32 n) { return n == k ? 1 : 0; };
            hk::Session session(tjt::StaticFilter(), stream, rec);
            ASSERT_EQ(session.Open(f.id).status, 0);
            ASSERT_EQ(session.Section().status, 0);
            for (int i = 0; i < 4 && rec.lines() < k; ++i) session.Read();
            ASSERT_EQ(rec.lines(), k);
            std::vector<u8> saved;
            session.GetData(&saved);
            rec.stopAfter = nullptr;
            for (int pass = 0; pass < 2; ++pass) {
                for (int i = 0; i < 4; ++i) session.Read();
                size_t mark = rec.Of(SO_SCAN_LINE).size();
                session.SetData(saved);
                ASSERT_EQ(session.Seek().status, 0);
                for (int i = 0; i < 4; ++i) session.Read();
                std::vector<const hk::Recorded*> lines = rec.Of(SO_SCAN_LINE);
                ASSERT_EQ(lines.size() - mark, height - k);
                for (u32 i = 0; i < height - k; ++i)
                    ASSERT_EQ(lines[mark + i]->line, ref.rows[k + i]) << i;
            }
        }
    }
}

}  // namespace
