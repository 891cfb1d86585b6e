// A bitmap header in words: the orientation as a rotation and flip, the
// alpha kind and the image flags by name; and the compression,
// photometric interpretation, samples and depth of the page as the file
// itself describes them.
#pragma once

#include <string>
#include <vector>

#include "hostkit/reasons.h"
#include "tiffjfif/host_abi.h"

namespace hk {

// "as stored", "rotate 90° clockwise", "mirror left to right, then rotate
// 270° clockwise", "mirror top to bottom" ...
std::string OrientationWords(const BitmapHeader& h);
// "none", "alpha with grey lines", "alpha with colour lines", "alpha
// sample not delivered".
std::string AlphaWords(const BitmapHeader& h);
// The names of the image flags set, in bit order ("true colour", "JPEG").
std::vector<std::string> FlagWords(const BitmapHeader& h);

// What the file says of page `index` (TIFF directory, or the JPEG frame).
struct PageWords {
    std::string compression;  // "LZW (5)", "baseline JPEG (SOF0)"; empty when unknown
    std::string photometric;  // "RGB (2)"; empty when unknown
    int samples = -1;         // samples per pixel (JPEG: components), -1 when unknown
    int bits = -1;            // bits per sample, -1 when unknown
};
PageWords WordsOfPage(const FileFacts& facts, size_t index);

}  // namespace hk
