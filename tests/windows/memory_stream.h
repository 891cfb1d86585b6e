// Host streams over bytes in memory for the portable test host: the file
// stream, its sub-streams (kind 8) and a decoding stream (kind 19) for
// Deflate strips made of stored blocks only. CCITT decoding streams are not
// offered (their open fails).
#pragma once

#include <vector>

#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

namespace tjw {

struct MemoryStream {
    HostStream hs;  // first: the filter sees this record
    const u8* data = nullptr;
    u64 size = 0;
    u64 pos = 0;
    i32 shortRead = 0;    // answer of a read that ends early (decoders: -1)
    i32 badRead = 0;      // non-zero: every read answers it (corrupt data)
    bool derived = false; // opened by the filter, freed by its release
    std::vector<u8> own;  // decoded bytes of a decoding stream
};

// A stream over `bytes`, which outlive it.
MemoryStream* NewFileStream(const std::vector<u8>& bytes);
void FreeFileStream(MemoryStream* s);

// Derived streams opened and not yet released.
int LiveDerivedStreams();

// Inflates a zlib stream of stored blocks; false for anything else or
// damaged data.
bool InflateStored(const u8* data, u64 size, std::vector<u8>* out);

}  // namespace tjw
