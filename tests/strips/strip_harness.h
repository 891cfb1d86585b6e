// White-box harness for the strip reader: a page described by hand (the
// IfdInfo fields the reader uses and the strips' stored bytes in a memory
// stream), working buffers made as the buffer set-up makes them, and a
// block whose output routines record every line and break.
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "base/alloc.h"
#include "base/stream_rec.h"
#include "hostkit/streams.h"
#include "strips/decode.h"
#include "strips/row_convert.h"
#include "sections/tiff_page.h"
#include "strips/strips.h"
#include "tiff/values.h"

namespace tjs {

using namespace tj;

// The defaults describe one uncompressed row of 8 one-byte samples. The constructor leaves a field
// zeroed, so not valid, when fillOrder or t4Options is 0, predictor is 1 or extraSamples is empty.
struct PageShape {
    u32 width = 8, length = 1, bits = 8, samples = 1, photometric = 1, compression = 1;
    u32 rowsPerStrip = 0;  // 0: all rows in one strip
    u32 predictor = 1, fillOrder = 0, t4Options = 0;
    std::vector<u32> extraSamples;  // present when not empty
    i32 alphaSample = -1;
    u32 alphaMode = 0;
    tj::ByteOrder byteOrder = kOrderII;
    u32 nextIfdOffset = 0;
    std::vector<std::vector<u8>> strips;  // stored bytes of each strip
    // Moves the strips up in the stream: a prefix of 3 bytes puts the first strip at offset 3.
    std::vector<u8> prefix;               // bytes before the first strip
};

// The address of this object is stored in user2 and in io.self, so it must stay where it was
// constructed. The unique_ptr member and the declared destructor already rule out copying and
// moving.
struct Harness {
    PageShape shape;
    std::unique_ptr<hk::MemoryStream> stream;
    FilterProcRec* proc = nullptr;
    LocalIoBufferRec io{};
    std::vector<u32> offsets, counts;

    // What the host saw.
    std::vector<std::vector<u8>> lines, alphas;
    std::vector<u32> breaks;
    std::vector<u32> alphaModes;
    // Negative never stops; 0 stops at the first line break.
    int stopAfterLine = -1;  // SOBreak 8 answers non-zero after this many lines
    u32 failCode = 0;
    // The constructor sets it to the stored bytes per row. The line routines copy exactly this
    // many bytes from the pointer they get, so a test whose delivered lines have another length
    // must set it before Read.
    u32 lineBytes = 0;  // bytes recorded per line (header's line length)

    StreamRec* s() { return &proc->stream; }
    IfdInfo* ifd() { return &proc->stream.ifd; }

    static Harness* Of(u64 user2) { return reinterpret_cast<Harness*>(user2); }
    static i32 OnLine(const u8* line, u64, u64 u2) {
        Harness* h = Of(u2);
        h->lines.emplace_back(line, line + h->lineBytes);
        return 0;
    }
    // Alpha is copied as one byte per pixel, the page width. Line, alpha and mode are pushed
    // together, so equal indexes belong together as long as no line comes through OnLine.
    static i32 OnAlphaLine(const u8* line, const u8* alpha, u32 mode, u64, u64 u2) {
        Harness* h = Of(u2);
        h->lines.emplace_back(line, line + h->lineBytes);
        h->alphas.emplace_back(alpha, alpha + h->shape.width);
        h->alphaModes.push_back(mode);
        return 0;
    }
    // Records each break and asks for a stop only at line breaks. The count runs since
    // construction and Read does not reset it: with stopAfterLine 2, the break after the second
    // line answers 1, and so does each later line break.
    static i32 OnBreak(u32 kind, u32, u64, u64 u2) {
        Harness* h = Of(u2);
        h->breaks.push_back(kind);
        return kind == TJ_BREAK_LINE && h->stopAfterLine >= 0 &&
                       int(h->lines.size()) >= h->stopAfterLine
                   ? 1
                   : 0;
    }
    static i32 OnFail(u32 code, u64, u64 u2) {
        Harness* h = Of(u2);
        h->failCode = code;
        return 0;  // comes back: the filter's fallback longjmp takes over
    }
    static i32 Dummy() { return 0; }

    static TagValue Field(u16 tag, u16 type, u32 value) {
        TagValue t{};
        t.valid = 1;
        t.tag = tag;
        t.type = type;
        t.count = 1;
        t.value = value;
        return t;
    }
    // Builds a field whose values are already in memory, with the first one repeated in value.
    // Offsets {8, 108} give count 2, value 8 and 12 bytes allocated; the 4 spare bytes keep the
    // request above zero for an empty list. The destructor frees the block.
    static TagValue Array(u16 tag, const std::vector<u32>& v) {
        TagValue t{};
        t.valid = 1;
        t.loaded = 1;
        t.tag = tag;
        t.type = kTypeLong;
        t.count = u32(v.size());
        t.values = MemAlloc(v.size() * 4 + 4);
        if (!v.empty()) std::memcpy(t.values, v.data(), v.size() * 4);
        t.value = v.empty() ? 0 : v[0];
        return t;
    }

    explicit Harness(const PageShape& p) : shape(p) {
        std::vector<u8> bytes = p.prefix;
        for (const auto& strip : p.strips) {
            // The offset is taken before the strip is appended: a prefix of 8 bytes and strips of
            // 10 and 5 give offsets 8 and 18, counts 10 and 5.
            offsets.push_back(u32(bytes.size()));
            counts.push_back(u32(strip.size()));
            bytes.insert(bytes.end(), strip.begin(), strip.end());
        }
        stream = std::make_unique<hk::MemoryStream>(bytes);
        // Zeroed memory is what makes each field not set below count as absent, and each buffer
        // not made below null for the destructor.
        proc = static_cast<FilterProcRec*>(MemZalloc(sizeof(FilterProcRec)));
        // Every slot gets a routine that answers 0 before the four recording ones replace theirs;
        // in the other order this loop would wipe them out.
        for (auto& r : proc->routines) r = reinterpret_cast<SoRoutine>(&Dummy);
        proc->routines[tj_so_slot(SO_SCAN_LINE)] = reinterpret_cast<SoRoutine>(&OnLine);
        proc->routines[tj_so_slot(SO_SCAN_LINE_ALPHA)] =
            reinterpret_cast<SoRoutine>(&OnAlphaLine);
        proc->routines[tj_so_slot(SO_BREAK)] = reinterpret_cast<SoRoutine>(&OnBreak);
        proc->routines[tj_so_slot(SO_FAIL)] = reinterpret_cast<SoRoutine>(&OnFail);
        proc->user1 = 1;
        proc->user2 = reinterpret_cast<u64>(this);
        proc->self = proc;
        io.stream = stream->handle();
        io.self = &io;

        StreamRec* st = s();
        st->io = reinterpret_cast<LocalIoBuffer*>(&io);
        st->fileId = TJ_FILE_TIFF;
        st->byteOrder = p.byteOrder;
        st->save.nextIfdOffset = p.nextIfdOffset;
        st->save.alphaMode = p.alphaMode;
        IfdInfo* f = ifd();
        f->byteOrder = p.byteOrder;
        f->imageWidth = Field(256, kTypeLong, p.width);
        f->imageLength = Field(257, kTypeLong, p.length);
        f->bitsPerSample = Field(258, kTypeShort, p.bits);
        f->compression = Field(259, kTypeShort, p.compression);
        f->photometric = Field(262, kTypeShort, p.photometric);
        if (p.fillOrder) f->fillOrder = Field(266, kTypeShort, p.fillOrder);
        f->samplesPerPixel = Field(277, kTypeShort, p.samples);
        u32 rps = p.rowsPerStrip ? p.rowsPerStrip : p.length;
        f->rowsPerStrip = Field(278, kTypeLong, rps);
        if (p.t4Options) f->t4Options = Field(292, kTypeLong, p.t4Options);
        if (p.predictor != 1) f->predictor = Field(317, kTypeShort, p.predictor);
        f->stripOffsets = Array(273, offsets);
        f->stripByteCounts = Array(279, counts);
        if (!p.extraSamples.empty()) f->extraSamples = Array(338, p.extraSamples);
        f->alphaSample = p.alphaSample;
        f->stripCount = u32(offsets.size());
        // Rounds up to whole bytes: 10 pixels of one 1-bit sample take (10 + 7) / 8 = 2 bytes.
        f->bytesPerRow = (p.bits * p.width * p.samples + 7) / 8;
        lineBytes = f->bytesPerRow;
        // Needs the row size, the strip lists and the rows per strip, so it follows all of them.
        MakeBuffers(rps);
        if (p.alphaMode != 0 && p.alphaSample >= 0) {
            st->alphaLine = static_cast<u8*>(MemZalloc(p.width));
            st->alphaLineSize = p.width;
        }
    }

    // The working buffers, sized as the buffer set-up sizes them.
    void MakeBuffers(u32 rps) {
        IfdInfo* f = ifd();
        const u32 bpr = f->bytesPerRow;
        f->rowBuffer = static_cast<u8*>(MemZalloc(bpr));
        // Three-sample bilevel rows need one byte for each stored bit, hence eight times the row.
        if (shape.bits == 1 && shape.samples == 3)
            f->expandBuffer = static_cast<u8*>(MemZalloc(size_t(8) * bpr));
        // Set before the early return below, so uncompressed pages start with no strip held too.
        f->cachedStrip = kNoCachedStrip;
        if (shape.compression == 1) return;
        const u32 c = shape.compression;
        // The fax codes (2, 3, 4) and the deflate codes (8, 32946) get one zeroed decoder pair per
        // strip, in which null means not opened. The other codes get room for a whole decoded
        // strip: 4 rows of 24 bytes make 96 + 128 = 224.
        if (c == 2 || c == 3 || c == 4 || c == 8 || c == 32946) {
            f->stripDecoders =
                static_cast<StripDecoderPair*>(MemZalloc(sizeof(StripDecoderPair) * offsets.size()));
        } else {
            f->stripBuffer = static_cast<u8*>(MemZalloc(size_t(rps) * bpr + 128));
        }
        u32 largest = 0;
        for (u32 n : counts) largest = n > largest ? n : largest;
        f->packedBuffer = static_cast<u8*>(MemZalloc(largest + 16));
        // A largest strip of 65519 bytes gives exactly 65535 and no staging buffer; 65520 gives
        // one.
        if (largest + 16 > 65535) f->stagingBuffer = static_cast<u8*>(MemZalloc(4096));
        if (c == 5) {
            EXPECT_EQ(LzwStateCreate(f), SetupStatus::kOk);
        }
    }

    // Frees what the constructor made and what reading added: decoder pairs filled in since, and
    // the two predictor buffers, which are not allocated in this harness. Buffers the page did not
    // need are passed to MemFree as null.
    ~Harness() {
        IfdInfo* f = ifd();
        if (f->stripDecoders) {
            for (u32 i = 0; i < f->stripCount; ++i) {
                StripDecoderPair& pair = f->stripDecoders[i];
                if (pair.decoder) pair.decoder->release(pair.decoder);
                if (pair.subStream) pair.subStream->release(pair.subStream);
            }
        }
        LzwStateFree(f);
        for (u8* b : {f->rowBuffer, f->expandBuffer, f->stripBuffer, f->packedBuffer,
                      f->stagingBuffer, f->predictorWork, f->predictorRow})
            MemFree(b);
        MemFree(f->stripDecoders);
        MemFree(f->stripOffsets.values);
        MemFree(f->stripByteCounts.values);
        MemFree(f->extraSamples.values);
        MemFree(s()->alphaLine);
        // Goes last, because the stream record and the IFD used above lie inside this block.
        MemFree(proc);
    }

    // One VwStreamRead-like call; failed is set when SOFail was reported.
    u16 Read(bool* failed = nullptr) {
        StreamRec* st = s();
        // Set again on each call, since a jump target dies with the function that set it. When the
        // filter reports a failure, OnFail returns, the filter jumps here and the call answers
        // 0xFFFF; lines recorded before that stay in place.
        if (setjmp(st->failJump) != 0) {
            if (failed) *failed = true;
            return 0xFFFF;
        }
        if (failed) *failed = false;
        // The line plan as the section set-up makes it.
        st->plan = PlanStripLines(st, false);
        return TiffStripRead(st);
    }

    // Row fetch alone.
    RowStatus Row(u32 r, std::vector<u8>* out) {
        // The 0xEE fill makes bytes that ReadRow leaves untouched stand out in a comparison.
        out->assign(ifd()->bytesPerRow, 0xEE);
        return ReadRow(s(), ifd(), r, ifd()->bytesPerRow, out->data());
    }
};

// Packs (code, width) pairs most significant bit first, padded with zero
// bits to whole 16-bit words.
inline std::vector<u8> PackCodes(const std::vector<std::pair<u32, u32>>& codes) {
    // Each code must fit its width, or the OR below would alter bits already queued. Codes (256,
    // 9) and (257, 9) give 80 40 40 and then a zero byte to reach an even size.
    std::vector<u8> out;
    u64 acc = 0;
    u32 bits = 0;
    for (auto [code, width] : codes) {
        acc = (acc << width) | code;
        bits += width;
        while (bits >= 8) {
            // Bits already written stay in acc above the pending ones; the cast to a byte drops
            // them.
            out.push_back(u8(acc >> (bits - 8)));
            bits -= 8;
        }
    }
    if (bits) out.push_back(u8(acc << (8 - bits)));
    if (out.size() % 2) out.push_back(0);
    return out;
}

}  // namespace tjs
