// Huffman entropy decoding of sequential scans.
//
// Lookup tables per Huffman table (an 8-bit prefix table for short codes and
// the minCode/maxCode/valPtr lists for the rest), a 32-bit bit reader topped
// up to at least 25 bits, the block decoder, the single-component and
// interleaved MCU-row decoders and restart-marker resynchronisation. Blocks
// are left undequantised, in natural order: the inverse DCT kernel
// multiplies by the quantisation table. Corrupt data never stops decoding:
// a premature marker or the end of the data feeds zero bits, over-long codes
// give symbol 0.
#include <string.h>

#include "base/alloc.h"
#include "jpeg/jpeg_internal.h"

namespace tj {

namespace {

constexpr const u8 (&kNatural)[64] = kJpegNatural;

inline int TakeBits(JpegContext* j, JpegDecoder* d, int n) { return JpegTakeBits(j, d, n); }
inline int Extend(int r, int n) { return JpegExtend(r, n); }

constexpr u32 kFastLength = 0x1F;
constexpr u32 kFastValue = 0x20;
constexpr int kFastBits = kJpegFastBits;

// The combined table: for every lookahead pattern, what the 8-bit prefix
// table and then the slow decoder (from 9 bits) make of it, as long as that
// stays within the lookahead; the magnitude bits too when they also fit.
// Built by following those two paths, so that it gives their result even
// for tables that are not complete codes.
void BuildFast(HuffTable* t) {
    for (u32 v = 0; v < (1u << kFastBits); ++v) {
        u32 prefix = v >> (kFastBits - 8);
        int length = t->lookNbits[prefix];
        int sym = t->lookSym[prefix];
        if (length == 0) {
            int l = 9;
            while (l <= kFastBits && i32(v >> (kFastBits - l)) > t->maxCode[l]) ++l;
            if (l > kFastBits) {
                t->fast[v] = 0;
                continue;
            }
            i32 code = i32(v >> (kFastBits - l));
            u32 index = u16(t->valPtr[l] + u16(code) - u16(t->minCode[l]));
            length = l;
            sym = index < 256 ? t->symbols[index] : 0;
        }
        u32 e = u32(length) | (u32(sym) << 8);
        // The magnitude bits: the symbol's low four bits, for an AC
        // coefficient and for a DC difference alike.
        // For a DC table only entries of symbols up to 15 are used.
        int n = sym & 15;
        if (n == 0) {
            e |= kFastValue;
        } else if (length + n <= kFastBits) {
            int bits = int((v >> (kFastBits - length - n)) & ((1u << n) - 1));
            e = u32(length + n) | (u32(sym) << 8) | kFastValue | (u32(u16(i16(Extend(bits, n)))) << 16);
        }
        t->fast[v] = e;
    }
}

}  // namespace

JpegStatus JpegBuildTable(HuffTable* t) {
    u8 lengths[257];
    int n = 0;
    for (int l = 1; l <= 16; ++l)
        for (int i = 0; i < t->counts[l] && n < 256; ++i) lengths[n++] = u8(l);
    lengths[n] = 0;
    u16 codes[257];
    u32 code = 0;
    int k = 0;
    int len = lengths[0];
    while (lengths[k] != 0) {
        while (lengths[k] == len) {
            codes[k++] = u16(code);
            ++code;
        }
        code <<= 1;
        ++len;
    }
    k = 0;
    for (int l = 1; l <= 16; ++l) {
        if (t->counts[l] != 0 && k < n) {
            t->valPtr[l] = u16(k);
            t->minCode[l] = codes[k];
            int last = k + t->counts[l] - 1;
            if (last >= n) last = n - 1;
            t->maxCode[l] = codes[last];
            k = last + 1;
        } else {
            t->maxCode[l] = -1;
        }
    }
    t->maxCode[17] = 0xFFFFF;
    memset(t->lookNbits, 0, sizeof t->lookNbits);
    k = 0;
    for (int l = 1; l <= 8; ++l) {
        for (int i = 0; i < t->counts[l] && k < n; ++i, ++k) {
            u32 prefix = u32(codes[k]) << (8 - l);
            if (prefix >= 256) return JpegStatus::kBad;  // over-full table
            u32 span = 1u << (8 - l);
            for (u32 j = 0; j < span && prefix + j < 256; ++j) {
                t->lookNbits[prefix + j] = u16(l);
                t->lookSym[prefix + j] = t->symbols[k];
            }
        }
    }
    BuildFast(t);
    return JpegStatus::kOk;
}

JpegStatus JpegBuildTables(JpegContext* j) {
    JpegDecoder* d = j->current;
    for (int i = 0; i < d->scanComponentCount; ++i) {
        const JpegComponent* c = d->scanComponents[i];
        HuffTable* dc = d->dcTables[c->dcTable];
        if (dc == nullptr) return JpegStatus::kBad;
        JpegStatus st = JpegBuildTable(dc);
        if (st != JpegStatus::kOk) return st;
        HuffTable* ac = d->acTables[c->acTable];
        if (ac != nullptr) {
            st = JpegBuildTable(ac);
            if (st != JpegStatus::kOk) return st;
        }
        d->lastDc[i] = 0;
    }
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 64; ++k) d->quantNatural[t][kNatural[k]] = d->quant[t][k];
    MemRelease(d->noData);
    d->restartsToGo = i16(d->restartInterval);
    d->nextRestart = 0;
    d->atMarker = 0;
    return JpegStatus::kOk;
}

void JpegFillBits(JpegContext* j, int need) {
    JpegDecoder* d = j->current;
    while (d->bitsLeft < 25) {
        if (d->atMarker) {
            if (d->bitsLeft >= need) return;
            d->bitBuffer <<= 8;
            d->bitsLeft = i16(d->bitsLeft + 8);
            continue;
        }
        int b = JpegReadByte(j);
        if (b == 0xFF) {
            int c = JpegReadByte(j);
            if (c != 0) {
                // A marker: it stays in the byte source; zero bits from here.
                JpegUnread(j, c);
                JpegUnread(j, 0xFF);
                d->atMarker = 1;
                if (d->bitsLeft >= need) return;
                b = 0;
            }
        }
        d->bitBuffer = (d->bitBuffer << 8) | u32(b);
        d->bitsLeft = i16(d->bitsLeft + 8);
    }
}

int JpegHuffDecodeSlow(JpegContext* j, const HuffTable* t, int minLength) {
    JpegDecoder* d = j->current;
    i32 code = TakeBits(j, d, minLength);
    int l = minLength;
    while (l <= 16 && code > t->maxCode[l]) {
        code = (code << 1) | TakeBits(j, d, 1);
        ++l;
    }
    if (l > 16) return 0;
    u32 index = u16(t->valPtr[l] + u16(code) - u16(t->minCode[l]));
    return index < 256 ? t->symbols[index] : 0;
}

namespace {

// The bit reader and the byte source held in registers while an MCU row is
// decoded; written back to the decoder record around every call that uses
// them there (the general fill, the slow decoder, restarts).
struct Bits {
    u32 buf;
    int left;
    u8* next;
    int avail;  // bytes left in the input buffer (bufferLeft)
};

inline void Store(JpegDecoder* d, const Bits& b) {
    d->bitBuffer = b.buf;
    d->bitsLeft = i16(b.left);
    d->nextByte = b.next;
    d->bufferLeft = i16(b.avail);
}
inline void Load(const JpegDecoder* d, Bits& b) {
    b.buf = d->bitBuffer;
    b.left = d->bitsLeft;
    b.next = d->nextByte;
    b.avail = d->bufferLeft;
}

inline bool HasFF(u32 w) {
    u32 inv = ~w;
    return ((inv - 0x01010101u) & ~inv & 0x80808080u) != 0;
}

// Whole bytes straight from the input buffer while the reader holds fewer
// than 25 bits and they are neither 0xFF nor past its end: all at once when
// none of the bytes taken is 0xFF, else one at a time. Either way the bits
// and the bytes consumed are those of taking them one by one.
inline void FastFill(Bits& b) {
    if (b.left < 25 && b.avail >= 4) {
        const u8* p = b.next;
        u32 w = u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
        int k = (32 - b.left) >> 3;  // bytes that bring the count to 25 or more
        u32 rest = k == 4 ? 0 : 0xFFFFFFFFu >> (8 * k);  // the bytes not taken
        if (!HasFF(w & ~rest)) {
            b.buf = u32((u64(b.buf) << (8 * k)) | (w >> (32 - 8 * k)));
            b.left += 8 * k;
            b.next += k;
            b.avail -= k;
            return;
        }
    }
    while (b.left < 25 && b.avail > 0 && *b.next != 0xFF) {
        b.buf = (b.buf << 8) | *b.next++;
        --b.avail;
        b.left += 8;
    }
}

inline void Need(JpegContext* j, JpegDecoder* d, Bits& b, int n) {
    FastFill(b);
    if (b.left >= n) return;
    Store(d, b);
    JpegFillBits(j, n);
    Load(d, b);
}

inline int Take(JpegContext* j, JpegDecoder* d, Bits& b, int n) {
    if (b.left < n) Need(j, d, b, n);
    b.left -= n;
    return int((b.buf >> b.left) & ((1u << n) - 1));
}

// A symbol the general way: the 8-bit prefix table, else the slow decoder.
inline int Symbol(JpegContext* j, JpegDecoder* d, Bits& b, const HuffTable* t) {
    if (b.left < 8) {
        FastFill(b);
        if (b.left < 8) {
            Store(d, b);
            JpegFillBits(j, 0);
            if (d->bitsLeft < 8) {
                int sym = JpegHuffDecodeSlow(j, t, 1);
                Load(d, b);
                return sym;
            }
            Load(d, b);
        }
    }
    u32 peek = (b.buf >> (b.left - 8)) & 0xFF;
    int n = t->lookNbits[peek];
    if (n != 0) {
        b.left -= n;
        return t->lookSym[peek];
    }
    Store(d, b);
    int sym = JpegHuffDecodeSlow(j, t, 9);
    Load(d, b);
    return sym;
}

// The combined table's entry for the next bits, or 0: below 8 bits the
// general way fills first, and an entry may take no more bits than the
// reader holds (an entry depends on the bits it takes only, so the zeros
// that stand in for missing lookahead bits do not matter). Either way no
// byte is read earlier or later than before.
inline u32 FastEntry(const Bits& b, const HuffTable* t) {
    if (b.left < 8) return 0;
    u32 e = t->fast[(u64(b.buf) << kFastBits >> b.left) & ((1u << kFastBits) - 1)];
    return (e & kFastLength) <= u32(b.left) ? e : 0;
}

inline void DecodeBlock(JpegContext* j, JpegDecoder* d, Bits& reader, int ci, i16* block,
                        const HuffTable* dc, const HuffTable* ac) {
    // A copy the compiler can keep in registers (the caller's may live in memory).
    Bits b = reader;
    int diff = 0;
    // Below 8 bits the general way starts with this same fill.
    if (b.left < 8) FastFill(b);
    u32 e = FastEntry(b, dc);
    int sym = int((e >> 8) & 0xFF);
    if ((e & kFastValue) != 0 && sym <= 15) {
        b.left -= int(e & kFastLength);
        diff = i16(e >> 16);
    } else {
        if (e != 0 && sym <= 15) b.left -= int(e & kFastLength);
        else sym = Symbol(j, d, b, dc);
        // Symbols above 15 exist in no valid stream: a difference of 0.
        if (sym != 0 && sym <= 15) diff = Extend(Take(j, d, b, sym), sym);
    }
    d->lastDc[ci] = i16(d->lastDc[ci] + diff);
    block[0] = d->lastDc[ci];

    for (int k = 1; k < 64; ++k) {
        if (b.left < 8) FastFill(b);
        e = FastEntry(b, ac);
        int v = 0;
        if (e != 0) {
            b.left -= int(e & kFastLength);
            sym = int((e >> 8) & 0xFF);
            v = i16(e >> 16);
        } else {
            sym = Symbol(j, d, b, ac);
        }
        int r = sym >> 4;
        int n = sym & 15;
        if (n != 0) {
            k += r;
            if ((e & kFastValue) == 0) v = Extend(Take(j, d, b, n), n);
            // A run past position 63 (corrupt data) lands on position 0,
            // in place of the DC value (docs/jpeg.md).
            block[k < 64 ? kNatural[k] : 0] = i16(v);
        } else if (r != 15) {
            break;
        } else {
            k += 15;
        }
    }
    reader = b;
}

// A block once the data has ended: zero bits are all that is left and the
// bit buffer is empty, so the block is what it was the first time at this
// bit count; the first time it is decoded and remembered. 0 when there is
// no memory for remembering (the caller decodes as usual), 2 for a block
// made from what was remembered, 1 for one decoded.
int NoDataBlock(JpegContext* j, JpegDecoder* d, Bits& b, int ci, i16* block, const HuffTable* dc,
                const HuffTable* ac) {
    if (d->noData == nullptr) {
        d->noData = static_cast<JpegNoData*>(MemAlloc(sizeof(JpegNoData)));
        if (d->noData == nullptr) return 0;
        for (auto& perComponent : d->noData->entry)
            for (JpegNoDataBlock& e : perComponent) e.bitsAfter = -1;
    }
    JpegNoDataBlock& e = d->noData->entry[ci][b.left];
    if (e.bitsAfter < 0) {
        i16 before = d->lastDc[ci];
        DecodeBlock(j, d, b, ci, block, dc, ac);
        if (b.buf != 0 || d->atMarker == 0 || u32(b.left) > 32) return 1;
        // A run that landed on position 0 replaced the DC value, which the
        // remembered form rebuilds from the predictor: such a block is
        // decoded every time.
        if (block[0] != d->lastDc[ci]) return 1;
        e.dcStep = i16(d->lastDc[ci] - before);
        u16 any = 0;
        for (int i = 1; i < 64; ++i) any = u16(any | u16(block[i]));
        e.acZero = any == 0;
        memcpy(e.ac, block, sizeof e.ac);
        e.bitsAfter = i16(b.left);
        return 1;
    }
    d->lastDc[ci] = i16(d->lastDc[ci] + e.dcStep);
    block[0] = d->lastDc[ci];
    b.left = e.bitsAfter;
    if (!e.acZero) memcpy(block + 1, e.ac + 1, 63 * sizeof(i16));
    return 2;
}

// Decodes a block; true when it was made from a remembered one.
inline bool Block(JpegContext* j, JpegDecoder* d, Bits& b, int ci, i16* block, const HuffTable* dc,
                  const HuffTable* ac) {
    if (b.buf == 0 && d->atMarker != 0 && u32(b.left) <= 32) {
        int made = NoDataBlock(j, d, b, ci, block, dc, ac);
        if (made != 0) return made == 2;
    }
    DecodeBlock(j, d, b, ci, block, dc, ac);
    return false;
}

inline void RestartIfDue(JpegContext* j, JpegDecoder* d, Bits& b) {
    if (d->restartInterval == 0) return;
    if (d->restartsToGo == 0) {
        Store(d, b);
        JpegRestart(j);
        Load(d, b);
    }
    --d->restartsToGo;
}

}  // namespace

void JpegDecodeRowSingle(JpegContext* j, i16* const* coef) {
    JpegDecoder* d = j->current;
    i16* row = coef[0];
    memset(row, 0, size_t(d->mcusPerRow) * 64 * sizeof(i16));
    int ci = d->mcuMembership[0];
    const JpegComponent* c = d->scanComponents[ci];
    const HuffTable* dc = d->dcTables[c->dcTable];
    const HuffTable* ac = d->acTables[c->acTable];
    Bits b;
    Load(d, b);
    bool noData = true;
    for (u32 m = 0; m < d->mcusPerRow; ++m) {
        RestartIfDue(j, d, b);
        noData &= Block(j, d, b, ci, row + size_t(m) * 64, dc, ac);
    }
    Store(d, b);
    d->rowNoData = noData;
}

void JpegDecodeRowInterleaved(JpegContext* j, i16* const* coef) {
    JpegDecoder* d = j->current;
    // Where block k of an MCU starts, relative to the MCU's first block of
    // its component, and its tables.
    size_t offset[kJpegMaxBlocksInMcu];
    const HuffTable* dcs[kJpegMaxBlocksInMcu];
    const HuffTable* acs[kJpegMaxBlocksInMcu];
    int comp[kJpegMaxBlocksInMcu];
    int b = 0;
    for (int i = 0; i < d->scanComponentCount; ++i) {
        const JpegComponent* c = d->scanComponents[i];
        memset(coef[i], 0, size_t(c->mcuHeight) * (c->paddedWidth / 8) * 64 * sizeof(i16));
        size_t perRow = c->paddedWidth / 8;
        for (int yy = 0; yy < c->mcuHeight; ++yy)
            for (int xx = 0; xx < c->mcuWidth && b < kJpegMaxBlocksInMcu; ++xx, ++b) {
                offset[b] = (yy * perRow + xx) * 64;
                comp[b] = i;
            }
    }
    for (int k = 0; k < d->blocksInMcu; ++k) {
        const JpegComponent* c = d->scanComponents[d->mcuMembership[k]];
        dcs[k] = d->dcTables[c->dcTable];
        acs[k] = d->acTables[c->acTable];
    }
    Bits bits;
    Load(d, bits);
    bool noData = true;
    for (u32 m = 0; m < d->mcusPerRow; ++m) {
        RestartIfDue(j, d, bits);
        for (int k = 0; k < d->blocksInMcu; ++k) {
            int i = comp[k];
            i16* block = coef[i] + size_t(m) * d->scanComponents[i]->mcuWidth * 64 + offset[k];
            noData &= Block(j, d, bits, d->mcuMembership[k], block, dcs[k], acs[k]);
        }
    }
    Store(d, bits);
    d->rowNoData = noData;
}

void JpegRestart(JpegContext* j) {
    JpegDecoder* d = j->current;
    d->bitsLeft = 0;
    d->atMarker = 0;
    int m = JpegNextMarker(j);
    for (;;) {
        if (m == 0xD0 + d->nextRestart) break;
        if (m < 0xC0) {
            m = JpegNextMarker(j);
            continue;
        }
        if (m < 0xD0 || m > 0xD7) {
            JpegUnread(j, m);
            JpegUnread(j, 0xFF);
            break;
        }
        int ahead = (m - 0xD0 - d->nextRestart + 8) & 7;
        if (ahead == 1 || ahead == 2) {
            // A later restart marker: the data up to it decode from zero bits.
            JpegUnread(j, m);
            JpegUnread(j, 0xFF);
            break;
        }
        if (ahead == 7 || ahead == 6) {
            m = JpegNextMarker(j);  // an earlier one: drop it and look further
            continue;
        }
        break;  // any other restart marker is taken for the expected one
    }
    for (int i = 0; i < 4; ++i) d->lastDc[i] = 0;
    d->restartsToGo = i16(d->restartInterval);
    d->nextRestart = u16((d->nextRestart + 1) & 7);
}

}  // namespace tj
