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

/* ---- Opaque filter objects ------------------------------------------------ */
typedef struct FilterProc FilterProc;
typedef struct LocalIoBuffer LocalIoBuffer;
typedef struct HostStream HostStream;

/* ---- Records the host sees ------------------------------------------------ */
typedef struct HostContext {
    uint64_t reserved[3];
    void *optionHandle; /* handle for UTGetOption, or null */
} HostContext;

typedef struct StreamOpenInfo {
    uint32_t flags;   /* in: TJ_OPEN_PARSE_XMP, TJ_OPEN_ATTACH_XMP; out: TJ_OPEN_ANSWER_FLAGS */
    uint32_t version; /* out: TJ_OPEN_ANSWER_VERSION */
    uint64_t reserved;
    HostContext *context; /* in, or null */
    char name[64];        /* out: display name of the file type */
} StreamOpenInfo;

/* The bitmap header of a section (SOBitmapHeader), 72 bytes. */
typedef struct BitmapHeader {
    uint32_t size;            /* 72 */
    uint32_t flags;           /* TJ_IMG_* */
    uint32_t ccittMinIsBlack; /* 1 for a CCITT page whose 0 bits are black */
    uint32_t width;           /* pixels */
    uint32_t height;          /* lines */
    uint32_t width2;          /* the width again */
    uint32_t linesPerChunk;   /* lines the filter delivers between returns */
    uint32_t bitsPerPixel;    /* of the delivered line */
    uint32_t one;             /* 1 */
    uint32_t xResolution;     /* dots per inch, 0 for none */
    uint32_t yResolution;     /* dots per inch, 0 for none */
    uint32_t orientation;     /* TJ_ORIENT_* bits */
    uint32_t alpha;           /* 0, or TJ_ALPHA_PRESENT with the alpha mode delivered */
    uint32_t reserved[5];     /* 0 */
} BitmapHeader;

/* The description of compressed strips handed over unchanged
 * (SOCompressedHeader), 20 bytes. */
typedef struct CompressedHeader {
    uint32_t size;        /* 20 */
    uint32_t colour;      /* TJ_CH_COLOUR_* */
    uint32_t compression; /* TJ_CH_* compression code */
    uint32_t flags;       /* TJ_CH_FLAG_* */
    uint32_t strips;      /* number of CompressedStrip records that follow */
} CompressedHeader;

typedef struct CompressedStrip { uint32_t lines, width, dataId; } CompressedStrip;

/* Word indexes of the BitmapHeader fields (the uint32_t at byte 4k), for
 * code that walks the record as words. */
enum {
    TJ_BMH_SIZE = 0,
    TJ_BMH_FLAGS = 1,
    TJ_BMH_CCITT_MIN_IS_BLACK = 2,
    TJ_BMH_WIDTH = 3,
    TJ_BMH_HEIGHT = 4,
    TJ_BMH_WIDTH2 = 5,
    TJ_BMH_LINES_PER_CHUNK = 6,
    TJ_BMH_BITS_PER_PIXEL = 7,
    TJ_BMH_ONE = 8,
    TJ_BMH_XRES = 9,
    TJ_BMH_YRES = 10,
    TJ_BMH_ORIENTATION = 11,
    TJ_BMH_ALPHA = 12,
    TJ_BMH_WORDS = 18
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

/* Orientation bits of BitmapHeader orientation: for each TIFF/Exif
 * orientation value the transformation the host applies (values 1 and 4 have
 * none here; 4 is TJ_IMG_ORIENT4 among the flags). */
enum {
    TJ_ORIENT_2 = 0x400,
    TJ_ORIENT_3 = 0x80,
    TJ_ORIENT_5 = 0x500,
    TJ_ORIENT_6 = 0x40,
    TJ_ORIENT_7 = 0x440,
    TJ_ORIENT_8 = 0x100
};

/* BitmapHeader alpha: TJ_ALPHA_PRESENT for a page with an alpha sample, with
 * the mode of its SOScanLineAlpha calls (TJ_ALPHA_GREY or TJ_ALPHA_COLOUR)
 * when the alpha line is delivered. */
enum { TJ_ALPHA_PRESENT = 0x1000, TJ_ALPHA_COLOUR = 1, TJ_ALPHA_GREY = 32 };

/* CompressedHeader codes. */
enum {
    TJ_CH_COLOUR_NONE = 0,
    TJ_CH_COLOUR_GREY = 1, /* photometric 0, 1; JPEG grey */
    TJ_CH_COLOUR_CMYK = 2,
    TJ_CH_COLOUR_YCBCR = 3,
    TJ_CH_COLOUR_RGB = 6,  /* photometric 2, 3; JPEG colour */
    TJ_CH_CCITT_T4_1D = 3,
    TJ_CH_CCITT_T4_2D = 4,
    TJ_CH_CCITT_T6 = 5,
    TJ_CH_JPEG = 7,
    TJ_CH_FLAG_LSB_FIRST = 2 /* fill order 2 */
};

#define TJ_SAVEREC_SIZE 104

/* ---- Host stream ---------------------------------------------------------- */
struct HostStream {
    int32_t (*release)(HostStream *self);                              /* 0 */
    int32_t (*read)(HostStream *self, void *buf, uint32_t count, uint32_t *got); /* 1 */
    void *unused2;                                                 /* 2 */
    int32_t (*seek)(HostStream *self, int32_t whence, uint32_t offset);         /* 3 */
    int32_t (*tell)(HostStream *self, uint32_t *pos);                       /* 4 */
    int32_t (*info)(HostStream *self, uint32_t code, uint32_t arg);              /* 5 */
    int32_t (*open)(HostStream **out, uint32_t kind, void *params, uint32_t one); /* 6 */
    int32_t (*seek64)(HostStream *self, uint32_t zero, uint64_t offset);         /* 7 */
    int32_t (*tell64)(HostStream *self, uint64_t *pos);                     /* 8 */
    /* the host's own fields follow */
};

enum {
    TJ_SEEK_SET = 0,
    TJ_SEEK_END = 2,
    TJ_INFO_HAS64 = 24,     /* info(24, 0) answers 0 when seek64/tell64 work */
    TJ_KIND_SUBSTREAM = 8,  /* params: uint64_t {parent, first, last} */
    TJ_KIND_DECODER = 19    /* params: TjDecoderParams */
};

/* The 40-byte parameter block of a decompressing stream (kind 19). */
typedef struct TjDecoderParams {
    uint64_t subStream;   /* HostStream * of the kind-8 sub-stream */
    uint32_t zero8;       /* 0 */
    uint32_t codec;       /* 11 CCITT, 1 Deflate */
    int32_t k;           /* CCITT: 0 MH, T.4 1D/2D from t4Options bit 0, -1 T.6 */
    uint32_t codingFlags; /* CCITT: TJ_CCITT_* flags */
    uint32_t dimensions;  /* CCITT: (length mod 65536) << 16 | (width mod 65536) */
    uint32_t zero28;
    uint64_t zero32;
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
typedef enum TjRoutineId {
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
} TjRoutineId;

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
typedef int32_t (*SOTextCharFn)(uint32_t ch, uint64_t u1, uint64_t u2);
typedef int32_t (*SOFormatElementFn)(uint32_t code, uint64_t u1, uint64_t u2);
typedef int32_t (*SOBreakFn)(uint32_t kind, uint32_t zero, uint64_t u1, uint64_t u2);
typedef int32_t (*SOSectionTypeFn)(uint32_t type, uint32_t z1, uint32_t z2, uint64_t u1, uint64_t u2);
typedef int32_t (*SOFailFn)(uint32_t code, uint64_t u1, uint64_t u2);
typedef int32_t (*SOBitmapHeaderFn)(const BitmapHeader *h, uint64_t u1, uint64_t u2);
typedef int32_t (*SOPaletteMarkFn)(uint64_t u1, uint64_t u2);
typedef int32_t (*SOPaletteEntryFn)(uint32_t r, uint32_t g, uint32_t b, uint64_t u1, uint64_t u2);
typedef int32_t (*SOScanLineFn)(const uint8_t *line, uint64_t u1, uint64_t u2);
typedef int32_t (*SOOpenTagFn)(uint32_t tag, uint32_t id, const uint32_t *word, uint64_t u1, uint64_t u2);
typedef int32_t (*SOCloseTagFn)(uint32_t tag, uint32_t id, uint64_t u1, uint64_t u2);
typedef int32_t (*SONumberFormatFn)(uint32_t two, uint32_t zero, uint32_t formatId, uint64_t u1, uint64_t u2);
typedef int32_t (*SONumberFn)(uint32_t kind, uint32_t zero, const void *value, uint64_t u1, uint64_t u2);
typedef int32_t (*SOCharSetFn)(uint32_t charset, uint64_t u1, uint64_t u2);
typedef int32_t (*SOGetDataIdFn)(uint32_t *id, uint64_t u1, uint64_t u2);
typedef int32_t (*SOFormatRuleFn)(uint32_t op, uint32_t cmp, uint32_t one, uint32_t target, uint64_t u1, uint64_t u2);
typedef int32_t (*SOScanLineAlphaFn)(const uint8_t *line, const uint8_t *alpha, uint32_t mode, uint64_t u1, uint64_t u2);
typedef int32_t (*SOAttachDataFn)(uint32_t id, uint32_t zero, uint64_t u1, uint64_t u2);
typedef int32_t (*SOCompressedHeaderFn)(const CompressedHeader *h, uint64_t u1, uint64_t u2);
typedef int32_t (*SOCompressedStripFn)(const CompressedStrip *s, uint64_t u1, uint64_t u2);
typedef int32_t (*SOSectionFlagsFn)(uint32_t flags, uint64_t u1, uint64_t u2);
typedef int32_t (*SODataRangeFn)(uint32_t kind, uint32_t offset, uint32_t length, uint64_t u1, uint64_t u2);
typedef int32_t (*SODataRangeEndFn)(uint64_t u1, uint64_t u2);

/* File ids. */
typedef enum TjFileId {
    TJ_FILE_TIFF = 1501,
    TJ_FILE_TIFF_PREFIXED = 1504, /* TIFF header where the word at byte 20 says */
    TJ_FILE_JPEG = 1535
} TjFileId;

/* Flags and version of StreamOpenInfo: what the host asks, what the filter
 * answers. */
enum {
    TJ_OPEN_PARSE_XMP = 0x100,
    TJ_OPEN_ATTACH_XMP = 0x80,
    TJ_OPEN_ANSWER_FLAGS = 4,
    TJ_OPEN_ANSWER_VERSION = 0x10100
};

/* Host options. */
typedef enum TjOptionId {
    TJ_OPT_IO_BUFFER_KB = 112,         /* global */
    TJ_OPT_REFUSE_LZW = 273246,        /* global */
    TJ_OPT_REFUSE_JFIF = 273247,       /* global */
    TJ_OPT_EXTENDED_METADATA = 273250, /* global */
    /* global, non-zero: read the layouts and JPEG processes beyond those a
     * default host sees (tiles, separate planes, BigTIFF, progressive and
     * arithmetic JPEG ...); unset, nothing the filter does changes */
    TJ_OPT_EXTENDED_READING = 273251,
    TJ_OPT_HEADERS_ONLY = 338781,      /* per document */
    TJ_OPT_PASS_THROUGH = 87547,       /* per document */
    TJ_OPT_FIT_HEIGHT = 140,           /* through UTGetGlobalOptionSet */
    TJ_OPT_FIT_WIDTH = 141
} TjOptionId;

/* ---- Filter routine table (VwGetRtns) ------------------------------------- */
typedef enum TjFilterSlot {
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
} TjFilterSlot;

/* ---- Entry points (exported by the filter) -------------------------------- */
void VwGetRtns(void **table, uint16_t version);
uint16_t VwGetInfo(void *out, uint16_t query);
FilterProc *VwAllocProc(void);
void VwFreeProc(FilterProc *proc);
void VwSetUser(uint64_t user1, uint64_t user2, FilterProc *proc);
void VwSetSoRtn(int16_t id, void (*routine)(void), FilterProc *proc);
void VwLocalUp(HostStream *stream, LocalIoBuffer **out, FilterProc *proc);
void VwLocalDown(LocalIoBuffer *io, HostStream **out);
void VwGetData(void *saveRec, FilterProc *proc);
void VwSetData(const void *saveRec, FilterProc *proc);
uint16_t VwStreamOpen(LocalIoBuffer *io, uint16_t fileId, void *unused, StreamOpenInfo *info,
                 FilterProc *proc);
uint16_t VwStreamSection(LocalIoBuffer *io, FilterProc *proc);
uint16_t VwStreamRead(LocalIoBuffer *io, FilterProc *proc);
uint16_t VwStreamSeek(LocalIoBuffer *io, FilterProc *proc);
void VwStreamClose(LocalIoBuffer *io, FilterProc *proc);
int32_t VwDoSpecial(void);
int32_t VwStreamTell(void);
int32_t SODummy(void);
int32_t VwStreamReadRecord(void);
int32_t VwGetSectionData(void);
int32_t VwSetSectionData(void);

typedef void (*VwGetRtnsFn)(void **table, uint16_t version);
typedef uint16_t (*VwGetInfoFn)(void *out, uint16_t query);
typedef FilterProc *(*VwAllocProcFn)(void);
typedef void (*VwFreeProcFn)(FilterProc *proc);
typedef void (*VwSetUserFn)(uint64_t user1, uint64_t user2, FilterProc *proc);
typedef void (*VwSetSoRtnFn)(int16_t id, void (*routine)(void), FilterProc *proc);
typedef void (*VwLocalUpFn)(HostStream *stream, LocalIoBuffer **out, FilterProc *proc);
typedef void (*VwLocalDownFn)(LocalIoBuffer *io, HostStream **out);
typedef void (*VwGetDataFn)(void *saveRec, FilterProc *proc);
typedef void (*VwSetDataFn)(const void *saveRec, FilterProc *proc);
typedef uint16_t (*VwStreamOpenFn)(LocalIoBuffer *io, uint16_t fileId, void *unused,
                              StreamOpenInfo *info, FilterProc *proc);
typedef uint16_t (*VwStreamCallFn)(LocalIoBuffer *io, FilterProc *proc);
typedef void (*VwStreamCloseFn)(LocalIoBuffer *io, FilterProc *proc);
typedef int32_t (*VwNothingFn)(void);

/* ---- Host library functions (imported by the filter) ---------------------- */
int32_t UTGetGlobalOption(uint32_t id, void *value, uint32_t *size);         /* qzrut */
int32_t UTGetOption(void *handle, uint32_t id, void *value, uint32_t *size); /* qzrut */
void *UTGetGlobalOptionSet(void);                              /* qzrut */
int32_t XMPSPutDocPropsImp(HostStream *packet, void *routineTable, uint64_t user1,
                       uint64_t user2);                             /* qzrfut */
int32_t Win32VGetUseNewSBOHandler(void);                           /* vozere */

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Record layouts, checked where the header is compiled (C11 or C++). */
#ifdef __cplusplus
#define TJ_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#define TJ_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

TJ_STATIC_ASSERT(sizeof(HostContext) == 32, "HostContext is 32 bytes");
TJ_STATIC_ASSERT(offsetof(HostContext, optionHandle) == 24, "option handle at 24");
TJ_STATIC_ASSERT(sizeof(StreamOpenInfo) == 88, "StreamOpenInfo is 88 bytes");
TJ_STATIC_ASSERT(offsetof(StreamOpenInfo, flags) == 0, "flags at 0");
TJ_STATIC_ASSERT(offsetof(StreamOpenInfo, version) == 4, "version at 4");
TJ_STATIC_ASSERT(offsetof(StreamOpenInfo, context) == 16, "context at 16");
TJ_STATIC_ASSERT(offsetof(StreamOpenInfo, name) == 24, "name at 24");
TJ_STATIC_ASSERT(sizeof(BitmapHeader) == 72, "BitmapHeader is 72 bytes");
TJ_STATIC_ASSERT(sizeof(CompressedHeader) == 20, "CompressedHeader is 20 bytes");
TJ_STATIC_ASSERT(sizeof(CompressedStrip) == 12, "CompressedStrip is 12 bytes");
TJ_STATIC_ASSERT(offsetof(CompressedStrip, width) == 4, "width at 4");
TJ_STATIC_ASSERT(offsetof(CompressedStrip, dataId) == 8, "dataId at 8");
TJ_STATIC_ASSERT(sizeof(TjDecoderParams) == 40, "decoder parameters are 40 bytes");
TJ_STATIC_ASSERT(offsetof(TjDecoderParams, zero8) == 8 && offsetof(TjDecoderParams, codec) == 12 &&
                 offsetof(TjDecoderParams, k) == 16 &&
                 offsetof(TjDecoderParams, codingFlags) == 20 &&
                 offsetof(TjDecoderParams, dimensions) == 24 &&
                 offsetof(TjDecoderParams, zero28) == 28 && offsetof(TjDecoderParams, zero32) == 32,
                 "decoder parameter offsets");
TJ_STATIC_ASSERT(offsetof(HostStream, release) == 0 && offsetof(HostStream, read) == 8 &&
                 offsetof(HostStream, seek) == 24 && offsetof(HostStream, tell) == 32 &&
                 offsetof(HostStream, info) == 40 && offsetof(HostStream, open) == 48 &&
                 offsetof(HostStream, seek64) == 56 && offsetof(HostStream, tell64) == 64,
                 "host stream slots");
TJ_STATIC_ASSERT(sizeof(HostStream) == 72, "nine host stream slots");
TJ_STATIC_ASSERT(offsetof(BitmapHeader, ccittMinIsBlack) == 4 * TJ_BMH_CCITT_MIN_IS_BLACK &&
                 offsetof(BitmapHeader, width) == 4 * TJ_BMH_WIDTH &&
                 offsetof(BitmapHeader, width2) == 4 * TJ_BMH_WIDTH2 &&
                 offsetof(BitmapHeader, linesPerChunk) == 4 * TJ_BMH_LINES_PER_CHUNK &&
                 offsetof(BitmapHeader, bitsPerPixel) == 4 * TJ_BMH_BITS_PER_PIXEL &&
                 offsetof(BitmapHeader, xResolution) == 4 * TJ_BMH_XRES &&
                 offsetof(BitmapHeader, orientation) == 4 * TJ_BMH_ORIENTATION &&
                 offsetof(BitmapHeader, alpha) == 4 * TJ_BMH_ALPHA,
                 "BitmapHeader word indexes");
TJ_STATIC_ASSERT(offsetof(CompressedHeader, strips) == 16, "strips at 16");
#undef TJ_STATIC_ASSERT

#endif /* TIFFJFIF_HOST_ABI_H */
