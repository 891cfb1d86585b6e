// Bitmap headers in words.
#include "hostkit/header_words.h"

namespace hk {

namespace {

struct FlagName {
    u32 bit;
    const char* name;
};
constexpr FlagName kFlagNames[] = {
    {TJ_IMG_ORIENT4, "flipped top to bottom"},
    {TJ_IMG_GREY, "grey"},
    {TJ_IMG_BILEVEL, "bilevel"},
    {TJ_IMG_PALETTE, "palette"},
    {TJ_IMG_TRUECOLOR, "true colour"},
    {TJ_IMG_WHITE_IS_ZERO, "white is zero"},
    {TJ_IMG_JPEG, "JPEG"},
};

// Quarter turns clockwise of each turning bit.
struct Turn {
    u32 bit;
    int quarters;
};
constexpr Turn kTurns[] = {{0x40, 1}, {0x80, 2}, {0x100, 3}};
// Indexed by quarter turns modulo 4. The empty entry 0 keeps the places aligned and is not used,
// as a remainder of 0 adds no step.
constexpr const char* kTurnWords[] = {"", "rotate 90° clockwise", "rotate 180°", "rotate 270° clockwise"};

}  // namespace

// The steps are listed in the order they are to be applied, and mirrors and turns do not commute.
// Orientation 0x440 gives "mirror left to right, then rotate 90° clockwise".
std::string OrientationWords(const BitmapHeader& h) {
    std::string w;
    auto then = [&](const char* step) { w += (w.empty() ? "" : ", then ") + std::string(step); };
    if (h.orientation & 0x400) then("mirror left to right");
    int quarters = 0;
    for (const Turn& t : kTurns)
        if (h.orientation & t.bit) quarters += t.quarters;
    // Turning bits add up: 0x40 with 0x100 makes 1 + 3 = 4 quarters, which is no turn, and 0x80
    // with 0x100 makes 5, which is one quarter.
    if (quarters % 4 != 0) then(kTurnWords[quarters % 4]);
    if (h.flags & TJ_IMG_ORIENT4) then("mirror top to bottom");
    return w.empty() ? "as stored" : w;
}

std::string AlphaWords(const BitmapHeader& h) {
    // The other alpha bits count only when this one is set; of those two, grey is tested first and
    // wins if both are present.
    if ((h.alpha & TJ_ALPHA_PRESENT) == 0) return "none";
    if (h.alpha & TJ_ALPHA_GREY) return "alpha with grey lines";
    if (h.alpha & TJ_ALPHA_COLOUR) return "alpha with colour lines";
    return "alpha sample not delivered";
}

// Names come in the order of kFlagNames, and bits that the table lacks add nothing.
std::vector<std::string> FlagWords(const BitmapHeader& h) {
    std::vector<std::string> names;
    for (const FlagName& f : kFlagNames)
        if (h.flags & f.bit) names.push_back(f.name);
    return names;
}

// A JPEG file has one image, so index is not looked at there. If no frame was found, or index is
// past the last page, the words stay as PageWords starts them.
PageWords WordsOfPage(const FileFacts& facts, size_t index) {
    PageWords w;
    if (facts.kind == FileFacts::kJpeg) {
        if (!facts.jpeg.found) return w;
        w.compression = JpegProcessName(facts.jpeg);
        // As JPEG readers take it: an Adobe segment's transform 0 means the
        // samples are stored untransformed (RGB, CMYK), 2 YCCK; otherwise
        // three components are YCbCr.
        const int t = facts.jpeg.adobeTransform;
        const u8 n = facts.jpeg.components;
        // Four components with any transform but 2 count as CMYK; counts other than 1, 3 and 4
        // give an empty word.
        w.photometric = n == 1 ? "grey" : n == 3 ? (t == 0 ? "RGB" : "YCbCr") : n == 4 ? (t == 2 ? "YCCK" : "CMYK") : "";
        w.samples = facts.jpeg.components;
        w.bits = facts.jpeg.precision;
        return w;
    }
    if (index >= facts.pages.size()) return w;
    const PageFacts& p = facts.pages[index];
    w.compression = CompressionName(p.compression);
    // For JPEG in TIFF the process of the embedded stream is appended after a comma, if one was
    // found.
    if (p.compression == 7 && p.jpeg.found) w.compression += ", " + JpegProcessName(p.jpeg);
    if (p.photometric != 0xFFFF) w.photometric = PhotometricName(p.photometric);
    w.samples = p.samples;
    w.bits = p.bits;
    return w;
}

}  // namespace hk
