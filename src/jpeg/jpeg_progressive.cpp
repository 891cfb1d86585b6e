// Huffman-coded scans of a progressive frame (SOF2), and of a sequential
// one whose scans each hold some of its components, into the coefficient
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

// The bit reader in locals for the length of a block (the record's i16
// count would otherwise be reloaded after every coefficient stored); written
// back around each restart. Past a marker it feeds zero bits, and counts
// them: once a block has taken one, the scan's data have run out.
struct Reader {
    JpegContext* j;
    JpegDecoder* d;
    u32 buf;
    int left;
    int zeros;  // of the bits held, how many at the low end stand for no data
    void Load() {
        buf = d->bitBuffer;
        left = d->bitsLeft;
    }
    void Save() {
        d->bitBuffer = buf;
        d->bitsLeft = i16(left);
    }
    void Fill(int need) {
        while (left < 25) {
            if (d->atMarker) {
                if (left >= need) return;
                buf <<= 8;
                left += 8;
                zeros += 8;
                continue;
            }
            // Whole bytes straight from the input buffer up to a 0xFF.
            const u8* p = d->nextByte;
            int avail = d->bufferLeft;
            while (left < 25 && avail > 0 && *p != 0xFF) {
                buf = (buf << 8) | *p++;
                --avail;
                left += 8;
            }
            d->nextByte = const_cast<u8*>(p);
            d->bufferLeft = i16(avail);
            if (left >= 25) return;
            int b = JpegReadByte(j);
            if (b == 0xFF) {
                int c = JpegReadByte(j);
                if (c != 0) {
                    // A marker: it stays in the byte source.
                    JpegUnread(j, c);
                    JpegUnread(j, 0xFF);
                    d->atMarker = 1;
                    continue;
                }
            }
            buf = (buf << 8) | u32(b);
            left += 8;
        }
    }
    int Take(int n) {
        if (left < n) Fill(n);
        left -= n;
        return int((buf >> left) & ((1u << n) - 1));
    }
    int Value(int n) { return n == 0 ? 0 : JpegExtend(Take(n), n); }
    // A symbol: the 8-bit prefix table, else the code bit by bit (codes
    // longer than 16 bits, corrupt data, give symbol 0).
    int Symbol(const HuffTable* t) {
        if (left < 8) Fill(0);
        int length = 1;
        if (left >= 8) {
            u32 peek = (buf >> (left - 8)) & 0xFF;
            int n = t->lookNbits[peek];
            if (n != 0) {
                left -= n;
                return t->lookSym[peek];
            }
            length = 9;
        }
        i32 code = Take(length);
        while (length <= 16 && code > t->maxCode[length]) {
            code = (code << 1) | Take(1);
            ++length;
        }
        if (length > 16) return 0;
        u32 index = u16(t->valPtr[length] + u16(code) - u16(t->minCode[length]));
        return index < 256 ? t->symbols[index] : 0;
    }
    // No bit of data is left before a marker (a bit standing for no data
    // may even have been taken).
    bool OutOfData() {
        if (left > zeros) return false;
        if (d->atMarker == 0) Fill(0);
        return d->atMarker != 0 && left <= zeros;
    }
};

inline i16 Shifted(int v, int al) { return i16(u16(u32(v) << al)); }

struct ScanState {
    JpegContext* j;
    JpegDecoder* d;
    const JpegScan* scan;
    const HuffTable* tables[4];
    int pred[4];
    u32 eobRun;
};

void DcFirst(ScanState& st, Reader& r, int i, i16* block) {
    int n = r.Symbol(st.tables[i]);
    // Categories above 15 exist in no valid stream: a difference of 0.
    int diff = n <= 15 ? r.Value(n) : 0;
    st.pred[i] = i16(st.pred[i] + diff);
    block[0] = Shifted(st.pred[i], st.scan->al);
}

void DcRefine(ScanState& st, Reader& r, i16* block) {
    if (r.Take(1)) block[0] = i16(block[0] | (1 << st.scan->al));
}

void AcFirst(ScanState& st, Reader& r, i16* block) {
    if (st.eobRun > 0) {
        --st.eobRun;
        return;
    }
    const JpegScan& sc = *st.scan;
    for (int k = sc.ss; k <= sc.se; ++k) {
        int rs = r.Symbol(st.tables[0]);
        int run = rs >> 4, n = rs & 15;
        if (n != 0) {
            k += run;
            int v = r.Value(n);
            if (k <= sc.se) block[kJpegNatural[k]] = Shifted(v, sc.al);
        } else if (run == 15) {
            k += 15;
        } else {
            // End of band here and in the next (2^run + run bits) - 1 blocks.
            st.eobRun = (1u << run) - 1;
            if (run != 0) st.eobRun += u32(r.Take(run));
            return;
        }
    }
}

// The AC coefficients of a sequential scan's block, with table `t`: a
// symbol of size 0 other than 15 zeros ends the block.
void AcSequential(Reader& r, const HuffTable* t, i16* block) {
    for (int k = 1; k <= 63; ++k) {
        int rs = r.Symbol(t);
        int run = rs >> 4, n = rs & 15;
        if (n != 0) {
            k += run;
            int v = r.Value(n);
            if (k <= 63) block[kJpegNatural[k]] = i16(v);
        } else if (run == 15) {
            k += 15;
        } else {
            return;
        }
    }
}

// A correction bit for a coefficient already non-zero: the bit Al of its
// magnitude.
inline void Correct(Reader& r, int p1, i16* coef) {
    int c = *coef;
    int sign = c >> 31;                // 0 or -1
    int step = (p1 ^ sign) - sign;     // p1 away from zero
    int apply = r.Take(1) & int((c & p1) == 0);
    *coef = i16(c + apply * step);
}

// Bit k set for each zigzag position k of the band whose coefficient is
// not zero.
inline u64 NonZero(const i16* block, int ss, int se) {
    u64 mask = 0;
    for (int k = ss; k <= se; ++k) mask |= u64(block[kJpegNatural[k]] != 0) << k;
    return mask;
}

// Bits lo..hi (hi < 64); 0 when hi < lo.
inline u64 Span(int lo, int hi) {
    if (hi < lo) return 0;
    u64 upTo = hi == 63 ? ~u64(0) : (u64(1) << (hi + 1)) - 1;
    return upTo & ~((u64(1) << lo) - 1);
}

// Correction bits for the non-zero coefficients at the positions in `m`,
// in order.
inline void CorrectAll(Reader& r, int p1, i16* block, u64 m) {
    while (m != 0) {
        Correct(r, p1, &block[kJpegNatural[__builtin_ctzll(m)]]);
        m &= m - 1;
    }
}

void AcRefine(ScanState& st, Reader& r, i16* block) {
    const JpegScan& sc = *st.scan;
    const int p1 = 1 << sc.al;
    int k = sc.ss;
    const u64 band = Span(sc.ss, sc.se);
    const u64 nonZero = NonZero(block, sc.ss, sc.se);
    if (st.eobRun == 0) {
        while (k <= sc.se) {
            int rs = r.Symbol(st.tables[0]);
            int run = rs >> 4, n = rs & 15;
            int value = 0;
            if (n != 0) {
                // A new coefficient of magnitude 1 (other sizes are corrupt
                // data and taken as 1), after `run` zero-history coefficients.
                value = r.Take(1) ? p1 : -p1;
            } else if (run != 15) {
                st.eobRun = 1u << run;
                if (run != 0) st.eobRun += u32(r.Take(run));
                break;
            }
            // Past `run` coefficients still zero (a ZRL: 15, and the zero
            // after them), refining the non-zero ones on the way: the new
            // coefficient goes to the next zero after them.
            u64 zeros = ~nonZero & band & ~((u64(1) << k) - 1);
            for (int i = 0; i < run && zeros != 0; ++i) zeros &= zeros - 1;
            int at = zeros != 0 ? __builtin_ctzll(zeros) : sc.se + 1;
            CorrectAll(r, p1, block, nonZero & Span(k, at - 1));
            if (value != 0 && at <= sc.se) block[kJpegNatural[at]] = i16(value);
            k = at + 1;
        }
    }
    if (st.eobRun > 0) {
        // Inside an end-of-band run: only correction bits for the rest.
        CorrectAll(r, p1, block, nonZero & Span(k, sc.se));
        --st.eobRun;
    }
}

}  // namespace

bool JpegDecodeHuffmanScan(JpegContext* j, const JpegScan& scan) {
    JpegDecoder* d = j->current;
    ScanState st{};
    st.j = j;
    st.d = d;
    st.scan = &scan;
    bool dc = scan.ss == 0;
    bool first = scan.ah == 0;
    const bool sequential = !d->ext->progressive;
    const HuffTable* ac[4] = {};
    if (sequential) {
        for (int i = 0; i < scan.count; ++i) {
            HuffTable* t = d->acTables[scan.acTable[i]];
            if (t == nullptr || JpegBuildTable(t) != JpegStatus::kOk) return false;
            ac[i] = t;
        }
    }
    if (dc && first) {
        for (int i = 0; i < scan.count; ++i) {
            HuffTable* t = d->dcTables[scan.dcTable[i]];
            if (t == nullptr || JpegBuildTable(t) != JpegStatus::kOk) return false;
            st.tables[i] = t;
        }
    } else if (!dc) {
        HuffTable* t = d->acTables[scan.acTable[0]];
        if (t == nullptr || JpegBuildTable(t) != JpegStatus::kOk) return false;
        st.tables[0] = t;
    }
    d->bitsLeft = 0;
    d->bitBuffer = 0;
    d->atMarker = 0;
    d->restartsToGo = i16(d->restartInterval);
    d->nextRestart = 0;
    Reader r{j, d, 0, 0, 0};
    auto restart = [&] {
        r.Save();
        JpegRestart(j);
        r.Load();
        r.zeros = 0;
        for (int& p : st.pred) p = 0;
        st.eobRun = 0;
    };
    auto run = [&](auto decode) {
        JpegExtWalk(d, scan, restart, [&](int i, i16* b) {
            // Once the data have run out the blocks keep what earlier scans
            // gave them: up to the next restart marker, or to the end of the
            // scan when no restart marker follows.
            if (r.OutOfData()) return JpegExtRestartAhead(j);
            decode(i, b);
            return true;
        });
        r.Save();
    };
    if (sequential) {
        run([&](int i, i16* b) {
            DcFirst(st, r, i, b);
            AcSequential(r, ac[i], b);
        });
    } else if (dc && first) {
        run([&](int i, i16* b) { DcFirst(st, r, i, b); });
    } else if (dc) {
        run([&](int, i16* b) { DcRefine(st, r, b); });
    } else if (first) {
        run([&](int, i16* b) { AcFirst(st, r, b); });
    } else {
        run([&](int, i16* b) { AcRefine(st, r, b); });
    }
    return true;
}

}  // namespace tj
