// JPEG marker and header parsing.
//
// Reads the marker segments from the start of image up to the first scan:
// tables, frame, scan header, restart interval, JFIF densities, the Exif TIFF
// header and XMP packet positions, image-resource resolutions, the Adobe
// transform and comment positions. Then decides the colour space, checks the
// sampling, lays out the MCU, sizes the buffers and builds the Huffman
// lookup tables, leaving the decoder at the first entropy-coded byte.
#include <string.h>

#include "base/alloc.h"
#include "host/host.h"
#include "jpeg/jpeg_ext.h"
#include "jpeg/jpeg_internal.h"
#include "tiff/values.h"

namespace tj {

namespace {

// Turns the header of a JPEG stream into a decoder ready to read its first scan. JpegReadHeader
// drives it: it runs the marker loop twice, first up to the frame and then up to the scan, and a
// constant table maps each marker code to the reader of its segment. The readers leave tables,
// densities and the colour space in the current decoder, and the later steps derive sample sizes,
// MCU layout and buffers from them. The order matters, as components must exist before a scan can
// refer to them and sampling factors must be checked before they divide.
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

// One entry for each byte value, so a marker code of 0..255 can index it without a range check.
struct MarkerTable {
    u8 action[256];
};

constexpr MarkerTable BuildMarkerTable() {
    MarkerTable t{};
    t.action[0x01] = kIgnore;
    for (int c = 0xD0; c <= 0xD7; ++c) t.action[c] = kIgnore;
    // The whole range is set first and the DHT and DAC entries are overwritten after it; the other
    // way round those two segments would end the loop. Codes not assigned here stay 0, which is
    // kSkip.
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
// C4 and CC have their own actions in kMarkers and do not end the marker loop. C8 does end it, and
// its kFrameNone makes JpegReadHeader answer with kJpegStatusBad rather than
// kJpegStatusUnsupported.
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

void ReadBytes(JpegContext* j, u8* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = u8(JpegReadByte(j));
}

void SkipSegment(JpegContext* j) {
    i32 length = JpegReadWord(j);
    JpegSkip(j, length - 2);
}

JpegStatus ReadDri(JpegContext* j) {
    if (JpegReadWord(j) != 4) return JpegStatus::kSegment;
    j->current->restartInterval = u16(JpegReadWord(j));
    return JpegStatus::kOk;
}

void RecordComment(JpegContext* j) {
    JpegDecoder* d = j->current;
    u32 pos = JpegStreamOffset(j);
    void* grown = MemRealloc(d->commentPositions, (size_t(d->commentCount) + 1) * sizeof(u32));
    if (grown == nullptr) {
        MemRelease(d->commentPositions);
        d->commentCount = 0;
    } else {
        d->commentPositions = static_cast<u32*>(grown);
        d->commentPositions[d->commentCount++] = pos;
    }
    SkipSegment(j);
}

// Colour space from the component count (and ids) once the frame is known.
JpegStatus DecideColourSpace(JpegContext* j) {
    JpegDecoder* d = j->current;
    if (JpegIsNewStyleTiff(j)) {
        // The planes hold four components whatever the photometric
        // interpretation: a frame of more cannot be delivered.
        if (d->componentCount > 4) return JpegStatus::kUnsupported;
        switch (j->facts.photometric) {
            case 0:
            case 1: d->colourSpace = JcsGrey; return JpegStatus::kOk;
            case 2: d->colourSpace = JcsNoTransform; return JpegStatus::kOk;
            case 5: d->colourSpace = JcsCmyk; return JpegStatus::kOk;
            case 6: d->colourSpace = JcsYCbCr; return JpegStatus::kOk;
            default: return JpegStatus::kUnsupported;
        }
    }
    switch (d->componentCount) {
        case 1: d->colourSpace = JcsGrey; return JpegStatus::kOk;
        case 3:
            if (d->colourSpace == JcsUnknown || d->colourSpace == JcsYcck) {
                const JpegComponent* c = d->components;
                if (c[0].id == 1 && c[1].id == 2) d->colourSpace = JcsYCbCr;
                else if (c[0].id == 1 && c[1].id == 4 && c[2].id == 5) d->colourSpace = JcsOther;
                else d->colourSpace = JcsYCbCr;
            }
            return JpegStatus::kOk;
        case 4: return d->colourSpace == JcsUnknown ? JpegStatus::kUnsupported : JpegStatus::kOk;
        default: return JpegStatus::kUnsupported;
    }
}

// Rounds v up to a multiple of m, which must not be 0: 17 with m = 8 gives 24 / 8 * 8 = 24.
u32 RoundUp(u32 v, u32 m) { return (v + m - 1) / m * m; }

}  // namespace

JpegStatus JpegLayOutMcu(JpegDecoder* d) {
    if (d->scanComponentCount == 1) {
        JpegComponent* c = d->scanComponents[0];
        c->mcuWidth = c->mcuHeight = c->mcuBlocks = 1;
        c->paddedWidth = RoundUp(c->sampleWidth, 8);
        c->paddedHeight = RoundUp(c->sampleHeight, 8);
        d->mcusPerRow = c->paddedWidth / 8;
        d->mcuRows = c->paddedHeight / 8;
        d->blocksInMcu = 1;
        d->mcuMembership[0] = 0;
        return JpegStatus::kOk;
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
        if (d->blocksInMcu + c->mcuBlocks > kJpegMaxBlocksInMcu) return JpegStatus::kBad;
        for (int b = 0; b < c->mcuBlocks; ++b) d->mcuMembership[d->blocksInMcu++] = i16(i);
    }
    return JpegStatus::kOk;
}

JpegStatus JpegReadMarkers(JpegContext* j, int* marker) {
    for (;;) {
        int code = JpegNextMarker(j);
        JpegStatus status = JpegStatus::kOk;
        switch (kMarkers.action[code]) {
            case kIgnore: break;
            case kEnd: *marker = code; return JpegStatus::kOk;
            case kDht: status = JpegReadDht(j); break;
            case kDac: status = JpegExtReadDac(j); break;
            case kDqt:
                // Tables from the TIFF JPEGTables field take precedence: the
                // segment is skipped by its length (a search for the next
                // marker could take a table value of 0xFF for one).
                if (j->current->tablesFromTiff == 0) status = JpegReadDqt(j);
                else SkipSegment(j);
                break;
            case kDri: status = ReadDri(j); break;
            case kApp0: status = JpegReadApp0(j); break;
            case kApp1: status = JpegReadApp1(j); break;
            case kApp13: status = JpegReadApp13(j); break;
            case kApp14: status = JpegReadApp14(j); break;
            case kCom: RecordComment(j); break;
            default: SkipSegment(j); break;
        }
        JpegDecoder* d = j->current;
        if (d->xDensity == 1) d->xDensity = 0;
        if (d->yDensity == 1) d->yDensity = 0;
        if (status != JpegStatus::kOk) return status;
    }
}

u32 JpegReadHuffCounts(JpegContext* j, u8 counts[17]) {
    counts[0] = 0;
    u32 total = 0;
    for (int l = 1; l <= 16; ++l) {
        counts[l] = u8(JpegReadByte(j));
        total += counts[l];
    }
    return total;
}

// Returns the table in the slot, or makes a zeroed one and links it into the decoder's list as
// well. When memory runs out the result is null and the slot stays empty. The made flag tells the
// caller whether the slot was empty before.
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

// Copies total symbols without a check of its own, so the caller must have limited total to 256.
// Clearing the array first keeps symbols of a longer earlier definition from staying behind the
// new ones.
void JpegStoreHuffTable(HuffTable* t, const u8 counts[17], const u8* symbols, u32 total) {
    memcpy(t->counts, counts, sizeof t->counts);
    memset(t->symbols, 0, sizeof t->symbols);
    memcpy(t->symbols, symbols, total);
}

JpegStatus JpegReadDht(JpegContext* j) {
    JpegDecoder* d = j->current;
    i32 remaining = JpegReadWord(j) - 2;
    u32 newInSegment = 0;  // bit per slot: 0..3 DC, 4..7 AC
    while (remaining > 0) {
        int classSlot = JpegReadByte(j);
        u8 counts[17];
        u32 total = JpegReadHuffCounts(j, counts) & 0xFFFF;
        if (total > 256 || i32(total) > remaining - 17) return JpegStatus::kBadDht;
        u8 symbols[256];
        ReadBytes(j, symbols, int(total));
        remaining -= 17 + i32(total);
        HuffTable** slot;
        u32 bit;
        if (classSlot & 0x10) {
            int n = classSlot - 16;
            if (n < 0 || n > 3) return JpegStatus::kBadDht;
            slot = &d->acTables[n];
            bit = 1u << (4 + n);
        } else {
            if (classSlot > 3) return JpegStatus::kBadDht;
            slot = &d->dcTables[classSlot];
            bit = 1u << classSlot;
        }
        bool made;
        HuffTable* t = JpegHuffTableIn(d, slot, &made);
        // Out of memory: reported as such, not as a missing table later.
        if (t == nullptr) return JpegStatus::kNoMemory;
        if (made) newInSegment |= bit;
        // A table keeps its first definition: later segments are dropped
        // (except after the frame header of an extended frame).
        if ((newInSegment & bit) || (d->ext != nullptr && d->ext->replaceTables))
            JpegStoreHuffTable(t, counts, symbols, total);
    }
    return JpegStatus::kOk;
}

JpegStatus JpegReadDqt(JpegContext* j) {
    JpegDecoder* d = j->current;
    i32 remaining = JpegReadWord(j) - 2;
    while (remaining >= 1) {
        int b = JpegReadByte(j);
        int slot = b & 15;
        int precision = b >> 4;
        if (slot >= 4) return JpegStatus::kSegment;
        for (int k = 0; k < 64; ++k)
            d->quant[slot][k] = u16(precision == 0 ? JpegReadByte(j) : JpegReadWord(j));
        remaining -= precision == 0 ? 65 : 129;
    }
    return JpegStatus::kOk;
}

JpegStatus JpegReadFrame(JpegContext* j) {
    JpegDecoder* d = j->current;
    i32 length = JpegReadWord(j);
    int precision = JpegReadByte(j);
    d->height = u16(JpegReadWord(j));
    d->width = u16(JpegReadWord(j));
    d->componentCount = i16(JpegReadByte(j));
    // A TIFF page wider than its frame cannot be filled; a CMYK page needs
    // four components.
    if (j->facts.pageWidth > d->width) return JpegStatus::kBad;
    bool separatedMismatch = j->facts.cmykPage && d->componentCount != 4;
    if (precision != 8 || separatedMismatch)
        return j->facts.extendedReading && precision == 12 && !separatedMismatch
                   ? JpegStatus::kPrecision
                   : JpegStatus::kBad;
    if (d->height == 0 || d->width == 0 || d->componentCount < 1) return JpegStatus::kUnsupported;
    if (length < 3 * d->componentCount + 8) return JpegStatus::kBad;
    MemRelease(d->components);
    d->components =
        static_cast<JpegComponent*>(MemZalloc(size_t(d->componentCount) * sizeof(JpegComponent)));
    if (d->components == nullptr) {
        d->componentCount = 0;
        return JpegStatus::kNoMemory;
    }
    for (int i = 0; i < d->componentCount; ++i) {
        JpegComponent* c = &d->components[i];
        c->index = u16(i);
        c->id = u16(JpegReadByte(j));
        int hv = JpegReadByte(j);
        c->h = u16(hv >> 4);
        c->v = u16(hv & 15);
        c->quantTable = u16(JpegReadByte(j));
        if (c->quantTable > 3) return JpegStatus::kBad;
    }
    return JpegStatus::kOk;
}

JpegStatus JpegReadScan(JpegContext* j) {
    JpegDecoder* d = j->current;
    i32 length = JpegReadWord(j);
    int n = JpegReadByte(j);
    if (n < 1 || n > 4 || 2 * n + 3 > length - 3) return JpegStatus::kSegment;
    for (int i = 0; i < n; ++i) {
        int id = JpegReadByte(j);
        int tables = JpegReadByte(j);
        JpegComponent* found = nullptr;
        for (int k = 0; k < d->componentCount && found == nullptr; ++k)
            if (d->components[k].id == id) found = &d->components[k];
        if (found == nullptr) return JpegStatus::kSegment;
        d->scanComponents[i] = found;
        found->dcTable = u16(tables >> 4);
        found->acTable = u16(tables & 15);
        if (found->dcTable > 3 || found->acTable > 3) return JpegStatus::kSegment;
        if (!JpegExtOwnsScans(d) &&
            (d->dcTables[found->dcTable] == nullptr || d->acTables[found->acTable] == nullptr))
            return JpegStatus::kSegment;
    }
    d->scanComponentCount = i16(n);
    JpegSkip(j, length - 3 - 2 * n);
    return JpegStatus::kOk;
}

// Reads an APPn segment's length and 5-byte identifier; returns the bytes
// left after it. A segment too short for its identifier is skipped by its
// length (the identifier stays zero), so that the following segment is not
// taken in.
static i32 ReadAppIdentifier(JpegContext* j, u8 id[5]) {
    i32 remaining = JpegReadWord(j) - 2;
    memset(id, 0, 5);
    if (remaining >= 5) {
        ReadBytes(j, id, 5);
        remaining -= 5;
    }
    return remaining;
}

JpegStatus JpegReadApp0(JpegContext* j) {
    JpegDecoder* d = j->current;
    u8 id[5];
    i32 remaining = ReadAppIdentifier(j, id);
    if (memcmp(id, "JFIF", 5) == 0) {
        if (d->colourSpace == JcsUnknown) d->colourSpace = JcsYCbCr;
        if (remaining >= 7) {
            JpegReadWord(j);  // version
            int unit = JpegReadByte(j);
            u32 x = u32(JpegReadWord(j));
            u32 y = u32(JpegReadWord(j));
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
    JpegSkip(j, remaining);
    return JpegStatus::kOk;
}

JpegStatus JpegReadApp14(JpegContext* j) {
    JpegDecoder* d = j->current;
    u8 id[5];
    i32 remaining = ReadAppIdentifier(j, id);
    // The transform is taken only from a segment that holds it.
    if (memcmp(id, "Adobe", 5) == 0 && remaining >= 7) {
        JpegSkip(j, 6);  // version and two flag words
        int transform = JpegReadByte(j);
        remaining -= 7;
        switch (transform) {
            case 0: d->colourSpace = JcsNoTransform; break;
            case 1: d->colourSpace = JcsYCbCr; break;
            case 2: d->colourSpace = d->componentCount == 3 ? JcsYCbCr : JcsYcck; break;
            default: d->colourSpace = JcsUnknown; break;
        }
    }
    JpegSkip(j, remaining);
    return JpegStatus::kOk;
}

// One word (2 or 4 bytes) of a TIFF header at stream position `pos`, in
// byte order `order`, read straight from the stream. False when the seek
// fails or the read delivers nothing (a short read keeps the bytes it got).
template <typename Word>
bool ReadHeaderWord(HostStream* h, u32 pos, u32 size, ByteOrder order, Word* out) {
    if (HsSeek(h, TJ_SEEK_SET, pos) != 0) return false;
    u8 bytes[4] = {};
    u32 got = 0;
    HsRead(h, bytes, size, &got);
    if (got == 0) return false;
    Word v = 0;
    for (u32 i = 0; i < size; ++i) {
        const u32 shift = IsBigEndian(order) ? 8 * (size - 1 - i) : 8 * i;
        v = Word(v | Word(u32(bytes[i]) << shift));
    }
    *out = v;
    return true;
}

JpegStatus JpegReadApp1(JpegContext* j) {
    i32 length = JpegReadWord(j);
    u8 id[29] = {};
    if (length - 2 < 6) {
        JpegSkip(j, length - 2);
        return JpegStatus::kOk;
    }
    ReadBytes(j, id, 6);
    if (memcmp(id, "Exif\0\0", 6) == 0) {
        HostStream* h = JpegStream(j);
        u32 back = 0;
        if (HsTell(h, &back) != 0) {
            const JpegDecoder* d = j->current;
            back = d->bufferFilePos + u32(d->bufferFill);
        }
        u32 base = JpegStreamOffset(j);
        u16 word = 0, magic = 0;
        ByteOrder order = kOrderII;
        u32 ifd = 0;
        bool ok = ReadHeaderWord(h, base, 2, kOrderII, &word) && ByteOrderFromWord(word, &order) &&
                  ReadHeaderWord(h, base + 2, 2, order, &magic) &&
                  ReadHeaderWord(h, base + 4, 4, order, &ifd);
        if (ok && magic == 42 && ifd != 0 && j->segments != nullptr) {
            j->segments->exifBase = base;
            j->segments->exifByteOrder = order;
            j->segments->exifFirstIfd = ifd;
        }
        HsSeek(h, TJ_SEEK_SET, back);
        JpegSkip(j, length - 8);
        return JpegStatus::kOk;
    }
    if (length - 8 > 22) {
        ReadBytes(j, id + 6, 23);
        if (memcmp(id, kXmpSignature, 29) == 0) {
            if (j->segments != nullptr) {
                j->segments->xmpOffset = JpegStreamOffset(j);
                j->segments->xmpLength = u32(length - 31);
            }
        }
        JpegSkip(j, length - 31);
        return JpegStatus::kOk;
    }
    JpegSkip(j, length - 8);
    return JpegStatus::kOk;
}

JpegStatus JpegReadApp13(JpegContext* j) {
    JpegDecoder* d = j->current;
    i32 remaining = JpegReadWord(j) - 2;
    if (remaining > 41 && d->xDensity == 0 && d->yDensity == 0) {
        u8 id[14];
        ReadBytes(j, id, 14);
        remaining -= 14;
        if (memcmp(id, "Photoshop 3.0", 14) == 0) {
            while (remaining >= 4) {
                u8 sig[4];
                ReadBytes(j, sig, 4);
                remaining -= 4;
                if (memcmp(sig, "8BIM", 4) != 0 || remaining < 8) break;
                int resource = JpegReadWord(j);
                int nameLength = JpegReadByte(j);
                remaining -= 3;
                i32 nameSkip = (nameLength & 1) ? nameLength : nameLength + 1;
                if (nameSkip > remaining) break;
                JpegSkip(j, nameSkip);
                remaining -= nameSkip;
                if (remaining < 4) break;
                u32 hi = u32(JpegReadWord(j));
                i32 size = i32((hi << 16) | u32(JpegReadWord(j)));
                remaining -= 4;
                if (size < 0) break;
                if (resource == 1005 && size == 16 && remaining >= 10) {
                    d->xDensity = u16(JpegReadWord(j));
                    JpegSkip(j, 6);
                    d->yDensity = u16(JpegReadWord(j));
                    remaining -= 10;
                    break;
                }
                i32 padded = size + (size & 1);
                if (padded >= 0 && padded <= remaining) {
                    JpegSkip(j, padded);
                    remaining -= padded;
                }
            }
        }
    }
    JpegSkip(j, remaining);
    return JpegStatus::kOk;
}

JpegStatus JpegReadHeader(JpegContext* j) {
    JpegDecoder* d = j->current;
    d->xDensity = d->yDensity = 0;
    // A segment the marker loop cannot take leaves the header damaged; a
    // refused allocation is reported as such.
    int m = 0;
    if (JpegStatus st = JpegReadMarkers(j, &m); st != JpegStatus::kOk)
        return st == JpegStatus::kNoMemory ? st : JpegStatus::kBad;
    if (JpegExtIsFrame(j, m)) {
        JpegStatus st = JpegReadFrame(j);
        if (st == JpegStatus::kOk) st = JpegExtBeginFrame(j, m);
        if (st != JpegStatus::kOk) return st;
    } else if (m >= 0xC0 && m <= 0xCF && kFrames.kind[m - 0xC0] == kFrameDecoded) {
        JpegStatus st = JpegReadFrame(j);
        if (st != JpegStatus::kOk) return st;
    } else if (m >= 0xC0 && m <= 0xCF && kFrames.kind[m - 0xC0] == kFrameUnsupported) {
        return JpegStatus::kUnsupported;
    } else {
        return JpegStatus::kBad;
    }
    JpegStatus st = DecideColourSpace(j);
    if (st != JpegStatus::kOk) return st;

    if (JpegStatus marks = JpegReadMarkers(j, &m); marks != JpegStatus::kOk)
        return marks == JpegStatus::kNoMemory ? marks : JpegStatus::kBad;
    if (m != 0xDA) return JpegStatus::kBad;
    JpegExtNoteFirstScan(j);
    if (JpegReadScan(j) != JpegStatus::kOk) return JpegStatus::kBad;
    JpegExtCheckFirstScan(j);
    // An APP0 or APP14 segment between the frame and the scan may have
    // changed the colour space: decide again against the component count.
    st = DecideColourSpace(j);
    if (st != JpegStatus::kOk) return st;

    d->maxH = d->maxV = 1;
    for (int i = 0; i < d->componentCount; ++i) {
        const JpegComponent* c = &d->components[i];
        if (c->h < 1 || c->h > 4 || c->v < 1 || c->v > 4) return JpegStatus::kBad;
        if (c->h > d->maxH) d->maxH = i16(c->h);
        if (c->v > d->maxV) d->maxV = i16(c->v);
    }
    for (int i = 0; i < d->componentCount; ++i) {
        JpegComponent* c = &d->components[i];
        c->sampleWidth = (u32(d->width) * c->h + d->maxH - 1) / d->maxH;
        c->sampleHeight = (u32(d->height) * c->v + d->maxV - 1) / d->maxV;
    }

    JpegChooseColour(j);
    if (d->colourInit != nullptr) {
        st = d->colourInit(j);
        if (st != JpegStatus::kOk) return st;
    }
    if (JpegIsNewStyleTiff(j)) d->firstLine = j->position->linesDelivered;

    st = JpegExtWholeFrame(j);
    if (st != JpegStatus::kOk) return st;
    st = JpegLayOutMcu(d);
    if (st != JpegStatus::kOk) return st;
    if (JpegChooseUpsamplers(j) != JpegStatus::kOk) return JpegStatus::kBad;
    d->linesPerMcuRow = u16(8 * d->maxV);

    if (!JpegSizeScanBuffers(j)) return JpegStatus::kNoMemory;
    st = JpegExtOwnsScans(d) ? JpegExtPrepare(j) : JpegBuildTables(j);
    if (st != JpegStatus::kOk) return st;

    d->rowSetToggle = 1;
    d->atMarker = 0;
    JpegBeginScan(j);
    return JpegStatus::kOk;
}

}  // namespace tj
