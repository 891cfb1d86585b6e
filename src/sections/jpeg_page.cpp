// JPEG data inside TIFF pages.
//
// Old-style pages (compression 6) come in two forms: a complete JPEG stream
// at the JPEGInterchangeFormat offset, read like a JPEG file; or bare
// quantisation and Huffman tables at the offsets of JPEGQTables,
// JPEGDCTables and JPEGACTables with the entropy-coded data at the first
// strip, for which the frame and scan are made from the page's fields.
// New-style pages (compression 7) hold one JPEG stream per strip, with
// tables shared through the JPEGTables field; the decoder record is set up
// again at each strip, and firstLine carries the page line a strip starts at.
//
// Every offset taken from a field is relative to tiffBase and is turned into
// a stream position by adding it. A restore rebuilds the decoder record of
// the saved position from the page's fields (for a new-style page, up to the
// strip holding the next line due), then resumes through the driver.
#include "sections/jpeg_page.h"

#include <string.h>

#include "base/alloc.h"
#include "host/host.h"
#include "jpeg/jpeg_ext.h"
#include "jpeg/jpeg_internal.h"
#include "sections/deliver.h"
#include "sections/jfif.h"
#include "sections/jpeg_file.h"
#include "tiff/bigtiff.h"
#include "tiff/ifd.h"
#include "sections/deliver.h"

namespace tj {

namespace {

constexpr u32 kMaxJpegDimension = 65535;

[[noreturn]] void Damaged(StreamRec* s) { SoFail(s, TJ_FAIL_DAMAGED); }

// Colour space and component count of an old-style page built from its
// tag fields, by photometric interpretation. Palette pages and anything else
// have no JPEG meaning and are refused.
struct TagLayout {
    u16 photometric;
    u16 colourSpace;
    u16 components;
};
constexpr TagLayout kTagLayouts[] = {
    {kPhotometricWhiteIsZero, JcsGrey, 1}, {kPhotometricBlackIsZero, JcsGrey, 1},
    {kPhotometricRgb, JcsRgb, 3},          {kPhotometricCmyk, JcsCmyk, 4},
    {kPhotometricYCbCr, JcsYCbCr, 3},
};

// Components a new-style page's frame must have for its photometric
// interpretation (0: any, plane 0 is taken).
u16 RequiredComponents(u16 photometric) {
    switch (photometric) {
        case kPhotometricRgb:
        case kPhotometricYCbCr: return 3;
        case kPhotometricCmyk: return 4;
        default: return 0;
    }
}

// True when `size` bytes from stream position `pos` lie inside the stream
// (or its size is unknown).
bool Fits(StreamRec* s, u64 pos, u64 size) {
    if (s->fileSize == 0 || s->fileSize == kUnknownPosition) return true;
    return pos + size <= s->fileSize;
}

// Seeks to a TIFF offset; false when the data do not fit or the seek fails.
bool SeekField(StreamRec* s, u32 offset, u32 size) {
    u64 pos = u64(s->tiffBase) + offset;
    if (pos > 0xFFFFFFFFu || !Fits(s, pos, size)) return false;
    return HsSeek(HostStreamOf(s), TJ_SEEK_SET, u32(pos)) == 0;
}

void ResetRecord(JpegDecoder* d, u32 strip) {
    JpegFreeRecord(d);
    memset(d, 0, sizeof *d);
    d->stripIndex = strip;
}

// What the decoder is told of the loaded page before it reads a header.
JpegImageFacts FactsOf(const StreamRec* s) {
    const IfdInfo& ifd = s->ifd;
    JpegImageFacts f{};
    f.inTiff = 1;
    f.newStyleStrip = ifd.compression.valid && ifd.compression.value == kCompressionJpeg;
    f.cmykPage = ifd.photometric.valid && ifd.photometric.value == kPhotometricCmyk;
    f.pageWidth = ifd.imageWidth.valid ? ifd.imageWidth.value : 0;
    f.photometric = ifd.photometric.value;
    f.extendedReading = s->extendedReading != 0;
    return f;
}

// The current record reset and filled from the JPEG stream at the
// JPEGInterchangeFormat offset.
void ReadInterchangeHeader(StreamRec* s) {
    ResetRecord(s->jpeg.current, 0);
    s->jpegSegments = JpegSegments{};
    s->jpeg.facts = FactsOf(s);
    if (!SeekField(s, LongValue(s->ifd.jpegIfOffset), 2)) Damaged(s);
    JpegDropInput(&s->jpeg);
    if (JpegNextMarker(&s->jpeg) != 0xD8) Damaged(s);
    if (JpegReadHeader(&s->jpeg) != JpegStatus::kOk) Damaged(s);
    if (!JpegEnsureRangeLimit(&s->jpeg)) SoFail(s, TJ_FAIL_TABLE_MEMORY);
}

// The current record reset (for strip `index`) and filled from the headers
// of the new-style JPEG stream at TIFF offset `offset`, for a page (or
// tile) `width` pixels wide. 0, or the failure code: damaged data when they
// cannot be read or the frame lacks the planes the photometric
// interpretation names (which the colour conversion reads), the header's
// own code for a frame refused by name (12-bit, too large).
u32 ReadHeaderAt(StreamRec* s, u32 offset, u32 index, u32 width) {
    if (!SeekField(s, offset, 2)) return TJ_FAIL_DAMAGED;
    ResetRecord(s->jpeg.current, index);
    s->jpeg.facts = FactsOf(s);
    s->jpeg.facts.pageWidth = width;
    JpegDropInput(&s->jpeg);
    if (JpegNextMarker(&s->jpeg) != 0xD8) return TJ_FAIL_DAMAGED;
    // What the field gave is not checked here: a strip may define its own
    // tables, and the header reader refuses a scan whose Huffman tables are
    // missing.
    if (s->ifd.jpegTables.valid) JpegLoadTiffTables(s);
    if (JpegStatus st = JpegReadHeader(&s->jpeg); st != JpegStatus::kOk) return JpegExtFailCode(st);
    const u16 need = RequiredComponents(ShortValue(s->ifd.photometric));
    return need == 0 || s->jpeg.current->componentCount == need ? 0 : u32(TJ_FAIL_DAMAGED);
}

// The current record reset and set up for strip `index` of a new-style
// page, whose first line is `firstLine`.
void SetupStrip(StreamRec* s, u32 index, u32 firstLine) {
    IfdInfo& ifd = s->ifd;
    JpegDecoder* d = s->jpeg.current;
    if (!ifd.stripOffsets.valid || index >= ifd.stripCount) Damaged(s);
    if (u32 fail = ReadHeaderAt(s, ElementU32(&ifd.stripOffsets, index), index, FactsOf(s).pageWidth))
        SoFail(s, fail);
    d->firstLine = firstLine;
    // Never more lines than the page declares.
    u32 length = LongValue(ifd.imageLength);
    u32 left = length > firstLine ? length - firstLine : 0;
    if (d->height > left) d->height = u16(left);
    if (!JpegEnsureRangeLimit(&s->jpeg)) SoFail(s, TJ_FAIL_TABLE_MEMORY);
}

// The old-style set-up from the tag fields, into the current record.
void BuildTagTables(StreamRec* s) {
    IfdInfo& ifd = s->ifd;
    JpegDecoder* d = s->jpeg.current;
    ResetRecord(d, 0);
    s->jpeg.facts = FactsOf(s);
    JpegDropInput(&s->jpeg);
    if (!JpegLoadTagTables(s)) Damaged(s);

    u16 photometric = ShortValue(ifd.photometric);
    const TagLayout* layout = nullptr;
    for (const TagLayout& l : kTagLayouts)
        if (l.photometric == photometric) layout = &l;
    if (layout == nullptr) Damaged(s);
    u32 width = LongValue(ifd.imageWidth);
    u32 height = LongValue(ifd.imageLength);
    if (width == 0 || height == 0 || width > kMaxJpegDimension || height > kMaxJpegDimension)
        Damaged(s);

    // Sampling: YCbCr pages give the luminance the YCbCrSubSampling factors
    // and the chrominance 1 x 1; every other page is not subsampled.
    u16 lumaH = 1, lumaV = 1;
    if (layout->colourSpace == JcsYCbCr) {
        u32 h = ElementU32(&ifd.yCbCrSubSampling, 0);
        u32 v = ElementU32(&ifd.yCbCrSubSampling, 1);
        if (!ifd.yCbCrSubSampling.valid) h = v = 2;
        if (h < 1 || h > 4 || v < 1 || v > 4) Damaged(s);
        lumaH = u16(h);
        lumaV = u16(v);
    }

    int n = layout->components;
    d->components = static_cast<JpegComponent*>(MemZalloc(size_t(n) * sizeof(JpegComponent)));
    if (d->components == nullptr) Damaged(s);
    d->componentCount = i16(n);
    d->colourSpace = layout->colourSpace;
    d->restartInterval = ifd.jpegRestartInterval.valid ? ShortValue(ifd.jpegRestartInterval) : 0;
    d->width = u16(width);
    d->height = u16(height);
    d->scanComponentCount = i16(n);
    d->maxH = i16(lumaH);
    d->maxV = i16(lumaV);
    for (int i = 0; i < n; ++i) {
        JpegComponent* c = &d->components[i];
        c->id = u16(i + 1);
        c->index = u16(i);
        c->quantTable = c->dcTable = c->acTable = u16(i);
        c->h = i == 0 ? lumaH : 1;
        c->v = i == 0 ? lumaV : 1;
        c->sampleWidth = (width * c->h + u32(d->maxH) - 1) / u32(d->maxH);
        c->sampleHeight = (height * c->v + u32(d->maxV) - 1) / u32(d->maxV);
        d->scanComponents[i] = c;
        if (d->dcTables[i] == nullptr || d->acTables[i] == nullptr) Damaged(s);
    }

    JpegChooseColour(&s->jpeg);
    // The lines the bitmap header declares: RGB planes as RGB, CMYK by the
    // TIFF CMYK rule (the plain copy would deliver plane 0 only).
    if (d->colourSpace == JcsRgb) d->colourConvert = JpegPlanesToRgb;
    if (d->colourSpace == JcsCmyk) d->colourConvert = JpegTiffCmykToRgb;
    if (d->colourInit != nullptr && d->colourInit(&s->jpeg) != JpegStatus::kOk) Damaged(s);
    if (!JpegEnsureRangeLimit(&s->jpeg)) SoFail(s, TJ_FAIL_TABLE_MEMORY);
    d->rowSetToggle = 1;
    if (JpegLayOutMcu(d) != JpegStatus::kOk || JpegChooseUpsamplers(&s->jpeg) != JpegStatus::kOk)
        Damaged(s);
    d->linesPerMcuRow = u16(8 * d->maxV);
    if (!JpegSizeScanBuffers(&s->jpeg)) Damaged(s);
    if (JpegBuildTables(&s->jpeg) != JpegStatus::kOk) Damaged(s);
    JpegBeginScan(&s->jpeg);
}

// Appends a record and makes it current.
void AppendCurrent(StreamRec* s) {
    if (JpegAppendDecoder(&s->jpeg) != JpegStatus::kOk) Damaged(s);
    JpegSelectDecoder(&s->jpeg, i32(s->jpeg.decoderCount) - 1);
}

HuffTable** HuffSlot(JpegDecoder* d, int k) { return k < 4 ? &d->dcTables[k] : &d->acTables[k - 4]; }

// The tables state of the current (freshly reset) record kept for the
// field at `position`; nothing when the heap refuses.
void KeepTables(StreamRec* s, u32 position, u32 count, TiffTablesStatus status) {
    JpegPageWork& page = s->jpegPage;
    if (page.tables == nullptr)
        page.tables = static_cast<JpegTablesCache*>(MemAlloc(sizeof(JpegTablesCache)));
    JpegTablesCache* c = page.tables;
    if (c == nullptr) return;
    const JpegDecoder* d = s->jpeg.current;
    c->position = position;
    c->count = count;
    c->status = status;
    c->tablesFromTiff = d->tablesFromTiff;
    c->defined = 0;
    memcpy(c->quant, d->quant, sizeof c->quant);
    for (int k = 0; k < 8; ++k) {
        const HuffTable* t = *HuffSlot(s->jpeg.current, k);
        if (t == nullptr) continue;
        c->defined |= 1u << k;
        memcpy(c->counts[k], t->counts, sizeof c->counts[k]);
        memcpy(c->symbols[k], t->symbols, sizeof c->symbols[k]);
    }
}

// Puts the kept tables into the current (freshly reset) record; false when
// the heap refuses a table (the record is then loaded by parsing).
bool ApplyTables(StreamRec* s) {
    const JpegTablesCache* c = s->jpegPage.tables;
    JpegDecoder* d = s->jpeg.current;
    for (int k = 0; k < 8; ++k) {
        if ((c->defined & (1u << k)) == 0) continue;
        HuffTable** slot = HuffSlot(d, k);
        if (*slot == nullptr) {
            HuffTable* t = static_cast<HuffTable*>(MemZalloc(sizeof(HuffTable)));
            if (t == nullptr) return false;
            t->next = d->huffTableList;
            d->huffTableList = t;
            *slot = t;
        }
        memcpy((*slot)->counts, c->counts[k], sizeof c->counts[k]);
        memcpy((*slot)->symbols, c->symbols[k], sizeof c->symbols[k]);
    }
    memcpy(d->quant, c->quant, sizeof d->quant);
    d->tablesFromTiff = c->tablesFromTiff;
    return true;
}

}  // namespace

TiffTablesStatus JpegLoadTiffTables(StreamRec* s) {
    const TagValue& t = s->ifd.jpegTables;
    if (!t.valid || t.count <= 4) return TiffTablesStatus::kLoaded;
    RawEntry e{};
    if (ReadFieldEntry(s, t, &e) != kValueOk) return TiffTablesStatus::kUnreadable;
    u32 offset = e.valueWord;
    u32 count = t.count;
    // Every strip of a page names the same tables: they are parsed once and
    // the result is copied into each strip's record, so that a page of many
    // small strips does not read its tables again per strip.
    u32 position = s->tiffBase + offset;
    const JpegTablesCache* kept = s->jpegPage.tables;
    if (kept != nullptr && kept->position == position && kept->count == count && ApplyTables(s))
        return kept->status;
    JpegDecoder* d = s->jpeg.current;
    u32 keepPos = d->bufferFilePos;
    i16 keepFill = d->bufferFill;
    i16 keepLeft = d->bufferLeft;
    size_t keepNext = d->nextByte ? size_t(d->nextByte - s->jpeg.inputArea) : kJpegInputSpare;
    if (!SeekField(s, offset, count)) return TiffTablesStatus::kUnreadable;

    JpegDropInput(&s->jpeg);
    u32 start = JpegStreamOffset(&s->jpeg);
    JpegStatus status = JpegStatus::kOk;
    while (status == JpegStatus::kOk && JpegStreamOffset(&s->jpeg) - start < count) {
        int m = JpegNextMarker(&s->jpeg);
        if (m == 0xD9) break;
        if (m == 0xC4) {
            status = JpegReadDht(&s->jpeg);
        } else if (m == 0xDB) {
            status = JpegReadDqt(&s->jpeg);
            if (status == JpegStatus::kOk) d->tablesFromTiff = 1;
        } else if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            continue;  // no length
        } else {
            JpegSkip(&s->jpeg, JpegReadWord(&s->jpeg) - 2);
        }
    }

    // Back to the strip's data where the byte source was.
    HsSeek(HostStreamOf(s), TJ_SEEK_SET, keepPos);
    if (keepFill > 0) JpegFillInput(&s->jpeg);
    d->bufferFilePos = keepPos;
    d->bufferFill = keepFill;
    d->bufferLeft = keepLeft;
    d->nextByte = s->jpeg.inputArea + keepNext;
    const TiffTablesStatus result =
        status == JpegStatus::kOk ? TiffTablesStatus::kLoaded : TiffTablesStatus::kRefused;
    KeepTables(s, position, count, result);
    return result;
}

void JpegLoadTagHuffman(StreamRec* s, int tableClass, const TagValue& field) {
    JpegDecoder* d = s->jpeg.current;
    u32 n = field.count < 4 ? field.count : 4;
    for (u32 i = 0; i < n; ++i) {
        u32 offset = ElementU32(&field, i);
        if (!SeekField(s, offset, 16)) Damaged(s);
        JpegDropInput(&s->jpeg);
        u8 counts[17];
        u32 total = JpegReadHuffCounts(&s->jpeg, counts);
        if (total > 256 || !Fits(s, u64(s->tiffBase) + offset + 16, total)) Damaged(s);
        u8 symbols[256];
        for (u32 k = 0; k < total; ++k) symbols[k] = u8(JpegReadByte(&s->jpeg));
        HuffTable** slot = tableClass == 0 ? &d->dcTables[i] : &d->acTables[i];
        HuffTable* t = JpegHuffTableIn(d, slot, nullptr);
        if (t == nullptr) Damaged(s);
        JpegStoreHuffTable(t, counts, symbols, total);
    }
}

bool JpegLoadTagTables(StreamRec* s) {
    IfdInfo& ifd = s->ifd;
    JpegDecoder* d = s->jpeg.current;
    bool missing = false;
    if (ifd.jpegDcTables.valid) JpegLoadTagHuffman(s, 0, ifd.jpegDcTables);
    else missing = true;
    if (ifd.jpegAcTables.valid) JpegLoadTagHuffman(s, 1, ifd.jpegAcTables);
    else missing = true;
    if (!ifd.jpegQTables.valid) return false;
    u32 n = ifd.jpegQTables.count < 4 ? ifd.jpegQTables.count : 4;
    for (u32 i = 0; i < n; ++i) {
        if (!SeekField(s, ElementU32(&ifd.jpegQTables, i), 64)) Damaged(s);
        JpegDropInput(&s->jpeg);
        for (int k = 0; k < 64; ++k) d->quant[i][k] = u16(JpegReadByte(&s->jpeg));
    }
    if (missing) return false;

    // The entropy-coded data start at the first strip (or tile).
    const TagValue* data = ifd.stripOffsets.valid ? &ifd.stripOffsets
                           : ifd.tileOffsets.valid ? &ifd.tileOffsets
                                                   : nullptr;
    if (data == nullptr || data->count == 0) return false;
    if (!SeekField(s, ElementU32(data, 0), 1)) Damaged(s);
    JpegDropInput(&s->jpeg);
    return true;
}

void JpegSetupTagTables(StreamRec* s) {
    AppendCurrent(s);
    BuildTagTables(s);
}

u16 JpegInterchangeSection(StreamRec* s) {
    AppendCurrent(s);
    ReadInterchangeHeader(s);
    return JpegFileSection(s);
}

void JpegPrepareTiffPage(StreamRec* s) {
    if (ShortValue(s->ifd.compression) == kCompressionOldJpeg) {
        JpegSetupTagTables(s);
        return;
    }
    if (s->jpeg.current == nullptr) AppendCurrent(s);
    SetupStrip(s, 0, 0);
}

namespace {

// The row source of a new-style page: the lines of its strips one after the
// other, each strip a JPEG image of its own that starts at the page line
// firstLine; zero lines (what the strip reader delivers for rows it cannot
// read) where the strips end before ImageLength.
struct StripImages {
    JpegRows image;
    bool zeros;  // the line handed out is a zero line, not a batch line
};

// True when the current strip's lines are all out.
bool StripDone(const StreamRec* s) {
    const JpegDecoder* d = s->jpeg.current;
    return s->save.linesDelivered >= d->firstLine + d->height;
}

// Moves the decoder on to the next strip when the current one is done and
// another one holds lines of the page.
bool NextStrip(StreamRec* s, StripImages* images) {
    const JpegDecoder* d = s->jpeg.current;
    u32 next = d->stripIndex + 1;
    if (!StripDone(s) || next >= s->ifd.stripCount ||
        s->save.linesDelivered >= LongValue(s->ifd.imageLength))
        return false;
    SetupStrip(s, next, s->save.linesDelivered);
    images->image.resumed = false;
    return true;
}

// The zero line of the page, made when first needed.
const u8* ZeroLine(StreamRec* s) {
    JpegPageWork& w = s->jpegPage;
    u32 bytes = 3 * LongValue(s->ifd.imageWidth);
    if (w.zeroLine == nullptr || w.zeroLineSize < bytes) {
        MemRelease(w.zeroLine);
        w.zeroLineSize = 0;
        w.zeroLine = static_cast<u8*>(MemZalloc(bytes));
        if (w.zeroLine == nullptr) Damaged(s);
        w.zeroLineSize = bytes;
    }
    return w.zeroLine;
}

RowPull NextStripLine(StreamRec* s, RowSource* self, const u8** line) {
    StripImages* images = static_cast<StripImages*>(self->state);
    images->zeros = false;
    for (;;) {
        if (JpegBatchDue(&s->jpeg)) {
            *line = JpegBatchLine(&s->jpeg);
            return RowPull::kRowReady;
        }
        if (NextStrip(s, images)) continue;
        if (StripDone(s)) {
            // Past the last strip.
            s->save.batchSize = s->save.batchNext = 0;
            images->zeros = true;
            *line = ZeroLine(s);
            return RowPull::kRowReady;
        }
        if (const u32 fail = JpegResumeOnce(s, &images->image); fail != 0) {
            self->failCode = fail;
            return RowPull::kRowFailed;
        }
        if (!JpegDecodeBatch(&s->jpeg)) return RowPull::kRowNone;
    }
}

void StripLineOut(StreamRec* s, RowSource* self) {
    if (!static_cast<StripImages*>(self->state)->zeros) JpegBatchLineOut(s, self);
}

// At a strip's last line the decoder moves on at once, before the line's
// break answer is looked at, so that a position saved after it names the
// next strip.
void StripAfterBreak(StreamRec* s, RowSource* self) {
    NextStrip(s, static_cast<StripImages*>(self->state));
}

}  // namespace

bool JpegDecodeTile(StreamRec* s, u32 offset, u32 width, u32 rows, u8* out, u32 rowBytes) {
    JpegContext& w = s->jpeg;
    if (w.current == nullptr) {
        if (JpegAppendDecoder(&w) != JpegStatus::kOk) SoFail(s, TJ_FAIL_NO_MEMORY);
        JpegSelectDecoder(&w, i32(w.decoderCount) - 1);
    }
    // The tile is an image of its own, decoded from its first line; the
    // page's position stays the host's.
    const SaveRec saved = s->save;
    JpegDecoder* d = w.current;
    bool decoded = false;
    if (ReadHeaderAt(s, offset, 0, width) == 0) {
        if (!JpegEnsureRangeLimit(&w)) SoFail(s, TJ_FAIL_TABLE_MEMORY);
        if (d->height > rows) d->height = u16(rows);
        s->save.linesDelivered = 0;
        s->save.batchSize = s->save.batchNext = 0;
        JpegRows resume{};
        const u32 fail = JpegResumeOnce(s, &resume);
        if (fail == TJ_FAIL_TABLE_MEMORY) SoFail(s, fail);
        if (fail == 0) decoded = true;
        for (u32 y = 0; decoded && y < d->height;) {
            if (JpegBatchDue(&w)) {
                memcpy(out + size_t(y) * rowBytes, JpegBatchLine(&w), rowBytes);
                ++y;
                ++s->save.linesDelivered;
                ++s->save.batchNext;
            } else if (!JpegDecodeBatch(&w)) {
                break;
            }
        }
    }
    s->save = saved;
    return decoded;
}

u16 JpegTiffRead(StreamRec* s) {
    if (EndSectionWithoutLines(s)) return TJ_OK;
    if (s->jpeg.current == nullptr) Damaged(s);
    if (ShortValue(s->ifd.compression) != kCompressionJpeg) {
        JpegDeliverImage(s);
        return TJ_OK;
    }
    StripImages images{};
    RowSource source{LongValue(s->ifd.imageLength), NextStripLine, StripLineOut, StripAfterBreak,
                     &images};
    DeliverLines(s, &source);
    JpegSavePosition(&s->jpeg);
    return TJ_OK;
}

u16 JpegTiffRestore(StreamRec* s) {
    IfdInfo& ifd = s->ifd;
    JpegContext& w = s->jpeg;
    u16 compression = ShortValue(ifd.compression);
    SaveRec saved = s->save;
    i32 index = saved.decoderIndex;
    if (index < 0 || u32(index) >= w.decoderCount) {
        if (compression == kCompressionJpeg && w.current != nullptr) {
            index = w.currentIndex;
        } else {
            if (JpegAppendDecoder(&s->jpeg) != JpegStatus::kOk) Damaged(s);
            index = i32(w.decoderCount) - 1;
        }
    }
    JpegSelectDecoder(&s->jpeg, index);

    bool sameStrip = true;
    if (compression == kCompressionOldJpeg && ifd.jpegIfOffset.valid) {
        ReadInterchangeHeader(s);
    } else if (compression == kCompressionOldJpeg) {
        BuildTagTables(s);
    } else {
        // The strip holding the next line due: strips are walked from the
        // first, each starting where the previous one's lines end.
        u32 target = saved.linesDelivered;
        u32 length = LongValue(ifd.imageLength);
        u32 first = 0;
        u32 strip = 0;
        for (;;) {
            SetupStrip(s, strip, first);
            u32 end = first + w.current->height;
            if (target < end || strip + 1 >= ifd.stripCount || end >= length) break;
            first = end;
            ++strip;
        }
        sameStrip = strip == saved.stripIndex;
    }
    // The set-up saved its own state; the position is the host's again.
    s->save = saved;
    // A position on another strip than the one set up (taken as a strip's
    // last line was delivered) resumes at the start of this strip's scan.
    if (!sameStrip) JpegSavePosition(&s->jpeg);
    return JpegHostStatus(JpegRestorePosition(&s->jpeg));
}

LinePlan PlanJpegPageLines(const StreamRec* s) {
    const JpegDecoder* d = s->jpeg.current;
    LinePlan p{};
    p.bitsPerPixel = d->colourSpace == JcsGrey ? 8 : 24;
    p.linesPerChunk =
        ShortValue(s->ifd.compression) != kCompressionOldJpeg ? 1 : 8u * u32(d->maxV);
    return p;
}

}  // namespace tj
