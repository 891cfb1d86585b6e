// The portable test host. It loads the filter by file name as a host does
// (tiffjfif.dll through LoadLibrary on Windows, libtiffjfif.so through
// dlopen on Linux), checks its interface (the exported names and aliases,
// the routine table, the information queries, an option refusal), then
// drives every file given through open, every section, every line, a saved
// position restored half-way through each page, and close. For each page it
// prints one line with hashes of what the filter delivered: the bitmap
// header, the scan lines, everything else (palette, properties, breaks,
// data ranges), and the lines read again after the restore. Pages that end
// in SOFail are driven a second time with SOFail left unregistered, the
// metadata fixtures (meta*) a second time with the extended reporter.
//
// Built for both platforms from the same source, the two outputs for the
// same files must be identical.
//
//   tj_host_driver FILTER FILE...      exits 1 when a check failed
#include <setjmp.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/stream_rec.h"
#include "hostkit/hostlibs.h"
#include "library.h"
#include "memory_stream.h"
#include "tiffjfif/host_abi.h"

namespace {

int gFailures = 0;

void Check(bool ok, const std::string& what) {
    if (ok) return;
    ++gFailures;
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
}

// ---- Hashes -----------------------------------------------------------------------

constexpr u64 kHashStart = 0xCBF29CE484222325ull;

void Mix(u64* h, const void* p, size_t n) {
    const u8* b = static_cast<const u8*>(p);
    for (size_t i = 0; i < n; ++i) *h = (*h ^ b[i]) * 0x100000001B3ull;
}
void MixWord(u64* h, u32 v) { Mix(h, &v, sizeof v); }

std::string Hex(u64 v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// ---- The filter's entry points ---------------------------------------------------

constexpr const char* kExports[] = {
    "VwGetRtns",   "VwGetInfo",     "VwAllocProc",     "VwFreeProc",         "VwSetUser",
    "VwSetSoRtn",  "VwLocalUp",     "VwLocalDown",     "VwGetData",          "VwSetData",
    "VwStreamOpen", "VwStreamSection", "VwStreamRead", "VwStreamSeek",       "VwStreamClose",
    "VwDoSpecial", "VwStreamTell",  "SODummy",         "VwStreamReadRecord", "VwGetSectionData",
    "VwSetSectionData",
};

// The routine table slots 0 to 18 and the exported name each holds (null:
// an empty slot).
constexpr const char* kSlots[19] = {
    "VwStreamOpen", "VwStreamSection", "VwStreamRead", "VwStreamTell", "VwStreamSeek",
    "VwGetInfo",    "VwGetData",       "VwSetData",    "VwLocalUp",    "VwLocalDown",
    "VwAllocProc",  "VwFreeProc",      "VwSetUser",    "VwSetSoRtn",   "VwStreamClose",
    nullptr,        nullptr,           "SODummy",      "VwDoSpecial",
};

struct Filter {
    void* table[36] = {};
    template <typename Fn>
    Fn At(int slot) const {
        return reinterpret_cast<Fn>(table[slot]);
    }
};

// ---- One document --------------------------------------------------------------

constexpr u64 kUser1 = 0x1122334455667788ull;

struct Doc {
    jmp_buf failJump;  // the host's SOFail comes back here
    u32 failCode = 0;
    bool failed = false;
    int wrongUser = 0;
    BitmapHeader header{};
    bool hasHeader = false;
    u64 headerHash = kHashStart, lineHash = kHashStart, metaHash = kHashStart;
    u64 tailHash = kHashStart;  // lines after the saved position
    u32 lines = 0;              // lines of the section so far
    u32 stopAt = 0;             // SOBreak 8 after this many lines answers 1
    u32 endKind = 0;            // 3: another section follows, 2: the end
    u32 dataId = 0;
    std::vector<std::vector<u8>>* keep = nullptr;  // the lines, when asked

    u32 LineBytes() const {
        u64 bits = u64(header.width) * header.bitsPerPixel;
        return static_cast<u32>((bits + 7) / 8);
    }
    void Event(int id, std::initializer_list<u32> args) {
        MixWord(&metaHash, static_cast<u32>(id));
        for (u32 a : args) MixWord(&metaHash, a);
    }
    void Line(const u8* line, const u8* alpha) {
        u32 n = LineBytes();
        Mix(&lineHash, line, n);
        Mix(&tailHash, line, n);
        if (alpha != nullptr) {
            Mix(&lineHash, alpha, header.width);
            Mix(&tailHash, alpha, header.width);
        }
        if (keep != nullptr) keep->emplace_back(line, line + n);
        ++lines;
    }
};

Doc* D(u64 u1, u64 u2) {
    Doc* d = reinterpret_cast<Doc*>(static_cast<uintptr_t>(u2));
    if (u1 != kUser1) ++d->wrongUser;
    return d;
}

i32 TextChar(u32 ch, u64 u1, u64 u2) { D(u1, u2)->Event(SO_TEXT_CHAR, {ch}); return 0; }
i32 FormatElement(u32 c, u64 u1, u64 u2) { D(u1, u2)->Event(SO_FORMAT_ELEMENT, {c}); return 0; }
i32 Break(u32 kind, u32 zero, u64 u1, u64 u2) {
    Doc* d = D(u1, u2);
    d->Event(SO_BREAK, {kind, zero});
    if (kind == TJ_BREAK_SECTION || kind == TJ_BREAK_END) d->endKind = kind;
    return kind == TJ_BREAK_LINE && d->stopAt != 0 && d->lines == d->stopAt ? 1 : 0;
}
i32 SectionType(u32 t, u32 a, u32 b, u64 u1, u64 u2) { D(u1, u2)->Event(SO_SECTION_TYPE, {t, a, b}); return 0; }
i32 Fail(u32 code, u64 u1, u64 u2) {
    Doc* d = D(u1, u2);
    d->failCode = code;
    d->failed = true;
    longjmp(d->failJump, 1);
}
i32 Header(const BitmapHeader* h, u64 u1, u64 u2) {
    Doc* d = D(u1, u2);
    d->header = *h;
    d->hasHeader = true;
    Mix(&d->headerHash, h, sizeof *h);
    return 0;
}
i32 PaletteStart(u64 u1, u64 u2) { D(u1, u2)->Event(SO_PALETTE_START, {}); return 0; }
i32 PaletteEntry(u32 r, u32 g, u32 b, u64 u1, u64 u2) { D(u1, u2)->Event(SO_PALETTE_ENTRY, {r, g, b}); return 0; }
i32 PaletteEnd(u64 u1, u64 u2) { D(u1, u2)->Event(SO_PALETTE_END, {}); return 0; }
i32 ScanLine(const u8* line, u64 u1, u64 u2) { D(u1, u2)->Line(line, nullptr); return 0; }
i32 ScanLineAlpha(const u8* line, const u8* alpha, u32 mode, u64 u1, u64 u2) {
    Doc* d = D(u1, u2);
    d->Event(SO_SCAN_LINE_ALPHA, {mode});
    d->Line(line, alpha);
    return 0;
}
i32 OpenTag(u32 tag, u32 id, const u32* word, u64 u1, u64 u2) {
    D(u1, u2)->Event(SO_OPEN_TAG, {tag, id, word != nullptr ? *word : 0xFFFFFFFFu});
    return 0;
}
i32 CloseTag(u32 tag, u32 id, u64 u1, u64 u2) { D(u1, u2)->Event(SO_CLOSE_TAG, {tag, id}); return 0; }
i32 NumberFormat(u32 two, u32 zero, u32 f, u64 u1, u64 u2) {
    D(u1, u2)->Event(SO_NUMBER_FORMAT, {two, zero, f});
    return 0;
}
i32 Number(u32 kind, u32 zero, const void* value, u64 u1, u64 u2) {
    Doc* d = D(u1, u2);
    d->Event(SO_NUMBER, {kind, zero});
    if (value != nullptr) Mix(&d->metaHash, value, kind <= 2 ? 4 : 8);
    return 0;
}
i32 CharSet(u32 c, u64 u1, u64 u2) { D(u1, u2)->Event(SO_CHAR_SET, {c}); return 0; }
i32 GetDataId(u32* id, u64 u1, u64 u2) {
    Doc* d = D(u1, u2);
    *id = ++d->dataId;
    d->Event(SO_GET_DATA_ID, {*id});
    return 0;
}
i32 FormatRule(u32 op, u32 cmp, u32 one, u32 target, u64 u1, u64 u2) {
    D(u1, u2)->Event(SO_FORMAT_RULE, {op, cmp, one, target});
    return 0;
}
i32 AttachData(u32 id, u32 zero, u64 u1, u64 u2) { D(u1, u2)->Event(SO_ATTACH_DATA, {id, zero}); return 0; }
i32 CompressedHeaderRtn(const CompressedHeader* h, u64 u1, u64 u2) {
    Doc* d = D(u1, u2);
    d->Event(SO_COMPRESSED_HEADER, {});
    Mix(&d->metaHash, h, sizeof *h);
    return 0;
}
i32 CompressedStripRtn(const CompressedStrip* s, u64 u1, u64 u2) {
    Doc* d = D(u1, u2);
    d->Event(SO_COMPRESSED_STRIP, {});
    Mix(&d->metaHash, s, sizeof *s);
    return 0;
}
i32 SectionFlags(u32 f, u64 u1, u64 u2) { D(u1, u2)->Event(SO_SECTION_FLAGS, {f}); return 0; }
i32 DataRange(u32 k, u32 off, u32 len, u64 u1, u64 u2) { D(u1, u2)->Event(SO_DATA_RANGE, {k, off, len}); return 0; }
i32 DataRangeEnd(u64 u1, u64 u2) { D(u1, u2)->Event(SO_DATA_RANGE_END, {}); return 0; }

struct Routine {
    int id;
    void (*fn)(void);
};
#define TJW_RTN(id, f) {id, reinterpret_cast<void (*)(void)>(&f)}
const Routine kRoutines[] = {
    TJW_RTN(SO_TEXT_CHAR, TextChar),           TJW_RTN(SO_FORMAT_ELEMENT, FormatElement),
    TJW_RTN(SO_BREAK, Break),                  TJW_RTN(SO_SECTION_TYPE, SectionType),
    TJW_RTN(SO_FAIL, Fail),                    TJW_RTN(SO_BITMAP_HEADER, Header),
    TJW_RTN(SO_PALETTE_START, PaletteStart),   TJW_RTN(SO_PALETTE_ENTRY, PaletteEntry),
    TJW_RTN(SO_PALETTE_END, PaletteEnd),       TJW_RTN(SO_SCAN_LINE, ScanLine),
    TJW_RTN(SO_OPEN_TAG, OpenTag),             TJW_RTN(SO_CLOSE_TAG, CloseTag),
    TJW_RTN(SO_NUMBER_FORMAT, NumberFormat),   TJW_RTN(SO_NUMBER, Number),
    TJW_RTN(SO_CHAR_SET, CharSet),             TJW_RTN(SO_GET_DATA_ID, GetDataId),
    TJW_RTN(SO_FORMAT_RULE, FormatRule),       TJW_RTN(SO_SCAN_LINE_ALPHA, ScanLineAlpha),
    TJW_RTN(SO_ATTACH_DATA, AttachData),       TJW_RTN(SO_COMPRESSED_HEADER, CompressedHeaderRtn),
    TJW_RTN(SO_COMPRESSED_STRIP, CompressedStripRtn), TJW_RTN(SO_SECTION_FLAGS, SectionFlags),
    TJW_RTN(SO_DATA_RANGE, DataRange),         TJW_RTN(SO_DATA_RANGE_END, DataRangeEnd),
};

// Runs the stream entry point in `slot` (for VwStreamOpen with `fileId`
// and `info`); false when the host's SOFail ended it. Nothing in this frame
// needs destroying, so the longjmp may leave it.
bool Guarded(Doc* d, const Filter& f, int slot, LocalIoBuffer* io, FilterProc* proc, u16* status,
             u16 fileId = 0, StreamOpenInfo* info = nullptr) {
    if (setjmp(d->failJump) != 0) return false;
    if (slot == TJ_RTN_STREAM_OPEN)
        *status = f.At<VwStreamOpenFn>(slot)(io, fileId, nullptr, info, proc);
    else
        *status = f.At<VwStreamCallFn>(slot)(io, proc);
    return true;
}

// The host's identification of a file by its bytes.
u16 FileIdOf(const std::vector<u8>& b) {
    auto mark = [&](size_t at) {
        return at + 2 <= b.size() && ((b[at] == 'I' && b[at + 1] == 'I') || (b[at] == 'M' && b[at + 1] == 'M'));
    };
    if (mark(0)) return TJ_FILE_TIFF;
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return TJ_FILE_JPEG;
    if (b.size() >= 73 && std::memcmp(b.data() + 65, "JPEG8BIM", 8) == 0) return TJ_FILE_JPEG;
    if (b.size() >= 24) {
        u32 at = u32(b[20]) | u32(b[21]) << 8 | u32(b[22]) << 16 | u32(b[23]) << 24;
        if (mark(at)) return TJ_FILE_TIFF_PREFIXED;
    }
    return 0;
}

struct DriveResult {
    bool sawFail = false;
    std::vector<std::vector<u8>> lines;  // of the first page
};

// Reads lines until the section ends, the host stops, SOFail or a status.
// Returns the status, 0xFFFF for SOFail.
u16 ReadOn(Doc* d, const Filter& f, LocalIoBuffer* io, FilterProc* proc, bool stopAtMark) {
    for (int calls = 0; d->endKind == 0; ++calls) {
        u32 before = d->lines;
        u16 st = 0;
        if (!Guarded(d, f, TJ_RTN_STREAM_READ, io, proc, &st)) return 0xFFFF;
        if (st != 0) return st;
        if (stopAtMark && d->lines == d->stopAt) return 0;
        if (d->lines == before && d->endKind == 0) {
            Check(false, "VwStreamRead delivered nothing and did not end the section");
            return 0xFFFE;
        }
        if (calls > 1 << 20) return 0xFFFE;
    }
    return 0;
}

// At a stop half-way through a page: saves the position, reads to the end
// of the section, restores the position and reads the rest again, which
// must give the same lines and the same end. `restore` receives the hash of
// the lines read again. Returns the status of the reads (0xFFFF: SOFail).
u16 ReadRestoreAndAgain(Doc* d, const Filter& f, LocalIoBuffer* io, FilterProc* proc,
                        const std::string& tag, std::string* restore) {
    std::vector<u8> saved(TJ_SAVEREC_SIZE);
    f.At<VwGetDataFn>(TJ_RTN_GET_DATA)(saved.data(), proc);
    d->stopAt = 0;
    d->tailHash = kHashStart;
    u32 mark = d->lines;
    u16 st = ReadOn(d, f, io, proc, false);
    if (st != 0) return st;
    u64 firstTail = d->tailHash, pageHash = d->lineHash;
    u32 firstLines = d->lines - mark, firstEnd = d->endKind;
    std::vector<std::vector<u8>>* keep = d->keep;
    d->keep = nullptr;
    f.At<VwSetDataFn>(TJ_RTN_SET_DATA)(saved.data(), proc);
    u16 seek = 0;
    bool ok = Guarded(d, f, TJ_RTN_STREAM_SEEK, io, proc, &seek);
    d->tailHash = kHashStart;
    d->endKind = 0;
    u32 again = d->lines;
    if (ok && seek == 0) st = ReadOn(d, f, io, proc, false);
    Check(ok && seek == 0 && st == 0, tag + ": restore at line " + std::to_string(mark));
    Check(d->tailHash == firstTail && d->lines - again == firstLines && d->endKind == firstEnd,
          tag + ": lines after the restore at line " + std::to_string(mark) + " differ");
    *restore = Hex(d->tailHash);
    // The page's line count and hash cover its lines once.
    d->lines = again;
    d->lineHash = pageHash;
    d->keep = keep;
    return ok ? st : 0xFFFF;
}

// How a document is driven: the plain way, with SOFail left as SODummy,
// or with the extended metadata reporter.
enum class Variant { Plain, NoFail, Extended };

DriveResult Drive(const Filter& f, const std::string& name, const std::vector<u8>& bytes,
                  Variant variant) {
    bool registerFail = variant != Variant::NoFail;
    DriveResult result;
    u16 fileId = FileIdOf(bytes);
    std::string tag = name + (variant == Variant::NoFail     ? " (SOFail unregistered)"
                              : variant == Variant::Extended ? " (extended metadata)"
                                                             : "");
    if (variant == Variant::Extended) HkSetGlobalOption(TJ_OPT_EXTENDED_METADATA, 1);
    Doc* d = new Doc;
    d->keep = variant == Variant::Plain ? &result.lines : nullptr;
    tjw::MemoryStream* stream = tjw::NewFileStream(bytes);
    FilterProc* proc = f.At<VwAllocProcFn>(TJ_RTN_ALLOC_PROC)();
    Check(proc != nullptr, tag + ": VwAllocProc");
    f.At<VwSetUserFn>(TJ_RTN_SET_USER)(kUser1, reinterpret_cast<uintptr_t>(d), proc);
    LocalIoBuffer* io = nullptr;
    f.At<VwLocalUpFn>(TJ_RTN_LOCAL_UP)(&stream->hs, &io, proc);
    Check(io != nullptr, tag + ": VwLocalUp");
    for (const Routine& r : kRoutines)
        if (registerFail || r.id != SO_FAIL) f.At<VwSetSoRtnFn>(TJ_RTN_SET_SO_RTN)(i16(r.id), r.fn, proc);

    StreamOpenInfo info{};
    info.flags = TJ_OPEN_ATTACH_XMP;
    u16 status = 0;
    bool returned = Guarded(d, f, TJ_RTN_STREAM_OPEN, io, proc, &status, fileId, &info);
    std::printf("%s: file %u open %u%s name \"%s\"\n", tag.c_str(), fileId, status,
                returned ? "" : " SOFail", info.name);
    bool open = !returned || status == 0;
    for (int page = 0; open && returned && status == 0 && page < 256; ++page) {
        d->hasHeader = false;
        d->headerHash = d->lineHash = d->metaHash = d->tailHash = kHashStart;
        d->lines = d->endKind = 0;
        d->stopAt = 0;
        if (!Guarded(d, f, TJ_RTN_STREAM_SECTION, io, proc, &status)) {
            std::printf("%s: page %d section SOFail %u\n", tag.c_str(), page, d->failCode);
            result.sawFail = true;
            break;
        }
        if (status != 0) {
            std::printf("%s: page %d section status %u\n", tag.c_str(), page, status);
            break;
        }
        u32 height = d->hasHeader ? d->header.height : 0;
        // Half-way, save the position; read to the end; restore it and
        // read the rest again: the same lines must come.
        d->stopAt = height >= 2 ? height / 2 : 0;
        u16 st = ReadOn(d, f, io, proc, d->stopAt != 0);
        std::string restore = "-";
        if (st == 0 && d->stopAt != 0 && d->endKind == 0) st = ReadRestoreAndAgain(d, f, io, proc, tag, &restore);
        std::string how = st == 0 ? "" : st == 0xFFFF ? " SOFail " + std::to_string(d->failCode)
                                                      : " status " + std::to_string(st);
        std::printf("%s: page %d lines %u/%u header %s lines %s meta %s restore %s end %u%s\n",
                    tag.c_str(), page, d->lines, height, Hex(d->headerHash).c_str(),
                    Hex(d->lineHash).c_str(), Hex(d->metaHash).c_str(), restore.c_str(), d->endKind,
                    how.c_str());
        if (st == 0xFFFF) result.sawFail = true;
        if (st != 0 || d->endKind != TJ_BREAK_SECTION) break;
        if (page == 0) d->keep = nullptr;
    }
    if (open) f.At<VwStreamCloseFn>(TJ_RTN_STREAM_CLOSE)(io, proc);
    HostStream* back = nullptr;
    f.At<VwLocalDownFn>(TJ_RTN_LOCAL_DOWN)(io, &back);
    Check(back == &stream->hs, tag + ": VwLocalDown gives the stream back");
    f.At<VwFreeProcFn>(TJ_RTN_FREE_PROC)(proc);
    Check(tjw::LiveDerivedStreams() == 0, tag + ": derived streams left open");
    Check(d->wrongUser == 0, tag + ": output routines got a wrong user word");
    tjw::FreeFileStream(stream);
    delete d;
    if (variant == Variant::Extended) HkClearGlobalOption(TJ_OPT_EXTENDED_METADATA);
    return result;
}

// ---- Interface checks -----------------------------------------------------------

void CheckInterface(const tjw::Library& lib, Filter* f) {
    for (const char* name : kExports) Check(lib.Symbol(name) != nullptr, std::string("export ") + name);
    Check(lib.Symbol("VwStreamTell") == lib.Symbol("VwDoSpecial"), "VwStreamTell is VwDoSpecial");
    for (const char* alias : {"VwStreamReadRecord", "VwGetSectionData", "VwSetSectionData"})
        Check(lib.Symbol(alias) == lib.Symbol("SODummy"), std::string(alias) + " is SODummy");

    auto getRtns = reinterpret_cast<VwGetRtnsFn>(lib.Symbol("VwGetRtns"));
    void* const kSentinel = reinterpret_cast<void*>(uintptr_t(0x5A5A5A5A));
    void* t[36];
    for (auto& s : t) s = kSentinel;
    getRtns(t, 0);
    bool onlyLast = t[34] == nullptr && t[35] == nullptr;
    for (int i = 0; i < 34; ++i) onlyLast = onlyLast && t[i] == kSentinel;
    Check(onlyLast, "VwGetRtns version 0 writes slots 34 and 35 only");
    for (auto& s : t) s = kSentinel;
    getRtns(t, 18);
    Check(t[18] == kSentinel && t[19] == kSentinel, "VwGetRtns version 18 leaves slot 18");
    getRtns(f->table, 30);
    for (int i = 0; i < 19; ++i)
        Check(f->table[i] == (kSlots[i] ? lib.Symbol(kSlots[i]) : nullptr),
              "routine table slot " + std::to_string(i));
    for (int i = 19; i < 36; ++i) Check(f->table[i] == nullptr, "routine table slot " + std::to_string(i));

    auto info = f->At<VwGetInfoFn>(TJ_RTN_GET_INFO);
    u8 out[16];
    auto U16 = [&] { u16 v; std::memcpy(&v, out, 2); return v; };
    auto U32 = [&] { u32 v; std::memcpy(&v, out, 4); return v; };
    Check(info(out, 1) == 1 && U16() == TJ_SAVEREC_SIZE, "query 1: the position record size");
    Check(info(out, 2) == 1 && U16() == sizeof(tj::StreamRec), "query 2: this platform's stream record size");
    Check(info(out, 6) == 1 && U16() == 3, "query 6: three file types");
    u16 ids[3];
    Check(info(ids, 7) == 1 && ids[0] == TJ_FILE_TIFF && ids[1] == TJ_FILE_TIFF_PREFIXED &&
              ids[2] == TJ_FILE_JPEG,
          "query 7: the file ids");
    Check(info(out, 12) == 1 && U32() == 0x12345678u, "query 12");
    std::memset(out, 0xEE, sizeof out);
    Check(info(out, 8) == 1 && std::strlen(reinterpret_cast<char*>(out)) == 11 && out[3] == ' ',
          "query 8: the build date");
    for (u16 q : {u16(0), u16(14)}) {
        std::memset(out, 0xEE, sizeof out);
        Check(info(out, q) == 0 && out[0] == 0xEE && out[1] == 0xEE, "query " + std::to_string(q) + " unanswered");
    }
}

// With the host option refusing JPEG files, opening one answers 270.
void CheckRefusal(const Filter& f, const std::vector<u8>& jpeg) {
    HkSetGlobalOption(TJ_OPT_REFUSE_JFIF, 1);
    tjw::MemoryStream* stream = tjw::NewFileStream(jpeg);
    FilterProc* proc = f.At<VwAllocProcFn>(TJ_RTN_ALLOC_PROC)();
    LocalIoBuffer* io = nullptr;
    f.At<VwLocalUpFn>(TJ_RTN_LOCAL_UP)(&stream->hs, &io, proc);
    StreamOpenInfo info{};
    u16 st = f.At<VwStreamOpenFn>(TJ_RTN_STREAM_OPEN)(io, TJ_FILE_JPEG, nullptr, &info, proc);
    Check(st == TJ_STATUS_REFUSED && info.name[0] == 0, "option 273247 refuses the JPEG file");
    HostStream* back = nullptr;
    f.At<VwLocalDownFn>(TJ_RTN_LOCAL_DOWN)(io, &back);
    f.At<VwFreeProcFn>(TJ_RTN_FREE_PROC)(proc);
    tjw::FreeFileStream(stream);
    HkClearGlobalOption(TJ_OPT_REFUSE_JFIF);
}

bool ReadFile(const std::string& path, std::vector<u8>* out) {
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) return false;
    u8 buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out->insert(out->end(), buf, buf + n);
    std::fclose(fp);
    return true;
}

std::string BaseName(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILTER FILE...\n", argv[0]);
        return 2;
    }
    tjw::Library lib(argv[1]);
    if (!lib.ok()) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], lib.error().c_str());
        return 2;
    }
    Filter f;
    CheckInterface(lib, &f);
    bool refusalChecked = false;
    for (int i = 2; i < argc; ++i) {
        std::vector<u8> bytes;
        std::string name = BaseName(argv[i]);
        if (!ReadFile(argv[i], &bytes)) {
            Check(false, "cannot read " + std::string(argv[i]));
            continue;
        }
        DriveResult r = Drive(f, name, bytes, Variant::Plain);
        if (r.sawFail) Drive(f, name, bytes, Variant::NoFail);
        // The metadata fixtures again with the Exif, GPS and interoperability
        // properties.
        if (name.rfind("meta", 0) == 0) Drive(f, name, bytes, Variant::Extended);
        // The generated page of known samples: sample (x, y) is 16y + x.
        if (name == "known-grey.tif") {
            bool same = r.lines.size() == 4;
            for (size_t y = 0; same && y < 4; ++y)
                for (size_t x = 0; same && x < 8; ++x) same = r.lines[y].size() == 8 && r.lines[y][x] == 16 * y + x;
            Check(same, "known-grey.tif: the lines hold the page's samples");
        }
        if (!refusalChecked && FileIdOf(bytes) == TJ_FILE_JPEG) {
            CheckRefusal(f, bytes);
            refusalChecked = true;
        }
    }
    std::fflush(stdout);
    if (gFailures > 0) std::fprintf(stderr, "%d check(s) failed\n", gFailures);
    return gFailures > 0 ? 1 : 0;
}
