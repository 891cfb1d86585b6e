// Steps of section set-up that a TIFF page and a JPEG file section share:
// the frame of the bitmap header, the orientation bits, the resolution
// rule, the metadata of one IFD, the description of a compressed byte range
// and the host-stream position kept across metadata reading.
#pragma once

#include "base/stream_rec.h"

namespace tj {

// A bitmap header with its size, the image size and the constant word set,
// everything else 0.
BitmapHeader BitmapHeaderFrame(u32 width, u32 height);

// Marks an orientation value (TIFF or Exif field 274) in the header: 4 as
// the ORIENT4 flag, 2, 3 and 5 to 8 as orientation bits; others not at all.
void MarkOrientation(BitmapHeader* h, u32 orientation);

// A resolution of 1 dot per inch means none: both become 0 then.
void DropUnitResolution(BitmapHeader* h);


// One compressed byte range of the stream handed over unchanged: a data id,
// the range, and its CompressedStrip record.
void DescribeCompressedRange(StreamRec* s, u32 position, u32 length, u32 lines, u32 width);

// The host stream's position, or kUnknownPosition when it cannot be told.
u32 TellPosition(StreamRec* s);
// Seeks back to a position TellPosition gave; nothing when it was unknown.
void SeekBackTo(StreamRec* s, u32 pos);

}  // namespace tj
