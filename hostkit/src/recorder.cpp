// hostkit recorder and trace rendering.
#include "hostkit/recorder.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "tiffjfif/codes.h"

namespace hk {

namespace {

// Reads the k-th 32-bit word of a record, and answers 0 for a null record or a word that doesn't
// fit whole. With size 4, k=0 needs 4 bytes and is read, while k=1 needs 8 and gives 0. The copy
// through memcpy avoids any demand on the record's alignment.
u32 Word(const void* rec, u32 size, int k) {
    if (rec == nullptr || u32(4 * k + 4) > size) return 0;
    u32 v;
    std::memcpy(&v, static_cast<const u8*>(rec) + 4 * k, 4);
    return v;
}

std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* fmt, ...) {
    // vsnprintf cuts the text at 511 characters plus the terminator, so long output has to be
    // built from several Fmt calls, as Format does.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string Format(int id, const u32* args, int argCount, const void* rec, u32 recSize,
                   const u8* line, u32 lineSize, const u8* alpha, u32 alphaSize, i32 result) {
    const char* name = RoutineName(id);
    // An id without a name in the routine table is shown by its number.
    std::string s = name ? name : Fmt("SO#%d", id);
    auto w = [&](int k) { return Word(rec, recSize, k); };
    switch (id) {
        case SO_BITMAP_HEADER:
            s += Fmt(" size=%u flags=0x%x byte8=%u width=%u height=%u width2=%u chunk=%u bpp=%u "
                     "one=%u xres=%u yres=%u orient=0x%x alpha=0x%x",
                     w(0), w(1), w(2), w(3), w(4), w(5), w(6), w(7), w(8), w(9), w(10), w(11),
                     w(12));
            // These trailing words are printed only when nonzero, so an ordinary header keeps a
            // short trace line.
            for (int k = 13; k < 18; ++k)
                if (w(k) != 0) s += Fmt(" f%d=%u", k, w(k));
            break;
        case SO_COMPRESSED_HEADER:
            s += Fmt(" size=%u colour=%u compression=%u flags=%u strips=%u", w(0), w(1), w(2),
                     w(3), w(4));
            break;
        case SO_COMPRESSED_STRIP:
            s += Fmt(" lines=%u width=%u dataId=%u", w(0), w(1), w(2));
            break;
        case SO_SCAN_LINE:
            s += Fmt(" len=%u crc=%08x", lineSize, Crc32(line, lineSize));
            break;
        case SO_SCAN_LINE_ALPHA:
            s += Fmt(" len=%u crc=%08x alphaLen=%u alphaCrc=%08x mode=%u", lineSize,
                     Crc32(line, lineSize), alphaSize, Crc32(alpha, alphaSize), args[0]);
            break;
        case SO_OPEN_TAG:
            s += Fmt(" tag=0x%08x id=%u", args[0], args[1]);
            // A null pointer prints as "word=null", which keeps it apart from a word whose value
            // is 0.
            s += rec ? Fmt(" word=%u", w(0)) : std::string(" word=null");
            break;
        case SO_NUMBER: {
            s += Fmt(" kind=%u zero=%u value=", args[0], args[1]);
            const u8* b = static_cast<const u8*>(rec);
            if (b == nullptr) s += "null";
            // The bytes are printed in memory order without decoding them by kind, so a
            // little-endian 32-bit 1 shows as 01000000.
            for (u32 i = 0; b && i < recSize; ++i) s += Fmt("%02x", b[i]);
            break;
        }
        case SO_CLOSE_TAG:
            s += Fmt(" tag=0x%08x id=%u", args[0], args[1]);
            break;
        case SO_CHAR_SET:
            s += Fmt(" 0x%x", args[0]);
            break;
        default:
            for (int i = 0; i < argCount; ++i) s += Fmt(" %u", args[i]);
            break;
    }
    // SO_BREAK is the one call whose answer is printed, since that answer is what the listener
    // chose through BreakAnswer.
    if (id == SO_BREAK) s += Fmt(" -> %d", result);
    return s;
}

}  // namespace

// Passing an earlier result as crc continues that checksum over further data. With size 0 the loop
// is skipped, data is not touched and crc comes back unchanged.
u32 Crc32(const u8* data, size_t size, u32 crc) {
    // zlib's crc32 takes at most a uInt per call.
    uLong c = crc;
    while (size > 0) {
        // Each pass takes at most 0x40000000 bytes (1 GiB), so 2.5 GiB needs three passes, each
        // starting from the checksum of the one before.
        uInt n = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        c = crc32(c, data, n);
        data += n;
        size -= n;
    }
    return static_cast<u32>(c);
}

u32 Recorded::RecordWord(int k) const {
    return Word(record.data(), static_cast<u32>(record.size()), k);
}

std::string FormatEvent(const Event& e) {
    return Format(e.id, e.args, e.argCount, e.record, e.recordSize, e.line, e.lineSize, e.alpha,
                  e.alphaSize, e.result);
}

void Recorder::OnEvent(const Event& e) {
    // The event only points at memory owned by the caller, so whatever must outlive this call is
    // copied into r.
    Recorded r;
    r.id = e.id;
    r.args.assign(e.args, e.args + e.argCount);
    if (e.record) {
        const u8* b = static_cast<const u8*>(e.record);
        r.record.assign(b, b + e.recordSize);
    }
    if (e.line && keepLines) r.line.assign(e.line, e.line + e.lineSize);
    if (e.alpha && keepLines) r.alpha.assign(e.alpha, e.alpha + e.alphaSize);
    // Without keepLines the size and checksum are appended after the call's own arguments. A
    // SO_SCAN_LINE_ALPHA record then holds mode, line size, line checksum, in that order.
    if (e.line && !keepLines) {
        r.args.push_back(e.lineSize);
        r.args.push_back(Crc32(e.line, e.lineSize));
    }
    r.result = e.result;
    calls_.push_back(std::move(r));
}

i32 Recorder::BreakAnswer(u32 kind) {
    if (kind != TJ_BREAK_LINE) return 0;
    // Lines are counted before asking, so stopAfter sees 1 for the first line. Other kinds of
    // break neither count nor stop anything.
    ++lines_;
    return stopAfter ? stopAfter(lines_) : 0;
}

// The pointers refer to elements inside calls_, so use them before further events are recorded.
std::vector<const Recorded*> Recorder::Of(int id) const {
    std::vector<const Recorded*> v;
    for (const Recorded& r : calls_)
        if (r.id == id) v.push_back(&r);
    return v;
}

void TracePrinter::OnEvent(const Event& e) {
    // The code is remembered here because OnEntry is told only that the call failed, not why.
    if (e.id == SO_FAIL) failCode_ = e.args[0];
    std::string s = FormatEvent(e);
    std::fprintf(out_, "%s\n", s.c_str());
}

}  // namespace hk

namespace hk {
std::string FormatEntry(const char* name, u16 status, bool failed, u32 failCode) {
    std::string s = std::string("# ") + name;
    // A failure takes precedence: status is then left out of the text.
    if (failed)
        return s + " failed: " + tj_code_meaning(TJ_CODE_FAIL, failCode) + " (failure code " +
               std::to_string(failCode) + ")";
    s += " -> " + std::to_string(status);
    // TJ_OK is not looked up, and a status the table doesn't know is printed as a bare number.
    if (const TjCode* c = status != TJ_OK ? tj_code_find(TJ_CODE_STATUS, status) : nullptr)
        s += std::string(" (") + c->meaning + ")";
    return s;
}

void TracePrinter::OnEntry(const char* name, u16 status, bool failed) {
    std::fprintf(out_, "%s\n", FormatEntry(name, status, failed, failCode_).c_str());
}
}  // namespace hk
