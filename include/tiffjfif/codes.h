/* tiffjfif result codes.
 *
 * The numbers the filter hands its host: the statuses of the stream entry
 * points, the error codes of SOFail, the kinds of SOBreak and the status a
 * host decoding stream answers for a row it cannot decode. One table gives
 * each status and failure code its name and its meaning in words, so that
 * hosts, traces and messages all say the same thing; tj_code_find looks a
 * number up in it. Usable from C (C99 and later) and C++.
 */
#ifndef TIFFJFIF_CODES_H
#define TIFFJFIF_CODES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of VwStreamOpen, VwStreamSection, VwStreamRead and VwStreamSeek. */
typedef enum TjStatus {
    TJ_OK = 0,
    TJ_STATUS_BAD_FILE = 9,     /* not a file of this type, or unreadable */
    TJ_STATUS_NO_MEMORY = 13,   /* memory exhausted */
    TJ_STATUS_UNSUPPORTED = 14, /* JPEG process or colour layout not decoded (open) */
    TJ_STATUS_JPEG_PRECISION = 15, /* JPEG samples of 12 bits (extended reading, open) */
    TJ_STATUS_JPEG_TOO_LARGE = 16, /* JPEG coefficient image above its limit (extended reading) */
    TJ_STATUS_REFUSED = 270,    /* file type or compression refused by option */
    TJ_STATUS_ZERO_ROW = 65533  /* read: a row the host could not decode went out as zeros */
} TjStatus;

/* Error codes of SOFail. */
typedef enum TjFailCode {
    TJ_FAIL_DAMAGED = 9,
    TJ_FAIL_NO_MEMORY = 13,
    TJ_FAIL_UNSUPPORTED = 14,
    TJ_FAIL_JPEG_PRECISION = 15, /* a JPEG TIFF page of 12-bit samples (extended reading) */
    TJ_FAIL_JPEG_TOO_LARGE = 16, /* a JPEG TIFF page whose coefficients exceed the limit */
    TJ_FAIL_TABLE_MEMORY = 30,
    TJ_FAIL_PHOTOMETRIC = 833
} TjFailCode;

/* First argument of SOBreak. */
typedef enum TjBreakKind {
    TJ_BREAK_END = 2,     /* the last section has ended */
    TJ_BREAK_SECTION = 3, /* a section has ended and another follows */
    TJ_BREAK_LINE = 8     /* after each scan line; a non-zero answer stops delivery */
} TjBreakKind;

/* What a host decoding stream (kind 19) answers for a CCITT row it cannot
 * decode; the filter delivers that row as zeros. */
typedef enum TjDecodeStatus { TJ_DECODE_BAD_ROW = -9 } TjDecodeStatus;

/* Which numbering a code belongs to: the same number means different things
 * as a stream status and as a failure code. */
typedef enum TjCodeKind {
    TJ_CODE_STATUS = 1, /* result of a stream entry point */
    TJ_CODE_FAIL = 2,   /* error code of SOFail */
    TJ_CODE_BREAK = 3   /* kind of SOBreak */
} TjCodeKind;

typedef struct TjCode {
    uint32_t kind;       /* TjCodeKind */
    uint32_t number;
    const char *name;    /* the enumerator's name */
    const char *meaning; /* what it means to a user, lower case, no full stop */
} TjCode;

/* The table of codes; *count receives the number of entries. */
static inline const TjCode *tj_codes(size_t *count) {
    static const TjCode table[] = {
        {TJ_CODE_STATUS, TJ_OK, "TJ_OK", "success"},
        {TJ_CODE_STATUS, TJ_STATUS_BAD_FILE, "TJ_STATUS_BAD_FILE",
         "not a file of this type, or unreadable"},
        {TJ_CODE_STATUS, TJ_STATUS_NO_MEMORY, "TJ_STATUS_NO_MEMORY", "memory exhausted"},
        {TJ_CODE_STATUS, TJ_STATUS_UNSUPPORTED, "TJ_STATUS_UNSUPPORTED",
         "JPEG process or colour layout that the decoder does not support"},
        {TJ_CODE_STATUS, TJ_STATUS_JPEG_PRECISION, "TJ_STATUS_JPEG_PRECISION",
         "JPEG image of 12-bit samples, which the decoder does not read"},
        {TJ_CODE_STATUS, TJ_STATUS_JPEG_TOO_LARGE, "TJ_STATUS_JPEG_TOO_LARGE",
         "progressive or arithmetic-coded JPEG image whose coefficients exceed the decoder's "
         "memory limit"},
        {TJ_CODE_STATUS, TJ_STATUS_REFUSED, "TJ_STATUS_REFUSED",
         "file type or compression refused by a host option"},
        {TJ_CODE_STATUS, TJ_STATUS_ZERO_ROW, "TJ_STATUS_ZERO_ROW",
         "a row that could not be decoded was delivered as zeros"},
        {TJ_CODE_FAIL, TJ_FAIL_DAMAGED, "TJ_FAIL_DAMAGED", "damaged or unreadable data"},
        {TJ_CODE_FAIL, TJ_FAIL_NO_MEMORY, "TJ_FAIL_NO_MEMORY", "memory exhausted"},
        {TJ_CODE_FAIL, TJ_FAIL_UNSUPPORTED, "TJ_FAIL_UNSUPPORTED",
         "unsupported sample layout: tiles narrower than the image, sample depth or extra "
         "samples"},
        {TJ_CODE_FAIL, TJ_FAIL_JPEG_PRECISION, "TJ_FAIL_JPEG_PRECISION",
         "JPEG data of 12-bit samples, which the decoder does not read"},
        {TJ_CODE_FAIL, TJ_FAIL_JPEG_TOO_LARGE, "TJ_FAIL_JPEG_TOO_LARGE",
         "progressive or arithmetic-coded JPEG data whose coefficients exceed the decoder's "
         "memory limit"},
        {TJ_CODE_FAIL, TJ_FAIL_TABLE_MEMORY, "TJ_FAIL_TABLE_MEMORY",
         "memory exhausted while building the JPEG decoder's tables"},
        {TJ_CODE_FAIL, TJ_FAIL_PHOTOMETRIC, "TJ_FAIL_PHOTOMETRIC",
         "unsupported photometric interpretation"},
        {TJ_CODE_BREAK, TJ_BREAK_END, "TJ_BREAK_END", "end of the last section"},
        {TJ_CODE_BREAK, TJ_BREAK_SECTION, "TJ_BREAK_SECTION",
         "end of a section, another follows"},
        {TJ_CODE_BREAK, TJ_BREAK_LINE, "TJ_BREAK_LINE", "end of a scan line"},
    };
    if (count != NULL) *count = sizeof table / sizeof table[0];
    return table;
}

/* The entry of `number` in numbering `kind`, or NULL when there is none. */
static inline const TjCode *tj_code_find(uint32_t kind, uint32_t number) {
    size_t n = 0;
    const TjCode *t = tj_codes(&n);
    size_t i;
    for (i = 0; i < n; ++i) {
        if (t[i].kind == kind && t[i].number == number) return &t[i];
    }
    return NULL;
}

/* The meaning of `number` in numbering `kind`; "unknown code" when the
 * table has no such entry. */
static inline const char *tj_code_meaning(uint32_t kind, uint32_t number) {
    const TjCode *c = tj_code_find(kind, number);
    return c != NULL ? c->meaning : "unknown code";
}

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TIFFJFIF_CODES_H */
