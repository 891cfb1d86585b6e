// LZW decoding against a plain model: the model takes every code out of the
// packed bytes first and then builds each string in a vector, the way the
// rules read; the filter's decoder reads codes as it goes and walks the
// table. Both must agree on the bytes and the status for encoder output of
// every code width, for damaged streams and for the final-code repair.
#include <gtest/gtest.h>

#include <vector>

#include "strip_harness.h"

namespace {

using namespace tj;
using Bytes = std::vector<u8>;

struct Decoded {
    RowStatus status;
    Bytes out;
    bool operator==(const Decoded&) const = default;
};

// Codes of the packed bytes: TIFF widths (one code early), the end code,
// the end of the bytes and the repair of a final code 1028.
std::vector<u32> ModelCodes(const Bytes& packed) {
    std::vector<u32> codes;
    const u64 total = u64(packed.size() / 2) * 16;
    auto bitAt = [&](u64 b) { return b < packed.size() * 8 ? (packed[b / 8] >> (7 - b % 8)) & 1 : 0; };
    u32 width = 9, counter = 258, limit = 512;
    u64 bit = 0;
    // The first code is taken even from a strip of a single byte, its bits
    // completed with zeros.
    for (;;) {
        u32 code = 0;
        for (u32 i = 0; i < width; ++i) code = (code << 1) | bitAt(bit + i);
        bit += width;
        codes.push_back(code);
        if (code == 256) {
            width = 9, counter = 258, limit = 512;
        } else {
            if (++counter == limit && width < 12) ++width, limit *= 2;
            if (code == 257) break;
        }
        if (bit >= total) break;
        if (code == 1028 && bit / 16 + 1 == packed.size() / 2 &&
            ((codes.size() + 255) * 2) % 65536 == limit) {
            if (codes.size() >= 2) codes[codes.size() - 2] >>= 1;
            codes.back() = 257;
            break;
        }
    }
    return codes;
}

Decoded ModelDecode(const Bytes& packed, u32 room) {
    // Bytes the codes do not reach are zero.
    Decoded d{kRowOk, Bytes(room, 0)};
    std::vector<u32> codes = ModelCodes(packed);
    if (codes.empty() || codes[0] != 256) return {kLzwNoClear, d.out};
    std::vector<Bytes> table(4097);
    for (u32 c = 0; c < 256; ++c) table[c] = {u8(c)};
    u32 at = 0, next = 258, prev = 256;
    size_t count = 0;
    auto put = [&](const Bytes& s) {
        for (size_t i = 0; i < s.size() && count < room; ++i) d.out[count++] = s[i];
    };
    while (++at < codes.size()) {
        u32 code = codes[at];
        if (code == 257) break;
        if (code == 256) {
            next = 258, prev = 256;
            continue;
        }
        if (prev == 256) {
            // A code above 255 here writes its low byte and stands for it.
            if (count == room) break;
            put(table[code & 255]);
            prev = code & 255;
            continue;
        }
        Bytes s;
        if (code < next) {
            s = table[code];
        } else if (code == next) {
            s = table[prev];
            s.push_back(table[prev][0]);
        } else {
            return {kLzwInconsistent, d.out};
        }
        put(s);
        if (next >= 4096) return {kLzwInconsistent, d.out};
        table[next] = table[prev];
        table[next].push_back(s[0]);
        ++next;
        prev = code;
        if (count == room) break;
    }
    return d;
}

Decoded FilterDecode(const Bytes& packed, u32 room) {
    IfdInfo ifd{};
    EXPECT_EQ(LzwStateCreate(&ifd), SetupStatus::kOk);
    Bytes buffer = packed;
    buffer.resize(packed.size() + 16, 0);  // as the strip reader's packed buffer
    Decoded d{kRowOk, Bytes(room + 8, 0xEE)};
    d.status = LzwDecodeStrip(ifd.lzwState, buffer.data(), u32(packed.size()), d.out.data(), room);
    for (u32 i = room; i < d.out.size(); ++i) EXPECT_EQ(d.out[i], 0xEE) << "wrote past room";
    d.out.resize(room);
    LzwStateFree(&ifd);
    return d;
}

// A TIFF LZW encoder: widths grow one code early, a clear code before the
// table passes `clearAt` entries (4093 unless given).
Bytes Encode(const Bytes& input, bool endCode, u32 clearAt = 4093) {
    Bytes out;
    u64 acc = 0;
    u32 bits = 0, width = 9, counter = 258, limit = 512;
    auto emit = [&](u32 code) {
        acc = (acc << width) | code;
        bits += width;
        while (bits >= 8) out.push_back(u8(acc >> (bits -= 8)));
        if (code == 256) {
            width = 9, counter = 258, limit = 512;
        } else if (++counter == limit && width < 12) {
            ++width, limit *= 2;
        }
    };
    // Dictionary as a trie: child[entry * 256 + byte].
    std::vector<u32> child(4096 * 256, 0);
    u32 next = 258;
    emit(256);
    if (!input.empty()) {
        u32 w = input[0];
        for (size_t i = 1; i < input.size(); ++i) {
            u32 c = child[w * 256 + input[i]];
            if (c != 0) {
                w = c;
                continue;
            }
            emit(w);
            child[w * 256 + input[i]] = next++;
            if (next == clearAt) {
                emit(256);
                std::fill(child.begin(), child.end(), 0);
                next = 258;
            }
            w = input[i];
        }
        emit(w);
    }
    if (endCode) emit(257);
    if (bits) out.push_back(u8(acc << (8 - bits)));
    if (out.size() % 2) out.push_back(0);
    return out;
}

Bytes Pseudo(u32 n, u32 seed, u32 alphabet) {
    Bytes b(n);
    for (u8& v : b) {
        seed = seed * 1103515245u + 12345u;
        // Runs of one byte and short repeats, as in smooth pictures.
        v = (seed >> 28) < 5 && &v != b.data() ? *(&v - 1) : u8((seed >> 16) % alphabet);
    }
    return b;
}

TEST(LzwModel, EncoderOutputOfEveryWidthRoundTrips) {
    struct Case {
        u32 size, alphabet;
    };
    // Small alphabets make long strings; 256 symbols pass every width and
    // the clear code before the table is full.
    for (Case c : {Case{1, 256}, Case{300, 2}, Case{5000, 3}, Case{40000, 256}, Case{120000, 16}}) {
        SCOPED_TRACE(c.size);
        const Bytes input = Pseudo(c.size, c.size + c.alphabet, c.alphabet);
        for (bool endCode : {true, false}) {
            const Bytes packed = Encode(input, endCode);
            Decoded got = FilterDecode(packed, c.size);
            EXPECT_EQ(got.status, kRowOk);
            EXPECT_TRUE(got.out == input);
            // Rooms that cut a string anywhere agree with the model.
            for (u32 room : {c.size / 3, c.size - c.size / 7, c.size + 5})
                EXPECT_TRUE(FilterDecode(packed, room) == ModelDecode(packed, room)) << room;
        }
    }
}

TEST(LzwModel, DamagedStreamsAgreeWithTheModel) {
    const Bytes input = Pseudo(30000, 11, 40);
    const Bytes packed = Encode(input, true);
    u32 seed = 99;
    for (int trial = 0; trial < 300; ++trial) {
        Bytes bad = packed;
        // A few flipped bits, and sometimes a cut end.
        for (int k = 0; k < 1 + trial % 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            u32 at = 2 + (seed >> 8) % u32(bad.size() - 2);
            bad[at] ^= u8(1u << (seed % 8));
        }
        if (trial % 3 == 0) bad.resize(bad.size() - (seed >> 4) % (bad.size() / 2));
        const u32 room = trial % 5 == 0 ? 1000 : 30000;
        ASSERT_TRUE(FilterDecode(bad, room) == ModelDecode(bad, room)) << trial;
    }
}

// The decoder reads the codes far from the end of the bytes on its own and
// the last ones one code ahead; cutting a stream at every length moves that
// hand-over across every code: at the start, next to clear codes and width
// changes, and before codes not yet in the table.
TEST(LzwModel, EveryCutAgreesWithTheModel) {
    const Bytes input = Pseudo(4000, 5, 24);
    // A clear code every 842 codes passes the 10- and 11-bit widths each time.
    const Bytes packed = Encode(input, true, 1100);
    ASSERT_GT(packed.size(), 2200u);
    for (u32 cut = 0; cut <= 2200; ++cut) {
        const Bytes part(packed.begin(), packed.begin() + cut);
        ASSERT_TRUE(FilterDecode(part, 4000) == ModelDecode(part, 4000)) << cut;
    }
}

// A writer with the late width change leaves its last code one bit too wide:
// a final 1028 that ends inside the last word, read when the code count
// fits the width limit, stands for the end code, and the code before it is
// shifted right by one bit.
TEST(LzwModel, FinalCodeRepair) {
    // Runs of literals, each after a clear code, then the run that ends in
    // the repaired code: the code count of the rule counts every run.
    struct Case {
        u32 runs, runLength, last;
    };
    // (1 + 766 + 2 + 255) * 2 = 2048, the 11-bit limit of the last run; so
    // is (1 + 1 + 765 + 2 + 255) * 2 after two clear codes in a row. And
    // (11 * 2978 + 1 + 1800 + 2 + 255) * 2 = 69632 is 4096 modulo 65536, the
    // 12-bit limit, with the last two codes 12 bits wide and ending one bit
    // into the last word: the code to shift begins 39 bits before the end.
    for (Case c : {Case{0, 0, 766}, Case{1, 0, 765}, Case{11, 2977, 1800}}) {
        SCOPED_TRACE(c.runs);
        std::vector<std::pair<u32, u32>> codes;
        u32 width = 9, counter = 258, limit = 512;
        auto push = [&](u32 code) {
            codes.push_back({code, width});
            if (code == 256) {
                width = 9, counter = 258, limit = 512;
            } else if (++counter == limit && width < 12) {
                ++width, limit *= 2;
            }
        };
        Bytes expect;
        auto run = [&](u32 length) {
            push(256);
            for (u32 i = 0; i < length; ++i) {
                push(i % 200);
                expect.push_back(u8(i % 200));
            }
        };
        for (u32 r = 0; r < c.runs; ++r) run(c.runLength);
        run(c.last);
        push(130);   // read as 65 after the repair
        push(1028);  // the repaired code
        u32 bits = 0;
        for (auto [code, w] : codes) bits += w;
        ASSERT_NE(bits % 16, 0u) << "the last code must end inside the last word";
        Bytes packed = tjs::PackCodes(codes);

        expect.push_back(65);
        const u32 room = u32(expect.size()) + 4;
        Decoded got = FilterDecode(packed, room);
        EXPECT_EQ(got.status, kRowOk);
        EXPECT_EQ(Bytes(got.out.begin(), got.out.end() - 4), expect);
        EXPECT_TRUE(got == ModelDecode(packed, room));

        // One more word after it: no repair (130 stays, and the first case's
        // 1028 lies above the next free code).
        packed.insert(packed.end(), {0, 0});
        const Decoded plain = FilterDecode(packed, room);
        EXPECT_TRUE(plain == ModelDecode(packed, room));
        EXPECT_NE(plain.out, got.out);
        if (c.runs == 0) {
            EXPECT_EQ(plain.status, kLzwInconsistent);
        }
    }
}

}  // namespace
