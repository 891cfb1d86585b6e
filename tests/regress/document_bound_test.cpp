// What a document may cost its host: the pixels of all its pages together
// are bounded by the file's size (at least by the page bound), memory by what
// each page declares. Hostile files whose pages share one strip end at the
// bound with a message and exit 1 in every command; real files of many pages
// (a white fax, a scanned book) never reach it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "hostkit/driver.h"
#include "support/host_fixture.h"
#include "support/jpeg_tiff_writer.h"
#include "support/tiff_writer.h"

namespace {

using Bytes = std::vector<u8>;
using tjt::TiffWriter;

std::string TempPath(const std::string& name) {
    return "/tmp/tj-bound-" + std::to_string(getpid()) + "-" + name;
}

Bytes Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[maybe_unused]] std::string Save(const std::string& name, const Bytes& b) {
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return path;
}

// `pages` pages of width x height that all point at one strip.
Bytes SharedStripTiff(u32 pages, u32 width, u32 height, u32 compression, const Bytes& strip,
                      u32 samples = 1) {
    TiffWriter w;
    const u32 at = w.AddData(strip);
    for (u32 i = 0; i < pages; ++i) {
        w.NewIfd()
            .Long(tjt::kImageWidth, {width})
            .Long(tjt::kImageLength, {height})
            .Short(tjt::kBitsPerSample, std::vector<u32>(samples, 8))
            .Short(tjt::kCompression, {compression})
            .Short(tjt::kPhotometric, {samples == 3 ? 2u : 1u})
            .Long(tjt::kStripOffsets, {at})
            .Short(tjt::kSamplesPerPixel, {samples})
            .Long(tjt::kRowsPerStrip, {height})
            .Long(tjt::kStripByteCounts, {u32(strip.size())});
    }
    return w.Build();
}

// A grey JPEG stream that claims width x height and holds no scan data.
Bytes DatalessJpeg(u32 width, u32 height) {
    const Bytes grey = tjt::ReadSourceFile("tests/data/jpeg/grey.jpg");
    tjt::JpegStreamParts parts = tjt::SplitJpeg(grey);
    Bytes out = {0xFF, 0xD8};
    for (tjt::JpegSegment& s : parts.segments) {
        if (s.marker == 0xC0) {
            s.body[1] = u8(height >> 8), s.body[2] = u8(height);
            s.body[3] = u8(width >> 8), s.body[4] = u8(width);
        }
        Bytes seg = tjt::SegmentBytes(s.marker, s.body);
        out.insert(out.end(), seg.begin(), seg.end());
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// One LZW-coded row of `width` zero bytes, as libtiff codes it.
Bytes LzwRow(u32 width) {
    const std::string path = TempPath("row.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    std::vector<u8> row(width, 0);
    TIFFWriteScanline(t, row.data(), 0, 0);
    TIFFClose(t);
    t = TIFFOpen(path.c_str(), "r");
    Bytes raw(TIFFRawStripSize(t, 0));
    TIFFReadRawStrip(t, 0, raw.data(), tmsize_t(raw.size()));
    TIFFClose(t);
    unlink(path.c_str());
    return raw;
}

// A bilevel CCITT G4 document written by libtiff: `pages` pages of
// width x height, each row drawn by `draw(page, y, row)` (1 = black).
template <typename Draw>
Bytes FaxTiff(u32 pages, u32 width, u32 height, u32 dpi, Draw draw) {
    const std::string path = TempPath("fax.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    std::vector<u8> row((width + 7) / 8);
    for (u32 p = 0; p < pages; ++p) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, float(dpi));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, float(dpi));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, p, pages);
        for (u32 y = 0; y < height; ++y) {
            std::fill(row.begin(), row.end(), 0);
            draw(p, y, row);
            TIFFWriteScanline(t, row.data(), y, 0);
        }
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    Bytes b = Slurp(path);
    unlink(path.c_str());
    return b;
}

// A page of a scanned book at 300 dpi: lines of words in the text block of
// an A4 page, each word a run of letters (strokes of 3 to 4 pixels over an
// x-height of 25 rows, every fourth letter with an ascender). Flat shapes
// are the best case of G4, so a real page of text codes to more bytes.
Bytes BookTiff(u32 pages) {
    constexpr u32 kWidth = 2480, kHeight = 3508, kLineHeight = 50, kXHeight = 25;
    return FaxTiff(pages, kWidth, kHeight, 300, [](u32 page, u32 y, std::vector<u8>& row) {
        if (y < 300 || y >= kHeight - 300) return;
        const u32 line = (y - 300) / kLineHeight, inLine = (y - 300) % kLineHeight;
        if (inLine >= kXHeight + 12) return;
        u32 seed = (page * 7919 + line) * 2654435761u;
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        for (u32 x = 300; x < kWidth - 300;) {
            const u32 letters = 2 + next() % 9;
            for (u32 l = 0; l < letters && x + 16 < kWidth - 300; ++l, x += 16) {
                const bool tall = next() % 4 == 0;
                if (inLine < 12 && !tall) continue;
                for (u32 k = x + 2; k < x + 5 + (next() & 1); ++k) row[k / 8] |= u8(0x80 >> (k % 8));
                if (inLine == 12 || inLine == kXHeight + 11)
                    for (u32 k = x + 2; k < x + 12; ++k) row[k / 8] |= u8(0x80 >> (k % 8));
            }
            x += 20;
        }
    });
}

// The tool's exit status and what it printed (a trace's standard output
// dropped: a trace of gigapixel pages is long).
[[maybe_unused]] tjt::ToolResult Tool(const std::string& args) {
    tjt::ToolResult r;
    const bool trace = args.rfind("trace", 0) == 0;
    FILE* p = popen((std::string(TJ_CLI_PATH) + " " + args + (trace ? " 2>&1 >/dev/null" : " 2>&1")).c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

struct Driven {
    hk::DocumentSummary summary;
    u64 pixels = 0;  // as the listener counted them
};

Driven Drive(const Bytes& bytes, const hk::Limits& limits) {
    struct Counter : hk::Listener {
        u64 pixels = 0;
        u32 width = 0;
        void OnEvent(const hk::Event& e) override {
            if (e.id == SO_BITMAP_HEADER) width = static_cast<const BitmapHeader*>(e.record)->width;
            if (e.id == SO_SCAN_LINE || e.id == SO_SCAN_LINE_ALPHA) pixels += width;
        }
        bool WantsLineBreaks() const override { return false; }
    } counter;
    hk::MemoryStream stream(bytes);
    hk::SummaryListener summary(&counter, false);
    hk::HostSettings settings;
    settings.limits = limits;
    {
        hk::Session session(tjt::TestFilter(), stream, summary, settings);
        hk::DriveDocument(session, summary, hk::FileIdFromBytes(stream));
    }
    return {summary.summary(), counter.pixels};
}

// A white fax and a scanned book pass the document bound with the page
// bound at one page (so that only the pixels per byte count), and the book's
// bytes per page leave a wide margin below it.
TEST(DocumentBound, RealDocumentsPass) {
    const Bytes fax = FaxTiff(100, 1728, 2286, 200, [](u32, u32, std::vector<u8>&) {});
    const Bytes book = BookTiff(8);
    const struct {
        const char* name;
        const Bytes& bytes;
        u32 pages, width, height;
    } cases[] = {{"white fax", fax, 100, 1728, 2286}, {"scanned book", book, 8, 2480, 3508}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const u64 page = u64(c.width) * c.height;
        hk::Limits l;
        l.pagePixels = page;
        l.documentPixels = hk::DocumentPixelBound(page, c.bytes.size());
        l.pageMemory = u64(1) << 30;
        Driven d = Drive(c.bytes, l);
        EXPECT_TRUE(d.summary.complete);
        ASSERT_EQ(d.summary.sections.size(), c.pages);
        for (const hk::SectionSummary& s : d.summary.sections) EXPECT_FALSE(s.tooLarge);
        EXPECT_EQ(d.pixels, page * c.pages);
        const double perByte = double(page * c.pages) / double(c.bytes.size());
        RecordProperty(std::string(c.name) + " pixels per byte", std::to_string(perByte));
        std::printf("%s: %zu bytes, %.0f pixels per byte\n", c.name, c.bytes.size(), perByte);
        EXPECT_LT(perByte * 4, double(hk::kDocumentPixelsPerByte));
    }
}

// Pages that share one strip stop where the document's pixels would pass
// the bound, whatever the bound is: the listener never sees more.
TEST(DocumentBound, SharedStripsEndAtTheBound) {
    const Bytes jpeg = SharedStripTiff(16, 1024, 1024, 7, DatalessJpeg(1024, 1024));
    const Bytes lzw = SharedStripTiff(16, 4096, 256, 5, LzwRow(4096));
    const u64 page = 1024 * 1024;
    const struct {
        const char* name;
        const Bytes& bytes;
        u64 bound;
        size_t readPages;
    } cases[] = {
        {"jpeg, 2.5 pages", jpeg, page * 5 / 2, 2},
        {"jpeg, 3 pages", jpeg, page * 3, 3},
        {"lzw, 1 page", lzw, page, 1},
        {"lzw, 4 pages and a line", lzw, page * 4 + 4096, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hk::Limits l;
        l.documentPixels = c.bound;
        Driven d = Drive(c.bytes, l);
        EXPECT_FALSE(d.summary.complete);
        ASSERT_EQ(d.summary.sections.size(), c.readPages + 1);
        EXPECT_EQ(d.summary.sections.back().limit, hk::Limit::kDocumentPixels);
        EXPECT_EQ(d.summary.sections.back().lines, 0u);
        EXPECT_EQ(d.pixels, page * c.readPages);
        EXPECT_EQ(d.summary.pixelsDelivered, d.pixels);
    }
}

// Lines read again through restored positions count too: the session stops
// the read at the bound, mid-page, and refuses every later read.
TEST(DocumentBound, ReadingAgainCounts) {
    const Bytes bytes = tjt::ReadSourceFile("tests/data/strips/grey-lzw-3pages.tif");
    struct Counter : hk::Listener {
        u64 lines = 0;
        void OnEvent(const hk::Event& e) override { lines += e.id == SO_SCAN_LINE; }
    } counter;
    hk::MemoryStream stream(bytes);
    hk::HostSettings settings;
    hk::Session probe(tjt::TestFilter(), stream, counter);
    ASSERT_EQ(probe.Open(TJ_FILE_TIFF).status, 0);
    ASSERT_EQ(probe.Section().status, 0);
    const BitmapHeader h = probe.header();
    probe.Close();
    settings.limits.documentPixels = u64(h.width) * h.height * 5 / 2;
    counter.lines = 0;
    hk::Session s(tjt::TestFilter(), stream, counter, settings);
    ASSERT_EQ(s.Open(TJ_FILE_TIFF).status, 0);
    ASSERT_EQ(s.Section().status, 0);
    std::vector<u8> start;
    s.GetData(&start);
    hk::CallResult r;
    for (int pass = 0; pass < 4 && r.limit == hk::Limit::kNone; ++pass) {
        s.SetData(start);
        s.Seek();
        for (int i = 0; i < 1000 && r.limit == hk::Limit::kNone; ++i) {
            r = s.Read();
            if (r.status != 0 || r.failed) break;
        }
    }
    const u64 expected = settings.limits.documentPixels / h.width;
    EXPECT_EQ(r.limit, hk::Limit::kDocumentPixels);
    EXPECT_EQ(counter.lines, expected);
    EXPECT_EQ(s.Read().limit, hk::Limit::kDocumentPixels);
    EXPECT_EQ(counter.lines, expected);
    EXPECT_EQ(s.pixelsDelivered(), expected * h.width);
}

// The memory a page declares: one strip of LZW rows, a row of tiles, the
// coefficient store of a progressive JPEG; and the bound refuses a page
// before its first line.
TEST(PageMemory, FromWhatThePageDeclares) {
    const Bytes row = LzwRow(4096);
    const Bytes oneStrip = SharedStripTiff(2, 4096, 256, 5, row);
    auto layouts = [](const Bytes& b) {
        hk::MemoryStream s(b);
        return hk::ReadPageLayouts(s, hk::FileIdFromBytes(s));
    };
    std::vector<hk::PageLayout> l = layouts(oneStrip);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].bytes, 4096u * 256);
    EXPECT_EQ(l[0].width, 4096u);

    TiffWriter tiled;
    tjt::AddGreyPage(tiled).Long(tjt::kImageWidth, {1000}).Long(tjt::kTileWidth, {256}).Long(tjt::kTileLength, {64});
    l = layouts(tiled.Build());
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].bytes, 1024u * 64);

    Bytes progressive = DatalessJpeg(1000, 600);
    for (size_t i = 0; i + 1 < progressive.size(); ++i)
        if (progressive[i] == 0xFF && progressive[i + 1] == 0xC0) progressive[i + 1] = 0xC2;
    l = layouts(progressive);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].bytes, 125u * 75 * 128);

    hk::Limits limits;
    limits.pageMemory = 4096 * 256 - 1;
    Driven d = Drive(oneStrip, limits);
    ASSERT_EQ(d.summary.sections.size(), 1u);
    EXPECT_EQ(d.summary.sections[0].limit, hk::Limit::kPageMemory);
    EXPECT_EQ(d.summary.sections[0].memory, 4096u * 256);
    EXPECT_EQ(d.pixels, 0u);
    limits.pageMemory = 4096 * 256;
    EXPECT_TRUE(Drive(oneStrip, limits).summary.complete);

    // A host that asks again for a page refused is refused again.
    struct Quiet : hk::Listener {
        u32 lines = 0;
        void OnEvent(const hk::Event& e) override { lines += e.id == SO_SCAN_LINE; }
    } quiet;
    hk::MemoryStream stream(oneStrip);
    hk::HostSettings settings;
    settings.limits.pageMemory = 4096 * 256 - 1;
    hk::Session session(tjt::TestFilter(), stream, quiet, settings);
    ASSERT_EQ(session.Open(TJ_FILE_TIFF).status, 0);
    ASSERT_EQ(session.Section().status, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(session.Read().limit, hk::Limit::kPageMemory);
    EXPECT_EQ(quiet.lines, 0u);
}

// The hostile files at their full size, through the tool: every command
// ends in seconds with the bound named and exit 1. (Release builds only:
// the pages read before the bound are a gigapixel each.)
TEST(DocumentBound, HostileFilesThroughTheTool) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(NDEBUG)
    GTEST_SKIP() << "a gigapixel page per command is for optimised builds";
#else
    const std::string jpeg = Save("jpeg.tif", SharedStripTiff(16, 32768, 32768, 7, DatalessJpeg(32768, 32768)));
    const std::string lzw = Save("lzw.tif", SharedStripTiff(256, 524287, 2048, 5, LzwRow(524287)));
    const std::string wide = Save("wide.tif", SharedStripTiff(1, 524287, 1024, 5, LzwRow(3 * 524287), 3));
    const std::string strip = std::to_string(3 * 524287ull * 1024);
    const u64 lzwBound = hk::kDocumentPixelsPerByte * Slurp(lzw).size();
    // An uncompressed RGB page of a gigapixel without data: turning it for
    // --orient would hold 3.2 GB.
    const std::string turned = Save("turned.tif", SharedStripTiff(1, 32768, 32768, 1, Bytes(16, 0), 3));
    const std::string held = std::to_string(32768ull * 32768 * 3 + 32768 * 3);
    const struct {
        std::string command, file, message;
    } cases[] = {
        {"info", jpeg, "page 1: 32768 x 32768 pixels more would take the document past its limit of 1073741824 pixels"},
        {"check --no-progress", jpeg, "page 1: 32768 x 32768 pixels more would take the document past its limit"},
        {"check --no-progress", lzw, "page " + std::to_string(lzwBound / (524287ull * 2048)) +
                                     ": 524287 x 2048 pixels more would take the document past its limit of " +
                                     std::to_string(lzwBound) + " pixels"},
        {"convert --page 1 --format pgm -o /dev/null", jpeg, "page 1: 32768 x 32768 pixels more"},
        {"trace", jpeg, "page 1: 32768 x 32768 pixels more"},
        {"info", wide, "page 0: reading the page needs " + strip +
                           " bytes of memory, more than the limit of 1073741824 bytes (--max-memory)"},
        {"check --no-progress", wide, "needs " + strip + " bytes of memory"},
        {"trace", wide, "needs " + strip + " bytes of memory"},
        {"convert --orient -o " + TempPath("turned.png"), turned, "page 0: reading the page needs " + held +
                                                                   " bytes of memory, more than the limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.file);
        const auto start = std::chrono::steady_clock::now();
        tjt::ToolResult r = Tool(c.command + " " + c.file);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out.substr(0, 2000);
        RecordProperty(c.command + " seconds", std::to_string(seconds));
        std::printf("%s: %.2f s\n", c.command.c_str(), seconds);
    }
    EXPECT_NE(Tool("info --max-memory 0 --max-pixels 1 " + wide).out.find("(--max-pixels)"), std::string::npos);
    for (const std::string& f : {jpeg, lzw, wide, turned}) unlink(f.c_str());
#endif
}

}  // namespace
