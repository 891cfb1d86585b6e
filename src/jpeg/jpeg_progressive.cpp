// Huffman-coded scans of a progressive frame (SOF2), into the coefficient
// store: DC first scans (one or more components), DC refinement scans (one
// bit per block), AC first scans over a spectral band with end-of-band runs,
// and AC refinement scans (correction bits for coefficients already
// non-zero, new coefficients of magnitude one). Coefficients are stored
// with the scan's point transform applied (shifted left by Al), undequantised.
//
// Corrupt data never stops a scan: the bit reader feeds zero bits once the
// data end, over-long codes give symbol 0 and a run past the band's end is
// dropped, as in sequential scans.
#include "jpeg/jpeg_ext.h"
#include "jpeg/jpeg_internal.h"

namespace tj {

namespace {

// A symbol: the 8-bit prefix table, else the code bit by bit.
inline int Symbol(StreamRec* s, JpegDecoder* d, const HuffTable* t) {
    if (d->bitsLeft < 8) JpegFillBits(s, 0);
    if (d->bitsLeft < 8) return JpegHuffDecodeSlow(s, t, 1);
    u32 peek = (d->bitBuffer >> (d->bitsLeft - 8)) & 0xFF;
    int n = t->lookNbits[peek];
    if (n == 0) return JpegHuffDecodeSlow(s, t, 9);
    d->bitsLeft = i16(d->bitsLeft - n);
    return t->lookSym[peek];
}

inline int Value(StreamRec* s, JpegDecoder* d, int n) {
    return n == 0 ? 0 : JpegExtend(JpegTakeBits(s, d, n), n);
}

inline i16 Shifted(int v, int al) { return i16(u16(u32(v) << al)); }

struct ScanState {
    StreamRec* s;
    JpegDecoder* d;
    const JpegScan* scan;
    const HuffTable* tables[4];
    int pred[4];
    u32 eobRun;
};

void DcFirst(ScanState& st, int i, i16* block) {
    int n = Symbol(st.s, st.d, st.tables[i]);
    // Categories above 15 exist in no valid stream: a difference of 0.
    int diff = n <= 15 ? Value(st.s, st.d, n) : 0;
    st.pred[i] = i16(st.pred[i] + diff);
    block[0] = Shifted(st.pred[i], st.scan->al);
}

void DcRefine(ScanState& st, i16* block) {
    if (JpegTakeBits(st.s, st.d, 1)) block[0] = i16(block[0] | (1 << st.scan->al));
}

void AcFirst(ScanState& st, i16* block) {
    if (st.eobRun > 0) {
        --st.eobRun;
        return;
    }
    const JpegScan& sc = *st.scan;
    for (int k = sc.ss; k <= sc.se; ++k) {
        int rs = Symbol(st.s, st.d, st.tables[0]);
        int r = rs >> 4, n = rs & 15;
        if (n != 0) {
            k += r;
            int v = Value(st.s, st.d, n);
            if (k <= sc.se) block[kJpegNatural[k]] = Shifted(v, sc.al);
        } else if (r == 15) {
            k += 15;
        } else {
            // End of band here and in the next (2^r + r bits) - 1 blocks.
            st.eobRun = (1u << r) - 1;
            if (r != 0) st.eobRun += u32(JpegTakeBits(st.s, st.d, r));
            return;
        }
    }
}

// A correction bit for a coefficient already non-zero: the bit Al of its
// magnitude.
inline void Correct(ScanState& st, i16* coef) {
    if (JpegTakeBits(st.s, st.d, 1) == 0) return;
    int p1 = 1 << st.scan->al;
    if ((*coef & p1) != 0) return;
    *coef = i16(*coef >= 0 ? *coef + p1 : *coef - p1);
}

void AcRefine(ScanState& st, i16* block) {
    const JpegScan& sc = *st.scan;
    int k = sc.ss;
    if (st.eobRun == 0) {
        for (; k <= sc.se; ++k) {
            int rs = Symbol(st.s, st.d, st.tables[0]);
            int r = rs >> 4, n = rs & 15;
            int value = 0;
            if (n != 0) {
                // A new coefficient of magnitude 1 (other sizes are corrupt
                // data and taken as 1), after r zero-history coefficients.
                value = JpegTakeBits(st.s, st.d, 1) ? (1 << sc.al) : -(1 << sc.al);
            } else if (r != 15) {
                st.eobRun = 1u << r;
                if (r != 0) st.eobRun += u32(JpegTakeBits(st.s, st.d, r));
                break;
            }
            // Skip r coefficients still zero (refining the non-zero ones on
            // the way); a ZRL skips 16.
            for (; k <= sc.se; ++k) {
                i16* coef = &block[kJpegNatural[k]];
                if (*coef != 0) {
                    Correct(st, coef);
                } else {
                    if (r == 0) break;
                    --r;
                }
            }
            if (value != 0 && k <= sc.se) block[kJpegNatural[k]] = i16(value);
        }
    }
    if (st.eobRun > 0) {
        // Inside an end-of-band run: only correction bits for the rest.
        for (; k <= sc.se; ++k) {
            i16* coef = &block[kJpegNatural[k]];
            if (*coef != 0) Correct(st, coef);
        }
        --st.eobRun;
    }
}

}  // namespace

bool JpegDecodeHuffmanScan(StreamRec* s, const JpegScan& scan) {
    JpegDecoder* d = s->jpeg.current;
    ScanState st{};
    st.s = s;
    st.d = d;
    st.scan = &scan;
    bool dc = scan.ss == 0;
    bool first = scan.ah == 0;
    if (dc && first) {
        for (int i = 0; i < scan.count; ++i) {
            HuffTable* t = d->dcTables[scan.dcTable[i]];
            if (t == nullptr || JpegBuildTable(t) != 0) return false;
            st.tables[i] = t;
        }
    } else if (!dc) {
        HuffTable* t = d->acTables[scan.acTable[0]];
        if (t == nullptr || JpegBuildTable(t) != 0) return false;
        st.tables[0] = t;
    }
    d->bitsLeft = 0;
    d->bitBuffer = 0;
    d->atMarker = 0;
    d->restartsToGo = i16(d->restartInterval);
    d->nextRestart = 0;
    auto restart = [&] {
        JpegRestart(s);
        for (int& p : st.pred) p = 0;
        st.eobRun = 0;
    };
    if (dc && first) {
        JpegExtWalk(d, scan, restart, [&](int i, i16* b) { DcFirst(st, i, b); return true; });
    } else if (dc) {
        JpegExtWalk(d, scan, restart, [&](int, i16* b) { DcRefine(st, b); return true; });
    } else if (first) {
        JpegExtWalk(d, scan, restart, [&](int, i16* b) { AcFirst(st, b); return true; });
    } else {
        JpegExtWalk(d, scan, restart, [&](int, i16* b) { AcRefine(st, b); return true; });
    }
    return true;
}

}  // namespace tj
