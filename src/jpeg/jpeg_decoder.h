// JPEG decoder state: the per-image JpegDecoder record and the per-stream
// JPEG workspace kept in StreamRec (decoder array, row-buffer lists, input
// buffer, range-limit and colour tables).
#pragma once

#include "tiffjfif/host_abi.h"

namespace tj {

struct JpegDecoder;

// Per-stream JPEG working state (part of StreamRec).
struct JpegWork {
    JpegDecoder* decoders;  // growable array
    u32 decoderCount;
    i32 currentIndex;       // -1 while there is none
    JpegDecoder* current;   // null while there is none
};

}  // namespace tj
