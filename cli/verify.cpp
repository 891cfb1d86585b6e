// The second opinion: libjpeg-turbo and libtiff read the file's bytes.
#include "cli/verify.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

// clang-format off
#include <cstddef>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <tiffio.h>

#include "cli/file_bytes.h"
#include "hostkit/session.h"
#include "tiffjfif/host_abi.h"

namespace cli {

namespace {

// Messages in the order first met, a repeat counted rather than listed again.
class Messages {
public:
    void Add(const std::string& text) {
        for (Entry& e : entries_)
            if (e.text == text) {
                ++e.count;
                return;
            }
        if (entries_.size() < kMax) entries_.push_back({text, 1});
        else ++dropped_;
    }
    void MoveTo(std::vector<std::string>* out) {
        for (const Entry& e : entries_)
            out->push_back(e.count == 1 ? e.text
                                        : e.text + " (" + std::to_string(e.count) + " times)");
        if (dropped_ != 0) out->push_back(std::to_string(dropped_) + " more messages");
        entries_.clear();
    }

private:
    static constexpr size_t kMax = 8;
    struct Entry {
        std::string text;
        u32 count;
    };
    std::vector<Entry> entries_;
    u32 dropped_ = 0;
};

// ---- libjpeg-turbo ----------------------------------------------------------

struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    Messages* messages;
    std::string fatal;
};

std::string JpegText(j_common_ptr c) {
    char text[JMSG_LENGTH_MAX];
    (*c->err->format_message)(c, text);
    return text;
}

void JpegErrorExit(j_common_ptr c) {
    JpegErrors* e = reinterpret_cast<JpegErrors*>(c->err);
    e->fatal = JpegText(c);
    std::longjmp(e->jump, 1);
}

// Level -1 is a warning (corrupt data and the like); others are traces.
void JpegEmit(j_common_ptr c, int level) {
    if (level >= 0) return;
    JpegErrors* e = reinterpret_cast<JpegErrors*>(c->err);
    e->messages->Add(JpegText(c));
}

// A source reading a file in pieces, for files not held in memory. At the
// end of the data it hands over an end-of-image marker with a warning, as
// libjpeg-turbo's own sources do.
struct PieceSource {
    jpeg_source_mgr pub;
    const FileBytes* bytes;
    u64 pos;
    std::vector<u8> buffer;
};

void PieceInit(j_decompress_ptr) {}
void PieceTerm(j_decompress_ptr) {}

boolean PieceFill(j_decompress_ptr d) {
    PieceSource* s = reinterpret_cast<PieceSource*>(d->src);
    const size_t n = s->bytes->ReadAt(s->pos, s->buffer.data(), s->buffer.size());
    s->pos += n;
    if (n == 0) {
        WARNMS(d, JWRN_JPEG_EOF);
        static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
        s->pub.next_input_byte = kEnd;
        s->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    s->pub.next_input_byte = s->buffer.data();
    s->pub.bytes_in_buffer = n;
    return TRUE;
}

void PieceSkip(j_decompress_ptr d, long count) {
    PieceSource* s = reinterpret_cast<PieceSource*>(d->src);
    if (count <= 0) return;
    const size_t n = size_t(count);
    if (n <= s->pub.bytes_in_buffer) {
        s->pub.next_input_byte += n;
        s->pub.bytes_in_buffer -= n;
        return;
    }
    s->pos += n - s->pub.bytes_in_buffer;
    s->pub.bytes_in_buffer = 0;
}

// Decodes the whole image. Only the entropy-coded data and the markers carry
// the faults looked for, so the output is the smallest the decoder makes: a
// 1/8 scale (the DC coefficient only, though every coefficient is still
// decoded) and grey where the image is YCbCr (the colour planes are decoded
// but not transformed).
// Kept apart from VerifyJpeg so that no object with a destructor lives in
// the frame longjmp leaves.
// `pieces` is the source when the bytes are not in memory.
bool DecodeJpeg(jpeg_decompress_struct* d, JpegErrors* err, const u8* data, size_t size,
                PieceSource* pieces, u64 maxPixels, u8* row, size_t rowBytes, u32* rows,
                bool* tooLarge) {
    if (setjmp(err->jump) != 0) return false;
    if (pieces != nullptr) d->src = &pieces->pub;
    else jpeg_mem_src(d, data, static_cast<unsigned long>(size));
    jpeg_read_header(d, TRUE);
    if (maxPixels != 0 && u64(d->image_width) * d->image_height > maxPixels) {
        *tooLarge = true;
        return true;
    }
    d->scale_num = 1;
    d->scale_denom = 8;
    d->dct_method = JDCT_IFAST;
    d->do_fancy_upsampling = FALSE;
    d->do_block_smoothing = FALSE;
    if (d->jpeg_color_space == JCS_YCbCr || d->jpeg_color_space == JCS_GRAYSCALE)
        d->out_color_space = JCS_GRAYSCALE;
    jpeg_calc_output_dimensions(d);
    if (size_t(d->output_width) * size_t(d->output_components) > rowBytes) {
        err->fatal = "image too wide to verify";
        return false;
    }
    jpeg_start_decompress(d);
    while (d->output_scanline < d->output_height) {
        JSAMPROW r = row;
        jpeg_read_scanlines(d, &r, 1);
    }
    *rows = d->output_scanline;
    jpeg_finish_decompress(d);
    return true;
}

// ---- libtiff ------------------------------------------------------------------

struct TiffSource {
    const FileBytes* bytes;
    toff_t base;  // where the TIFF header is
    toff_t size;  // from the header on
    toff_t pos;
};

tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t n) {
    TiffSource* s = static_cast<TiffSource*>(h);
    if (n <= 0 || s->pos >= s->size) return 0;
    const toff_t take = std::min<toff_t>(toff_t(n), s->size - s->pos);
    const size_t got = s->bytes->ReadAt(s->base + s->pos, buf, size_t(take));
    s->pos += got;
    return tmsize_t(got);
}
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
    TiffSource* s = static_cast<TiffSource*>(h);
    toff_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->size : 0;
    s->pos = base + off;
    return s->pos;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffSource*>(h)->size; }
// Bytes in memory already: libtiff reads strips from them in place. A file
// read in pieces is not mapped; libtiff then reads its strips.
int TiffMap(thandle_t h, void** base, toff_t* size) {
    TiffSource* s = static_cast<TiffSource*>(h);
    if (s->bytes->data() == nullptr) return 0;
    *base = const_cast<u8*>(s->bytes->data() + s->base);
    *size = s->size;
    return 1;
}
void TiffUnmap(thandle_t, void*, toff_t) {}

struct TiffMessages {
    Messages messages;
    int page = 0;
    bool error = false;
};

void TiffFormat(TiffMessages* m, const char* module, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    std::string line = "page " + std::to_string(m->page) + ": ";
    if (module != nullptr && *module != '\0') line += std::string(module) + ": ";
    m->messages.Add(line + text);
}

int TiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    TiffMessages* m = static_cast<TiffMessages*>(user);
    m->error = true;
    TiffFormat(m, module, fmt, ap);
    return 1;
}

int TiffWarning(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    // Private and unknown tags are a matter of the writer's taste, not
    // damage: every camera and scanner writes some.
    if (std::strstr(fmt, "Unknown field with tag") != nullptr) return 1;
    TiffFormat(static_cast<TiffMessages*>(user), module, fmt, ap);
    return 1;
}

// Reads every strip or tile of the current directory; false when one
// fails. Strips larger than kWholeStrip are read a row at a time.
bool ReadTiffPage(TIFF* tif) {
    constexpr tmsize_t kWholeStrip = 16 << 20;
    const bool tiled = TIFFIsTiled(tif) != 0;
    const tmsize_t chunk = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    const u32 count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (chunk <= 0) return false;
    u16 planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (!tiled && chunk > kWholeStrip && planar == PLANARCONFIG_CONTIG) {
        const tmsize_t line = TIFFScanlineSize(tif);
        u32 height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        if (line <= 0) return false;
        std::unique_ptr<u8[]> buf(new u8[size_t(line)]);
        for (u32 y = 0; y < height; ++y)
            if (TIFFReadScanline(tif, buf.get(), y, 0) < 0) return false;
        return true;
    }
    std::unique_ptr<u8[]> buf(new u8[size_t(std::min(chunk, kWholeStrip * 16))]);
    bool ok = true;
    for (u32 i = 0; i < count; ++i) {
        const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, i, buf.get(), chunk)
                                   : TIFFReadEncodedStrip(tif, i, buf.get(), chunk);
        if (got < 0) ok = false;
    }
    return ok;
}

}  // namespace

Verification VerifyJpeg(const FileBytes& bytes, u64 maxPixels) {
    Verification v;
    v.reader = "libjpeg-turbo";
    // A Macintosh file header of 128 bytes may come first.
    size_t start = 0;
    u8 head[2] = {}, mac[2] = {};
    if (bytes.ReadAt(0, head, 2) == 2 && bytes.ReadAt(128, mac, 2) == 2 &&
        !(head[0] == 0xFF && head[1] == 0xD8) && mac[0] == 0xFF && mac[1] == 0xD8)
        start = 128;
    const u8* data = bytes.data() != nullptr ? bytes.data() + start : nullptr;
    const size_t size = bytes.size() - start;
    PieceSource pieces{};
    if (data == nullptr) {
        pieces.pub.init_source = PieceInit;
        pieces.pub.fill_input_buffer = PieceFill;
        pieces.pub.skip_input_data = PieceSkip;
        pieces.pub.resync_to_restart = jpeg_resync_to_restart;
        pieces.pub.term_source = PieceTerm;
        pieces.bytes = &bytes;
        pieces.pos = start;
        pieces.buffer.resize(1 << 16);
    }
    Messages messages;
    JpegErrors err{};
    jpeg_decompress_struct d{};
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegEmit;
    err.messages = &messages;
    jpeg_create_decompress(&d);
    // 1/8 of the widest frame a JPEG can declare, in up to four components.
    std::vector<u8> row((65535 / 8 + 1) * 4);
    u32 rows = 0;
    bool tooLarge = false;
    const bool ok =
        DecodeJpeg(&d, &err, data, size, data == nullptr ? &pieces : nullptr, maxPixels,
                   row.data(), row.size(), &rows, &tooLarge);
    jpeg_destroy_decompress(&d);
    messages.MoveTo(&v.messages);
    if (!ok) {
        v.refused = rows == 0;
        v.messages.push_back(err.fatal);
    } else if (tooLarge) {
        v.passedOver = 1;
    } else {
        v.pages = 1;
    }
    return v;
}

Verification VerifyTiff(const FileBytes& bytes, size_t base, u64 maxPixels) {
    const size_t size = bytes.size();
    Verification v;
    v.reader = "libtiff";
    if (base >= size) {
        v.refused = true;
        v.messages.push_back("no TIFF header where the file says");
        return v;
    }
    TiffSource src{&bytes, toff_t(base), toff_t(size - base), 0};
    // libtiff reads the first directory when it opens the file: a file it
    // opens has at least one page to read.
    TiffMessages m;
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, TiffError, &m);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, TiffWarning, &m);
    // No single allocation above 1 GiB: a damaged count must not take the
    // machine's memory.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(1) << 30);
    // Mode "r" with a map routine: libtiff takes the strips from the bytes
    // in place ("m" would turn that off).
    TIFF* tif = TIFFClientOpenExt("file", "r", &src, TiffRead, TiffWrite, TiffSeek, TiffClose,
                                  TiffSize, TiffMap, TiffUnmap, opts);
    TIFFOpenOptionsFree(opts);
    if (tif == nullptr) {
        v.refused = true;
        m.messages.MoveTo(&v.messages);
        if (v.messages.empty()) v.messages.push_back("cannot open the file");
        return v;
    }
    // The document's pixels stay within the bound the filter's reading
    // keeps (pages that share their data must not cost more here).
    const u64 bound = hk::DocumentPixelBound(maxPixels, size);
    u64 spent = 0;
    for (;;) {
        u32 width = 0, height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        const u64 pixels = u64(width) * height;
        if (bound != 0 && pixels > bound - spent) {
            ++v.passedOver;
            break;
        }
        spent += pixels;
        if (maxPixels != 0 && pixels > maxPixels) ++v.passedOver;
        else if (ReadTiffPage(tif)) ++v.pages;
        ++m.page;
        if (!TIFFReadDirectory(tif)) break;
    }
    TIFFClose(tif);
    m.messages.MoveTo(&v.messages);
    // A page that fails is a complaint; only a file whose first directory
    // cannot be read is refused.
    return v;
}

Verification Verify(u16 fileId, const FileBytes& bytes, u64 maxPixels) {
    if (fileId == TJ_FILE_JPEG) return VerifyJpeg(bytes, maxPixels);
    if (fileId == TJ_FILE_TIFF) return VerifyTiff(bytes, 0, maxPixels);
    if (fileId == TJ_FILE_TIFF_PREFIXED) {
        u8 at[4] = {};
        const size_t base = bytes.ReadAt(20, at, 4) == 4
                                ? size_t(at[0]) | size_t(at[1]) << 8 | size_t(at[2]) << 16 |
                                      size_t(at[3]) << 24
                                : bytes.size();
        return VerifyTiff(bytes, base, maxPixels);
    }
    return {};
}

}  // namespace cli
