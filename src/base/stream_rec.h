// The ground floor's records: the per-open block, the stream record and the
// I/O buffer record, which every subsystem works on. The stream record holds
// each subsystem's own record (IfdInfo, LinePlan, JpegContext, the JPEG
// sections' records); those headers hold records only and include nothing
// above this floor.
//
// FilterProc is what VwAllocProc hands the host: the stream record, the
// output-routine table, the two user words and the block's own address.
// StreamRec holds all state of one stream; its first 104 bytes are the
// position record SaveRec that VwGetData/VwSetData copy.
#pragma once

#include <setjmp.h>
#include <stddef.h>

#include "jpeg/jpeg_decoder.h"
#include "sections/jpeg_records.h"
#include "strips/line_plan.h"
#include "tiff/ifd_info.h"
#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

namespace tj {

// The position record. Field order and widths are fixed; the tail is
// reserved and zero.
struct SaveRec {
    u32 ifdOffset;
    u32 nextIfdOffset;
    u32 linesDelivered;
    // 1 once the section's end break (SOBreak 3 or 2) has gone out; cleared
    // by VwStreamSection. A position taken after the end holds it, one taken
    // inside the last line's break does not, so that after a restore the
    // first read ends that section once and a read after the end issues
    // nothing, and a restore of a position after the end restores nothing.
    u8 sectionEnded;
    u8 reserved[7];
    u32 alphaMode;
    i32 decoderIndex;
    u32 stripIndex;
    u32 mcuRowsDone;
    u16 rowSetToggle;
    i16 batchSize;
    i16 batchNext;
    u32 bufferFilePos;
    u16 bufferFill;
    u16 bufferLeft;
    u32 nextByteOffset;
    u16 bitsLeft;
    u32 bitBuffer;
    u16 lastDc[4];
    u16 restartsToGo;
    u16 nextRestart;
    u32 propertyCounter;
    u32 optionsRead;
    // Property budget units spent so far (a u64 in host order, through
    // meta/budget.h): restored with the position, like propertyCounter, so
    // that a section read again reports the same properties.
    u8 propertySpent[8];
    u8 tail[12];
};
static_assert(sizeof(SaveRec) == TJ_SAVEREC_SIZE, "SaveRec is 104 bytes");
static_assert(offsetof(SaveRec, nextIfdOffset) == 4);
static_assert(offsetof(SaveRec, linesDelivered) == 8);
static_assert(offsetof(SaveRec, sectionEnded) == 12);
static_assert(offsetof(SaveRec, alphaMode) == 20);
static_assert(offsetof(SaveRec, decoderIndex) == 24);
static_assert(offsetof(SaveRec, stripIndex) == 28);
static_assert(offsetof(SaveRec, mcuRowsDone) == 32);
static_assert(offsetof(SaveRec, rowSetToggle) == 36);
static_assert(offsetof(SaveRec, batchSize) == 38);
static_assert(offsetof(SaveRec, batchNext) == 40);
static_assert(offsetof(SaveRec, bufferFilePos) == 44);
static_assert(offsetof(SaveRec, bufferFill) == 48);
static_assert(offsetof(SaveRec, bufferLeft) == 50);
static_assert(offsetof(SaveRec, nextByteOffset) == 52);
static_assert(offsetof(SaveRec, bitsLeft) == 56);
static_assert(offsetof(SaveRec, bitBuffer) == 60);
static_assert(offsetof(SaveRec, lastDc) == 64);
static_assert(offsetof(SaveRec, restartsToGo) == 72);
static_assert(offsetof(SaveRec, nextRestart) == 74);
static_assert(offsetof(SaveRec, propertyCounter) == 76);
static_assert(offsetof(SaveRec, optionsRead) == 80);
static_assert(offsetof(SaveRec, propertySpent) == 84);

struct StreamRec {
    SaveRec save;

    // Stream identity and settings.
    LocalIoBuffer* io;
    u16 fileId;
    u32 fileSize;  // 0: end seek failed; kUnknownPosition: position query failed
    u64 propertyBudget;  // property output one pass may spend (meta/budget.h)
    u32 extendedMetadata;
    u32 extendedReading;  // TJ_OPT_EXTENDED_READING set: read the extended layouts
    u32 bigTiff;          // a BigTIFF file (extended reading only; tiff/bigtiff.h)
    u64 bigFileSize;      // BigTIFF: the stream's length by the 64-bit tell (0 unknown)
    u32 headersOnly;
    // 1 once a page of the stream has been set up as a section (before any
    // of its lines): a later run of unreadable IFDs then ends the document
    // instead of failing it.
    u32 pageSetUp;
    HostContext hostContext;

    // TIFF container.
    u32 tiffBase;
    u32 loadedIfdOffset;
    ByteOrder byteOrder;
    u16 tiffMagic;
    u32 firstIfdOffset;
    IfdInfo ifd;
    IfdChain chain;  // IFD offsets of the main chain seen so far
    u32 alphaLineSize;
    u8* alphaLine;
    // How the current section's lines look and are made: set with the
    // section, rebuilt on a restore (strips/line_plan.h).
    LinePlan plan;

    // The JPEG decoder's context, and what the JPEG sections keep.
    JpegContext jpeg;
    JpegSegments jpegSegments;
    JpegPageWork jpegPage;

    // Flags from the open and options.
    u32 attachXmp;
    u32 parseXmp;
    u32 passThrough;

    // Where SOFail comes back to when the host's SOFail returns after all
    // (an unregistered SOFail is SODummy): the entry point in progress.
    jmp_buf failJump;
    u32 failCode;  // the last SOFail code; kept for a debugger, unread
};
static_assert(offsetof(StreamRec, save) == 0, "SaveRec leads StreamRec");

// The buffered reader over the host stream (VwLocalUp).
struct LocalIoBufferRec {
    i32 bufLeft;
    u32 bufHeld;
    i64 bufPos;
    u8* bufNext;
    HostStream* stream;
    LocalIoBufferRec* self;
    u8* bufBase;
    u32 bufSize;
};
static_assert(offsetof(LocalIoBufferRec, bufPos) == 8);
static_assert(offsetof(LocalIoBufferRec, bufNext) == 16);
static_assert(offsetof(LocalIoBufferRec, stream) == 24);
static_assert(offsetof(LocalIoBufferRec, self) == 32);
static_assert(offsetof(LocalIoBufferRec, bufBase) == 40);
static_assert(offsetof(LocalIoBufferRec, bufSize) == 48);

// A position or size the host could not tell (a failed tell, or the
// stream's end when the end seek worked but the tell after it did not).
constexpr u32 kUnknownPosition = 0xFFFFFFFFu;

// The number of the first document property of a stream.
constexpr u32 kFirstPropertyNumber = 500;

using SoRoutine = void (*)(void);

struct FilterProcRec {
    StreamRec stream;
    SoRoutine routines[SO_TABLE_SLOTS];
    u64 user1;
    u64 user2;
    FilterProcRec* self;
};
static_assert(offsetof(FilterProcRec, stream) == 0, "StreamRec leads FilterProc");

// The block a stream record leads, and the block behind the host's handle.
inline FilterProcRec* BlockOfStream(StreamRec* s) { return reinterpret_cast<FilterProcRec*>(s); }
inline FilterProcRec* BlockOf(FilterProc* p) { return reinterpret_cast<FilterProcRec*>(p); }
inline LocalIoBufferRec* IoRec(LocalIoBuffer* io) { return reinterpret_cast<LocalIoBufferRec*>(io); }

// The host stream of the call in progress (null when no I/O buffer).
inline HostStream* HostStreamOf(StreamRec* s) {
    return s->io ? IoRec(s->io)->stream : nullptr;
}

// Arms the SOFail fallback for the entry point in progress: when the
// host's SOFail returns, control comes back here and the entry point
// runs `onFail` (it must return). No frame between the entry point and
// SOFail owns memory, so nothing is lost.
#define TJ_FAIL_GUARD(s, onFail)          \
    do {                                  \
        if (setjmp((s)->failJump) != 0) { \
            onFail;                       \
        }                                 \
    } while (0)

}  // namespace tj
