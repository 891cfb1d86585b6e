// Why a file or page is refused, in words: hostkit looks at the file itself
// (libtiff's directory reading for TIFF, a marker scan for JPEG), finds the
// conditions a host with default options does not read ("BigTIFF",
// "compression LZMA (34946)", "planar configuration 2", "progressive JPEG",
// ...) and says whether the extended-reading option (global 273251) reads
// them. `tiffjfif info` and `check` name refusals this way.
#pragma once

#include <string>
#include <vector>

#include "hostkit/driver.h"
#include "hostkit/streams.h"

namespace hk {

// What the frame header of a JPEG stream says.
struct JpegFacts {
    bool found = false;       // a frame header (SOFn) was found
    u8 frame = 0;             // n of SOFn (0 baseline, 1 extended, 2 progressive, ...)
    u8 precision = 8;         // bits per sample
    u8 components = 0;
    u32 width = 0, height = 0;
    int adobeTransform = -1;  // the transform of an Adobe APP14 segment before the frame, -1: none
};

// The fields of one TIFF directory that decide whether it is read.
struct PageFacts {
    u32 width = 0, height = 0;
    u16 compression = 1, photometric = 0xFFFF;  // 0xFFFF: no photometric field
    u16 samples = 1, bits = 1, planar = 1, extraSamples = 0, predictor = 1;
    bool tiled = false;
    u32 tileWidth = 0, tileLength = 0;
    bool oldStyleLzw = false;  // LZW whose first code is written least significant bit first
    JpegFacts jpeg;            // compression 7: the frame of the first strip
};

struct FileFacts {
    enum Kind { kUnknown, kTiff, kBigTiff, kJpeg } kind = kUnknown;
    bool readable = false;     // the directories (or the JPEG markers) could be read
    std::vector<PageFacts> pages;  // TIFF: every directory of the main chain, in order
    JpegFacts jpeg;                // JPEG files
};

// Reads the facts from `file` opened as `fileId` (1501, 1504 or 1535). The
// stream's position is restored.
FileFacts InspectFile(Stream& file, u16 fileId);

// Names of field values: "RGB (2)", "LZMA (34946)" (libtiff's codec
// table), "progressive JPEG (SOF2)".
std::string PhotometricName(u16 value);
std::string CompressionName(u16 value);
std::string JpegProcessName(const JpegFacts& jpeg);

// One condition a host with default options does not read.
struct Condition {
    std::string words;          // "tiles 256 wide in a 512-wide image"
    bool extendedReads = false; // the filter reads it with extended reading set
};

// The conditions of TIFF page `index` (a directory of the main chain), or
// of the JPEG file (index 0); empty when a default host reads it. BigTIFF
// is a condition of every page of a BigTIFF file.
std::vector<Condition> ConditionsOf(const FileFacts& facts, size_t index);

// What the filter reported for one page (or for the open, page -1).
struct Refusal {
    int page = -1;              // the section index (-1: the file at open)
    u32 failCode = 0;           // SOFail code, 0 when none
    u16 status = 0;             // stream status, 0 when none
};

struct Reason {
    // The condition(s) in words, joined with "; "; when none is found, the
    // meaning of the code the filter reported ("damaged or unreadable
    // data"), or empty when nothing was refused and a default host reads it.
    std::string words;
    bool found = false;          // words name conditions found in the file
    bool extendedReads = false;  // every condition found is read with extended reading
    bool defaultHostReads = true;
};

// The reason for a refusal (`refused` set) or, for a page read without one,
// whether a host with default options would have read it; `page` is the
// directory index (DirectoryOf), or -1 for the open. `extendedReading` is
// whether the run that produced `refused` had the option set.
Reason ReasonFor(const FileFacts& facts, const Refusal* refused, int page, bool extendedReading);

// The directory each declared section was read from. The filter skips a
// directory it cannot read when another follows it, so with fewer sections
// than directories, the directories it refuses (by the conditions found,
// for the run's setting of extended reading) are taken as the ones skipped;
// where that does not add up, section k is directory k. JPEG: {0}.
std::vector<size_t> SectionDirectories(const FileFacts& facts, const DocumentSummary& summary,
                                       bool extendedReading);
// The directory of section `section` by that map; a section past the map
// (a failure while the next one was set up) follows the last mapped one.
size_t DirectoryOf(const std::vector<size_t>& directories, int section);

// The whole file: the reason of its first refusal, else of its first page
// a default host does not read (as "page N: ..." with N the directory's
// index when the file has several), and whether a default host reads every
// page of it. Directories the filter skips count as well.
Reason FileReason(const FileFacts& facts, const DocumentSummary& summary, bool extendedReading);

// The refusal a summary holds: the first failed or refused section, or the
// failed open; false when there is none.
bool RefusalOf(const DocumentSummary& summary, Refusal* out);

}  // namespace hk
