// Writes the generated fixtures of the cross-platform run into a folder:
// pages the committed files do not have, made with the test writers.
//   known-grey.tif          8 x 4 grey, sample (x, y) = 16y + x
//   prefixed.tif            a TIFF behind a 512-byte prefix (file id 1504)
//   stored-deflate-pred.tif RGB Deflate strips (stored blocks), predictor 2
//   stored-deflate-32946.tif the same without predictor, two blocks a strip
//   grey-alpha-none.tif     8 x 4 grey with unassociated alpha, uncompressed
//   mac-header.jpg          a 4:2:0 JPEG behind a 128-byte Macintosh header
//   fail-photometric.tif    photometric 4: SOFail 833 while setting up
//   fail-palette.tif        a palette page whose colour map is too short:
//                           SOFail 9 after the bitmap header
//   tj_make_fixtures DIR
#include <cstdio>
#include <string>
#include <vector>

#include "support/jpeg_writer.h"
#include "support/tiff_writer.h"

namespace {

using tjt::StoredZlib;
using tjt::TiffWriter;


// A 16 x 8 RGB page in two Deflate strips of four rows.
std::vector<u8> StoredDeflateTiff(u16 compression, bool predictor, size_t block) {
    const u32 width = 16, height = 8, rows = 4, rowBytes = width * 3;
    std::vector<u8> px = tjt::TestImage(int(width), int(height), 3, 7);
    if (predictor)
        for (u32 y = 0; y < height; ++y)
            for (u32 x = width - 1; x > 0; --x)
                for (u32 c = 0; c < 3; ++c) {
                    size_t i = y * rowBytes + x * 3 + c;
                    px[i] = u8(px[i] - px[i - 3]);
                }
    TiffWriter w;
    std::vector<u32> offsets, counts;
    for (u32 y = 0; y < height; y += rows) {
        std::vector<u8> strip(px.begin() + long(y * rowBytes), px.begin() + long((y + rows) * rowBytes));
        std::vector<u8> z = StoredZlib(strip, block);
        offsets.push_back(w.AddData(z));
        counts.push_back(u32(z.size()));
    }
    auto& ifd = w.NewIfd();
    ifd.Long(tjt::kImageWidth, {width}).Long(tjt::kImageLength, {height});
    ifd.Short(tjt::kBitsPerSample, {8, 8, 8}).Short(tjt::kCompression, {compression});
    ifd.Short(tjt::kPhotometric, {2}).Long(tjt::kStripOffsets, offsets);
    ifd.Short(tjt::kSamplesPerPixel, {3}).Long(tjt::kRowsPerStrip, {rows});
    ifd.Long(tjt::kStripByteCounts, counts);
    if (predictor) ifd.Short(tjt::kPredictor, {2});
    return w.Build();
}

bool Write(const std::string& path, const std::vector<u8>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    std::vector<std::pair<std::string, std::vector<u8>>> files;

    std::vector<u8> known(32);
    for (size_t i = 0; i < known.size(); ++i) known[i] = u8(16 * (i / 8) + i % 8);
    files.emplace_back("known-grey.tif", tjt::SimpleTiff(8, 4, 1, 8, 1, known));

    TiffWriter prefixed;
    prefixed.SetPrefix(std::vector<u8>(512, 0));
    tjt::AddGreyPage(prefixed);
    files.emplace_back("prefixed.tif", prefixed.Build());

    files.emplace_back("stored-deflate-pred.tif", StoredDeflateTiff(8, true, 1 << 16));
    files.emplace_back("stored-deflate-32946.tif", StoredDeflateTiff(32946, false, 100));

    TiffWriter alpha;
    std::vector<u8> ga(64);
    for (size_t i = 0; i < ga.size(); ++i) ga[i] = u8(i % 2 ? 255 - 4 * i : 3 * i);
    u32 gaData = alpha.AddData(ga);
    alpha.NewIfd()
        .Long(tjt::kImageWidth, {8}).Long(tjt::kImageLength, {4})
        .Short(tjt::kBitsPerSample, {8, 8}).Short(tjt::kCompression, {1})
        .Short(tjt::kPhotometric, {1}).Long(tjt::kStripOffsets, {gaData})
        .Short(tjt::kSamplesPerPixel, {2}).Long(tjt::kRowsPerStrip, {4})
        .Long(tjt::kStripByteCounts, {64}).Short(tjt::kExtraSamples, {2});
    files.emplace_back("grey-alpha-none.tif", alpha.Build());

    tjt::EncodeOptions sub;
    sub.sampling = {{2, 2}, {1, 1}, {1, 1}};
    std::vector<u8> mac(128, 0);
    const char kType[] = "JPEG8BIM";
    for (int i = 0; i < 8; ++i) mac[65 + i] = u8(kType[i]);
    std::vector<u8> jpeg = tjt::EncodeJpeg(24, 16, 3, tjt::TestImage(24, 16, 3, 3), sub);
    mac.insert(mac.end(), jpeg.begin(), jpeg.end());
    files.emplace_back("mac-header.jpg", mac);

    TiffWriter photometric;
    tjt::AddGreyPage(photometric).Short(tjt::kPhotometric, {4});
    files.emplace_back("fail-photometric.tif", photometric.Build());

    TiffWriter palette;
    tjt::AddGreyPage(palette).Short(tjt::kPhotometric, {3}).Short(tjt::kColorMap, {1});
    files.emplace_back("fail-palette.tif", palette.Build());

    for (const auto& [name, bytes] : files)
        if (!Write(dir + "/" + name, bytes)) {
            std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
            return 1;
        }
    return 0;
}
