/* tiffjfif host interface.
 *
 * The C declarations a host needs to drive the tiffjfif filter: the exported
 * entry points, the filter routine table, the output-routine ids and their
 * signatures, the records exchanged with the host, the host stream object,
 * option ids and the host library functions the filter imports (statuses,
 * failure codes and break kinds are in codes.h). The filter and the
 * reference host (hostkit) include it too.
 *
 * All integers are little-endian; records use natural alignment on x86-64.
 */
#ifndef TIFFJFIF_HOST_ABI_H
#define TIFFJFIF_HOST_ABI_H

#include <stddef.h>
#include <stdint.h>

#include "tiffjfif/codes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int16_t i16;
typedef int32_t i32;
typedef int64_t i64;

/* ---- Opaque filter objects ------------------------------------------------ */
typedef struct FilterProc FilterProc;
typedef struct LocalIoBuffer LocalIoBuffer;
typedef struct HostStream HostStream;

/* ---- Records the host sees ------------------------------------------------ */
typedef struct HostContext {
    u64 reserved[3];
    void *optionHandle; /* handle for UTGetOption, or null */
} HostContext;

typedef struct StreamOpenInfo {
    u32 flags;   /* in: TJ_OPEN_PARSE_XMP, TJ_OPEN_ATTACH_XMP; out: TJ_OPEN_ANSWER_FLAGS */
    u32 version; /* out: TJ_OPEN_ANSWER_VERSION */
    u64 reserved;
    HostContext *context; /* in, or null */
    char name[64];        /* out: display name of the file type */
} StreamOpenInfo;

typedef struct BitmapHeader { u32 field[18]; } BitmapHeader;        /* 72 bytes */
typedef struct CompressedHeader { u32 field[5]; } CompressedHeader; /* 20 bytes */
typedef struct CompressedStrip { u32 lines, width, dataId; } CompressedStrip;

/* Field indexes of BitmapHeader (field[k] is the u32 at byte 4k). */
enum {
    TJ_BMH_SIZE = 0,
    TJ_BMH_FLAGS = 1,
    TJ_BMH_BYTE8 = 2,
    TJ_BMH_WIDTH = 3,
    TJ_BMH_HEIGHT = 4,
    TJ_BMH_WIDTH2 = 5,
    TJ_BMH_LINES_PER_CHUNK = 6,
    TJ_BMH_BITS_PER_PIXEL = 7,
    TJ_BMH_ONE = 8,
    TJ_BMH_XRES = 9,
    TJ_BMH_YRES = 10,
    TJ_BMH_ORIENTATION = 11,
    TJ_BMH_ALPHA = 12
};

/* Image flags of BitmapHeader field 1. */
enum {
    TJ_IMG_ORIENT4 = 0x01,
    TJ_IMG_GREY = 0x02,
    TJ_IMG_BILEVEL = 0x04,
    TJ_IMG_PALETTE = 0x08,
    TJ_IMG_TRUECOLOR = 0x10,
    TJ_IMG_WHITE_IS_ZERO = 0x40,
    TJ_IMG_JPEG = 0x80
};

#define TJ_SAVEREC_SIZE 104

/* ---- Host stream ---------------------------------------------------------- */
struct HostStream {
    i32 (*release)(HostStream *self);                              /* 0 */
    i32 (*read)(HostStream *self, void *buf, u32 count, u32 *got); /* 1 */
    void *unused2;                                                 /* 2 */
    i32 (*seek)(HostStream *self, i32 whence, u32 offset);         /* 3 */
    i32 (*tell)(HostStream *self, u32 *pos);                       /* 4 */
    i32 (*info)(HostStream *self, u32 code, u32 arg);              /* 5 */
    i32 (*open)(HostStream **out, u32 kind, void *params, u32 one); /* 6 */
    i32 (*seek64)(HostStream *self, u32 zero, u64 offset);         /* 7 */
    i32 (*tell64)(HostStream *self, u64 *pos);                     /* 8 */
    /* the host's own fields follow */
};

enum {
    TJ_SEEK_SET = 0,
    TJ_SEEK_END = 2,
    TJ_INFO_HAS64 = 24,     /* info(24, 0) answers 0 when seek64/tell64 work */
    TJ_KIND_SUBSTREAM = 8,  /* params: u64 {parent, first, last} */
    TJ_KIND_DECODER = 19    /* params: TjDecoderParams */
};

/* The 40-byte parameter block of a decompressing stream (kind 19). */
typedef struct TjDecoderParams {
    u64 subStream;   /* HostStream * of the kind-8 sub-stream */
    u32 zero8;       /* 0 */
    u32 codec;       /* 11 CCITT, 1 Deflate */
    i32 k;           /* CCITT: 0 MH, T.4 1D/2D from t4Options bit 0, -1 T.6 */
    u32 codingFlags; /* CCITT: TJ_CCITT_* flags */
    u32 dimensions;  /* CCITT: (length mod 65536) << 16 | (width mod 65536) */
    u32 zero28;
    u64 zero32;
} TjDecoderParams;

enum {
    TJ_CODEC_CCITT = 11,
    TJ_CODEC_DEFLATE = 1,
    TJ_CCITT_ALWAYS = 1,
    TJ_CCITT_T6 = 2,
    TJ_CCITT_MH = 4,
    TJ_CCITT_FILL_BITS = 8,   /* T.4 with EOL fill bits (t4Options bit 2) */
    TJ_CCITT_WHITE_ZERO = 16, /* photometric 0 */
    TJ_CCITT_LSB_FIRST = 32,  /* fill order 2 */
    TJ_CCITT_MH_RLE = 64      /* compression 2 */
};

/* ---- Output routines ------------------------------------------------------ */
enum {
    SO_TEXT_CHAR = 1,
    SO_FORMAT_ELEMENT = 2,
    SO_BREAK = 5,
    SO_SECTION_TYPE = 18,
    SO_FAIL = 20,
    SO_BITMAP_HEADER = 26,
    SO_PALETTE_START = 27,
    SO_PALETTE_ENTRY = 28,
    SO_PALETTE_END = 29,
    SO_SCAN_LINE = 30,
    SO_OPEN_TAG = 49,
    SO_CLOSE_TAG = 50,
    SO_NUMBER_FORMAT = 61,
    SO_NUMBER = 62,
    SO_CHAR_SET = 90,
    SO_GET_DATA_ID = 96,
    SO_FORMAT_RULE = 99,
    SO_SCAN_LINE_ALPHA = 109,
    SO_ATTACH_DATA = 123,
    SO_COMPRESSED_HEADER = 135,
    SO_COMPRESSED_STRIP = 136,
    SO_SECTION_FLAGS = 142,
    SO_DATA_RANGE = 147,
    SO_DATA_RANGE_END = 148,
    SO_FIRST_ID = 1,
    SO_LAST_ID = 150,
    SO_TABLE_SLOTS = 148 /* ids 1..118 at n-1, 121..150 at n-3 */
};

/* Index of routine id in SORoutineTable, or -1 for an id without a slot. */
static inline int tj_so_slot(int id) {
    if (id >= 1 && id <= 118) return id - 1;
    if (id >= 121 && id <= 150) return id - 3;
    return -1;
}

/* Argument words of SOSectionType, SOSectionFlags, SODataRange (the kinds
 * of SOBreak are in codes.h). */
enum {
    TJ_SECTION_BITMAP = 4,
    TJ_SECTION_FLAGS = 32768,
    TJ_DATA_RANGE_STREAM = 8
};

/* Output-routine signatures; every routine ends with the two user words. */
typedef i32 (*SOTextCharFn)(u32 ch, u64 u1, u64 u2);
typedef i32 (*SOFormatElementFn)(u32 code, u64 u1, u64 u2);
typedef i32 (*SOBreakFn)(u32 kind, u32 zero, u64 u1, u64 u2);
typedef i32 (*SOSectionTypeFn)(u32 type, u32 z1, u32 z2, u64 u1, u64 u2);
typedef i32 (*SOFailFn)(u32 code, u64 u1, u64 u2);
typedef i32 (*SOBitmapHeaderFn)(const BitmapHeader *h, u64 u1, u64 u2);
typedef i32 (*SOPaletteMarkFn)(u64 u1, u64 u2);
typedef i32 (*SOPaletteEntryFn)(u32 r, u32 g, u32 b, u64 u1, u64 u2);
typedef i32 (*SOScanLineFn)(const u8 *line, u64 u1, u64 u2);
typedef i32 (*SOOpenTagFn)(u32 tag, u32 id, const u32 *word, u64 u1, u64 u2);
typedef i32 (*SOCloseTagFn)(u32 tag, u32 id, u64 u1, u64 u2);
typedef i32 (*SONumberFormatFn)(u32 two, u32 zero, u32 formatId, u64 u1, u64 u2);
typedef i32 (*SONumberFn)(u32 kind, u32 zero, const void *value, u64 u1, u64 u2);
typedef i32 (*SOCharSetFn)(u32 charset, u64 u1, u64 u2);
typedef i32 (*SOGetDataIdFn)(u32 *id, u64 u1, u64 u2);
typedef i32 (*SOFormatRuleFn)(u32 op, u32 cmp, u32 one, u32 target, u64 u1, u64 u2);
typedef i32 (*SOScanLineAlphaFn)(const u8 *line, const u8 *alpha, u32 mode, u64 u1, u64 u2);
typedef i32 (*SOAttachDataFn)(u32 id, u32 zero, u64 u1, u64 u2);
typedef i32 (*SOCompressedHeaderFn)(const CompressedHeader *h, u64 u1, u64 u2);
typedef i32 (*SOCompressedStripFn)(const CompressedStrip *s, u64 u1, u64 u2);
typedef i32 (*SOSectionFlagsFn)(u32 flags, u64 u1, u64 u2);
typedef i32 (*SODataRangeFn)(u32 kind, u32 offset, u32 length, u64 u1, u64 u2);
typedef i32 (*SODataRangeEndFn)(u64 u1, u64 u2);

/* File ids. */
enum { TJ_FILE_TIFF = 1501, TJ_FILE_TIFF_PREFIXED = 1504, TJ_FILE_JPEG = 1535 };

/* Flags and version of StreamOpenInfo: what the host asks, what the filter
 * answers. */
enum {
    TJ_OPEN_PARSE_XMP = 0x100,
    TJ_OPEN_ATTACH_XMP = 0x80,
    TJ_OPEN_ANSWER_FLAGS = 4,
    TJ_OPEN_ANSWER_VERSION = 0x10100
};

/* Host options. */
enum {
    TJ_OPT_IO_BUFFER_KB = 112,         /* global */
    TJ_OPT_REFUSE_LZW = 273246,        /* global */
    TJ_OPT_REFUSE_JFIF = 273247,       /* global */
    TJ_OPT_EXTENDED_METADATA = 273250, /* global */
    TJ_OPT_HEADERS_ONLY = 338781,      /* per document */
    TJ_OPT_PASS_THROUGH = 87547,       /* per document */
    TJ_OPT_FIT_HEIGHT = 140,           /* through UTGetGlobalOptionSet */
    TJ_OPT_FIT_WIDTH = 141
};

/* ---- Filter routine table (VwGetRtns) ------------------------------------- */
enum {
    TJ_RTN_STREAM_OPEN = 0,
    TJ_RTN_STREAM_SECTION = 1,
    TJ_RTN_STREAM_READ = 2,
    TJ_RTN_STREAM_TELL = 3,
    TJ_RTN_STREAM_SEEK = 4,
    TJ_RTN_GET_INFO = 5,
    TJ_RTN_GET_DATA = 6,
    TJ_RTN_SET_DATA = 7,
    TJ_RTN_LOCAL_UP = 8,
    TJ_RTN_LOCAL_DOWN = 9,
    TJ_RTN_ALLOC_PROC = 10,
    TJ_RTN_FREE_PROC = 11,
    TJ_RTN_SET_USER = 12,
    TJ_RTN_SET_SO_RTN = 13,
    TJ_RTN_STREAM_CLOSE = 14,
    TJ_RTN_SO_DUMMY = 17,
    TJ_RTN_DO_SPECIAL = 18,
    TJ_RTN_SLOTS = 36
};

/* ---- Entry points (exported by the filter) -------------------------------- */
void VwGetRtns(void **table, u16 version);
u16 VwGetInfo(void *out, u16 query);
FilterProc *VwAllocProc(void);
void VwFreeProc(FilterProc *proc);
void VwSetUser(u64 user1, u64 user2, FilterProc *proc);
void VwSetSoRtn(i16 id, void (*routine)(void), FilterProc *proc);
void VwLocalUp(HostStream *stream, LocalIoBuffer **out, FilterProc *proc);
void VwLocalDown(LocalIoBuffer *io, HostStream **out);
void VwGetData(void *saveRec, FilterProc *proc);
void VwSetData(const void *saveRec, FilterProc *proc);
u16 VwStreamOpen(LocalIoBuffer *io, u16 fileId, void *unused, StreamOpenInfo *info,
                 FilterProc *proc);
u16 VwStreamSection(LocalIoBuffer *io, FilterProc *proc);
u16 VwStreamRead(LocalIoBuffer *io, FilterProc *proc);
u16 VwStreamSeek(LocalIoBuffer *io, FilterProc *proc);
void VwStreamClose(LocalIoBuffer *io, FilterProc *proc);
i32 VwDoSpecial(void);
i32 VwStreamTell(void);
i32 SODummy(void);
i32 VwStreamReadRecord(void);
i32 VwGetSectionData(void);
i32 VwSetSectionData(void);

typedef void (*VwGetRtnsFn)(void **table, u16 version);
typedef u16 (*VwGetInfoFn)(void *out, u16 query);
typedef FilterProc *(*VwAllocProcFn)(void);
typedef void (*VwFreeProcFn)(FilterProc *proc);
typedef void (*VwSetUserFn)(u64 user1, u64 user2, FilterProc *proc);
typedef void (*VwSetSoRtnFn)(i16 id, void (*routine)(void), FilterProc *proc);
typedef void (*VwLocalUpFn)(HostStream *stream, LocalIoBuffer **out, FilterProc *proc);
typedef void (*VwLocalDownFn)(LocalIoBuffer *io, HostStream **out);
typedef void (*VwGetDataFn)(void *saveRec, FilterProc *proc);
typedef void (*VwSetDataFn)(const void *saveRec, FilterProc *proc);
typedef u16 (*VwStreamOpenFn)(LocalIoBuffer *io, u16 fileId, void *unused,
                              StreamOpenInfo *info, FilterProc *proc);
typedef u16 (*VwStreamCallFn)(LocalIoBuffer *io, FilterProc *proc);
typedef void (*VwStreamCloseFn)(LocalIoBuffer *io, FilterProc *proc);
typedef i32 (*VwNothingFn)(void);

/* ---- Host library functions (imported by the filter) ---------------------- */
i32 UTGetGlobalOption(u32 id, void *value, u32 *size);         /* qzrut */
i32 UTGetOption(void *handle, u32 id, void *value, u32 *size); /* qzrut */
void *UTGetGlobalOptionSet(void);                              /* qzrut */
i32 XMPSPutDocPropsImp(HostStream *packet, void *routineTable, u64 user1,
                       u64 user2);                             /* qzrfut */
i32 Win32VGetUseNewSBOHandler(void);                           /* vozere */

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(HostContext) == 32, "HostContext is 32 bytes");
static_assert(offsetof(HostContext, optionHandle) == 24, "option handle at 24");
static_assert(sizeof(StreamOpenInfo) == 88, "StreamOpenInfo is 88 bytes");
static_assert(offsetof(StreamOpenInfo, flags) == 0, "flags at 0");
static_assert(offsetof(StreamOpenInfo, version) == 4, "version at 4");
static_assert(offsetof(StreamOpenInfo, context) == 16, "context at 16");
static_assert(offsetof(StreamOpenInfo, name) == 24, "name at 24");
static_assert(sizeof(BitmapHeader) == 72, "BitmapHeader is 72 bytes");
static_assert(sizeof(CompressedHeader) == 20, "CompressedHeader is 20 bytes");
static_assert(sizeof(CompressedStrip) == 12, "CompressedStrip is 12 bytes");
static_assert(offsetof(CompressedStrip, width) == 4, "width at 4");
static_assert(offsetof(CompressedStrip, dataId) == 8, "dataId at 8");
static_assert(sizeof(TjDecoderParams) == 40, "decoder parameters are 40 bytes");
static_assert(offsetof(TjDecoderParams, zero8) == 8 && offsetof(TjDecoderParams, codec) == 12 &&
                  offsetof(TjDecoderParams, k) == 16 &&
                  offsetof(TjDecoderParams, codingFlags) == 20 &&
                  offsetof(TjDecoderParams, dimensions) == 24 &&
                  offsetof(TjDecoderParams, zero28) == 28 && offsetof(TjDecoderParams, zero32) == 32,
              "decoder parameter offsets");
static_assert(offsetof(HostStream, release) == 0 && offsetof(HostStream, read) == 8 &&
                  offsetof(HostStream, seek) == 24 && offsetof(HostStream, tell) == 32 &&
                  offsetof(HostStream, info) == 40 && offsetof(HostStream, open) == 48 &&
                  offsetof(HostStream, seek64) == 56 && offsetof(HostStream, tell64) == 64,
              "host stream slots");
static_assert(sizeof(HostStream) == 72, "nine host stream slots");
#endif

#endif /* TIFFJFIF_HOST_ABI_H */
