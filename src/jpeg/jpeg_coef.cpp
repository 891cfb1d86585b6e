// Extended JPEG frames: the coefficient store of the whole image, the scan
// loop that fills it from every scan of the frame, and the row routine that
// hands the driver one MCU row of stored coefficients at a time.
//
// The store is decoded when a read first resumes decoding (inside the read,
// so that data that end early are seen there as for any other file) and
// kept while the decoder record lives: a restored position only moves the
// driver's row counter. The record is reset for every strip of a JPEG TIFF
// page, and so is its store: a restore into another strip decodes it again.
#include <string.h>

#include "base/alloc.h"
#include "jpeg/jpeg_ext.h"
#include "jpeg/jpeg_internal.h"

namespace tj {

namespace {

bool Active(const JpegDecoder* d) { return JpegExtOwnsScans(d); }

void SkipSegment(JpegContext* j) { JpegSkip(j, JpegReadWord(j) - 2); }

// Bytes of the store for the record's layout (every frame component a scan
// component, laid out as one interleaved scan).
u64 StoreBytes(const JpegDecoder* d) {
    u64 total = 0;
    for (int i = 0; i < d->scanComponentCount; ++i) {
        const JpegComponent* c = d->scanComponents[i];
        total += u64(c->paddedWidth / 8) * d->mcuRows * c->mcuHeight * 64 * sizeof(i16);
    }
    return total;
}

// A scan header, after its SOS marker; false when it is malformed.
bool ReadScanHeader(JpegContext* j, JpegScan* scan) {
    JpegDecoder* d = j->current;
    JpegExt* e = d->ext;
    i32 length = JpegReadWord(j);
    int n = JpegReadByte(j);
    if (n < 1 || n > 4 || length != 6 + 2 * n) return false;
    scan->count = n;
    u32 seen = 0;
    for (int i = 0; i < n; ++i) {
        int id = JpegReadByte(j);
        int tables = JpegReadByte(j);
        int found = -1;
        for (int k = 0; k < d->componentCount && found < 0; ++k)
            if (d->components[k].id == id) found = k;
        if (found < 0 || (seen & (1u << found)) != 0) return false;
        seen |= 1u << found;
        scan->comp[i] = found;
        scan->dcTable[i] = tables >> 4;
        scan->acTable[i] = tables & 15;
        if (scan->dcTable[i] > 3 || scan->acTable[i] > 3) return false;
    }
    scan->ss = JpegReadByte(j);
    scan->se = JpegReadByte(j);
    int a = JpegReadByte(j);
    scan->ah = a >> 4;
    scan->al = a & 15;
    if (!e->progressive) {
        // Sequential: every coefficient in one pass, whatever the fields say.
        scan->ss = 0;
        scan->se = 63;
        scan->ah = scan->al = 0;
        return true;
    }
    if (scan->ss > scan->se || scan->se > 63) return false;
    if (scan->ss == 0 && scan->se != 0) return false;  // DC and AC never share a scan
    if (scan->ss > 0 && n != 1) return false;          // AC scans hold one component
    if (scan->al > 13 || (scan->ah != 0 && scan->al != scan->ah - 1)) return false;
    return true;
}

// After a scan: the table and restart segments up to the next scan. True
// with the byte source at the next scan header; false at the end of the
// image, at any other frame or image marker and at a malformed segment.
bool NextScan(JpegContext* j) {
    JpegDecoder* d = j->current;
    for (;;) {
        int m = JpegNextMarker(j);
        if (m == 0xDA) return true;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
        if (m == 0xD8 || m == 0xD9 || (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xCC))
            return false;
        JpegStatus status = JpegStatus::kOk;
        switch (m) {
            case 0xC4: status = JpegReadDht(j); break;
            case 0xCC: status = JpegExtReadDac(j); break;
            case 0xDB:
                if (d->tablesFromTiff == 0) status = JpegReadDqt(j);
                else SkipSegment(j);
                break;
            case 0xDD:
                if (JpegReadWord(j) != 4) return false;
                d->restartInterval = u16(JpegReadWord(j));
                break;
            default: SkipSegment(j); break;
        }
        if (status != JpegStatus::kOk) return false;
    }
}

void Latch(JpegDecoder* d, const JpegScan& scan) {
    JpegExt* e = d->ext;
    for (int i = 0; i < scan.count; ++i) {
        int c = scan.comp[i];
        if (e->latched & (1u << c)) continue;
        e->latched |= 1u << c;
        const u16* q = d->quant[d->components[c].quantTable];
        for (int k = 0; k < 64; ++k) e->quant[c][kJpegNatural[k]] = q[k];
    }
}

// Decodes every scan of the frame into the store; false when the store
// cannot be allocated.
bool DecodeAll(JpegContext* j) {
    JpegDecoder* d = j->current;
    JpegExt* e = d->ext;
    u64 bytes = StoreBytes(d);
    if (e->store == nullptr) {
        e->store = static_cast<i16*>(MemZalloc(size_t(bytes)));
        if (e->store == nullptr) return false;
    } else {
        memset(e->store, 0, size_t(bytes));
    }
    i16* p = e->store;
    for (int i = 0; i < d->scanComponentCount; ++i) {
        const JpegComponent* c = d->scanComponents[i];
        JpegCoefPlane& plane = e->plane[i];
        plane.blocks = p;
        plane.blocksWide = c->paddedWidth / 8;
        plane.blocksHigh = d->mcuRows * c->mcuHeight;
        p += size_t(plane.blocksWide) * plane.blocksHigh * 64;
    }
    e->latched = 0;
    JpegDropInput(j);
    HsSeek(JpegStream(j), TJ_SEEK_SET, e->firstScan);
    u16 interval = d->restartInterval;
    for (u32 n = 0; n < kJpegMaxScans; ++n) {
        JpegScan scan{};
        if (!ReadScanHeader(j, &scan)) break;
        Latch(d, scan);
        bool ok = e->arithmetic ? JpegDecodeArithScan(j, scan) : JpegDecodeHuffmanScan(j, scan);
        if (!ok || !NextScan(j)) break;
    }
    d->restartInterval = interval;
    d->bitsLeft = 0;
    d->bitBuffer = 0;
    d->atMarker = 0;
    for (int i = 0; i < d->componentCount; ++i)
        if (e->latched & (1u << i)) memcpy(d->quantNatural[d->components[i].quantTable], e->quant[i], 128);
    e->complete = 1;
    return true;
}

}  // namespace

bool JpegExtIsFrame(JpegContext* j, int marker) {
    return j->facts.extendedReading != 0 && (marker == 0xC2 || marker == 0xC9 || marker == 0xCA);
}

JpegExt* JpegExtOf(JpegDecoder* d) {
    if (d->ext == nullptr) {
        JpegExt* e = static_cast<JpegExt*>(MemZalloc(sizeof(JpegExt)));
        if (e == nullptr) return nullptr;
        // Conditioning when no DAC segment sets it.
        for (int t = 0; t < 4; ++t) {
            e->dcL[t] = 0;
            e->dcU[t] = 1;
            e->acKx[t] = 5;
        }
        d->ext = e;
    }
    return d->ext;
}

JpegStatus JpegExtBeginFrame(JpegContext* j, int marker) {
    JpegDecoder* d = j->current;
    JpegExt* e = JpegExtOf(d);
    if (e == nullptr) return JpegStatus::kNoMemory;
    e->progressive = marker == 0xC2 || marker == 0xCA;
    e->arithmetic = marker == 0xC9 || marker == 0xCA;
    // From the frame on, a Huffman table segment replaces the table of its
    // slot: every scan of a progressive file may bring its own, and a strip
    // of a JPEG TIFF page its own over those of the JPEGTables field.
    e->replaceTables = 1;
    return JpegStatus::kOk;
}

JpegStatus JpegExtReadDac(JpegContext* j) {
    JpegDecoder* d = j->current;
    i32 remaining = JpegReadWord(j) - 2;
    while (remaining > 0) {
        int table = JpegReadByte(j);
        int value = JpegReadByte(j);
        remaining -= 2;
        if (table > 31) return JpegStatus::kSegment;
        if (j->facts.extendedReading == 0 || (table & 15) > 3) continue;
        JpegExt* e = JpegExtOf(d);
        if (e == nullptr) continue;
        int slot = table & 15;
        if (table >> 4) {
            if (value >= 1 && value <= 63) e->acKx[slot] = u8(value);
        } else if ((value & 15) <= (value >> 4)) {
            e->dcL[slot] = u8(value & 15);
            e->dcU[slot] = u8(value >> 4);
        }
    }
    return JpegStatus::kOk;
}

void JpegExtNoteFirstScan(JpegContext* j) {
    JpegDecoder* d = j->current;
    if (!Active(d) && !j->facts.extendedReading) return;
    // (A sequential frame may turn out to need it: JpegExtCheckFirstScan.)
    if (JpegExt* e = JpegExtOf(d)) e->firstScan = JpegStreamOffset(j);
}

void JpegExtCheckFirstScan(JpegContext* j) {
    JpegDecoder* d = j->current;
    JpegExt* e = d->ext;
    if (e == nullptr || Active(d) || !j->facts.extendedReading) return;
    if (d->scanComponentCount >= d->componentCount || d->componentCount > 4) return;
    e->sequential = 1;
    e->replaceTables = 1;
}

JpegStatus JpegExtWholeFrame(JpegContext* j) {
    JpegDecoder* d = j->current;
    if (!Active(d)) return JpegStatus::kOk;
    if (d->componentCount > 4) return JpegStatus::kUnsupported;
    for (int i = 0; i < d->componentCount; ++i) d->scanComponents[i] = &d->components[i];
    d->scanComponentCount = d->componentCount;
    return JpegStatus::kOk;
}

JpegStatus JpegExtPrepare(JpegContext* j) {
    JpegDecoder* d = j->current;
    JpegExt* e = d->ext;
    if (StoreBytes(d) > kJpegMaxCoefBytes) return JpegStatus::kTooLarge;
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 64; ++k) d->quantNatural[t][kJpegNatural[k]] = d->quant[t][k];
    MemRelease(d->noData);
    d->restartsToGo = i16(d->restartInterval);
    d->nextRestart = 0;
    d->atMarker = 0;
    d->decodeMcuRow = JpegExtRow;
    e->complete = 0;
    e->fetchBase = 0xFFFFFFFFu;
    e->fetchCount = 0;
    return JpegStatus::kOk;
}

u32 JpegExtResume(JpegContext* j) {
    JpegDecoder* d = j->current;
    if (d == nullptr || !Active(d) || d->ext->complete) return 0;
    // One store at a time: the records of other images (the pages of an
    // old-style JPEG TIFF file) give theirs up; each is set up again from
    // its headers before it decodes again (a restore reads them anew).
    for (u32 i = 0; i < j->decoderCount; ++i) {
        JpegExt* other = j->decoders[i].ext;
        if (&j->decoders[i] == d || other == nullptr || other->store == nullptr) continue;
        MemRelease(other->store);
        other->complete = 0;
    }
    return DecodeAll(j) ? 0 : u32(TJ_FAIL_NO_MEMORY);
}

void JpegExtRow(JpegContext* j, i16* const* coef) {
    JpegDecoder* d = j->current;
    JpegExt* e = d->ext;
    // A driver row of a single-component frame holds v MCU rows, fetched
    // one after the other before the row counter moves on.
    // (The last driver row may hold fewer.)
    u32 steps = d->scanComponentCount == 1 ? d->scanComponents[0]->v : 1;
    u32 left = d->mcuRows > e->fetchBase ? d->mcuRows - e->fetchBase : 0;
    if (d->mcuRowsDone != e->fetchBase || e->fetchCount >= (left < steps ? left : steps)) {
        e->fetchBase = d->mcuRowsDone;
        e->fetchCount = 0;
    }
    u32 row = e->fetchBase + e->fetchCount++;
    d->rowNoData = 0;
    // (Rows are asked for only after a resume has filled the store.)
    if (!e->complete) row = d->mcuRows;
    for (int i = 0; i < d->scanComponentCount; ++i) {
        const JpegCoefPlane& p = e->plane[i];
        const JpegComponent* c = d->scanComponents[i];
        size_t count = size_t(c->mcuHeight) * p.blocksWide * 64;
        if (row < d->mcuRows) memcpy(coef[i], p.blocks + size_t(row) * count, count * sizeof(i16));
        else memset(coef[i], 0, count * sizeof(i16));
    }
}

void JpegExtFree(JpegDecoder* d) {
    if (d->ext == nullptr) return;
    MemRelease(d->ext->store);
    MemRelease(d->ext);
}

bool JpegExtRestartAhead(const JpegContext* j) {
    const JpegDecoder* d = j->current;
    return d->bufferLeft >= 2 && d->nextByte[0] == 0xFF && d->nextByte[1] >= 0xD0 &&
           d->nextByte[1] <= 0xD7;
}

u32 JpegExtFailCode(JpegStatus status) {
    switch (status) {
        case JpegStatus::kPrecision: return TJ_FAIL_JPEG_PRECISION;
        case JpegStatus::kTooLarge: return TJ_FAIL_JPEG_TOO_LARGE;
        default: return TJ_FAIL_DAMAGED;
    }
}

JpegScanGrid JpegExtGrid(const JpegDecoder* d, const JpegScan& scan) {
    if (scan.count == 1) {
        const JpegComponent* c = &d->components[scan.comp[0]];
        return JpegScanGrid{(c->sampleWidth + 7) / 8, (c->sampleHeight + 7) / 8};
    }
    return JpegScanGrid{d->mcusPerRow, d->mcuRows};
}

}  // namespace tj
