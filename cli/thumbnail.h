// Thumbnails for the report page: each page scaled down while its lines
// arrive (a box filter), so that memory stays one line and one thumbnail,
// then turned as its header's orientation says.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "hostkit/pixels.h"
#include "hostkit/session.h"

namespace cli {

// A listener placed inside the SummaryListener of a read: it sees every
// call and keeps, for each section, its thumbnail as a PNG data URI (empty
// when the section delivered no line).
class ThumbnailListener : public hk::Listener {
public:
    explicit ThumbnailListener(u32 longestSide = 256) : longest_(longestSide) {}
    void OnEvent(const hk::Event& e) override;
    bool WantsLineBreaks() const override { return false; }
    bool WantsProperties() const override { return false; }
    // Ends the section in progress; the data URIs, one per section.
    std::vector<std::string>& Finish();

private:
    void EndSection();
    void FlushRow();

    u32 longest_;
    std::vector<std::string> done_;
    bool inSection_ = false, started_ = false;
    BitmapHeader header_{};
    std::vector<std::array<u8, 3>> palette_;
    hk::PixelView view_;
    u32 width_ = 0, height_ = 0;   // of the thumbnail
    u32 line_ = 0;                 // lines of the page seen
    u32 row_ = 0;                  // thumbnail row being gathered
    std::vector<u8> pixels_;       // one converted line of the page
    std::vector<u32> column_;      // thumbnail column of each page column
    std::vector<u32> sums_, counts_;
    std::vector<u8> image_;        // the thumbnail, row after row
};

// A PNG of 8-bit samples (1 to 4 channels) in memory.
std::string EncodePng(const u8* pixels, u32 width, u32 height, int channels);

// RFC 4648 base64.
std::string Base64(const std::string& bytes);

}  // namespace cli
