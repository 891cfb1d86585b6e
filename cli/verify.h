// The second opinion of `check`: each file decoded again by a well-kept
// library, independent of the filter (libjpeg-turbo for JPEG files, libtiff
// for TIFF files), from the same bytes.
#pragma once

#include <string>
#include <vector>

#include "internal/tj_types.h"

namespace cli {

class FileBytes;

struct Verification {
    std::string reader;                 // "libjpeg-turbo 2.1.5", "libtiff 4.5.0"
    bool refused = false;               // the reader could not read the file at all
    u32 pages = 0;                      // pages it read to their end
    u32 passedOver = 0;                 // pages larger than the pixel limit, not read
    std::vector<std::string> messages;  // its errors and warnings, in its words
    bool clean() const { return !refused && messages.empty(); }
};

// Decodes every scan of a JPEG file (optionally behind a 128-byte
// Macintosh header) and collects the decoder's warnings: corrupt data,
// premature end, extraneous bytes before a marker.
// Images of more than maxPixels pixels (0: no limit) are not decoded.
Verification VerifyJpeg(const FileBytes& bytes, u64 maxPixels);

// Reads every strip or tile of every page of a TIFF file whose header is at
// `base` and collects libtiff's errors and warnings.
// Pages of more than maxPixels pixels (0: no limit) are passed over.
Verification VerifyTiff(const FileBytes& bytes, size_t base, u64 maxPixels);

// The second reader for a file id (1501, 1504, 1535); null reader name for
// any other.
Verification Verify(u16 fileId, const FileBytes& bytes, u64 maxPixels);

}  // namespace cli
