// The reporters over a JPEG file written by exiftool, driven as the JPEG
// file section drives them (Exif base and comment positions found here by
// walking the markers), against exiftool.
#include <cstring>

#include "exiftool_oracle.h"
#include "meta_rig.h"
#include "support/host_fixture.h"

namespace tjt {
namespace {

struct Segments {
    u32 exifBase = 0;
    std::vector<u32> comments;  // offsets of the COM length fields
};

Segments Walk(const std::vector<u8>& b) {
    Segments s;
    size_t i = 2;
    while (i + 4 <= b.size() && b[i] == 0xFF && b[i + 1] != 0xDA) {
        u32 len = u32(b[i + 2]) << 8 | b[i + 3];
        if (b[i + 1] == 0xFE) s.comments.push_back(static_cast<u32>(i + 2));
        if (b[i + 1] == 0xE1 && i + 10 <= b.size() && std::memcmp(&b[i + 4], "Exif\0\0", 6) == 0)
            s.exifBase = static_cast<u32>(i + 10);
        i += 2 + len;
    }
    return s;
}

TEST(MetaJpegOracle, ExifAndComments) {
    std::string path = std::string(TJ_SOURCE_DIR) + "/tests/data/meta/meta.jpg";
    std::vector<u8> bytes = ReadFile(path);
    Segments seg = Walk(bytes);
    ASSERT_NE(seg.exifBase, 0u);
    ASSERT_EQ(seg.comments.size(), 2u);
    hk::MemoryStream m(bytes);
    MetaRig rig(m, TJ_FILE_JPEG);
    tj::StreamRec* s = rig.s();
    const u8* h = &bytes[seg.exifBase];
    bool big = h[0] == 'M';
    u32 ifd = big ? (u32(h[4]) << 24 | u32(h[5]) << 16 | u32(h[6]) << 8 | h[7])
                  : (u32(h[7]) << 24 | u32(h[6]) << 16 | u32(h[5]) << 8 | h[4]);
    s->save.propertyCounter =
        tj::PutTiffProperties(s, seg.exifBase, ifd, s->fileSize, 500, 500, big ? tj::kOrderMM : tj::kOrderII);
    EXPECT_EQ(CompareWithExiftool(path, rig.props()), 19);
    size_t exifProps = rig.props().size();
    tj::PutJpegComments(s, seg.comments.data(), static_cast<u32>(seg.comments.size()));
    std::vector<std::string> comments;
    for (size_t k = exifProps; k < rig.props().size(); ++k) comments.push_back(rig.props()[k].value);
    EXPECT_EQ(comments, ExiftoolAll(path, "Comment"));
    // The basic reporter reads the same IFD for its fixed list.
    rig.props().clear();
    tj::PutBasicProperties(s, seg.exifBase, ifd, big ? tj::kOrderMM : tj::kOrderII);
    EXPECT_NE(Named(rig.props(), "Model"), nullptr);
    EXPECT_EQ(Named(rig.props(), "Model")->value, "EOS 5");
    EXPECT_EQ(Named(rig.props(), "UserComment")->value, "Hello comment");
    // The orientation lookup the section makes.
    tj::IfdEntry e{};
    EXPECT_EQ(tj::MetaFindTag(s, seg.exifBase, ifd, s->fileSize, 271, &e, big ? tj::kOrderMM : tj::kOrderII), 1);
}

}  // namespace
}  // namespace tjt
