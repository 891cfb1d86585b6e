// What the filter requires of the host: calls of the registered output
// routines (always with the two user words last), the host stream
// operations, and the option queries.
#pragma once

#include "base/stream_rec.h"

namespace tj {

// ---- Output routines -------------------------------------------------------

template <typename Fn>
inline Fn SoRoutineOf(StreamRec* s, int id) {
    return reinterpret_cast<Fn>(BlockOfStream(s)->routines[tj_so_slot(id)]);
}

#define TJ_SO_USER BlockOfStream(s)->user1, BlockOfStream(s)->user2

inline i32 SoBreak(StreamRec* s, u32 kind) {
    return SoRoutineOf<SOBreakFn>(s, SO_BREAK)(kind, 0, TJ_SO_USER);
}
// Reports a fatal condition to the host. Does not return: the host leaves
// with longjmp; should its SOFail return all the same, control goes back to
// the entry point in progress (TJ_FAIL_GUARD).
[[noreturn]] void SoFail(StreamRec* s, u32 code);

inline void SoSectionType(StreamRec* s) {
    SoRoutineOf<SOSectionTypeFn>(s, SO_SECTION_TYPE)(TJ_SECTION_BITMAP, 0, 0, TJ_SO_USER);
}
inline void SoSectionFlags(StreamRec* s, u32 flags) {
    SoRoutineOf<SOSectionFlagsFn>(s, SO_SECTION_FLAGS)(flags, TJ_SO_USER);
}
inline void SoBitmapHeader(StreamRec* s, const BitmapHeader* h) {
    SoRoutineOf<SOBitmapHeaderFn>(s, SO_BITMAP_HEADER)(h, TJ_SO_USER);
}
inline void SoPaletteStart(StreamRec* s) {
    SoRoutineOf<SOPaletteMarkFn>(s, SO_PALETTE_START)(TJ_SO_USER);
}
inline void SoPaletteEntry(StreamRec* s, u32 r, u32 g, u32 b) {
    SoRoutineOf<SOPaletteEntryFn>(s, SO_PALETTE_ENTRY)(r, g, b, TJ_SO_USER);
}
inline void SoPaletteEnd(StreamRec* s) {
    SoRoutineOf<SOPaletteMarkFn>(s, SO_PALETTE_END)(TJ_SO_USER);
}
inline void SoScanLine(StreamRec* s, const u8* line) {
    SoRoutineOf<SOScanLineFn>(s, SO_SCAN_LINE)(line, TJ_SO_USER);
}
inline void SoScanLineAlpha(StreamRec* s, const u8* line, const u8* alpha, u32 mode) {
    SoRoutineOf<SOScanLineAlphaFn>(s, SO_SCAN_LINE_ALPHA)(line, alpha, mode, TJ_SO_USER);
}
inline void SoGetDataId(StreamRec* s, u32* id) {
    SoRoutineOf<SOGetDataIdFn>(s, SO_GET_DATA_ID)(id, TJ_SO_USER);
}
inline void SoDataRange(StreamRec* s, u32 offset, u32 length) {
    SoRoutineOf<SODataRangeFn>(s, SO_DATA_RANGE)(TJ_DATA_RANGE_STREAM, offset, length, TJ_SO_USER);
}
inline void SoDataRangeEnd(StreamRec* s) {
    SoRoutineOf<SODataRangeEndFn>(s, SO_DATA_RANGE_END)(TJ_SO_USER);
}
inline void SoAttachData(StreamRec* s, u32 id) {
    SoRoutineOf<SOAttachDataFn>(s, SO_ATTACH_DATA)(id, 0, TJ_SO_USER);
}
inline void SoCompressedHeader(StreamRec* s, const CompressedHeader* h) {
    SoRoutineOf<SOCompressedHeaderFn>(s, SO_COMPRESSED_HEADER)(h, TJ_SO_USER);
}
inline void SoCompressedStrip(StreamRec* s, const CompressedStrip* c) {
    SoRoutineOf<SOCompressedStripFn>(s, SO_COMPRESSED_STRIP)(c, TJ_SO_USER);
}
inline void SoTextChar(StreamRec* s, u32 ch) {
    SoRoutineOf<SOTextCharFn>(s, SO_TEXT_CHAR)(ch, TJ_SO_USER);
}
inline void SoFormatElement(StreamRec* s, u32 code) {
    SoRoutineOf<SOFormatElementFn>(s, SO_FORMAT_ELEMENT)(code, TJ_SO_USER);
}
inline void SoOpenTag(StreamRec* s, u32 tag, u32 id, const u32* word) {
    SoRoutineOf<SOOpenTagFn>(s, SO_OPEN_TAG)(tag, id, word, TJ_SO_USER);
}
inline void SoCloseTag(StreamRec* s, u32 tag, u32 id) {
    SoRoutineOf<SOCloseTagFn>(s, SO_CLOSE_TAG)(tag, id, TJ_SO_USER);
}
inline void SoNumberFormat(StreamRec* s, u32 formatId) {
    SoRoutineOf<SONumberFormatFn>(s, SO_NUMBER_FORMAT)(2, 0, formatId, TJ_SO_USER);
}
inline void SoNumber(StreamRec* s, u32 kind, const void* value) {
    SoRoutineOf<SONumberFn>(s, SO_NUMBER)(kind, 0, value, TJ_SO_USER);
}
inline void SoCharSet(StreamRec* s, u32 charset) {
    SoRoutineOf<SOCharSetFn>(s, SO_CHAR_SET)(charset, TJ_SO_USER);
}
inline void SoFormatRule(StreamRec* s, u32 op, u32 cmp, u32 one, u32 target) {
    SoRoutineOf<SOFormatRuleFn>(s, SO_FORMAT_RULE)(op, cmp, one, target, TJ_SO_USER);
}

#undef TJ_SO_USER

// ---- Host stream -----------------------------------------------------------
// Thin wrappers; a missing slot answers failure (-1).

// The most bytes one read of a host stream may ask for; larger reads are
// made in pieces of this size.
constexpr u32 kMaxHostRequest = 65535;

inline i32 HsRead(HostStream* h, void* buf, u32 count, u32* got) {
    *got = 0;
    return h && h->read ? h->read(h, buf, count, got) : -1;
}
// Reads `count` bytes in requests of at most kMaxHostRequest bytes, one
// after the other, until one answers non-zero; that answer, or 0. A request
// counts as done whatever it delivered (decoding streams fill what they
// answer 0 for).
inline i32 HsReadPieces(HostStream* h, u8* dst, u32 count) {
    i32 answer = 0;
    for (u32 done = 0; answer == 0 && done < count;) {
        const u32 want = count - done < kMaxHostRequest ? count - done : kMaxHostRequest;
        u32 got = 0;
        answer = HsRead(h, dst + done, want, &got);
        done += want;
    }
    return answer;
}
inline i32 HsSeek(HostStream* h, i32 whence, u32 offset) {
    return h && h->seek ? h->seek(h, whence, offset) : -1;
}
inline i32 HsTell(HostStream* h, u32* pos) {
    return h && h->tell ? h->tell(h, pos) : -1;
}
// The stream's position, or kUnknownPosition when it cannot be told.
inline u32 HsPosition(HostStream* h) {
    u32 pos = 0;
    return HsTell(h, &pos) == 0 ? pos : kUnknownPosition;
}
inline bool HsHas64(HostStream* h) {
    return h && h->info && h->seek64 && h->tell64 && h->info(h, TJ_INFO_HAS64, 0) == 0;
}
inline i32 HsSeek64(HostStream* h, u64 offset) {
    return h && h->seek64 ? h->seek64(h, 0, offset) : -1;
}
inline i32 HsTell64(HostStream* h, u64* pos) {
    return h && h->tell64 ? h->tell64(h, pos) : -1;
}
inline i32 HsOpen(HostStream* h, HostStream** out, u32 kind, void* params) {
    *out = nullptr;
    return h && h->open ? h->open(out, kind, params, 1) : -1;
}
inline void HsRelease(HostStream* h) {
    if (h && h->release) h->release(h);
}

// ---- Options ---------------------------------------------------------------

// The option queries, all through one reader (host.cpp): a 32-bit value
// from the 16-byte area the host fills.
// Global option; true when the host stored one (`size`: the bytes the host
// may write).
bool OptGlobalU32(u32 id, u32* value, u32 size = 4);
// Per-document option through the handle of the host context; the value is
// preset to 0 and the query result is ignored.
u32 OptDocumentU32(StreamRec* s, u32 id);
// Option `id` through a handle of UTGetGlobalOptionSet; 0 when there is no
// handle or the host does not supply the option.
u32 OptSetU32(void* handle, u32 id);

}  // namespace tj
