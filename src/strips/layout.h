// The layout reader (extended reading only): rows of pages stored as tiles,
// as separate planes, or with sample depths the strip reader does not
// deliver (2, 12 and compressed 16 bits). The page is seen as a grid of
// blocks, tiles or strips, one grid per plane; the reader decodes one row
// of blocks of every plane at a time into its band and assembles each image
// row from it as the chunky row of the delivered depth, which the page's
// row conversion then takes like a stored strip row. Memory holds one row
// of blocks per plane, never the page.
#pragma once

#include "base/stream_rec.h"
#include "strips/row_source.h"
#include "strips/strips.h"
#include "tiff/ifd.h"

namespace tj {

// Bounds of a page the layout reader takes (docs/limits.md).
constexpr u32 kMaxTileSide = 65536;              // tile width and length
constexpr u64 kMaxBandBytes = u64(1) << 28;      // one row of blocks, every plane

// Page checks: a tile description the layout reader keeps as tiles (tiles
// narrower or wider than the image, or tiles of separate planes) rather
// than turning them into strips.
bool LayoutKeepsTiles(const IfdInfo& ifd);
// Page checks: a sample depth the layout reader reads under `compression`.
bool LayoutReadsDepth(u16 bits, u16 compression);
// The depth rows of `bits`-bit samples are delivered at: 8 for 2 and 12.
u16 LayoutRowBits(u16 bits);
// Page checks for a page with layout bits: its grid, compression and band
// size. kOk or a page status (IfdStatus::kTileSize, IfdStatus::kTileGrid,
// IfdStatus::kLayoutCompression, IfdStatus::kBandTooLarge).
IfdStatus LayoutPageCheck(const IfdInfo& ifd);

// Buffer set-up and release of a layout page (called by the strip buffer
// set-up and release): a SetupStatus.
SetupStatus LayoutSetup(StreamRec* s, IfdInfo* ifd);
void LayoutRelease(IfdInfo* ifd);
// Row r of a layout page as a chunky row of the delivered depth: 0,
// kRowFailed or a decoder status.
RowStatus LayoutReadRow(StreamRec* s, IfdInfo* ifd, u32 r, u8* dst);

// The next routine of the row source of a layout page (row_source.h): row
// linesDelivered through LayoutReadRow into the row buffer, converted by the
// page's line plan.
RowPull NextLayoutRow(StreamRec* s, RowSource* self, const u8** line);

}  // namespace tj
