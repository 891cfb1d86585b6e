// Arithmetic-coded scans (SOF9 sequential, SOF10 progressive), into the
// coefficient store.
//
// The binary decoder is the adaptive one of the JPEG standard: a 16-bit
// interval register A, a code register C whose upper 16 bits are compared
// with A, and one byte read whenever 8 bits have been shifted out. Every
// decision is coded in a statistics bin (a probability state and the more
// probable symbol); the bins of each conditioning table are laid out as the
// standard's statistical models give them, reset at the start of each scan
// and after each restart marker. A marker ends the data: from there the
// decoder is fed zero bytes, so cut or corrupt data decode to the end.
#include <string.h>

#include "jpeg/jpeg_ext.h"
#include "jpeg/jpeg_internal.h"

namespace tj {

namespace {

// Probability estimation: for each state, Qe and the next state after a
// less probable and a more probable symbol, and whether a less probable
// symbol exchanges the sense of the more probable one. State 113 is the
// fixed estimate of one half used for signs and refinement bits.
struct QeState {
    u16 qe;
    u8 nextLps, nextMps, exchange;
};
constexpr QeState kQe[114] = {
    {0x5A1D, 1, 1, 1},     {0x2586, 14, 2, 0},    {0x1114, 16, 3, 0},    {0x080B, 18, 4, 0},
    {0x03D8, 20, 5, 0},    {0x01DA, 23, 6, 0},    {0x00E5, 25, 7, 0},    {0x006F, 28, 8, 0},
    {0x0036, 30, 9, 0},    {0x001A, 33, 10, 0},   {0x000D, 35, 11, 0},   {0x0006, 9, 12, 0},
    {0x0003, 10, 13, 0},   {0x0001, 12, 13, 0},   {0x5A7F, 15, 15, 1},   {0x3F25, 36, 16, 0},
    {0x2CF2, 38, 17, 0},   {0x207C, 39, 18, 0},   {0x17B9, 40, 19, 0},   {0x1182, 42, 20, 0},
    {0x0CEF, 43, 21, 0},   {0x09A1, 45, 22, 0},   {0x072F, 46, 23, 0},   {0x055C, 48, 24, 0},
    {0x0406, 49, 25, 0},   {0x0303, 51, 26, 0},   {0x0240, 52, 27, 0},   {0x01B1, 54, 28, 0},
    {0x0144, 56, 29, 0},   {0x00F5, 57, 30, 0},   {0x00B7, 59, 31, 0},   {0x008A, 60, 32, 0},
    {0x0068, 62, 33, 0},   {0x004E, 63, 34, 0},   {0x003B, 32, 35, 0},   {0x002C, 33, 9, 0},
    {0x5AE1, 37, 37, 1},   {0x484C, 64, 38, 0},   {0x3A0D, 65, 39, 0},   {0x2EF1, 67, 40, 0},
    {0x261F, 68, 41, 0},   {0x1F33, 69, 42, 0},   {0x19A8, 70, 43, 0},   {0x1518, 72, 44, 0},
    {0x1177, 73, 45, 0},   {0x0E74, 74, 46, 0},   {0x0BFB, 75, 47, 0},   {0x09F8, 77, 48, 0},
    {0x0861, 78, 49, 0},   {0x0706, 79, 50, 0},   {0x05CD, 48, 51, 0},   {0x04DE, 50, 52, 0},
    {0x040F, 50, 53, 0},   {0x0363, 51, 54, 0},   {0x02D4, 52, 55, 0},   {0x025C, 53, 56, 0},
    {0x01F8, 54, 57, 0},   {0x01A4, 55, 58, 0},   {0x0160, 56, 59, 0},   {0x0125, 57, 60, 0},
    {0x00F6, 58, 61, 0},   {0x00CB, 59, 62, 0},   {0x00AB, 61, 63, 0},   {0x008F, 61, 32, 0},
    {0x5B12, 65, 65, 1},   {0x4D04, 80, 66, 0},   {0x412C, 81, 67, 0},   {0x37D8, 82, 68, 0},
    {0x2FE8, 83, 69, 0},   {0x293C, 84, 70, 0},   {0x2379, 86, 71, 0},   {0x1EDF, 87, 72, 0},
    {0x1AA9, 87, 73, 0},   {0x174E, 72, 74, 0},   {0x1424, 72, 75, 0},   {0x119C, 74, 76, 0},
    {0x0F6B, 74, 77, 0},   {0x0D51, 75, 78, 0},   {0x0BB6, 77, 79, 0},   {0x0A40, 77, 48, 0},
    {0x5832, 80, 81, 1},   {0x4D1C, 88, 82, 0},   {0x438E, 89, 83, 0},   {0x3BDD, 90, 84, 0},
    {0x34EE, 91, 85, 0},   {0x2EAE, 92, 86, 0},   {0x299A, 93, 87, 0},   {0x2516, 86, 71, 0},
    {0x5570, 88, 89, 1},   {0x4CA9, 95, 90, 0},   {0x44D9, 96, 91, 0},   {0x3E22, 97, 92, 0},
    {0x3824, 99, 93, 0},   {0x32B4, 99, 94, 0},   {0x2E17, 93, 86, 0},   {0x56A8, 95, 96, 1},
    {0x4F46, 101, 97, 0},  {0x47E5, 102, 98, 0},  {0x41CF, 103, 99, 0},  {0x3C3D, 104, 100, 0},
    {0x375E, 99, 93, 0},   {0x5231, 105, 102, 0}, {0x4C0F, 106, 103, 0}, {0x4639, 107, 104, 0},
    {0x415E, 103, 99, 0},  {0x5627, 105, 106, 1}, {0x50E7, 108, 107, 0}, {0x4B85, 109, 103, 0},
    {0x5597, 110, 109, 0}, {0x504F, 111, 107, 0}, {0x5A10, 110, 111, 1}, {0x5522, 112, 109, 0},
    {0x59EB, 112, 111, 1}, {0x5A1D, 113, 113, 0},
};
constexpr u8 kFixedState = 113;

// A bin: the state index in bits 0..6, the more probable symbol in bit 7.
using Bin = u8;

struct Coder {
    JpegContext* j;
    u32 c;
    u32 a;
    int ct;
    bool atMarker;
};

// The next data byte; 0 from a marker on (the marker stays unread).
inline u32 ByteIn(Coder& k) {
    if (k.atMarker) return 0;
    int b = JpegReadByte(k.j);
    if (b != 0xFF) return u32(b);
    int next = JpegReadByte(k.j);
    if (next == 0) return 0xFF;
    JpegUnread(k.j, next);
    JpegUnread(k.j, 0xFF);
    k.atMarker = true;
    return 0;
}

void Start(Coder& k) {
    k.c = ByteIn(k) << 8;
    k.c = (k.c | ByteIn(k)) << 16;
    k.ct = 0;
    k.a = 0x10000;
}

inline int Decode(Coder& k, Bin* bin) {
    const QeState& q = kQe[*bin & 0x7F];
    int mps = *bin >> 7;
    int d;
    k.a -= q.qe;
    if ((k.c >> 16) < k.a) {
        if (k.a >= 0x8000) return mps;
        // The more probable sub-interval, now the smaller one: the symbols
        // exchange when A fell below Qe.
        if (k.a < q.qe) {
            d = 1 - mps;
            *bin = Bin((q.exchange ? (1 - mps) << 7 : mps << 7) | q.nextLps);
        } else {
            d = mps;
            *bin = Bin((mps << 7) | q.nextMps);
        }
    } else {
        k.c -= k.a << 16;
        if (k.a < q.qe) {
            d = mps;
            *bin = Bin((mps << 7) | q.nextMps);
        } else {
            d = 1 - mps;
            *bin = Bin((q.exchange ? (1 - mps) << 7 : mps << 7) | q.nextLps);
        }
        k.a = q.qe;
    }
    do {
        if (k.ct == 0) {
            k.c |= ByteIn(k) << 8;
            k.ct = 8;
        }
        k.a <<= 1;
        k.c <<= 1;
        --k.ct;
    } while (k.a < 0x8000);
    return d;
}

struct Stats {
    Bin dc[4][kArithDcBins];
    Bin ac[4][kArithAcBins];
    Bin fixed;
};

struct ScanState {
    JpegContext* j;
    JpegDecoder* d;
    const JpegScan* scan;
    Coder k;
    Stats* stats;
    int pred[4];
    int context[4];  // DC context of each scan component: 0, 4, 8, 12 or 16
    int lower[4], upper[4];  // DC classification bounds per scan component
};

void Reset(ScanState& st) {
    memset(st.stats, 0, sizeof(Stats));
    st.stats->fixed = kFixedState;
    for (int i = 0; i < 4; ++i) st.pred[i] = st.context[i] = 0;
    Start(st.k);
}

// The magnitude of a non-zero value after its first magnitude decision was
// 1: the category through bins x1, then x2, x2 + 1, ..., and the bits below
// the top one through the matching bins 14 further on. 0 for corrupt data
// (a category beyond 15).
int Magnitude(Coder& k, Bin* x1, Bin* x2) {
    int m = 1;
    Bin* bin = x1;
    if (Decode(k, bin)) {
        m = 2;
        bin = x2;
        while (Decode(k, bin)) {
            m <<= 1;
            if (m == 0x8000) return 0;
            ++bin;
        }
    }
    int v = m;
    bin += 14;
    for (int b = m >> 1; b != 0; b >>= 1)
        if (Decode(k, bin)) v |= b;
    return v + 1;
}

// A DC difference with its context update.
int DcDiff(ScanState& st, int i) {
    Bin* bins = st.stats->dc[st.scan->dcTable[i]];
    Bin* s0 = bins + st.context[i];
    if (!Decode(st.k, s0)) {
        st.context[i] = 0;
        return 0;
    }
    int negative = Decode(st.k, s0 + 1);
    Bin* first = s0 + 2 + negative;
    int v = 1;
    if (Decode(st.k, first)) {
        v = Magnitude(st.k, bins + 20, bins + 21);
        if (v == 0) return 0;
    }
    // The classification of this difference conditions the next one.
    if (v <= st.lower[i]) st.context[i] = 0;
    else if (v <= st.upper[i]) st.context[i] = negative ? 8 : 4;
    else st.context[i] = negative ? 16 : 12;
    return negative ? -v : v;
}

bool DcFirst(ScanState& st, int i, i16* block) {
    st.pred[i] = i16(st.pred[i] + DcDiff(st, i));
    block[0] = i16(u16(u32(st.pred[i]) << st.scan->al));
    return true;
}

bool DcRefine(ScanState& st, i16* block) {
    if (Decode(st.k, &st.stats->fixed)) block[0] = i16(block[0] | (1 << st.scan->al));
    return true;
}

// AC coefficients ss..se of a first (or sequential) scan, with the bins
// and conditioning of table `table`.
bool AcFirst(ScanState& st, i16* block, int ss, int table) {
    const JpegScan& sc = *st.scan;
    Bin* bins = st.stats->ac[table];
    int kx = st.d->ext->acKx[table];
    for (int k = ss; k <= sc.se; ++k) {
        Bin* se = bins + 3 * (k - 1);
        if (Decode(st.k, se)) break;  // end of block
        while (!Decode(st.k, se + 1)) {
            se += 3;
            if (++k > sc.se) return false;  // corrupt: no coefficient left for the run
        }
        int negative = Decode(st.k, &st.stats->fixed);
        int v = 1;
        if (Decode(st.k, se + 2)) {
            Bin* x2 = bins + (k <= kx ? 189 : 217);
            v = Magnitude(st.k, se + 2, x2);
            if (v == 0) return false;
        }
        block[kJpegNatural[k]] = i16(u16(u32(negative ? -v : v) << sc.al));
    }
    return true;
}

bool AcRefine(ScanState& st, i16* block) {
    const JpegScan& sc = *st.scan;
    Bin* bins = st.stats->ac[sc.acTable[0]];
    int p1 = 1 << sc.al;
    // Past the last coefficient already non-zero, an end of block may come.
    int last = sc.se;
    while (last >= sc.ss && block[kJpegNatural[last]] == 0) --last;
    for (int k = sc.ss; k <= sc.se; ++k) {
        Bin* se = bins + 3 * (k - 1);
        if (k > last && Decode(st.k, se)) break;
        for (;;) {
            i16* coef = &block[kJpegNatural[k]];
            if (*coef != 0) {
                if (Decode(st.k, se + 2)) *coef = i16(*coef >= 0 ? *coef + p1 : *coef - p1);
                break;
            }
            if (Decode(st.k, se + 1)) {
                *coef = i16(Decode(st.k, &st.stats->fixed) ? -p1 : p1);
                break;
            }
            se += 3;
            if (++k > sc.se) return false;
        }
    }
    return true;
}

}  // namespace

bool JpegDecodeArithScan(JpegContext* j, const JpegScan& scan) {
    JpegDecoder* d = j->current;
    JpegExt* e = d->ext;
    Stats stats;
    ScanState st{};
    st.j = j;
    st.d = d;
    st.scan = &scan;
    st.k.j = j;
    st.stats = &stats;
    for (int i = 0; i < scan.count; ++i) {
        int t = scan.dcTable[i];
        st.lower[i] = e->dcL[t] == 0 ? 0 : 1 << (e->dcL[t] - 1);
        st.upper[i] = 1 << e->dcU[t];
    }
    d->restartsToGo = i16(d->restartInterval);
    d->nextRestart = 0;
    Reset(st);
    auto restart = [&] {
        JpegRestart(j);
        st.k.atMarker = false;
        Reset(st);
    };
    bool dc = scan.ss == 0;
    bool first = scan.ah == 0;
    if (!e->progressive) {
        // Sequential: each block's DC difference, then its AC coefficients.
        JpegExtWalk(d, scan, restart, [&](int i, i16* b) {
            DcFirst(st, i, b);
            return AcFirst(st, b, 1, scan.acTable[i]);
        });
    } else if (dc && first) {
        JpegExtWalk(d, scan, restart, [&](int i, i16* b) { return DcFirst(st, i, b); });
    } else if (dc) {
        JpegExtWalk(d, scan, restart, [&](int, i16* b) { return DcRefine(st, b); });
    } else if (first) {
        JpegExtWalk(d, scan, restart, [&](int, i16* b) { return AcFirst(st, b, scan.ss, scan.acTable[0]); });
    } else {
        JpegExtWalk(d, scan, restart, [&](int, i16* b) { return AcRefine(st, b); });
    }
    return true;
}

}  // namespace tj
