// JPEG data inside TIFF pages: the set-up of the decoder for old-style
// (compression 6) and new-style (compression 7) pages, their scan-line
// delivery and the restore of a saved position on such a page.
#pragma once

#include "base/stream_rec.h"

namespace tj {

// Old-style page with a JPEGInterchangeFormat field: a new decoder record
// reads the JPEG stream's headers, then the JPEG file section declares and
// describes the page. Returns the section's status.
u16 JpegInterchangeSection(StreamRec* s);
// Other old-style pages (tables from the tag fields) and new-style pages
// (strip 0): prepares the decoder before the bitmap header is made.
void JpegPrepareTiffPage(StreamRec* s);
// The line plan of a JPEG-compressed TIFF page whose decoder is prepared
// (grey colour space 8 bits per pixel, otherwise 24; a chunk of a strip's
// rows for old-style pages, single lines for new-style ones).
LinePlan PlanJpegPageLines(const StreamRec* s);
// VwStreamRead for a compression 6 or 7 page.
u16 JpegTiffRead(StreamRec* s);
// VwStreamSeek for a compression 6 or 7 page, once its IFD is loaded.
u16 JpegTiffRestore(StreamRec* s);

// One JPEG tile of a tiled new-style page (extended reading: the layout
// reader): the JPEG stream at TIFF offset `offset`, `rows` lines of
// `rowBytes` bytes into out (lines it does not reach stay as they are).
// The position record is left as it was. True when decoded, false for
// damaged data.
bool JpegDecodeTile(StreamRec* s, u32 offset, u32 width, u32 rows, u8* out, u32 rowBytes);

// Table loaders, exposed for the white-box tests.
// Tables of the JPEGTables field into the current record (a refused DHT or
// DQT segment stops the parse; the field's outcome is cached for the page's
// other strips).
TiffTablesStatus JpegLoadTiffTables(StreamRec* s);
// Tables of an old-style page from JPEGQTables, JPEGDCTables, JPEGACTables;
// leaves the byte source at the first strip's data. False when a field (or
// the strip data) is missing.
bool JpegLoadTagTables(StreamRec* s);
// Huffman tables of one class (0 DC, 1 AC) from the offsets of `field`.
void JpegLoadTagHuffman(StreamRec* s, int tableClass, const TagValue& field);
// Old-style set-up from the tag fields into a new decoder record.
void JpegSetupTagTables(StreamRec* s);

}  // namespace tj
