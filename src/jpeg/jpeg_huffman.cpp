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

#include "jpeg/jpeg_internal.h"

namespace tj {

namespace {

// Natural (row-major) index of each zigzag position.
constexpr u8 kNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

inline int TakeBits(StreamRec* s, JpegDecoder* d, int n) {
    if (d->bitsLeft < n) JpegFillBits(s, n);
    d->bitsLeft = i16(d->bitsLeft - n);
    return int((d->bitBuffer >> d->bitsLeft) & ((1u << n) - 1));
}

inline int Extend(int r, int n) {
    return r < (1 << (n - 1)) ? r - (1 << n) + 1 : r;
}

}  // namespace

u16 JpegBuildTable(HuffTable* t) {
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
            if (prefix >= 256) return kJpegStatusBad;  // over-full table
            u32 span = 1u << (8 - l);
            for (u32 j = 0; j < span && prefix + j < 256; ++j) {
                t->lookNbits[prefix + j] = u16(l);
                t->lookSym[prefix + j] = t->symbols[k];
            }
        }
    }
    return 0;
}

u16 JpegBuildTables(StreamRec* s) {
    JpegDecoder* d = s->jpeg.current;
    for (int i = 0; i < d->scanComponentCount; ++i) {
        const JpegComponent* c = d->scanComponents[i];
        HuffTable* dc = d->dcTables[c->dcTable];
        if (dc == nullptr) return kJpegStatusBad;
        u16 st = JpegBuildTable(dc);
        if (st != 0) return st;
        HuffTable* ac = d->acTables[c->acTable];
        if (ac != nullptr) {
            st = JpegBuildTable(ac);
            if (st != 0) return st;
        }
        d->lastDc[i] = 0;
    }
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 64; ++k) d->quantNatural[t][kNatural[k]] = d->quant[t][k];
    d->restartsToGo = i16(d->restartInterval);
    d->nextRestart = 0;
    d->atMarker = 0;
    return 0;
}

void JpegFillBits(StreamRec* s, int need) {
    JpegDecoder* d = s->jpeg.current;
    while (d->bitsLeft < 25) {
        if (d->atMarker) {
            if (d->bitsLeft >= need) return;
            d->bitBuffer <<= 8;
            d->bitsLeft = i16(d->bitsLeft + 8);
            continue;
        }
        int b = JpegReadByte(s);
        if (b == 0xFF) {
            int c = JpegReadByte(s);
            if (c != 0) {
                // A marker: it stays in the byte source; zero bits from here.
                JpegUnread(s, c);
                JpegUnread(s, 0xFF);
                d->atMarker = 1;
                if (d->bitsLeft >= need) return;
                b = 0;
            }
        }
        d->bitBuffer = (d->bitBuffer << 8) | u32(b);
        d->bitsLeft = i16(d->bitsLeft + 8);
    }
}

int JpegHuffDecodeSlow(StreamRec* s, const HuffTable* t, int minLength) {
    JpegDecoder* d = s->jpeg.current;
    i32 code = TakeBits(s, d, minLength);
    int l = minLength;
    while (l <= 16 && code > t->maxCode[l]) {
        code = (code << 1) | TakeBits(s, d, 1);
        ++l;
    }
    if (l > 16) return 0;
    u32 index = u16(t->valPtr[l] + u16(code) - u16(t->minCode[l]));
    return index < 256 ? t->symbols[index] : 0;
}

int JpegDecodeSymbol(StreamRec* s, const HuffTable* t) {
    JpegDecoder* d = s->jpeg.current;
    if (d->bitsLeft < 8) {
        JpegFillBits(s, 0);
        if (d->bitsLeft < 8) return JpegHuffDecodeSlow(s, t, 1);
    }
    u32 peek = (d->bitBuffer >> (d->bitsLeft - 8)) & 0xFF;
    int n = t->lookNbits[peek];
    if (n != 0) {
        d->bitsLeft = i16(d->bitsLeft - n);
        return t->lookSym[peek];
    }
    return JpegHuffDecodeSlow(s, t, 9);
}

namespace {

// The bit reader's state held in registers while a block is decoded; it is
// written back to the decoder record around every call that uses it there.
struct LocalBits {
    u32 buf;
    int left;
};

inline void Store(JpegDecoder* d, const LocalBits& b) {
    d->bitBuffer = b.buf;
    d->bitsLeft = i16(b.left);
}
inline void Load(const JpegDecoder* d, LocalBits& b) {
    b.buf = d->bitBuffer;
    b.left = d->bitsLeft;
}

// Whole bytes straight from the input buffer while they are neither 0xFF
// nor past its end; the general fill for the rest. The bits delivered are
// the same whenever the fill happens.
inline void Need(StreamRec* s, JpegDecoder* d, LocalBits& b, int n) {
    while (b.left < 25 && d->bufferLeft > 0 && *d->nextByte != 0xFF) {
        b.buf = (b.buf << 8) | *d->nextByte++;
        --d->bufferLeft;
        b.left += 8;
    }
    if (b.left >= n) return;
    Store(d, b);
    JpegFillBits(s, n);
    Load(d, b);
}

inline int Take(StreamRec* s, JpegDecoder* d, LocalBits& b, int n) {
    if (b.left < n) Need(s, d, b, n);
    b.left -= n;
    return int((b.buf >> b.left) & ((1u << n) - 1));
}

inline int Symbol(StreamRec* s, JpegDecoder* d, LocalBits& b, const HuffTable* t) {
    if (b.left < 8) {
        while (b.left < 25 && d->bufferLeft > 0 && *d->nextByte != 0xFF) {
            b.buf = (b.buf << 8) | *d->nextByte++;
            --d->bufferLeft;
            b.left += 8;
        }
        if (b.left < 8) {
            Store(d, b);
            JpegFillBits(s, 0);
            if (d->bitsLeft < 8) {
                int sym = JpegHuffDecodeSlow(s, t, 1);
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
    int sym = JpegHuffDecodeSlow(s, t, 9);
    Load(d, b);
    return sym;
}

}  // namespace

void JpegDecodeBlock(StreamRec* s, int ci, i16* block) {
    JpegDecoder* d = s->jpeg.current;
    const JpegComponent* c = d->scanComponents[ci];
    const HuffTable* dc = d->dcTables[c->dcTable];
    const HuffTable* ac = d->acTables[c->acTable];
    LocalBits b;
    Load(d, b);

    int sym = Symbol(s, d, b, dc);
    int diff = 0;
    // Symbols above 15 exist in no valid stream: a difference of 0.
    if (sym != 0 && sym <= 15) diff = Extend(Take(s, d, b, sym), sym);
    d->lastDc[ci] = i16(d->lastDc[ci] + diff);
    block[0] = d->lastDc[ci];

    for (int k = 1; k < 64; ++k) {
        sym = Symbol(s, d, b, ac);
        int r = sym >> 4;
        int n = sym & 15;
        if (n != 0) {
            k += r;
            int v = Extend(Take(s, d, b, n), n);
            // A run past position 63 (corrupt data) drops its coefficient.
            if (k < 64) block[kNatural[k]] = i16(v);
        } else if (r != 15) {
            break;
        } else {
            k += 15;
        }
    }
    Store(d, b);
}

void JpegDecodeRowSingle(StreamRec* s, i16* const* coef) {
    JpegDecoder* d = s->jpeg.current;
    i16* row = coef[0];
    memset(row, 0, size_t(d->mcusPerRow) * 64 * sizeof(i16));
    int ci = d->mcuMembership[0];
    for (u32 m = 0; m < d->mcusPerRow; ++m) {
        if (d->restartInterval != 0) {
            if (d->restartsToGo == 0) JpegRestart(s);
            --d->restartsToGo;
        }
        JpegDecodeBlock(s, ci, row + size_t(m) * 64);
    }
}

void JpegDecodeRowInterleaved(StreamRec* s, i16* const* coef) {
    JpegDecoder* d = s->jpeg.current;
    i16* blocks[kJpegMaxBlocksInMcu];
    for (int i = 0; i < d->scanComponentCount; ++i) {
        const JpegComponent* c = d->scanComponents[i];
        memset(coef[i], 0, size_t(c->mcuHeight) * (c->paddedWidth / 8) * 64 * sizeof(i16));
    }
    for (u32 m = 0; m < d->mcusPerRow; ++m) {
        int b = 0;
        for (int i = 0; i < d->scanComponentCount; ++i) {
            const JpegComponent* c = d->scanComponents[i];
            size_t perRow = c->paddedWidth / 8;
            for (int yy = 0; yy < c->mcuHeight; ++yy)
                for (int xx = 0; xx < c->mcuWidth; ++xx)
                    blocks[b++] = coef[i] + (yy * perRow + size_t(m) * c->mcuWidth + xx) * 64;
        }
        if (d->restartInterval != 0) {
            if (d->restartsToGo == 0) JpegRestart(s);
            --d->restartsToGo;
        }
        for (int k = 0; k < d->blocksInMcu; ++k) JpegDecodeBlock(s, d->mcuMembership[k], blocks[k]);
    }
}

void JpegRestart(StreamRec* s) {
    JpegDecoder* d = s->jpeg.current;
    d->bitsLeft = 0;
    d->atMarker = 0;
    int m = JpegNextMarker(s);
    for (;;) {
        if (m == 0xD0 + d->nextRestart) break;
        if (m < 0xC0) {
            m = JpegNextMarker(s);
            continue;
        }
        if (m < 0xD0 || m > 0xD7) {
            JpegUnread(s, m);
            JpegUnread(s, 0xFF);
            break;
        }
        int ahead = (m - 0xD0 - d->nextRestart + 8) & 7;
        if (ahead == 1 || ahead == 2) {
            // A later restart marker: the data up to it decode from zero bits.
            JpegUnread(s, m);
            JpegUnread(s, 0xFF);
            break;
        }
        if (ahead == 7 || ahead == 6) {
            m = JpegNextMarker(s);  // an earlier one: drop it and look further
            continue;
        }
        break;  // any other restart marker is taken for the expected one
    }
    for (int i = 0; i < 4; ++i) d->lastDc[i] = 0;
    d->restartsToGo = i16(d->restartInterval);
    d->nextRestart = u16((d->nextRestart + 1) & 7);
}

}  // namespace tj
