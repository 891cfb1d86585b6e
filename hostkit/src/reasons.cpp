// Refusals in words: the file's own description of each page (libtiff's
// directory reading, a JPEG marker scan) against what the filter reads.
#include "hostkit/reasons.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "tiffjfif/codes.h"

namespace hk {

namespace {

// ---- Reading the stream -----------------------------------------------------

// Reads `count` bytes at `at`; false when they are not all there.
bool ReadAt(Stream& s, u64 at, void* buf, u32 count) {
    if (s.Seek64(at) != 0 && (at > 0xFFFFFFFFu || s.Seek(0, static_cast<u32>(at)) != 0)) return false;
    u32 got = 0;
    return s.Read(buf, count, &got) == 0 && got == count;
}

// The frame header of the JPEG stream at `at`: markers are walked from SOI
// to the first SOFn (or to SOS / EOI, which end the search).
JpegFacts ScanJpeg(Stream& s, u64 at) {
    JpegFacts f;
    u8 b[12];
    if (!ReadAt(s, at, b, 2) || b[0] != 0xFF || b[1] != 0xD8) return f;
    u64 p = at + 2;
    for (int segments = 0; segments < 4096; ++segments) {
        if (!ReadAt(s, p, b, 2)) return f;
        if (b[0] != 0xFF) return f;
        const u8 m = b[1];
        if (m == 0xFF) {  // fill byte
            ++p;
            continue;
        }
        if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {  // no length
            p += 2;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) return f;  // EOI, SOS: no frame before the scan
        if (!ReadAt(s, p + 2, b, 2)) return f;
        const u32 length = u32(b[0]) << 8 | b[1];
        if (length < 2) return f;
        // APP14 "Adobe": version (2 bytes), two flag words, then the colour
        // transform.
        if (m == 0xEE && length >= 14 && ReadAt(s, p + 4, b, 12) && std::memcmp(b, "Adobe", 5) == 0)
            f.adobeTransform = b[11];
        // SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (length < 8 || !ReadAt(s, p + 4, b, 6)) return f;
            f.found = true;
            f.frame = static_cast<u8>(m - 0xC0);
            f.precision = b[0];
            f.height = u32(b[1]) << 8 | b[2];
            f.width = u32(b[3]) << 8 | b[4];
            f.components = b[5];
            return f;
        }
        p += 2 + length;
    }
    return f;
}

// libtiff's client interface over a hostkit stream, from `base` on (the
// TIFF header of a file id 1504 stream sits after a prefix).
struct TiffClient {
    Stream* s;
    u64 base;
    u64 pos = 0;
};

tmsize_t ClientRead(thandle_t h, void* buf, tmsize_t n) {
    auto* c = static_cast<TiffClient*>(h);
    u64 size = c->s->Size();
    u64 at = c->base + c->pos;
    if (n <= 0 || at >= size) return 0;
    u32 want = static_cast<u32>(std::min<u64>(u64(n), std::min<u64>(size - at, 1u << 30)));
    if (!ReadAt(*c->s, at, buf, want)) return -1;
    c->pos += want;
    return static_cast<tmsize_t>(want);
}
tmsize_t ClientWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t ClientSeek(thandle_t h, toff_t off, int whence) {
    auto* c = static_cast<TiffClient*>(h);
    const u64 size = c->s->Size() - std::min(c->s->Size(), c->base);
    u64 to = whence == SEEK_SET ? off : whence == SEEK_CUR ? c->pos + off : size + off;
    c->pos = to;
    return to;
}
int ClientClose(thandle_t) { return 0; }
toff_t ClientSize(thandle_t h) {
    auto* c = static_cast<TiffClient*>(h);
    return c->s->Size() - std::min(c->s->Size(), c->base);
}
int ClientMap(thandle_t, void**, toff_t*) { return 0; }
void ClientUnmap(thandle_t, void*, toff_t) {}
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// At most this many directories are described (a chain that loops back is
// ended by libtiff itself).
constexpr int kMaxDirectories = 65536;

PageFacts PageOf(TIFF* t, Stream& s, u64 base) {
    PageFacts p;
    u32 v32 = 0;
    u16 v16 = 0;
    if (TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &v32)) p.width = v32;
    if (TIFFGetField(t, TIFFTAG_IMAGELENGTH, &v32)) p.height = v32;
    if (TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &v16)) p.compression = v16;
    if (TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &v16)) p.photometric = v16;
    if (TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &v16)) p.samples = v16;
    if (TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &v16)) p.bits = v16;
    if (TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &v16)) p.planar = v16;
    // The predictor field belongs to libtiff's LZW and Deflate codecs: asked
    // for its default on a page of another compression, libtiff answers 0.
    // Only a value the file holds counts; the filter takes 1 otherwise.
    v16 = 0;
    if (TIFFGetField(t, TIFFTAG_PREDICTOR, &v16) && v16 != 0) p.predictor = v16;
    u16 extra = 0;
    u16* kinds = nullptr;
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extra, &kinds)) p.extraSamples = extra;
    p.tiled = TIFFIsTiled(t) != 0;
    if (p.tiled) {
        if (TIFFGetField(t, TIFFTAG_TILEWIDTH, &v32)) p.tileWidth = v32;
        if (TIFFGetField(t, TIFFTAG_TILELENGTH, &v32)) p.tileLength = v32;
    }
    const u64 first = TIFFGetStrileOffset(t, 0);
    if (p.compression == COMPRESSION_LZW && first != 0) {
        // The first code of an LZW strip is Clear (256): 0x80 first when
        // written most significant bit first, 0x00 0x01 when least.
        u8 b[2];
        if (ReadAt(s, base + first, b, 2)) p.oldStyleLzw = b[0] == 0 && (b[1] & 1) != 0;
    }
    if (p.compression == COMPRESSION_JPEG && first != 0) p.jpeg = ScanJpeg(s, base + first);
    return p;
}

FileFacts InspectTiff(Stream& s, u64 base) {
    FileFacts f;
    u8 head[4];
    if (!ReadAt(s, base, head, 4)) return f;
    const bool little = head[0] == 'I';
    const u16 version = little ? u16(head[2] | head[3] << 8) : u16(head[2] << 8 | head[3]);
    f.kind = version == 43 ? FileFacts::kBigTiff : FileFacts::kTiff;
    TiffClient client{&s, base};
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, &Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, &Quiet, nullptr);
    // "h": only the header, the directories are read one by one below.
    TIFF* t = TIFFClientOpenExt("inspected", "rmh", &client, ClientRead, ClientWrite, ClientSeek,
                                ClientClose, ClientSize, ClientMap, ClientUnmap, opts);
    TIFFOpenOptionsFree(opts);
    if (t == nullptr) return f;
    f.readable = true;
    for (int n = 0; n < kMaxDirectories && TIFFReadDirectory(t); ++n) f.pages.push_back(PageOf(t, s, base));
    TIFFClose(t);
    return f;
}

// ---- Names ------------------------------------------------------------------

struct Named {
    u16 value;
    const char* name;
};
constexpr Named kPhotometricNames[] = {
    {0, "WhiteIsZero"},   {1, "BlackIsZero"},      {2, "RGB"},       {3, "palette"},
    {4, "transparency mask"}, {5, "CMYK"},         {6, "YCbCr"},     {8, "CIELab"},
    {9, "ICCLab"},        {10, "ITULab"},          {32803, "CFA"},   {32844, "LogL"},
    {32845, "LogLuv"},    {34892, "LinearRaw"},
};

std::string Photometric(u16 v) { return "photometric " + PhotometricName(v); }
std::string Compression(u16 v) { return "compression " + CompressionName(v); }

// Compressions the filter reads (itself or through the host's decoders).
constexpr u16 kReadCompressions[] = {1, 2, 3, 4, 5, 6, 7, 8, 32773, 32946};
// Photometric interpretations it reads.
constexpr u16 kReadPhotometrics[] = {0, 1, 2, 3, 5, 6};
// Colour samples of each photometric interpretation it reads (index = value).
constexpr u16 kColourSamples[7] = {1, 1, 3, 1, 0, 4, 3};

template <size_t N>
bool In(const u16 (&set)[N], u16 v) {
    return std::find(std::begin(set), std::end(set), v) != std::end(set);
}

// A JPEG frame's conditions: the coding process and the sample precision.
struct Process {
    u8 frame;
    const char* words;
    bool extendedReads;
};
constexpr Process kProcesses[] = {
    {2, "progressive JPEG", true},
    {3, "lossless JPEG (SOF3)", false},
    {5, "hierarchical JPEG (SOF5)", false},
    {6, "hierarchical progressive JPEG (SOF6)", false},
    {7, "hierarchical lossless JPEG (SOF7)", false},
    {9, "arithmetic coding", true},
    {10, "progressive JPEG with arithmetic coding", true},
    {11, "lossless JPEG with arithmetic coding (SOF11)", false},
    {13, "hierarchical JPEG with arithmetic coding (SOF13)", false},
    {14, "hierarchical progressive JPEG with arithmetic coding (SOF14)", false},
    {15, "hierarchical lossless JPEG with arithmetic coding (SOF15)", false},
};

void JpegConditions(const JpegFacts& j, std::vector<Condition>* out) {
    if (!j.found) return;
    for (const Process& p : kProcesses)
        if (p.frame == j.frame) out->push_back({p.words, p.extendedReads});
    if (j.precision != 8) out->push_back({std::to_string(j.precision) + "-bit samples", false});
}

std::string Join(const std::vector<Condition>& conditions) {
    std::string words;
    for (const Condition& c : conditions) words += (words.empty() ? "" : "; ") + c.words;
    return words;
}

bool AllExtended(const std::vector<Condition>& conditions) {
    return !conditions.empty() &&
           std::all_of(conditions.begin(), conditions.end(), [](const Condition& c) { return c.extendedReads; });
}

std::string CodeMeaning(const Refusal& r) {
    return r.failCode != 0 ? tj_code_meaning(TJ_CODE_FAIL, r.failCode)
                           : tj_code_meaning(TJ_CODE_STATUS, r.status);
}

}  // namespace

std::string PhotometricName(u16 v) {
    for (const Named& n : kPhotometricNames)
        if (n.value == v) return std::string(n.name) + " (" + std::to_string(v) + ")";
    return std::to_string(v);
}

// The name libtiff's codec table gives ("LZMA (34946)").
std::string CompressionName(u16 v) {
    const TIFFCodec* c = TIFFFindCODEC(v);
    if (c != nullptr && c->name != nullptr) return std::string(c->name) + " (" + std::to_string(v) + ")";
    return std::to_string(v);
}

std::string JpegProcessName(const JpegFacts& j) {
    if (!j.found) return "";
    if (j.frame == 0) return "baseline JPEG (SOF0)";
    if (j.frame == 1) return "extended sequential JPEG (SOF1)";
    for (const Process& p : kProcesses)
        if (p.frame == j.frame) {
            std::string w = p.words;
            return w.find("(SOF") != std::string::npos ? w : w + " (SOF" + std::to_string(j.frame) + ")";
        }
    return "JPEG (SOF" + std::to_string(j.frame) + ")";
}

FileFacts InspectFile(Stream& file, u16 fileId) {
    u64 was = 0;
    const bool known = file.Tell64(&was) == 0;
    FileFacts f;
    if (fileId == TJ_FILE_JPEG) {
        f.kind = FileFacts::kJpeg;
        f.jpeg = ScanJpeg(file, 0);
        if (!f.jpeg.found) f.jpeg = ScanJpeg(file, 128);  // behind a Macintosh file header
        f.readable = f.jpeg.found;
    } else if (fileId == TJ_FILE_TIFF || fileId == TJ_FILE_TIFF_PREFIXED) {
        u64 base = 0;
        u8 b[4];
        if (fileId == TJ_FILE_TIFF_PREFIXED && ReadAt(file, 20, b, 4))
            base = u32(b[0]) | u32(b[1]) << 8 | u32(b[2]) << 16 | u32(b[3]) << 24;
        f = InspectTiff(file, base);
    }
    if (known) file.Seek64(was);
    return f;
}

std::vector<Condition> ConditionsOf(const FileFacts& facts, size_t index) {
    std::vector<Condition> c;
    if (facts.kind == FileFacts::kJpeg) {
        JpegConditions(facts.jpeg, &c);
        return c;
    }
    if (facts.kind == FileFacts::kBigTiff) c.push_back({"BigTIFF", true});
    if (index >= facts.pages.size()) return c;
    const PageFacts& p = facts.pages[index];
    if (!In(kReadCompressions, p.compression)) c.push_back({Compression(p.compression), false});
    if (p.oldStyleLzw) c.push_back({"old-style LZW", true});
    // Extended reading decodes JPEG tiles and strips of one plane only, and
    // JPEG tiles of the new style only, not CMYK ones.
    const bool jpegTiles = p.tiled && p.tileWidth != p.width && (p.compression == 6 || p.compression == 7);
    if (p.tiled && p.tileWidth != p.width)
        c.push_back({"tiles " + std::to_string(p.tileWidth) + " wide in a " + std::to_string(p.width) +
                         "-wide image",
                     !jpegTiles || (p.compression == 7 && p.photometric != 5 && p.planar == 1)});
    if (p.planar != 1 && p.samples > 1 && p.compression != 6)
        c.push_back({"planar configuration " + std::to_string(p.planar), p.compression != 7});
    const bool uncompressed = p.compression == 1;
    const u16 b = p.bits;
    if (b == 16 && !uncompressed) {
        c.push_back({"16 bits per sample with " + Compression(p.compression), true});
    } else if (!(b == 1 || b == 4 || b == 6 || b == 8 || b == 16)) {
        c.push_back({std::to_string(b) + " bit" + (b == 1 ? "" : "s") + " per sample", b == 2 || b == 12});
    }
    if (p.photometric != 0xFFFF && !In(kReadPhotometrics, p.photometric))
        c.push_back({Photometric(p.photometric), false});
    if (p.predictor == 2 && b != 8 && b != 0)
        c.push_back({"horizontal predictor at " + std::to_string(b) + " bits per sample", b == 16});
    else if (p.predictor != 1 && p.predictor != 2)
        c.push_back({"predictor " + std::to_string(p.predictor), false});
    // The sample layouts the scan-line conversion cannot deliver.
    const u32 extra = p.extraSamples, spp = p.samples;
    const u16 ph = p.photometric == 0xFFFF ? 0 : p.photometric;
    if (In(kReadPhotometrics, ph)) {
        if (extra >= spp && extra != 0)
            c.push_back({std::to_string(extra) + " extra samples in a pixel of " + std::to_string(spp) +
                             " samples", false});
        else if (extra != 0 && b < 8)
            c.push_back({"extra samples at " + std::to_string(b) + " bits per sample", false});
        else if (ph == 5 && b < 8)
            c.push_back({"CMYK at " + std::to_string(b) + " bits per sample", false});
        else if (b < 8 && spp > kColourSamples[ph])
            c.push_back({std::to_string(spp) + " samples per pixel at " + std::to_string(b) +
                             " bits per sample", false});
        if (ph == 2 && spp < 3 + extra && spp != 1)
            c.push_back({std::to_string(spp) + " samples for RGB with " + std::to_string(extra) +
                             " extra", false});
        if (ph == 5 && spp != 4 + extra)
            c.push_back({std::to_string(spp) + " samples for CMYK with " + std::to_string(extra) +
                             " extra", false});
    }
    if (p.compression == 7) JpegConditions(p.jpeg, &c);
    return c;
}

Reason ReasonFor(const FileFacts& facts, const Refusal* refused, int page, bool extendedReading) {
    Reason r;
    std::vector<Condition> c;
    if (facts.kind == FileFacts::kJpeg) {
        c = ConditionsOf(facts, 0);
    } else if (page < 0) {
        if (facts.kind == FileFacts::kBigTiff) c.push_back({"BigTIFF", true});
    } else {
        // A page the filter refuses may stand for the directories after it
        // as well (it skips damaged ones): the first with a condition names it.
        for (size_t i = size_t(page); i < facts.pages.size() && c.empty(); ++i) {
            c = ConditionsOf(facts, i);
            if (refused == nullptr) break;
        }
        if (c.empty() && facts.pages.empty()) c = ConditionsOf(facts, 0);
    }
    if (refused != nullptr) {
        r.defaultHostReads = false;
        r.found = !c.empty();
        r.words = r.found ? Join(c) : CodeMeaning(*refused);
        // Refused with the option set: it does not read it (yet).
        r.extendedReads = r.found && AllExtended(c) && !extendedReading;
        return r;
    }
    if (extendedReading && !c.empty()) {
        r.defaultHostReads = false;
        r.found = true;
        r.words = Join(c);
        r.extendedReads = true;
    }
    return r;
}

bool RefusalOf(const DocumentSummary& d, Refusal* out) {
    if (d.openFailed) {
        *out = Refusal{-1, d.failed ? d.failCode : 0, d.openStatus};
        return true;
    }
    for (const SectionSummary& s : d.sections)
        if (s.failed || s.status != 0) {
            *out = Refusal{s.index, s.failed ? s.failCode : 0, s.status};
            return true;
        }
    if (d.failed) {
        // Failed while the next section was being set up.
        *out = Refusal{static_cast<int>(d.sections.size()), d.failCode, 0};
        return true;
    }
    return false;
}

std::vector<size_t> SectionDirectories(const FileFacts& facts, const DocumentSummary& summary,
                                       bool extendedReading) {
    const size_t sections = summary.sections.size();
    std::vector<size_t> map(sections);
    for (size_t k = 0; k < sections; ++k) map[k] = k;
    if (facts.kind == FileFacts::kJpeg || sections >= facts.pages.size()) return map;
    std::vector<size_t> accepted;
    for (size_t i = 0; i < facts.pages.size(); ++i) {
        const std::vector<Condition> c = ConditionsOf(facts, i);
        const bool refused = !c.empty() && (!extendedReading || !AllExtended(c));
        if (!refused) accepted.push_back(i);
    }
    if (accepted.size() < sections) return map;
    for (size_t k = 0; k < sections; ++k) map[k] = accepted[k];
    return map;
}

size_t DirectoryOf(const std::vector<size_t>& directories, int section) {
    if (section < 0) return 0;
    const size_t k = static_cast<size_t>(section);
    if (k < directories.size()) return directories[k];
    return directories.empty() ? k : directories.back() + 1 + (k - directories.size());
}

Reason FileReason(const FileFacts& facts, const DocumentSummary& summary, bool extendedReading) {
    Refusal refused;
    const bool several = facts.kind != FileFacts::kJpeg && facts.pages.size() > 1;
    auto label = [&](size_t page, Reason r) {
        if (several && !r.words.empty()) r.words = "page " + std::to_string(page) + ": " + r.words;
        return r;
    };
    const std::vector<size_t> directories = SectionDirectories(facts, summary, extendedReading);
    if (RefusalOf(summary, &refused)) {
        if (refused.page < 0) return ReasonFor(facts, &refused, -1, extendedReading);
        const size_t dir = DirectoryOf(directories, refused.page);
        return label(dir, ReasonFor(facts, &refused, static_cast<int>(dir), extendedReading));
    }
    std::vector<bool> read(std::max<size_t>(facts.pages.size(), 1), false);
    for (size_t d : directories)
        if (d < read.size()) read[d] = true;
    for (size_t i = 0; i < read.size(); ++i) {
        // A page the run read with the option unset is read by a default host.
        if (!extendedReading && read[i]) continue;
        std::vector<Condition> c = ConditionsOf(facts, i);
        if (c.empty()) continue;
        Reason r;
        r.defaultHostReads = false;
        r.found = true;
        r.words = Join(c);
        r.extendedReads = AllExtended(c) && read[i];
        return label(i, r);
    }
    return Reason{};
}

}  // namespace hk
