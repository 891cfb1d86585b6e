/*
 * Makes JPEG streams for tests, by hand or through libjpeg, and decodes and compares them.
 * JpegWriter appends to one byte vector and each call returns the writer, so the chain of calls is
 * the order of the stream; entropy-coded bits wait in a small accumulator until a byte is full,
 * and Flush has to empty it before the next marker. The libjpeg functions replace its error exit
 * with a long jump back into the caller, so a bad stream or option gives an empty or not-ok result
 * instead of ending the process. The remaining helpers make repeatable pixels, cut streams short
 * and measure differences.
 */
#include "support/jpeg_writer.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>
#include <jpeglib.h>

namespace tjt {

// Writes straight to out_ and does not look at pending bits, which would otherwise end up after
// the marker.
JpegWriter& JpegWriter::Marker(u8 code) {
    out_.push_back(0xFF);
    out_.push_back(code);
    return *this;
}

// The length field counts its own two bytes but not the marker: a 14-byte body gives 16, written
// 00 10. A length of 0 or more is written as given, whatever the body holds, which allows segments
// with a wrong length.
JpegWriter& JpegWriter::Segment(u8 code, const std::vector<u8>& body, int length) {
    Marker(code);
    u32 n = length >= 0 ? u32(length) : u32(body.size() + 2);
    out_.push_back(u8(n >> 8));
    out_.push_back(u8(n));
    out_.insert(out_.end(), body.begin(), body.end());
    return *this;
}

JpegWriter& JpegWriter::App0Jfif(u8 unit, u16 x, u16 y) {
    std::vector<u8> b = {'J', 'F', 'I', 'F', 0, 1, 2, unit, u8(x >> 8), u8(x), u8(y >> 8), u8(y), 0, 0};
    return Segment(0xE0, b);
}

// The transform byte tells decoders the colour coding: 0 for none, 1 for YCbCr, 2 for YCCK.
JpegWriter& JpegWriter::App14Adobe(u8 transform) {
    std::vector<u8> b = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, transform};
    return Segment(0xEE, b);
}

JpegWriter& JpegWriter::Com(const std::string& text) {
    return Segment(0xFE, std::vector<u8>(text.begin(), text.end()));
}

// The interval counts MCUs; 0 turns restarts off.
JpegWriter& JpegWriter::Dri(u16 interval) {
    return Segment(0xDD, {u8(interval >> 8), u8(interval)});
}

// Values go out in the order given, which a decoder takes as zigzag order. The high half of the
// first byte is the precision; with 8-bit entries only the low byte is kept, so 300 becomes 44.
JpegWriter& JpegWriter::Dqt(u8 slot, const std::vector<u16>& values, bool sixteen) {
    std::vector<u8> b = {u8((sixteen ? 0x10 : 0) | slot)};
    for (u16 v : values) {
        if (sixteen) b.push_back(u8(v >> 8));
        b.push_back(u8(v));
    }
    return Segment(0xDB, b);
}

// Class 0 is DC and 1 is AC. Short count lists are filled with zeros to the 16 code lengths; the
// symbols are written as given, without comparison to the counts.
JpegWriter& JpegWriter::Dht(u8 cls, u8 slot, const std::vector<u8>& counts,
                            const std::vector<u8>& symbols) {
    std::vector<u8> b = {u8(cls << 4 | slot)};
    for (int i = 0; i < 16; ++i) b.push_back(i < int(counts.size()) ? counts[i] : 0);
    b.insert(b.end(), symbols.begin(), symbols.end());
    return Segment(0xC4, b);
}

// Fills slot 0 of both classes only, so every component of the scan has to name slot 0. The counts
// add up to 12 and 162, the sizes of the symbol lists.
JpegWriter& JpegWriter::StandardDht() {
    static const std::vector<u8> dcCounts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    static const std::vector<u8> dcSyms = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    static const std::vector<u8> acCounts = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
    static const std::vector<u8> acSyms = {
        0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
        0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
        0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
        0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
        0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
        0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
        0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
        0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
        0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
        0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
        0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
    Dht(0, 0, dcCounts, dcSyms);
    return Dht(1, 0, acCounts, acSyms);
}

// Height comes before width in the segment. The sampling factors share one byte: 2 by 2 is 0x22. A
// non-negative length replaces the computed one, as in Segment.
JpegWriter& JpegWriter::Sof(u8 code, u16 width, u16 height, const std::vector<Comp>& comps,
                            u8 precision, int length) {
    std::vector<u8> b = {precision, u8(height >> 8), u8(height), u8(width >> 8), u8(width),
                         u8(comps.size())};
    for (const Comp& c : comps) {
        b.push_back(c.id);
        b.push_back(u8(c.h << 4 | c.v));
        b.push_back(c.tq);
    }
    return Segment(code, b, length);
}

JpegWriter& JpegWriter::Sos(const std::vector<ScanComp>& comps) {
    std::vector<u8> b = {u8(comps.size())};
    for (const ScanComp& c : comps) {
        b.push_back(c.id);
        b.push_back(u8(c.dc << 4 | c.ac));
    }
    // Coefficients 0 to 63 with no successive approximation: one full sequential scan.
    b.push_back(0);
    b.push_back(63);
    b.push_back(0);
    return Segment(0xDA, b);
}

// Adds no zero after 0xFF, unlike Bits, so entropy-coded data must come already stuffed.
JpegWriter& JpegWriter::Raw(const std::vector<u8>& bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
}

JpegWriter& JpegWriter::Bits(u32 value, int n) {
    for (int i = n - 1; i >= 0; --i) {
        acc_ = acc_ << 1 | ((value >> i) & 1);
        if (++nbits_ == 8) {
            out_.push_back(u8(acc_));
            // Inside entropy-coded data a 0xFF byte needs a zero after it, or a decoder would read
            // a marker.
            if (u8(acc_) == 0xFF) out_.push_back(0);
            acc_ = 0;
            nbits_ = 0;
        }
    }
    return *this;
}

// Pads the last byte with ones, as JPEG asks: pending bits 101 become 10111111, or BF. Does
// nothing on a byte boundary.
JpegWriter& JpegWriter::Flush() {
    while (nbits_ != 0) Bits(1, 1);
    return *this;
}

namespace {

// The libjpeg part must stay first: OnError gets a pointer to it and casts that to the whole
// struct.
struct ErrorMgr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that an error exit never returns; its own one would end the process.
void OnError(j_common_ptr info) {
    ErrorMgr* e = reinterpret_cast<ErrorMgr*>(info->err);
    std::longjmp(e->jump, 1);
}
void OnMessage(j_common_ptr, int) {}

}  // namespace

std::vector<u8> EncodeJpeg(int width, int height, int components, const std::vector<u8>& samples,
                           const EncodeOptions& o) {
    jpeg_compress_struct c;
    ErrorMgr err;
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    std::vector<u8> out;
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_compress(&c);
        std::free(mem);
        return {};
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = components;
    c.in_color_space = o.inSpace != 0 ? J_COLOR_SPACE(o.inSpace)
                       : components == 1 ? JCS_GRAYSCALE
                       : components == 3 ? JCS_RGB
                                         : JCS_CMYK;
    // Picks the JPEG colour space from the input space, so that has to be set first. The option
    // lines below then override these defaults.
    jpeg_set_defaults(&c);
    if (o.jpegSpace != 0) jpeg_set_colorspace(&c, J_COLOR_SPACE(o.jpegSpace));
    jpeg_set_quality(&c, o.quality, TRUE);
    // Runs after the colour space calls, which set sampling factors of their own. Components
    // without an entry get 1 by 1, so an empty list means no chroma subsampling.
    for (int i = 0; i < c.num_components; ++i) {
        int h = 1, v = 1;
        if (i < int(o.sampling.size())) {
            h = o.sampling[i].first;
            v = o.sampling[i].second;
        }
        c.comp_info[i].h_samp_factor = h;
        c.comp_info[i].v_samp_factor = v;
    }
    c.restart_interval = unsigned(o.restartInterval);
    // When above zero, libjpeg works out the interval from the MCU rows and replaces
    // restart_interval.
    c.restart_in_rows = o.restartRows;
    c.optimize_coding = o.optimise ? TRUE : FALSE;
    c.write_JFIF_header = o.jfif ? TRUE : FALSE;
    c.write_Adobe_marker = o.adobe ? TRUE : FALSE;
    c.dct_method = JDCT_ISLOW;
    // libjpeg keeps a pointer to this list, so it has to live until compression has finished.
    std::vector<jpeg_scan_info> scans;
    for (const std::vector<int>& list : o.scans) {
        jpeg_scan_info info{};
        info.comps_in_scan = int(list.size());
        // A list longer than the array is copied only in part but keeps its full count, which
        // libjpeg refuses, so the result is empty.
        for (size_t i = 0; i < list.size() && i < MAX_COMPS_IN_SCAN; ++i)
            info.component_index[i] = list[i];
        info.Ss = 0;
        info.Se = 63;
        scans.push_back(info);
    }
    if (!scans.empty()) {
        c.scan_info = scans.data();
        c.num_scans = int(scans.size());
    }
    // Installs its own scan script, so with progressive set the scans given above have no effect.
    if (o.progressive) jpeg_simple_progression(&c);
    c.arith_code = o.arithmetic ? TRUE : FALSE;
    for (int t = 0; t < NUM_ARITH_TBLS; ++t) {
        if (o.dcL >= 0) c.arith_dc_L[t] = UINT8(o.dcL);
        if (o.dcU >= 0) c.arith_dc_U[t] = UINT8(o.dcU);
        if (o.acK >= 0) c.arith_ac_K[t] = UINT8(o.acK);
    }
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(c.next_scanline) * width * components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    out.assign(mem, mem + size);
    std::free(mem);
    return out;
}

// Moves the quantised coefficients from one entropy coder to the other without going through
// pixels, so the picture loses nothing.
std::vector<u8> TranscodeJpeg(const std::vector<u8>& bytes, bool arithmetic) {
    jpeg_decompress_struct d;
    jpeg_compress_struct c;
    // One error manager for both: an error in either leaves through it.
    ErrorMgr err;
    d.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = OnMessage;
    c.err = &err.pub;
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // Changed after setjmp and read after the jump, so it must be volatile to hold its value. It
    // keeps the error path from destroying a compressor not yet created.
    volatile bool compressing = false;
    if (setjmp(err.jump) != 0) {
        if (compressing) jpeg_destroy_compress(&c);
        jpeg_destroy_decompress(&d);
        std::free(mem);
        return {};
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d, TRUE);
    // The coefficient arrays belong to the decompressor, which therefore has to outlive the
    // writing below.
    jvirt_barray_ptr* coefs = jpeg_read_coefficients(&d);
    jpeg_create_compress(&c);
    compressing = true;
    jpeg_mem_dest(&c, &mem, &size);
    jpeg_copy_critical_parameters(&d, &c);
    // For Huffman output the code tables are built from the coefficients themselves.
    c.optimize_coding = arithmetic ? FALSE : TRUE;
    c.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_write_coefficients(&c, coefs);
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::vector<u8> out(mem, mem + size);
    std::free(mem);
    return out;
}

Decoded DecodeJpeg(const std::vector<u8>& bytes, int outSpace, bool fancy) {
    jpeg_decompress_struct d;
    ErrorMgr err;
    d.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = OnMessage;
    Decoded r;
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&d);
        r.ok = false;
        return r;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d, TRUE);
    // Reading the header sets the default output space, so the choice must come after it and
    // before decompression starts; 0 keeps the default.
    if (outSpace != 0) d.out_color_space = J_COLOR_SPACE(outSpace);
    d.dct_method = JDCT_ISLOW;
    // On, chroma is interpolated when enlarged; off, samples are repeated.
    d.do_fancy_upsampling = fancy ? TRUE : FALSE;
    jpeg_start_decompress(&d);
    r.width = int(d.output_width);
    r.height = int(d.output_height);
    r.components = d.output_components;
    r.pixels.resize(size_t(r.width) * r.height * r.components);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = r.pixels.data() + size_t(d.output_scanline) * r.width * r.components;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    r.ok = true;
    return r;
}

// The same arguments give the same pixels: ramps along both axes with slopes that differ by
// component, brighter blocks for edges, and a little noise.
std::vector<u8> TestImage(int width, int height, int components, u32 seed) {
    std::vector<u8> px(size_t(width) * height * components);
    u32 state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                state = state * 1664525u + 1013904223u;
                // The top four bits give 0 to 15, so the noise runs from -8 to 7.
                int noise = int(state >> 28) - 8;
                // In a 16 by 16 image, x = 8, y = 8, c = 0 gives (360 + 600) / 4 = 240.
                int base = (x * (3 + c) * 255 / (width + 1) + y * (5 - c) * 255 / (height + 1)) / 4;
                if (((x / 7) + (y / 5) + c) % 3 == 0) base += 60;  // edges
                int v = base + noise;
                px[(size_t(y) * width + x) * components + c] = u8(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return px;
}

// Keeps the headers and the first `keep` bytes after the scan header, then closes the stream with
// EOI. A non-zero width also writes the new size into a baseline frame header. The walk starts
// behind SOI and expects segments back to back.
std::vector<u8> TruncatedJpeg(std::vector<u8> f, size_t keep, u16 width, u16 height) {
    size_t i = 2;
    while (i + 4 <= f.size()) {
        u8 m = f[i + 1];
        size_t len = size_t(f[i + 2]) << 8 | f[i + 3];
        if (m == 0xC0 && width != 0 && i + 9 <= f.size()) {
            f[i + 5] = u8(height >> 8);
            f[i + 6] = u8(height);
            f[i + 7] = u8(width >> 8);
            f[i + 8] = u8(width);
        }
        // The length covers itself but not the marker: length 16 moves on 18 bytes. Advancing
        // before the SOS check leaves i at the first entropy-coded byte.
        i += 2 + len;
        if (m == 0xDA) break;
    }
    // Leaves out the last two bytes, the stream's own EOI, even when `keep` reaches past the end.
    f.resize(std::min(f.size() - 2, i + keep));
    f.push_back(0xFF);
    f.push_back(0xD9);
    return f;
}

// Unequal sizes fail the test, but the common part is still compared. Identical data leaves psnr
// at its initial value, as the formula would divide by zero; a difference of 1 in every byte gives
// about 48.1 dB.
PixelDiff ComparePixels(const std::vector<u8>& a, const std::vector<u8>& b) {
    PixelDiff d;
    EXPECT_EQ(a.size(), b.size());
    double se = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        int e = std::abs(int(a[i]) - int(b[i]));
        d.max = std::max(d.max, e);
        se += double(e) * e;
    }
    if (se > 0) d.psnr = 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
    return d;
}

}  // namespace tjt
