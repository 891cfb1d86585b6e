// JPEG-compressed TIFF fixtures made from baseline JPEG streams: new-style
// pages (one JPEG stream per strip, tables shared through JPEGTables) and
// old-style pages in both forms (a whole JPEG stream at JPEGInterchangeFormat,
// or bare tables at JPEGQTables / JPEGDCTables / JPEGACTables with the
// entropy-coded data in the strip).
#pragma once

#include <functional>
#include <vector>

#include "support/tiff_writer.h"

namespace tjt {

// One marker segment of a JPEG stream: its code and the bytes after the
// length field.
struct JpegSegment {
    u8 marker = 0;
    std::vector<u8> body;
};
struct JpegStreamParts {
    std::vector<JpegSegment> segments;  // SOI to SOS (SOI excluded, SOS included)
    std::vector<u8> entropy;            // after the scan header, up to EOI (excluded)
};
JpegStreamParts SplitJpeg(const std::vector<u8>& jpeg);
std::vector<u8> SegmentBytes(u8 marker, const std::vector<u8>& body);

// SOI, the DQT and DHT segments of `jpeg`, EOI: a JPEGTables field.
std::vector<u8> TablesOf(const std::vector<u8>& jpeg);
// `jpeg` without its DQT and DHT segments (an abbreviated stream).
std::vector<u8> WithoutTables(const std::vector<u8>& jpeg);

// Extra entries for a page, added after the standard ones (a tag given
// again replaces the first).
using IfdExtra = std::function<void(TiffWriter&, TiffWriter::Ifd&)>;

struct NewStylePage {
    u32 width = 0, height = 0, rowsPerStrip = 0;
    u16 photometric = 6, samples = 3;
    std::vector<std::vector<u8>> strips;
    std::vector<u8> tables;  // empty: no JPEGTables field
};
// Adds a compression 7 page to `w`.
TiffWriter::Ifd& AddNewStylePage(TiffWriter& w, const NewStylePage& page, const IfdExtra& extra = {});
std::vector<u8> NewStyleTiff(const NewStylePage& page, const IfdExtra& extra = {});

struct OldStylePage {
    u32 width = 0, height = 0;
    u16 photometric = 6, samples = 3;
    std::vector<std::vector<u8>> q, dc, ac;  // per component: 64 bytes; 16 counts + symbols
    std::vector<u8> entropy;
    u16 restartInterval = 0;
    std::vector<u32> subsampling;  // empty: no YCbCrSubSampling field
};
// The tables of a baseline JPEG stream as component i's tables, its
// entropy-coded data and geometry (photometric 6 for three components with
// the luminance sampling as YCbCrSubSampling, 1 for one).
OldStylePage OldStyleFrom(const std::vector<u8>& jpeg, u16 photometric = 0);
TiffWriter::Ifd& AddOldStylePage(TiffWriter& w, const OldStylePage& page, const IfdExtra& extra = {});
std::vector<u8> OldStyleTiff(const OldStylePage& page, const IfdExtra& extra = {});
// A compression 6 page whose JPEG stream sits at JPEGInterchangeFormat.
std::vector<u8> InterchangeTiff(const std::vector<u8>& jpeg, u32 width, u32 height,
                                u16 photometric, u16 samples, const IfdExtra& extra = {});

}  // namespace tjt
