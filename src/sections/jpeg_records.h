// What the sections that use the JPEG decoder keep of their own: the
// segments a JPEG stream's marker reader found for the JPEG file section
// and its metadata (Exif TIFF header, XMP packet), and the working state of
// a JPEG TIFF page (the shared tables parsed once, the zero line where the
// strips end early). Part of StreamRec; the decoder itself sees only the
// segments record its owner hands it.
#pragma once

#include "base/byte_order.h"
#include "internal/tj_types.h"

namespace tj {

// Absolute stream positions (not relative to tiffBase).
struct JpegSegments {
    u32 exifBase;        // stream position of the TIFF header in an Exif APP1; 0 none
    ByteOrder exifByteOrder;  // meaningful when exifBase is not 0
    u32 exifFirstIfd;    // first-IFD offset, relative to exifBase
    u32 xmpOffset;       // stream position of the XMP packet; 0 none
    u32 xmpLength;
};

// What JpegLoadTiffTables (jpeg_page.h) made of a page's JPEGTables field.
enum class TiffTablesStatus : u16 {
    kLoaded = 0,  // the field's tables are in the record (or the page has none)
    kUnreadable,  // the field cannot be read or lies beyond the stream: nothing loaded
    kRefused,     // a DHT or DQT segment was refused: only those before it are loaded
};

// What a JPEGTables field left in a freshly reset record, kept so that the
// strips of a new-style page do not parse the same tables again each.
struct JpegTablesCache {
    u32 position;  // stream position and length of the field's data
    u32 count;
    TiffTablesStatus status;  // the result of the parse
    u32 tablesFromTiff;
    u32 defined;   // bit per Huffman slot: 0..3 DC, 4..7 AC
    u16 quant[4][64];
    u8 counts[8][17];
    u8 symbols[8][256];
};

// The working state of a JPEG TIFF page (jpeg_tiff.cpp), kept across pages.
struct JpegPageWork {
    JpegTablesCache* tables;  // null until a JPEGTables field was parsed
    // Zero bytes for the lines of a new-style page that its strips do not
    // reach (null until first needed).
    u8* zeroLine;
    u32 zeroLineSize;
};

}  // namespace tj
