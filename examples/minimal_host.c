/* A minimal host for the tiffjfif filter, in plain C with no hostkit.
 *
 * It does what a document-conversion host does, in the smallest form: loads
 * the filter library by file name, looks up VwGetRtns and from then on calls
 * the filter only through its routine table; gives it a host stream over a
 * stdio file; registers a few output routines; reads every section to its
 * end; and prints what each section delivered.
 *
 *   tj_example_host FILTER.so FILE
 *
 * Exit status: 0 the file was read to its end; 1 it is not a file of the
 * filter's, or the filter refused it or reported a failure; 2 a usage, file
 * or load error.
 *
 * Left out on purpose: derived streams (sub-streams and the decompressing
 * streams of CCITT and Deflate pages; the stream's open slot refuses them,
 * so those pages fail), host options and document properties.
 */
#define _POSIX_C_SOURCE 200809L
#define _FILE_OFFSET_BITS 64

#include <tiffjfif/host_abi.h>

#include <dlfcn.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

/* ---- The host stream: a HostStream over a stdio file ----------------------- */

typedef struct FileStream {
    HostStream ops; /* first, so that the filter's HostStream * is ours */
    FILE *file;
} FileStream;

static FILE *FileOf(HostStream *s) { return ((FileStream *)s)->file; }

/* The host owns the stream; the filter releases only derived streams. */
static int32_t FsRelease(HostStream *s) {
    (void)s;
    return 0;
}

/* Any count; *got is what arrived (0 at the end of the file). */
static int32_t FsRead(HostStream *s, void *buf, uint32_t count, uint32_t *got) {
    size_t n = fread(buf, 1, count, FileOf(s));
    *got = (uint32_t)n;
    return ferror(FileOf(s)) ? -1 : 0;
}

static int32_t FsSeek(HostStream *s, int32_t whence, uint32_t offset) {
    if (whence == TJ_SEEK_END) return fseeko(FileOf(s), 0, SEEK_END) == 0 ? 0 : -1;
    return fseeko(FileOf(s), (off_t)offset, SEEK_SET) == 0 ? 0 : -1;
}

static int32_t FsTell(HostStream *s, uint32_t *pos) {
    off_t at = ftello(FileOf(s));
    if (at < 0 || (uint64_t)at > 0xFFFFFFFFu) return -1;
    *pos = (uint32_t)at;
    return 0;
}

/* Query 24 asks whether the 64-bit slots work: they do. */
static int32_t FsInfo(HostStream *s, uint32_t code, uint32_t arg) {
    (void)s;
    (void)arg;
    return code == TJ_INFO_HAS64 ? 0 : -1;
}

static int32_t FsOpen(HostStream **out, uint32_t kind, void *params, uint32_t one) {
    (void)kind;
    (void)params;
    (void)one;
    *out = NULL;
    return -1;
}

static int32_t FsSeek64(HostStream *s, uint32_t zero, uint64_t offset) {
    (void)zero;
    return fseeko(FileOf(s), (off_t)offset, SEEK_SET) == 0 ? 0 : -1;
}

static int32_t FsTell64(HostStream *s, uint64_t *pos) {
    off_t at = ftello(FileOf(s));
    if (at < 0) return -1;
    *pos = (uint64_t)at;
    return 0;
}

/* ---- Output routines ----------------------------------------------------------
 * The filter passes the two words given to VwSetUser as the last two
 * arguments of every routine; user word 2 carries the Host record. */

typedef struct Host {
    jmp_buf failJump; /* SOFail leaves the filter through here */
    uint32_t failCode;
    BitmapHeader header;
    uint32_t paletteEntries;
    uint32_t lines;
    uint32_t lastBreak; /* 3 a section ended and another follows, 2 the file ended */
} Host;

static Host *HostOf(uint64_t user2) { return (Host *)(uintptr_t)user2; }

static int32_t OnBitmapHeader(const BitmapHeader *h, uint64_t u1, uint64_t u2) {
    (void)u1;
    HostOf(u2)->header = *h; /* the record is only lent for the call */
    return 0;
}

static int32_t OnPaletteEntry(uint32_t r, uint32_t g, uint32_t b, uint64_t u1, uint64_t u2) {
    (void)r, (void)g, (void)b, (void)u1;
    HostOf(u2)->paletteEntries++;
    return 0;
}

/* A real host copies the line here; the buffer is the filter's. */
static int32_t OnScanLine(const uint8_t *line, uint64_t u1, uint64_t u2) {
    (void)line, (void)u1;
    HostOf(u2)->lines++;
    return 0;
}

static int32_t OnScanLineAlpha(const uint8_t *line, const uint8_t *alpha, uint32_t mode, uint64_t u1, uint64_t u2) {
    (void)alpha, (void)mode;
    return OnScanLine(line, u1, u2);
}

/* Kind 8 follows every line: 0 asks for more lines in the same call. */
static int32_t OnBreak(uint32_t kind, uint32_t zero, uint64_t u1, uint64_t u2) {
    (void)zero, (void)u1;
    if (kind == TJ_BREAK_SECTION || kind == TJ_BREAK_END) HostOf(u2)->lastBreak = kind;
    return 0;
}

/* Does not return: the filter owns nothing in the frames this unwinds. */
static int32_t OnFail(uint32_t code, uint64_t u1, uint64_t u2) {
    (void)u1;
    Host *host = HostOf(u2);
    host->failCode = code;
    longjmp(host->failJump, 1);
}

/* ---- Driving the filter ------------------------------------------------------ */

typedef struct Filter {
    void *rtns[TJ_RTN_SLOTS];
    VwStreamOpenFn open;
    VwStreamCallFn section, read;
    VwStreamCloseFn close;
    VwAllocProcFn allocProc;
    VwFreeProcFn freeProc;
    VwSetUserFn setUser;
    VwSetSoRtnFn setSoRtn;
    VwLocalUpFn localUp;
    VwLocalDownFn localDown;
} Filter;

static int LoadFilter(const char *path, Filter *f) {
    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "tj_example_host: %s\n", dlerror());
        return -1;
    }
    VwGetRtnsFn getRtns = (VwGetRtnsFn)dlsym(lib, "VwGetRtns");
    if (getRtns == NULL) {
        fprintf(stderr, "tj_example_host: %s: no VwGetRtns\n", path);
        return -1;
    }
    memset(f, 0, sizeof *f);
    getRtns(f->rtns, 30);
    f->open = (VwStreamOpenFn)f->rtns[TJ_RTN_STREAM_OPEN];
    f->section = (VwStreamCallFn)f->rtns[TJ_RTN_STREAM_SECTION];
    f->read = (VwStreamCallFn)f->rtns[TJ_RTN_STREAM_READ];
    f->close = (VwStreamCloseFn)f->rtns[TJ_RTN_STREAM_CLOSE];
    f->allocProc = (VwAllocProcFn)f->rtns[TJ_RTN_ALLOC_PROC];
    f->freeProc = (VwFreeProcFn)f->rtns[TJ_RTN_FREE_PROC];
    f->setUser = (VwSetUserFn)f->rtns[TJ_RTN_SET_USER];
    f->setSoRtn = (VwSetSoRtnFn)f->rtns[TJ_RTN_SET_SO_RTN];
    f->localUp = (VwLocalUpFn)f->rtns[TJ_RTN_LOCAL_UP];
    f->localDown = (VwLocalDownFn)f->rtns[TJ_RTN_LOCAL_DOWN];
    return 0;
}

/* The file id from the first bytes: TIFF 1501, JPEG 1535, a TIFF behind a
 * header whose uint32_t at byte 20 gives its position 1504; 0 for anything else. */
static uint16_t FileIdOf(FILE *file) {
    uint8_t b[73] = {0};
    size_t n = fread(b, 1, sizeof b, file);
    rewind(file);
    if (n >= 2 && ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M'))) return TJ_FILE_TIFF;
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xD8) return TJ_FILE_JPEG;
    if (n >= 73 && memcmp(b + 65, "JPEG8BIM", 8) == 0) return TJ_FILE_JPEG;
    if (n >= 24) {
        uint32_t at = (uint32_t)b[20] | (uint32_t)b[21] << 8 | (uint32_t)b[22] << 16 | (uint32_t)b[23] << 24;
        uint8_t m[2];
        if (fseeko(file, (off_t)at, SEEK_SET) == 0 && fread(m, 1, 2, file) == 2 &&
            ((m[0] == 'I' && m[1] == 'I') || (m[0] == 'M' && m[1] == 'M'))) {
            rewind(file);
            return TJ_FILE_TIFF_PREFIXED;
        }
        rewind(file);
    }
    return 0;
}

/* A code in words, from the table in codes.h. */
static const char *Meaning(uint32_t kind, uint32_t number) {
    const TjCode *c = tj_code_find(kind, number);
    return c != NULL ? c->meaning : "unknown code";
}

/* One stream entry point under setjmp: 1 when the filter called SOFail. */
static int Call(Host *host, VwStreamCallFn fn, LocalIoBuffer *io, FilterProc *proc, uint16_t *status) {
    if (setjmp(host->failJump) != 0) return 1;
    *status = fn(io, proc);
    return 0;
}

static int CallOpen(Host *host, const Filter *f, LocalIoBuffer *io, uint16_t fileId,
                    StreamOpenInfo *info, FilterProc *proc, uint16_t *status) {
    if (setjmp(host->failJump) != 0) return 1;
    *status = f->open(io, fileId, NULL, info, proc);
    return 0;
}

static void PrintSection(uint32_t index, const Host *host) {
    const BitmapHeader *h = &host->header;
    printf("section %u: %u x %u, %u bits per pixel, flags 0x%X, resolution %u x %u",
           index, h->width, h->height, h->bitsPerPixel,
           h->flags, h->xResolution, h->yResolution);
    if (host->paletteEntries) printf(", %u palette entries", host->paletteEntries);
    printf(", %u lines\n", host->lines);
}

/* Reads every section; returns the exit status. */
static int ReadFile(const Filter *f, FILE *file) {
    uint16_t fileId = FileIdOf(file);
    if (fileId == 0) {
        fprintf(stderr, "tj_example_host: not a TIFF or JPEG file\n");
        return 1;
    }
    FileStream stream = {{FsRelease, FsRead, NULL, FsSeek, FsTell, FsInfo, FsOpen, FsSeek64,
                          FsTell64},
                         file};
    Host host;
    memset(&host, 0, sizeof host);

    FilterProc *proc = f->allocProc();
    if (proc == NULL) return 1;
    f->setUser(0, (uint64_t)(uintptr_t)&host, proc);
    LocalIoBuffer *io = NULL;
    f->localUp(&stream.ops, &io, proc); /* resets every output routine */
    if (io == NULL) {
        f->freeProc(proc);
        return 1;
    }
    /* Registration comes after VwLocalUp; every other id stays SODummy. */
    f->setSoRtn(SO_BITMAP_HEADER, (void (*)(void))OnBitmapHeader, proc);
    f->setSoRtn(SO_PALETTE_ENTRY, (void (*)(void))OnPaletteEntry, proc);
    f->setSoRtn(SO_SCAN_LINE, (void (*)(void))OnScanLine, proc);
    f->setSoRtn(SO_SCAN_LINE_ALPHA, (void (*)(void))OnScanLineAlpha, proc);
    f->setSoRtn(SO_BREAK, (void (*)(void))OnBreak, proc);
    f->setSoRtn(SO_FAIL, (void (*)(void))OnFail, proc);

    int result = 1;
    StreamOpenInfo info;
    memset(&info, 0, sizeof info);
    uint16_t status = 0;
    if (CallOpen(&host, f, io, fileId, &info, proc, &status) != 0 || status != 0) {
        if (host.failCode != 0)
            fprintf(stderr, "tj_example_host: %s (failure code %u)\n",
                    Meaning(TJ_CODE_FAIL, host.failCode), host.failCode);
        else
            fprintf(stderr, "tj_example_host: %s (status %u)\n", Meaning(TJ_CODE_STATUS, status),
                    status);
    } else {
        printf("file type %u: %s\n", fileId, info.name);
        uint32_t sections = 0, failedAt = 0;
        for (;;) {
            host.paletteEntries = host.lines = host.lastBreak = 0;
            memset(&host.header, 0, sizeof host.header);
            failedAt = sections;
            if (Call(&host, f->section, io, proc, &status) != 0 || status != 0) break;
            /* One read delivers every line while SOBreak answers 0; the loop
             * also serves hosts that answer non-zero to pause. */
            uint32_t before;
            do {
                before = host.lines;
                if (Call(&host, f->read, io, proc, &status) != 0 || status != 0) break;
            } while (host.lastBreak == 0 && host.lines != before);
            PrintSection(sections++, &host);
            if (host.failCode != 0 || status != 0 || host.lastBreak != TJ_BREAK_SECTION) break;
        }
        if (host.failCode != 0)
            fprintf(stderr, "tj_example_host: section %u: %s (failure code %u)\n", failedAt,
                    Meaning(TJ_CODE_FAIL, host.failCode), host.failCode);
        else if (status != 0)
            fprintf(stderr, "tj_example_host: section %u: %s (status %u)\n", failedAt,
                    Meaning(TJ_CODE_STATUS, status), status);
        else if (host.lastBreak == TJ_BREAK_END)
            result = 0;
        else
            fprintf(stderr, "tj_example_host: section %u: lines stopped early\n", failedAt);
        printf("%u section%s\n", sections, sections == 1 ? "" : "s");
    }
    /* Also after SOFail: close releases everything the stream allocated. */
    f->close(io, proc);
    HostStream *back = NULL;
    f->localDown(io, &back);
    f->freeProc(proc);
    return result;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: tj_example_host FILTER.so FILE\n");
        return 2;
    }
    Filter filter;
    if (LoadFilter(argv[1], &filter) != 0) return 2;
    FILE *file = fopen(argv[2], "rb");
    if (file == NULL) {
        perror(argv[2]);
        return 2;
    }
    int result = ReadFile(&filter, file);
    fclose(file);
    return result;
}
