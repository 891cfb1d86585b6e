// hostkit's Deflate decoding stream (kind 19, codec 1) answers every row as
// plain on-demand zlib inflation of the same bytes does: the same bytes for
// the rows before a fault, -9 for damaged data (a bad checksum included),
// -1 for data that ends early, whether the strip is inflated whole, grows
// its buffer, or is too large for that and streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hostkit/streams.h"

namespace {

using Bytes = std::vector<u8>;

Bytes Compress(const Bytes& raw) {
    uLongf size = compressBound(raw.size());
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), raw.size(), 6), Z_OK);
    out.resize(size);
    return out;
}

// One row as on-demand zlib answers it.
struct Row {
    i32 status = 0;
    Bytes bytes;
};

// The rows of a strip read in order by on-demand zlib inflation, input
// taken in 16 KiB pieces, up to the first that is not answered with 0: a
// read answers 0 once all its bytes are there, -9 when zlib finds damage on
// the way (a bad checksum included), -1 when the data ends first; the bytes
// are those inflated before it stopped.
std::vector<Row> ReferenceRows(const Bytes& stored, u32 rowBytes) {
    std::vector<Row> out(((16u << 20) + rowBytes - 1) / rowBytes);
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    size_t fed = 0;
    int last = Z_OK;
    for (Row& row : out) {
        row.bytes.resize(rowBytes);
        z.next_out = row.bytes.data();
        z.avail_out = rowBytes;
        while (z.avail_out > 0 && last == Z_OK) {
            if (z.avail_in == 0 && fed < stored.size()) {
                z.next_in = const_cast<u8*>(stored.data() + fed);
                z.avail_in = u32(std::min<size_t>(16384, stored.size() - fed));
                fed += z.avail_in;
            }
            last = inflate(&z, Z_NO_FLUSH);
            if (last == Z_BUF_ERROR && fed < stored.size()) last = Z_OK;
        }
        row.bytes.resize(rowBytes - z.avail_out);
        row.status = last == Z_DATA_ERROR || last == Z_NEED_DICT ? TJ_DECODE_BAD_ROW
                     : z.avail_out > 0                           ? -1
                                                                 : 0;
        if (row.status != 0) {
            out.resize(size_t(&row - out.data()) + 1);
            break;
        }
    }
    inflateEnd(&z);
    return out;
}

// Opens the decoding stream over a sub-stream of all of `parent`.
HostStream* OpenDeflate(hk::MemoryStream& parent, HostStream** sub) {
    u64 range[3] = {reinterpret_cast<u64>(parent.handle()), 0, parent.Size() - 1};
    EXPECT_EQ(parent.handle()->open(sub, TJ_KIND_SUBSTREAM, range, 1), 0);
    TjDecoderParams p{};
    p.subStream = reinterpret_cast<u64>(*sub);
    p.codec = TJ_CODEC_DEFLATE;
    HostStream* dec = nullptr;
    EXPECT_EQ((*sub)->open(&dec, TJ_KIND_DECODER, &p, 1), 0);
    return dec;
}

Bytes Photo(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    u8 level = 128;
    for (u8& b : v) b = level = u8(level + (rng() % 7) - 3);
    return v;
}

Bytes Noise(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (u8& b : v) b = u8(rng());
    return v;
}

TEST(DeflateStream, RowsAsZlibGivesThem) {
    struct Case {
        const char* name;
        Bytes stored;
        u32 rowBytes;
    };
    const Bytes photo = Compress(Photo(300000, 1));
    Bytes badSum = photo;
    badSum.back() ^= 1;
    Bytes damaged = photo;
    damaged[damaged.size() / 2] ^= 0x55;
    Bytes trailing = photo;
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
    std::vector<Case> cases = {
        {"photo-like", photo, 3000},
        {"bad checksum", badSum, 3000},
        {"damaged midway", damaged, 3000},
        {"cut short", Bytes(photo.begin(), photo.begin() + photo.size() / 3), 3000},
        {"bytes after the stream", trailing, 3000},
        {"not zlib at all", {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x11}, 3},
        // Far more than four times its stored size: the buffer grows.
        {"very compressible", Compress(Bytes(3u << 20, 7)), 60000},
        // Decodes to more than the whole-strip limit: inflated on demand.
        {"too large to take whole", Compress(Bytes(9u << 20, 9)), 65535},
        // Stored bytes beyond the whole-strip limit: streamed from the file.
        {"stored too large", Compress(Noise(4200000, 2)), 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Row> ref = ReferenceRows(c.stored, c.rowBytes);
        const u32 rows = u32(ref.size());
        hk::MemoryStream parent(c.stored);
        HostStream* sub = nullptr;
        HostStream* dec = OpenDeflate(parent, &sub);
        ASSERT_NE(dec, nullptr);
        Bytes row(c.rowBytes);
        auto expectRow = [&](u32 k) {
            ASSERT_EQ(dec->seek(dec, TJ_SEEK_SET, k * c.rowBytes), 0);
            u32 got = 0;
            i32 r = dec->read(dec, row.data(), c.rowBytes, &got);
            ASSERT_EQ(r, ref[k].status) << "row " << k;
            ASSERT_EQ(got, ref[k].bytes.size()) << "row " << k;
            ASSERT_EQ(std::memcmp(row.data(), ref[k].bytes.data(), got), 0) << "row " << k;
        };
        ASSERT_NE(ref.back().status, 0) << "the reference must reach the end of the data";
        for (u32 k = 0; k < rows; ++k) expectRow(k);
        const u32 k = rows - 1;
        // An earlier row again, then a row skipped to.
        expectRow(0);
        if (k > 2) expectRow(k / 2);
        EXPECT_EQ(dec->release(dec), 0);
        EXPECT_EQ(sub->release(sub), 0);
        EXPECT_EQ(hk::LiveDecoderStreams(), 0u);
    }
}

}  // namespace
