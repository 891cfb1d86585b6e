// JPEG marker and header parsing.
//
// Reads the marker segments from the start of image up to the first scan:
// tables, frame, scan header, restart interval, JFIF densities, the Exif TIFF
// header and XMP packet positions, image-resource resolutions, the Adobe
// transform and comment positions. Then decides the colour space, checks the
// sampling, lays out the MCU, sizes the buffers and builds the Huffman
// lookup tables, leaving the decoder at the first entropy-coded byte.
#include <string.h>

#include "filter/alloc.h"
#include "host/host.h"
#include "jpeg/jpeg_ext.h"
#include "jpeg/jpeg_internal.h"
#include "tiff/values.h"

namespace tj {

namespace {

enum MarkerAction : u8 {
    kSkip = 0,  // skipped by its length
    kIgnore,    // no length
    kEnd,       // ends the loop, code returned
    kDht,
    kDac,
    kDqt,
    kDri,
    kApp0,
    kApp1,
    kApp13,
    kApp14,
    kCom,
};

struct MarkerTable {
    u8 action[256];
};

constexpr MarkerTable BuildMarkerTable() {
    MarkerTable t{};
    t.action[0x01] = kIgnore;
    for (int c = 0xD0; c <= 0xD7; ++c) t.action[c] = kIgnore;
    for (int c = 0xC0; c <= 0xCF; ++c) t.action[c] = kEnd;
    t.action[0xC4] = kDht;
    t.action[0xCC] = kDac;
    t.action[0xD8] = kEnd;
    t.action[0xD9] = kEnd;
    t.action[0xDA] = kEnd;
    t.action[0xDB] = kDqt;
    t.action[0xDD] = kDri;
    t.action[0xE0] = kApp0;
    t.action[0xE1] = kApp1;
    t.action[0xED] = kApp13;
    t.action[0xEE] = kApp14;
    t.action[0xFE] = kCom;
    return t;
}
constexpr MarkerTable kMarkers = BuildMarkerTable();

// Frame markers by what the header reader does with them.
enum FrameKind : u8 { kFrameNone = 0, kFrameDecoded, kFrameUnsupported };
struct FrameTable {
    u8 kind[16];  // indexed by code - 0xC0
};
constexpr FrameTable kFrames = {{
    kFrameDecoded,      // C0 SOF0 baseline
    kFrameDecoded,      // C1 SOF1 extended sequential
    kFrameUnsupported,  // C2 SOF2 progressive
    kFrameUnsupported,  // C3 SOF3 lossless
    kFrameNone,         // C4 DHT
    kFrameUnsupported,  // C5 hierarchical
    kFrameUnsupported,  // C6
    kFrameUnsupported,  // C7
    kFrameNone,         // C8 JPG
    kFrameDecoded,      // C9 SOF9 (scans read with the Huffman decoder)
    kFrameUnsupported,  // CA
    kFrameUnsupported,  // CB
    kFrameNone,         // CC DAC
    kFrameUnsupported,  // CD
    kFrameUnsupported,  // CE
    kFrameUnsupported,  // CF
}};

constexpr u8 kXmpSignature[29] = "http://ns.adobe.com/xap/1.0/";  // with its NUL

void ReadBytes(StreamRec* s, u8* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = u8(JpegReadByte(s));
}

void SkipSegment(StreamRec* s) {
    i32 length = JpegReadWord(s);
    JpegSkip(s, length - 2);
}

u16 ReadDri(StreamRec* s) {
    if (JpegReadWord(s) != 4) return kJpegStatusSegment;
    s->jpeg.current->restartInterval = u16(JpegReadWord(s));
    return 0;
}

void RecordComment(StreamRec* s) {
    JpegDecoder* d = s->jpeg.current;
    u32 pos = JpegStreamOffset(s);
    void* grown = MemRealloc(d->commentPositions, (size_t(d->commentCount) + 1) * sizeof(u32));
    if (grown == nullptr) {
        MemRelease(d->commentPositions);
        d->commentCount = 0;
    } else {
        d->commentPositions = static_cast<u32*>(grown);
        d->commentPositions[d->commentCount++] = pos;
    }
    SkipSegment(s);
}

// Colour space from the component count (and ids) once the frame is known.
u16 DecideColourSpace(StreamRec* s) {
    JpegDecoder* d = s->jpeg.current;
    if (JpegIsNewStyleTiff(s)) {
        // The planes hold four components whatever the photometric
        // interpretation: a frame of more cannot be delivered.
        if (d->componentCount > 4) return kJpegStatusUnsupported;
        switch (s->ifd.photometric.value) {
            case 0:
            case 1: d->colourSpace = JcsGrey; return 0;
            case 2: d->colourSpace = JcsNoTransform; return 0;
            case 5: d->colourSpace = JcsCmyk; return 0;
            case 6: d->colourSpace = JcsYCbCr; return 0;
            default: return kJpegStatusUnsupported;
        }
    }
    switch (d->componentCount) {
        case 1: d->colourSpace = JcsGrey; return 0;
        case 3:
            if (d->colourSpace == JcsUnknown || d->colourSpace == JcsYcck) {
                const JpegComponent* c = d->components;
                if (c[0].id == 1 && c[1].id == 2) d->colourSpace = JcsYCbCr;
                else if (c[0].id == 1 && c[1].id == 4 && c[2].id == 5) d->colourSpace = JcsOther;
                else d->colourSpace = JcsYCbCr;
            }
            return 0;
        case 4: return d->colourSpace == JcsUnknown ? kJpegStatusUnsupported : 0;
        default: return kJpegStatusUnsupported;
    }
}

u32 RoundUp(u32 v, u32 m) { return (v + m - 1) / m * m; }

}  // namespace

u16 JpegLayOutMcu(JpegDecoder* d) {
    if (d->scanComponentCount == 1) {
        JpegComponent* c = d->scanComponents[0];
        c->mcuWidth = c->mcuHeight = c->mcuBlocks = 1;
        c->paddedWidth = RoundUp(c->sampleWidth, 8);
        c->paddedHeight = RoundUp(c->sampleHeight, 8);
        d->mcusPerRow = c->paddedWidth / 8;
        d->mcuRows = c->paddedHeight / 8;
        d->blocksInMcu = 1;
        d->mcuMembership[0] = 0;
        return 0;
    }
    d->mcusPerRow = (u32(d->width) + 8u * d->maxH - 1) / (8u * d->maxH);
    d->mcuRows = (u32(d->height) + 8u * d->maxV - 1) / (8u * d->maxV);
    d->blocksInMcu = 0;
    for (int i = 0; i < d->scanComponentCount; ++i) {
        JpegComponent* c = d->scanComponents[i];
        c->mcuWidth = c->h;
        c->mcuHeight = c->v;
        c->mcuBlocks = u16(c->h * c->v);
        c->paddedWidth = RoundUp(c->sampleWidth, 8u * c->h);
        c->paddedHeight = RoundUp(c->sampleHeight, 8u * c->v);
        if (d->blocksInMcu + c->mcuBlocks > kJpegMaxBlocksInMcu) return kJpegStatusBad;
        for (int b = 0; b < c->mcuBlocks; ++b) d->mcuMembership[d->blocksInMcu++] = i16(i);
    }
    return 0;
}

bool JpegIsNewStyleTiff(StreamRec* s) {
    return s->fileId != TJ_FILE_JPEG && s->ifd.compression.valid &&
           s->ifd.compression.value == kCompressionJpeg;
}

u16 JpegReadMarkers(StreamRec* s) {
    for (;;) {
        int code = JpegNextMarker(s);
        u16 status = 0;
        switch (kMarkers.action[code]) {
            case kIgnore: break;
            case kEnd: return u16(code);
            case kDht: status = JpegReadDht(s); break;
            case kDac: status = JpegExtReadDac(s); break;
            case kDqt:
                // Tables from the TIFF JPEGTables field take precedence: the
                // segment is skipped by its length (a search for the next
                // marker could take a table value of 0xFF for one).
                if (s->jpeg.current->tablesFromTiff == 0) status = JpegReadDqt(s);
                else SkipSegment(s);
                break;
            case kDri: status = ReadDri(s); break;
            case kApp0: status = JpegReadApp0(s); break;
            case kApp1: status = JpegReadApp1(s); break;
            case kApp13: status = JpegReadApp13(s); break;
            case kApp14: status = JpegReadApp14(s); break;
            case kCom: RecordComment(s); break;
            default: SkipSegment(s); break;
        }
        JpegDecoder* d = s->jpeg.current;
        if (d->xDensity == 1) d->xDensity = 0;
        if (d->yDensity == 1) d->yDensity = 0;
        if (status != 0) return status;
    }
}

u32 JpegReadHuffCounts(StreamRec* s, u8 counts[17]) {
    counts[0] = 0;
    u32 total = 0;
    for (int l = 1; l <= 16; ++l) {
        counts[l] = u8(JpegReadByte(s));
        total += counts[l];
    }
    return total;
}

HuffTable* JpegHuffTableIn(JpegDecoder* d, HuffTable** slot, bool* made) {
    if (made != nullptr) *made = false;
    if (*slot == nullptr) {
        HuffTable* t = static_cast<HuffTable*>(MemZalloc(sizeof(HuffTable)));
        if (t == nullptr) return nullptr;
        t->next = d->huffTableList;
        d->huffTableList = t;
        *slot = t;
        if (made != nullptr) *made = true;
    }
    return *slot;
}

void JpegStoreHuffTable(HuffTable* t, const u8 counts[17], const u8* symbols, u32 total) {
    memcpy(t->counts, counts, sizeof t->counts);
    memset(t->symbols, 0, sizeof t->symbols);
    memcpy(t->symbols, symbols, total);
}

u16 JpegReadDht(StreamRec* s) {
    JpegDecoder* d = s->jpeg.current;
    i32 remaining = JpegReadWord(s) - 2;
    u32 newInSegment = 0;  // bit per slot: 0..3 DC, 4..7 AC
    while (remaining > 0) {
        int classSlot = JpegReadByte(s);
        u8 counts[17];
        u32 total = JpegReadHuffCounts(s, counts) & 0xFFFF;
        if (total > 256 || i32(total) > remaining - 17) return kJpegStatusBadDht;
        u8 symbols[256];
        ReadBytes(s, symbols, int(total));
        remaining -= 17 + i32(total);
        HuffTable** slot;
        u32 bit;
        if (classSlot & 0x10) {
            int n = classSlot - 16;
            if (n < 0 || n > 3) return kJpegStatusBadDht;
            slot = &d->acTables[n];
            bit = 1u << (4 + n);
        } else {
            if (classSlot > 3) return kJpegStatusBadDht;
            slot = &d->dcTables[classSlot];
            bit = 1u << classSlot;
        }
        bool made;
        HuffTable* t = JpegHuffTableIn(d, slot, &made);
        // Out of memory: reported as such, not as a missing table later.
        if (t == nullptr) return kJpegStatusNoMemory;
        if (made) newInSegment |= bit;
        // A table keeps its first definition: later segments are dropped
        // (except after the frame header of an extended frame).
        if ((newInSegment & bit) || (d->ext != nullptr && d->ext->replaceTables))
            JpegStoreHuffTable(t, counts, symbols, total);
    }
    return 0;
}

u16 JpegReadDqt(StreamRec* s) {
    JpegDecoder* d = s->jpeg.current;
    i32 remaining = JpegReadWord(s) - 2;
    while (remaining >= 1) {
        int b = JpegReadByte(s);
        int slot = b & 15;
        int precision = b >> 4;
        if (slot >= 4) return kJpegStatusSegment;
        for (int k = 0; k < 64; ++k)
            d->quant[slot][k] = u16(precision == 0 ? JpegReadByte(s) : JpegReadWord(s));
        remaining -= precision == 0 ? 65 : 129;
    }
    return 0;
}

u16 JpegReadFrame(StreamRec* s) {
    JpegDecoder* d = s->jpeg.current;
    i32 length = JpegReadWord(s);
    int precision = JpegReadByte(s);
    d->height = u16(JpegReadWord(s));
    d->width = u16(JpegReadWord(s));
    d->componentCount = i16(JpegReadByte(s));
    bool tiff = s->fileId != TJ_FILE_JPEG;
    u32 pageWidth = tiff && s->ifd.imageWidth.valid ? s->ifd.imageWidth.value : 0;
    if (pageWidth > d->width) SoFail(s, TJ_FAIL_DAMAGED);
    bool separatedMismatch =
        tiff && s->ifd.photometric.valid && s->ifd.photometric.value == kPhotometricCmyk &&
        d->componentCount != 4;
    if (precision != 8 || separatedMismatch)
        return s->extendedReading && precision == 12 && !separatedMismatch ? kJpegStatusPrecision
                                                                           : kJpegStatusBad;
    if (d->height == 0 || d->width == 0 || d->componentCount < 1) return kJpegStatusUnsupported;
    if (length < 3 * d->componentCount + 8) return kJpegStatusBad;
    MemRelease(d->components);
    d->components =
        static_cast<JpegComponent*>(MemZalloc(size_t(d->componentCount) * sizeof(JpegComponent)));
    if (d->components == nullptr) {
        d->componentCount = 0;
        return kJpegStatusNoMemory;
    }
    for (int i = 0; i < d->componentCount; ++i) {
        JpegComponent* c = &d->components[i];
        c->index = u16(i);
        c->id = u16(JpegReadByte(s));
        int hv = JpegReadByte(s);
        c->h = u16(hv >> 4);
        c->v = u16(hv & 15);
        c->quantTable = u16(JpegReadByte(s));
        if (c->quantTable > 3) return kJpegStatusBad;
    }
    return 0;
}

u16 JpegReadScan(StreamRec* s) {
    JpegDecoder* d = s->jpeg.current;
    i32 length = JpegReadWord(s);
    int n = JpegReadByte(s);
    if (n < 1 || n > 4 || 2 * n + 3 > length - 3) return kJpegStatusSegment;
    for (int i = 0; i < n; ++i) {
        int id = JpegReadByte(s);
        int tables = JpegReadByte(s);
        JpegComponent* found = nullptr;
        for (int k = 0; k < d->componentCount && found == nullptr; ++k)
            if (d->components[k].id == id) found = &d->components[k];
        if (found == nullptr) return kJpegStatusSegment;
        d->scanComponents[i] = found;
        found->dcTable = u16(tables >> 4);
        found->acTable = u16(tables & 15);
        if (found->dcTable > 3 || found->acTable > 3) return kJpegStatusSegment;
        if (!JpegExtOwnsScans(d) &&
            (d->dcTables[found->dcTable] == nullptr || d->acTables[found->acTable] == nullptr))
            return kJpegStatusSegment;
    }
    d->scanComponentCount = i16(n);
    JpegSkip(s, length - 3 - 2 * n);
    return 0;
}

// Reads an APPn segment's length and 5-byte identifier; returns the bytes
// left after it. A segment too short for its identifier is skipped by its
// length (the identifier stays zero), so that the following segment is not
// taken in.
static i32 ReadAppIdentifier(StreamRec* s, u8 id[5]) {
    i32 remaining = JpegReadWord(s) - 2;
    memset(id, 0, 5);
    if (remaining >= 5) {
        ReadBytes(s, id, 5);
        remaining -= 5;
    }
    return remaining;
}

u16 JpegReadApp0(StreamRec* s) {
    JpegDecoder* d = s->jpeg.current;
    u8 id[5];
    i32 remaining = ReadAppIdentifier(s, id);
    if (memcmp(id, "JFIF", 5) == 0) {
        if (d->colourSpace == JcsUnknown) d->colourSpace = JcsYCbCr;
        if (remaining >= 7) {
            JpegReadWord(s);  // version
            int unit = JpegReadByte(s);
            u32 x = u32(JpegReadWord(s));
            u32 y = u32(JpegReadWord(s));
            remaining -= 7;
            if (unit == 1) {
                d->xDensity = u16(x);
                d->yDensity = u16(y);
            } else if (unit == 2) {
                d->xDensity = u16(x * 254 / 100);
                d->yDensity = u16(y * 254 / 100);
            } else {
                d->xDensity = d->yDensity = 0;
            }
        }
    }
    JpegSkip(s, remaining);
    return 0;
}

u16 JpegReadApp14(StreamRec* s) {
    JpegDecoder* d = s->jpeg.current;
    u8 id[5];
    i32 remaining = ReadAppIdentifier(s, id);
    // The transform is taken only from a segment that holds it.
    if (memcmp(id, "Adobe", 5) == 0 && remaining >= 7) {
        JpegSkip(s, 6);  // version and two flag words
        int transform = JpegReadByte(s);
        remaining -= 7;
        switch (transform) {
            case 0: d->colourSpace = JcsNoTransform; break;
            case 1: d->colourSpace = JcsYCbCr; break;
            case 2: d->colourSpace = d->componentCount == 3 ? JcsYCbCr : JcsYcck; break;
            default: d->colourSpace = JcsUnknown; break;
        }
    }
    JpegSkip(s, remaining);
    return 0;
}

u16 JpegReadApp1(StreamRec* s) {
    i32 length = JpegReadWord(s);
    u8 id[29] = {};
    if (length - 2 < 6) {
        JpegSkip(s, length - 2);
        return 0;
    }
    ReadBytes(s, id, 6);
    if (memcmp(id, "Exif\0\0", 6) == 0) {
        HostStream* h = HostStreamOf(s);
        u32 back = 0;
        if (HsTell(h, &back) != 0) {
            const JpegDecoder* d = s->jpeg.current;
            back = d->bufferFilePos + u32(d->bufferFill);
        }
        u32 base = JpegStreamOffset(s);
        u32 rel = base - s->tiffBase;  // the value reader adds tiffBase
        u16 order = 0, magic = 0;
        u32 ifd = 0;
        bool ok = ReadValues(s, kOrderII, rel, 1, kTypeShort, &order) == 0 &&
                  (order == kOrderII || order == kOrderMM) &&
                  ReadValues(s, order, rel + 2, 1, kTypeShort, &magic) == 0 &&
                  ReadValues(s, order, rel + 4, 1, kTypeLong, &ifd) == 0;
        if (ok && magic == 42 && ifd != 0) {
            s->jpeg.exifBase = base;
            s->jpeg.exifByteOrder = order;
            s->jpeg.exifFirstIfd = ifd;
        }
        HsSeek(h, TJ_SEEK_SET, back);
        JpegSkip(s, length - 8);
        return 0;
    }
    if (length - 8 > 22) {
        ReadBytes(s, id + 6, 23);
        if (memcmp(id, kXmpSignature, 29) == 0) {
            s->jpeg.xmpOffset = JpegStreamOffset(s);
            s->jpeg.xmpLength = u32(length - 31);
        }
        JpegSkip(s, length - 31);
        return 0;
    }
    JpegSkip(s, length - 8);
    return 0;
}

u16 JpegReadApp13(StreamRec* s) {
    JpegDecoder* d = s->jpeg.current;
    i32 remaining = JpegReadWord(s) - 2;
    if (remaining > 41 && d->xDensity == 0 && d->yDensity == 0) {
        u8 id[14];
        ReadBytes(s, id, 14);
        remaining -= 14;
        if (memcmp(id, "Photoshop 3.0", 14) == 0) {
            while (remaining >= 4) {
                u8 sig[4];
                ReadBytes(s, sig, 4);
                remaining -= 4;
                if (memcmp(sig, "8BIM", 4) != 0 || remaining < 8) break;
                int resource = JpegReadWord(s);
                int nameLength = JpegReadByte(s);
                remaining -= 3;
                i32 nameSkip = (nameLength & 1) ? nameLength : nameLength + 1;
                if (nameSkip > remaining) break;
                JpegSkip(s, nameSkip);
                remaining -= nameSkip;
                if (remaining < 4) break;
                u32 hi = u32(JpegReadWord(s));
                i32 size = i32((hi << 16) | u32(JpegReadWord(s)));
                remaining -= 4;
                if (size < 0) break;
                if (resource == 1005 && size == 16 && remaining >= 10) {
                    d->xDensity = u16(JpegReadWord(s));
                    JpegSkip(s, 6);
                    d->yDensity = u16(JpegReadWord(s));
                    remaining -= 10;
                    break;
                }
                i32 padded = size + (size & 1);
                if (padded >= 0 && padded <= remaining) {
                    JpegSkip(s, padded);
                    remaining -= padded;
                }
            }
        }
    }
    JpegSkip(s, remaining);
    return 0;
}

u16 JpegReadHeader(StreamRec* s) {
    JpegDecoder* d = s->jpeg.current;
    d->xDensity = d->yDensity = 0;
    u16 m = JpegReadMarkers(s);
    if (m == kJpegStatusNoMemory) return m;
    if (JpegExtIsFrame(s, m)) {
        u16 st = JpegReadFrame(s);
        if (st == 0) st = JpegExtBeginFrame(s, m);
        if (st != 0) return st;
    } else if (m >= 0xC0 && m <= 0xCF && kFrames.kind[m - 0xC0] == kFrameDecoded) {
        u16 st = JpegReadFrame(s);
        if (st != 0) return st;
    } else if (m >= 0xC0 && m <= 0xCF && kFrames.kind[m - 0xC0] == kFrameUnsupported) {
        return kJpegStatusUnsupported;
    } else {
        return kJpegStatusBad;
    }
    u16 st = DecideColourSpace(s);
    if (st != 0) return st;

    m = JpegReadMarkers(s);
    if (m == kJpegStatusNoMemory) return m;
    if (m != 0xDA) return kJpegStatusBad;
    JpegExtNoteFirstScan(s);
    if (JpegReadScan(s) != 0) return kJpegStatusBad;
    // An APP0 or APP14 segment between the frame and the scan may have
    // changed the colour space: decide again against the component count.
    st = DecideColourSpace(s);
    if (st != 0) return st;

    d->maxH = d->maxV = 1;
    for (int i = 0; i < d->componentCount; ++i) {
        const JpegComponent* c = &d->components[i];
        if (c->h < 1 || c->h > 4 || c->v < 1 || c->v > 4) return kJpegStatusBad;
        if (c->h > d->maxH) d->maxH = i16(c->h);
        if (c->v > d->maxV) d->maxV = i16(c->v);
    }
    for (int i = 0; i < d->componentCount; ++i) {
        JpegComponent* c = &d->components[i];
        c->sampleWidth = (u32(d->width) * c->h + d->maxH - 1) / d->maxH;
        c->sampleHeight = (u32(d->height) * c->v + d->maxV - 1) / d->maxV;
    }

    JpegChooseColour(s);
    if (d->colourInit != nullptr) {
        st = d->colourInit(s);
        if (st != 0) return st;
    }
    if (JpegIsNewStyleTiff(s)) d->firstLine = s->save.linesDelivered;

    st = JpegExtWholeFrame(s);
    if (st != 0) return st;
    st = JpegLayOutMcu(d);
    if (st != 0) return st;
    if (JpegChooseUpsamplers(s) != 0) return kJpegStatusBad;
    d->linesPerMcuRow = u16(8 * d->maxV);

    if (!JpegSizeScanBuffers(s)) return kJpegStatusNoMemory;
    st = JpegExtOwnsScans(d) ? JpegExtPrepare(s) : JpegBuildTables(s);
    if (st != 0) return st;

    d->rowSetToggle = 1;
    d->atMarker = 0;
    JpegBeginScan(s);
    return 0;
}

}  // namespace tj
