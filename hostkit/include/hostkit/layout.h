// hostkit page layouts: what each page of a file declares it needs in
// memory to be read, taken from the file's own fields before the filter
// reads it (a host's memory bound is checked against this, never against
// what a read has already taken).
#pragma once

#include <vector>

#include "hostkit/streams.h"
#include "internal/tj_types.h"

namespace hk {

struct PageLayout {
    u32 width = 0, height = 0;
    // Bytes a reader holds at once for the page: one decoded strip (or row
    // of tiles) for compressed strips, the row for uncompressed ones, the
    // coefficient store of a progressive JPEG.
    u64 bytes = 0;
};

// The layouts of the main chain's pages of a TIFF file (1501, 1504) in chain
// order, or of the frame of a JPEG file (1535); empty when none can be read.
// The walk ends at a link back into the chain or after 65,536 IFDs. The
// stream is left at offset 0.
std::vector<PageLayout> ReadPageLayouts(Stream& stream, u16 fileId);

}  // namespace hk
