// JPEG decode driver and scan-line output.
//
// Decodes one MCU row at a time into one of two row-group sets that share
// their rows except for groups 6..9 (exchanged in the second set), so that
// the last row groups of an MCU row survive while the next MCU row is
// decoded; the lines of an MCU row are converted and delivered after the
// next row has been decoded, the last row's lines after the loop, trimmed to
// the height.
//
// Positions. The decoder keeps the state at the start of the MCU rows held
// in the two sets. A saved position holds the state at the start of an MCU
// row at or before the next line due (normally the row of that line) and
// the count of lines delivered; a restore decodes from there and skips the
// lines already delivered. Delivery never repeats a line: every batch starts
// at the first line not yet delivered.
#include <string.h>

#include "base/alloc.h"
#include "jpeg/jpeg_ext.h"
#include "jpeg/jpeg_internal.h"

namespace tj {

namespace {

u32 Steps(const JpegDecoder* d) {
    return d->scanComponentCount == 1 ? d->scanComponents[0]->v : 1;
}

u32 PaddedImageWidth(const JpegDecoder* d) {
    u32 m = 8u * u32(d->maxH);
    return (u32(d->width) + m - 1) / m * m;
}

void FreeScanBuffers(JpegContext& w) {
    for (int i = 0; i < 4; ++i) {
        MemRelease(w.coef[i]);
        MemRelease(w.rowSetBlock[i]);
        MemRelease(w.rowSet[0][i]);
        w.rowSet[1][i] = nullptr;
        w.cacheComp[i] = JpegCompGeometry{};
    }
    w.cacheScanCount = 0;
    w.cacheWidth = 0;
    w.cacheMaxH = w.cacheMaxV = 0;
}

void FreePlanes(JpegContext& w) {
    MemRelease(w.planeBlock);
    MemRelease(w.planeRows);
    w.planeComponents = w.planeLines = w.planeWidth = 0;
}

void FreeLines(JpegContext& w) {
    MemRelease(w.lineBlock);
    MemRelease(w.lineRows);
    w.lineComponents = w.lineLines = w.lineWidth = 0;
}

JpegCompGeometry GeometryOf(const JpegComponent* c) {
    return JpegCompGeometry{c->h, c->v, c->mcuWidth, c->mcuHeight, c->paddedWidth};
}

bool Fits(const JpegContext& w, const JpegDecoder* d) {
    if (w.cacheScanCount < d->scanComponentCount || d->width > w.cacheWidth ||
        d->maxH != w.cacheMaxH || d->maxV != w.cacheMaxV)
        return false;
    for (int i = 0; i < d->scanComponentCount; ++i) {
        JpegCompGeometry g = GeometryOf(d->scanComponents[i]);
        const JpegCompGeometry& c = w.cacheComp[i];
        if (g.h != c.h || g.v != c.v || g.mcuWidth != c.mcuWidth || g.mcuHeight != c.mcuHeight ||
            g.paddedWidth > c.paddedWidth)
            return false;
    }
    return true;
}

// Both kinds of output buffers: planes (4 components, so that every colour
// routine finds its planes) and lines (at least 3 bytes per pixel).
bool EnsureOutputBuffers(JpegContext* j) {
    JpegContext& w = *j;
    JpegDecoder* d = w.current;
    u32 lines = 8u * u32(d->maxV);
    u32 width = PaddedImageWidth(d);
    u32 comps = 4;
    if (w.planeBlock == nullptr || comps > w.planeComponents || lines > w.planeLines ||
        width > w.planeWidth) {
        FreePlanes(w);
        w.planeBlock = static_cast<u8*>(MemZalloc(size_t(comps) * lines * width));
        w.planeRows = static_cast<u8**>(MemAlloc(size_t(comps) * lines * sizeof(u8*)));
        if (w.planeBlock == nullptr || w.planeRows == nullptr) {
            FreePlanes(w);
            return false;
        }
        for (u32 i = 0; i < comps * lines; ++i) w.planeRows[i] = w.planeBlock + size_t(i) * width;
        w.planeComponents = comps;
        w.planeLines = lines;
        w.planeWidth = width;
    }
    // Planes of frame components outside the scan stay zero, whatever their
    // index (a first scan may hold a chroma component alone): they would
    // otherwise keep the previous strip's or image's samples.
    for (int c = 0; c < 4; ++c) {
        bool inScan = false;
        for (int i = 0; i < d->scanComponentCount; ++i)
            if (d->scanComponents[i]->index == c) inScan = true;
        if (!inScan)
            for (u32 r = 0; r < w.planeLines; ++r) memset(w.planeRows[c * w.planeLines + r], 0, w.planeWidth);
    }
    u32 lineComps = d->outputComponents > 3 ? d->outputComponents : 3;
    if (w.lineBlock == nullptr || lineComps > w.lineComponents || lines > w.lineLines ||
        width > w.lineWidth) {
        FreeLines(w);
        w.lineBlock = static_cast<u8*>(MemZalloc(size_t(lineComps) * width * lines));
        w.lineRows = static_cast<u8**>(MemAlloc(size_t(lines) * sizeof(u8*)));
        if (w.lineBlock == nullptr || w.lineRows == nullptr) {
            FreeLines(w);
            return false;
        }
        for (u32 i = 0; i < lines; ++i) w.lineRows[i] = w.lineBlock + size_t(i) * lineComps * width;
        w.lineComponents = lineComps;
        w.lineLines = lines;
        w.lineWidth = width;
    }
    return true;
}

// The decoder's resume state now, as the start of driver row `row`.
JpegResume Capture(const JpegContext* j, i32 row) {
    const JpegDecoder* d = j->current;
    JpegResume p{};
    p.row = row;
    p.mcuRow = d->mcuRowsDone;
    p.toggle = d->rowSetToggle;
    p.filePos = d->bufferFilePos;
    p.fill = d->bufferFill;
    p.left = d->bufferLeft;
    p.nextByteOffset = d->nextByte ? u32(d->nextByte - j->inputArea) : kJpegInputSpare;
    p.bitsLeft = d->bitsLeft;
    p.bitBuffer = d->bitBuffer;
    for (int i = 0; i < 4; ++i) p.lastDc[i] = d->lastDc[i];
    p.restartsToGo = d->restartsToGo;
    p.nextRestart = d->nextRestart;
    return p;
}

// Puts a resume state back into the decoder: entropy decoding goes on from
// it, and the byte source at the stream offset of its next byte (its
// buffer, and bytes pushed back before it, are read again).
void ResumeFrom(JpegContext* j, const JpegResume& p) {
    JpegDecoder* d = j->current;
    d->mcuRowsDone = p.mcuRow;
    d->rowSetToggle = u16(p.toggle & 1);
    d->bitsLeft = p.bitsLeft;
    d->bitBuffer = p.bitBuffer;
    for (int i = 0; i < 4; ++i) d->lastDc[i] = p.lastDc[i];
    d->restartsToGo = p.restartsToGo;
    d->nextRestart = u16(p.nextRestart & 7);
    d->bufferFilePos = p.filePos + u32(i32(p.fill) - i32(p.left));
    d->bufferFill = 0;
    d->bufferLeft = 0;
    d->nextByte = JpegInputStart(j);
}

// The one pair between a resume state and the position record.
void PackResume(const JpegResume& p, SaveRec* r) {
    r->mcuRowsDone = p.mcuRow;
    r->rowSetToggle = p.toggle;
    r->bufferFilePos = p.filePos;
    r->bufferFill = u16(p.fill);
    r->bufferLeft = u16(p.left);
    r->nextByteOffset = p.nextByteOffset;
    r->bitsLeft = u16(p.bitsLeft);
    r->bitBuffer = p.bitBuffer;
    for (int i = 0; i < 4; ++i) r->lastDc[i] = u16(p.lastDc[i]);
    r->restartsToGo = u16(p.restartsToGo);
    r->nextRestart = p.nextRestart;
}

JpegResume UnpackResume(const SaveRec& r) {
    JpegResume p{};
    p.mcuRow = r.mcuRowsDone;
    p.toggle = r.rowSetToggle;
    p.filePos = r.bufferFilePos;
    p.fill = i16(r.bufferFill);
    p.left = i16(r.bufferLeft);
    p.nextByteOffset = r.nextByteOffset;
    p.bitsLeft = i16(r.bitsLeft);
    p.bitBuffer = r.bitBuffer;
    for (int i = 0; i < 4; ++i) p.lastDc[i] = i16(r.lastDc[i]);
    p.restartsToGo = i16(r.restartsToGo);
    p.nextRestart = r.nextRestart;
    return p;
}

// Makes the lines of driver row `row` that are still due the current batch
// (save.batchSize lines of lineRows, the first due at save.batchNext); false
// when none of them is due.
bool BatchOfRow(JpegContext* j, u32 row) {
    JpegDecoder* d = j->current;
    u32 lpr = d->linesPerMcuRow;
    u32 end = d->firstLine + d->height;
    u32 start = d->firstLine + row * lpr;
    if (start >= end) return false;
    u32 count = end - start < lpr ? end - start : lpr;
    u32 done = j->position->linesDelivered;
    u32 from = done > start ? done - start : 0;
    if (from >= count) return false;
    j->position->batchSize = i16(count);
    j->position->batchNext = i16(from);
    return true;
}

}  // namespace

bool JpegSizeScanBuffers(JpegContext* j) {
    JpegContext& w = *j;
    JpegDecoder* d = w.current;
    if (Fits(w, d)) return true;
    FreeScanBuffers(w);
    for (int i = 0; i < d->scanComponentCount; ++i) {
        const JpegComponent* c = d->scanComponents[i];
        size_t perRow = c->paddedWidth / 8;
        size_t rows = 10u * c->v;
        w.coef[i] = static_cast<i16*>(MemZalloc(size_t(c->mcuHeight) * perRow * 64 * sizeof(i16)));
        w.rowSetBlock[i] = static_cast<u8*>(MemZalloc(rows * c->paddedWidth));
        w.rowSet[0][i] = static_cast<u8**>(MemAlloc(2 * rows * sizeof(u8*)));
        if (w.coef[i] == nullptr || w.rowSetBlock[i] == nullptr || w.rowSet[0][i] == nullptr) {
            FreeScanBuffers(w);
            return false;
        }
        u8** a = w.rowSet[0][i];
        u8** b = a + rows;
        w.rowSet[1][i] = b;
        for (size_t r = 0; r < rows; ++r) a[r] = w.rowSetBlock[i] + r * c->paddedWidth;
        // Set B: groups 0..5 as in set A, 6 and 7 are A's 8 and 9, 8 and 9 A's 6 and 7.
        size_t v = c->v;
        for (size_t r = 0; r < rows; ++r) {
            size_t g = r / v, k = r % v;
            size_t from = g < 6 ? g : (g < 8 ? g + 2 : g - 2);
            b[r] = a[from * v + k];
        }
        w.cacheComp[i] = GeometryOf(c);
    }
    w.cacheScanCount = d->scanComponentCount;
    w.cacheWidth = d->width;
    w.cacheMaxH = d->maxH;
    w.cacheMaxV = d->maxV;
    return true;
}

void JpegFreeBuffers(JpegContext* j) {
    FreeScanBuffers(*j);
    FreePlanes(*j);
    FreeLines(*j);
}

u32 JpegResumeDecoding(JpegContext* j) {
    JpegDecoder* d = j->current;
    if (!JpegEnsureRangeLimit(j)) return TJ_FAIL_TABLE_MEMORY;
    if (!JpegSizeScanBuffers(j) || !EnsureOutputBuffers(j)) return TJ_FAIL_DAMAGED;
    // Refill from where the byte source left off, whatever moved the stream
    // since (metadata readers, a restore).
    if (d->bufferFilePos != kUnknownPosition) {
        u32 next = d->bufferFilePos + u32(d->bufferFill);
        const u32 size = *j->streamSize;
        if (size == 0 || size == kUnknownPosition || next <= size)
            HsSeek(JpegStream(j), TJ_SEEK_SET, next);
    }
    return JpegExtResume(j);
}

bool JpegDecodeBatch(JpegContext* j) {
    JpegContext& w = *j;
    JpegDecoder* d = w.current;
    u32 lpr = d->linesPerMcuRow;
    u32 steps = Steps(d);
    u32 end = d->firstLine + d->height;
    u32 width = d->width;
    while (d->mcuRowsDone < d->mcuRows) {
        if (j->position->linesDelivered >= end) return false;
        d->rowSetToggle = u16(1 - d->rowSetToggle);
        u8** const* set = w.rowSet[d->rowSetToggle];
        u32 row = d->mcuRowsDone / steps;
        d->rowStart[d->rowSetToggle] = Capture(j, i32(row));
        for (u32 k = 0; k < steps; ++k) {
            if (d->mcuRowsDone + k < d->mcuRows) {
                d->decodeMcuRow(j, w.coef);
                JpegOutputMcuRow(j, w.coef, set, 8 * k);
            } else {
                const JpegComponent* c = d->scanComponents[0];
                for (u32 r = 0; r < 8; ++r)
                    memcpy(set[0][8 * k + r], set[0][8 * k - 1], c->paddedWidth);
            }
        }
        if (d->mcuRowsDone > 0) {
            // Completes the previous MCU row from groups 6 and 7 kept in this set.
            JpegUpsampleGroup(j, set, 9, 7);
            d->colourConvert(j, lpr, width, w.planeRows, w.lineRows);
        }
        for (int g = 0; g <= 6; ++g) JpegUpsampleGroup(j, set, g, g);
        d->mcuRowsDone += steps;
        if (row > 0 && BatchOfRow(j, row - 1)) return true;
    }
    // The last MCU row: its lines are complete once every row is decoded
    // (again on a later call when the host stopped before them).
    u32 rows = (d->mcuRows + steps - 1) / steps;
    if (rows == 0) return false;
    JpegUpsampleGroup(j, w.rowSet[d->rowSetToggle], 7, 7);
    u32 start = d->firstLine + (rows - 1) * lpr;
    if (start >= end || j->position->linesDelivered >= end) return false;
    u32 n = end - start < lpr ? end - start : lpr;
    d->colourConvert(j, n, width, w.planeRows, w.lineRows);
    return BatchOfRow(j, rows - 1);
}

void JpegMarkScanStart(JpegContext* j) {
    JpegDecoder* d = j->current;
    d->scanStart = Capture(j, 0);
    d->rowStart[0].row = d->rowStart[1].row = -1;
}

void JpegBeginScan(JpegContext* j) {
    JpegDecoder* d = j->current;
    d->mcuRowsDone = 0;
    d->bitsLeft = 0;
    d->bitBuffer = 0;
    for (int i = 0; i < 4; ++i) d->lastDc[i] = 0;
    JpegMarkScanStart(j);
    JpegSavePosition(j);
}

void JpegSavePosition(JpegContext* j) {
    JpegContext& w = *j;
    JpegDecoder* d = w.current;
    SaveRec& r = *j->position;
    r.decoderIndex = w.currentIndex;
    if (d == nullptr) return;
    r.stripIndex = d->stripIndex;
    u32 steps = d->scanComponentCount > 0 ? Steps(d) : 1;
    u32 lpr = d->linesPerMcuRow ? d->linesPerMcuRow : 8;
    u32 due = r.linesDelivered > d->firstLine ? (r.linesDelivered - d->firstLine) / lpr : 0;
    // The latest known row start at or before the row of the next line due.
    JpegResume best = d->scanStart;
    JpegResume now = Capture(j, i32(d->mcuRowsDone / steps));
    const JpegResume* candidates[3] = {&now, &d->rowStart[0], &d->rowStart[1]};
    for (const JpegResume* c : candidates)
        if (c->row >= 0 && u32(c->row) <= due && c->row > best.row) best = *c;
    PackResume(best, &r);
}

JpegStatus JpegRestorePosition(JpegContext* j) {
    JpegContext& w = *j;
    JpegDecoder* d = w.current;
    SaveRec& r = *j->position;
    u32 steps = Steps(d);
    u32 lpr = d->linesPerMcuRow;
    u32 rows = (d->mcuRows + steps - 1) / steps;
    JpegResume p = UnpackResume(r);
    // A row start that cannot belong to this position falls back to the
    // start of the scan; decoding from there skips the lines delivered.
    bool valid = r.decoderIndex == w.currentIndex && p.mcuRow % steps == 0 &&
                 p.mcuRow / steps <= rows && p.bitsLeft >= 0 && p.bitsLeft <= 32 &&
                 d->firstLine + (p.mcuRow / steps) * lpr <= (r.linesDelivered > d->firstLine ? r.linesDelivered : d->firstLine);
    if (!valid) p = d->scanStart;

    ResumeFrom(j, p);
    const u32 offset = d->bufferFilePos;
    d->rowStart[0].row = d->rowStart[1].row = -1;
    d->atMarker = 0;
    r.batchSize = r.batchNext = 0;
    HsSeek(JpegStream(j), TJ_SEEK_SET, offset);
    if (!JpegSizeScanBuffers(j)) return JpegStatus::kBad;
    JpegSavePosition(j);
    return JpegStatus::kOk;
}

}  // namespace tj
