// Old-style table loading seen from the decoder record: four quantisation
// table offsets load four tables (in their stored zigzag order), two DC and
// two AC offsets load two tables of each class and leave the other slots
// empty.
#include <gtest/gtest.h>

#include "support/jpeg_tiff_writer.h"
#include "support/jpeg_writer.h"
#include "support/static_host.h"

namespace {

class Quiet : public hk::Listener {
public:
    void OnEvent(const hk::Event&) override {}
};

TEST(OldStyleTables, FourQuantisationTwoDcTwoAc) {
    std::vector<u8> jpeg = tjt::EncodeJpeg(16, 16, 1, tjt::TestImage(16, 16, 1, 1));
    tjt::OldStylePage page = tjt::OldStyleFrom(jpeg);
    std::vector<std::vector<u8>> q(4);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 64; ++k) q[size_t(i)].push_back(u8(1 + i * 64 + k % 50));
    std::vector<u8> file = tjt::OldStyleTiff(page, [&](tjt::TiffWriter& w, tjt::TiffWriter::Ifd& ifd) {
        std::vector<u32> qo, dco, aco;
        for (const auto& t : q) qo.push_back(w.AddData(t));
        for (int i = 0; i < 2; ++i) {
            dco.push_back(w.AddData(page.dc[0]));
            aco.push_back(w.AddData(page.ac[0]));
        }
        ifd.Long(519, qo).Long(520, dco).Long(521, aco);
    });
    hk::MemoryStream stream(file);
    Quiet host;
    hk::Session session(tjt::StaticFilter(), stream, host);
    ASSERT_EQ(session.Open(TJ_FILE_TIFF).status, 0);
    ASSERT_FALSE(session.Section().failed);
    const tj::JpegDecoder* d = tjt::HostStreamOf(session)->jpeg.current;
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 64; ++k) EXPECT_EQ(d->quant[i][k], q[size_t(i)][size_t(k)]);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d->dcTables[i] != nullptr, i < 2) << i;
        EXPECT_EQ(d->acTables[i] != nullptr, i < 2) << i;
    }
    EXPECT_EQ(d->dcTables[1]->counts[1], page.dc[0][0]);
}

}  // namespace
