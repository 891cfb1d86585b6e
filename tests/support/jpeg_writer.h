// JPEG fixtures for tests: a segment writer (markers, tables, frame and scan
// headers, lengths that may lie, hand-made entropy-coded bits) and helpers
// over libjpeg (encoding small images with chosen sampling, restart
// intervals and colour spaces; decoding as the reference decoder does).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

namespace tjt {

class JpegWriter {
public:
    struct Comp {
        u8 id;
        u8 h, v;
        u8 tq;
    };
    struct ScanComp {
        u8 id;
        u8 dc, ac;
    };

    JpegWriter& Soi() { return Marker(0xD8); }
    JpegWriter& Eoi() { return Marker(0xD9); }
    // FF code, no length.
    JpegWriter& Marker(u8 code);
    // FF code, a 16-bit length (2 + body size unless `length` >= 0), body.
    JpegWriter& Segment(u8 code, const std::vector<u8>& body, int length = -1);
    JpegWriter& App0Jfif(u8 unit, u16 x, u16 y);
    JpegWriter& App14Adobe(u8 transform);
    JpegWriter& Com(const std::string& text);
    JpegWriter& Dri(u16 interval);
    // 64 values in zigzag order, 8 or 16 bits.
    JpegWriter& Dqt(u8 slot, const std::vector<u16>& values, bool sixteen = false);
    JpegWriter& DqtFlat(u8 slot, u16 value) { return Dqt(slot, std::vector<u16>(64, value)); }
    // cls 0 DC, 1 AC; counts[0..15] for lengths 1..16.
    JpegWriter& Dht(u8 cls, u8 slot, const std::vector<u8>& counts, const std::vector<u8>& symbols);
    // The typical luminance DC and AC tables of the JPEG standard in slot 0.
    JpegWriter& StandardDht();
    JpegWriter& Sof(u8 code, u16 width, u16 height, const std::vector<Comp>& comps, u8 precision = 8,
                    int length = -1);
    JpegWriter& Sos(const std::vector<ScanComp>& comps);
    JpegWriter& Raw(const std::vector<u8>& bytes);

    // Entropy-coded bits: Bits appends the low n bits of value (most
    // significant first); Flush pads with 1 bits and stuffs 0xFF bytes.
    JpegWriter& Bits(u32 value, int n);
    JpegWriter& Flush();

    const std::vector<u8>& bytes() const { return out_; }

private:
    std::vector<u8> out_;
    u32 acc_ = 0;
    int nbits_ = 0;
};

// Encodes `samples` (width × height × components, interleaved) with libjpeg.
struct EncodeOptions {
    int quality = 90;
    std::vector<std::pair<int, int>> sampling;  // per component h, v; empty: 1×1
    int restartInterval = 0;                    // MCUs
    int restartRows = 0;                        // MCU rows (when interval is 0)
    bool optimise = false;
    bool jfif = true;
    bool adobe = false;
    int inSpace = 0;   // J_COLOR_SPACE of the samples; 0: grey (1) or RGB (3) or CMYK (4)
    int jpegSpace = 0; // J_COLOR_SPACE of the file; 0: libjpeg's default for inSpace
    // Sequential scans, each a list of component indexes; empty: one
    // interleaved scan of all components.
    std::vector<std::vector<int>> scans = {};
    // Progressive (libjpeg's default script) and/or arithmetic coding; the
    // arithmetic conditioning of every table (-1: libjpeg's default).
    bool progressive = false;
    bool arithmetic = false;
    int dcL = -1, dcU = -1, acK = -1;
};
std::vector<u8> EncodeJpeg(int width, int height, int components, const std::vector<u8>& samples,
                           const EncodeOptions& options = {});

// The same DCT coefficients as a sequential Huffman file with optimised
// tables (what `jpegtran -optimize` writes), or arithmetic-coded; empty when
// libjpeg cannot read `bytes`.
std::vector<u8> TranscodeJpeg(const std::vector<u8>& bytes, bool arithmetic = false);

// Decodes with libjpeg's integer DCT and no fancy upsampling; `outSpace`
// 0 keeps libjpeg's default output colour space.
struct Decoded {
    int width = 0, height = 0, components = 0;
    std::vector<u8> pixels;
    bool ok = false;
};
Decoded DecodeJpeg(const std::vector<u8>& bytes, int outSpace = 0, bool fancy = false);

// A photograph-like test image: smooth gradients, edges and noise.
std::vector<u8> TestImage(int width, int height, int components, u32 seed = 1);

// A JPEG file cut after `keep` bytes of its (first) scan's entropy data and
// closed with an end-of-image marker; with a `width`, the frame header says
// width x height instead, so that the data end long before the frame does.
std::vector<u8> TruncatedJpeg(std::vector<u8> file, size_t keep, u16 width = 0, u16 height = 0);

// How far two decodes of the same image lie apart: the largest sample
// difference and the PSNR in dB (99 when equal). Sizes that differ fail the
// calling test; the common prefix is compared.
struct PixelDiff {
    int max = 0;
    double psnr = 99;
};
PixelDiff ComparePixels(const std::vector<u8>& a, const std::vector<u8>& b);

}  // namespace tjt
