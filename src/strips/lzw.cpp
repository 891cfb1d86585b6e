// LZW strip decoding: the decoder tables of a page and the decoding of one
// strip's packed bytes into the strip buffer (the TIFF variant, whose code
// width grows one code early).
//
// Codes are read from the packed bytes as the decoder consumes them. Far
// from the end of the bytes a main loop reads each code with one 8-byte load
// and decodes the common ones itself, its state in registers; every other
// code goes through a one-code step, and the last codes are read one code
// ahead: the repair of a final code written with the late width change is
// only known on reading the code after it. Every string is written in one
// backward walk of the string table: a string ends at output count + its
// length, so its last byte is written first and the prefixes are followed
// towards its first byte.
#include <string.h>

#include "base/alloc.h"
#include "strips/decode.h"
#include "strips/strips.h"

namespace tj {

SetupStatus LzwStateCreate(IfdInfo* ifd) {
    auto* st = static_cast<LzwState*>(MemZalloc(sizeof(LzwState)));
    if (st == nullptr) return SetupStatus::kNoMemory;
    for (u32 c = 0; c < 256; ++c) {
        st->table[c].byte = static_cast<u8>(c);
        st->table[c].length = 1;
        st->table[c].prefix = kLzwNoPrefix;
    }
    st->table[kLzwClear].length = 1;
    ifd->lzwState = st;
    return SetupStatus::kOk;
}

void LzwStateFree(IfdInfo* ifd) {
    if (ifd->lzwState == nullptr) return;
    MemRelease(ifd->lzwState);
}

namespace {

constexpr u32 kNoCode = 0xFFFFFFFFu;  // the strip's codes are used up
constexpr u32 kRepair = 0xFFFFFFFEu;  // the final-code repair applies

// The width of the next code after `counter` codes since a clear code
// (counter starts at 258): one code early, and never past 12.
inline u32 WidthFor(u32 counter) {
    const u32 bits = 32 - static_cast<u32>(__builtin_clz(counter));
    return bits < 12 ? bits : 12;
}

// The next free code whose entry makes the code after it one bit wider than
// `width`; at 12 bits, the first one past the table.
inline u32 WidenAt(u32 width) { return width < 12 ? (1u << width) - 2 : kLzwTableSize - 1; }

// Codes from 16-bit big-endian words, most significant bit first. A
// trailing odd byte only completes a code that started in the last whole
// word; a strip of a single byte still gives its first code, from that byte
// and the zero bits after it.
struct CodeReader {
    const u8* packed;
    u64 bit;
    u64 totalBits;
    u32 words;
    u32 width, counter, limit;
    u32 taken;  // codes read since the strip's start
    bool ended;

    CodeReader(const u8* p, u32 size)
        : packed(p), bit(0), totalBits(u64(size / 2) * 16), words(size / 2), width(9),
          counter(kLzwFirstFree), limit(512), taken(0), ended(size == 0) {}

    // Continues after `bitsRead` bits, with `count` as the counter (see
    // Take) and `codes` codes read since the strip's start.
    void Resume(u64 bitsRead, u32 count, u32 codes) {
        bit = bitsRead;
        counter = count;
        taken = codes;
        width = WidthFor(count);
        limit = 1u << width;
    }

    // The next code, kNoCode after the last one, or kRepair for a final
    // code 1028 that stands for the end code (the code before it then lost
    // its low bit to the late width change and must be shifted right).
    inline u32 Take() {
        // Four bytes hold a code of up to 12 bits at any bit offset; the
        // buffer is readable past the strip (see LzwDecodeStrip).
        u32 window;
        memcpy(&window, packed + (bit >> 3), 4);
        window = __builtin_bswap32(window);
        const u32 code = (window << (bit & 7)) >> (32 - width);
        bit += width;
        ++taken;
        if (code == kLzwClear) {
            width = 9;
            counter = kLzwFirstFree;
            limit = 512;
        } else {
            // Past 12 bits the width stays and the counter no longer meets
            // the limit until the next clear code.
            if (++counter == limit && width < 12) {
                ++width;
                limit <<= 1;
            }
            if (code == kLzwEnd) ended = true;
        }
        return code;
    }

    inline u32 Next() {
        // Far from the last word neither the end of the bytes nor the
        // repair can apply. After an end code the decoder asks for no
        // code beyond the one read ahead.
        if (bit + 28 < totalBits) return Take();
        if (ended) return kNoCode;
        const u32 code = Take();
        if (bit >= totalBits) {
            ended = true;  // the strip's bytes are used up
        } else if (code == 1028 && (bit >> 4) + 1 == words &&
                   ((taken + 255) * 2) % 65536 == limit) {
            ended = true;
            return kRepair;
        }
        return code;
    }
};

// Writes the string of `code` (of `length` bytes) so that it ends at
// out[length - 1], dropping its final bytes beyond `avail`. The walk takes
// exactly `length` steps; a chain that ends early or leaves the table is
// inconsistent data. Returns false for such a chain.
inline bool WriteString(const LzwEntry* table, u32 code, u32 length, u8* out, u32 avail) {
    u32 i = length;
    while (i > avail) {  // bytes that do not fit: follow the prefixes only
        if (code >= kLzwTableSize) return false;
        code = table[code].prefix;
        --i;
    }
    while (i > 0) {
        if (code >= kLzwTableSize) return false;
        const LzwEntry& e = table[code];
        out[--i] = e.byte;
        code = e.prefix;
    }
    return true;
}

// The same walk for a string that fits whole, without the checks: only for
// codes below the next free code, whose chains are consistent (see
// LzwDecodeStrip). Returns the string's first byte.
inline u8 WriteWholeString(const LzwEntry* table, u32 code, u32 length, u8* out) {
    u8 byte;
    do {
        const LzwEntry& e = table[code];
        byte = e.byte;
        out[--length] = byte;
        code = e.prefix;
    } while (length != 0);
    return byte;
}

// The decoding state between two codes, for the codes the main loop of
// LzwDecodeStrip leaves to Step and for the last codes of a strip.
enum class Phase : u8 { kStart, kAfterClear, kStrings };

struct Decoder {
    LzwEntry* table;
    u8* out;
    u32 room;
    u32 outCount;
    u32 nextFree;
    u32 prev;        // the previous code
    u32 prevLength;  // length of the previous code's string
    u8 firstByte;    // first byte of the previous code's string
    Phase phase;
    u32 takenBase;  // codes read up to and including the last clear code
    // The strip's packed bytes, for the reader of the last codes: kept here
    // rather than in a register of the main loop.
    const u8* packed;
    u32 size;

    // Codes read since the last clear code (or the strip's start), not
    // counting it: the literal after it, and one code for each entry made
    // since.
    u32 SinceClear() const { return phase == Phase::kStrings ? nextFree - 257 : 0; }
    // The code reader's counter for the next code.
    u32 Counter() const { return phase == Phase::kStrings ? nextFree + 1 : kLzwFirstFree; }

    // Takes the main loop's state: output end o, and between strings
    // nextFree and the word of the next entry (see EntryAfter). The first
    // byte of the previous string is the one it was written with.
    void Park(const u8* o, u32 free, u64 entryAfter) {
        outCount = static_cast<u32>(o - out);
        if (phase != Phase::kStrings) return;
        nextFree = free;
        prev = static_cast<u32>(entryAfter >> 32);
        prevLength = (static_cast<u32>(entryAfter >> 16) & 0xFFFF) - 1;
        firstByte = *(o - prevLength);
    }
};

constexpr u32 kGoOn = 0xFFFFFFFFu;  // Step: decode the next code
// The decoder's own statuses, as the words its steps return.
constexpr u32 kNoClear = static_cast<u32>(kLzwNoClear);
constexpr u32 kInconsistent = static_cast<u32>(kLzwInconsistent);

// Decodes one code of any kind. Returns kGoOn, or the status that ends the
// strip (0 when the codes, the end code or the room end it).
[[gnu::noinline]] u32 Step(Decoder& d, u32 code) {
    if (d.phase == Phase::kStart) {
        if (code != kLzwClear) return kNoClear;
        d.phase = Phase::kAfterClear;
        d.takenBase = 1;
        return kGoOn;
    }
    if (code == kLzwClear) {
        d.takenBase += d.SinceClear() + 1;
        d.phase = Phase::kAfterClear;
        return kGoOn;
    }
    if (code == kLzwEnd || code == kNoCode) return 0;
    LzwEntry* table = d.table;
    u8* out = d.out;
    const u32 room = d.room;
    u32 outCount = d.outCount;
    if (d.phase == Phase::kAfterClear) {
        // Right after a clear code only a single byte is possible, and it
        // makes no entry. (A byte that fills the room is followed by one
        // more code, which writes nothing but is still checked and entered.)
        // A code above 255 there (corrupt data) writes its low byte and
        // stands for that byte from then on: its own entry may be one of an
        // earlier strip, or none, and the entries made after it must not
        // reach such a chain.
        const u8 byte = static_cast<u8>(code);
        if (outCount + 1 > room) return 0;
        out[outCount] = byte;
        d.outCount = outCount + 1;
        d.firstByte = byte;
        d.nextFree = kLzwFirstFree;
        d.prev = byte;
        d.prevLength = 1;
        d.phase = Phase::kStrings;
        return kGoOn;
    }
    const u32 nextFree = d.nextFree;
    const u32 avail = room - outCount;
    u32 length;
    u8 firstByte = d.firstByte;
    if (code < 256 && avail != 0) {
        length = 1;
        firstByte = static_cast<u8>(code);
        out[outCount++] = firstByte;
    } else if (code < nextFree) {
        length = table[code].length;
        if (length <= avail) {
            firstByte = WriteWholeString(table, code, length, out + outCount);
            outCount += length;
        } else {
            // The string that meets the end of the room: once per strip.
            if (!WriteString(table, code, length, out + outCount, avail)) return kInconsistent;
            // With avail 0 (after a byte that filled the room) this reads
            // the strip buffer's slack; the strip ends below.
            firstByte = out[outCount];
            outCount += avail;
        }
    } else if (code == nextFree) {
        // The previous string followed by its own first byte.
        const u32 prevLength = d.prevLength;
        length = prevLength + 1;
        if (!WriteString(table, d.prev, prevLength, out + outCount, avail)) return kInconsistent;
        if (prevLength < avail) out[outCount + prevLength] = firstByte;
        outCount += length < avail ? length : avail;
        // firstByte stays: the new string starts like the previous one.
    } else {
        return kInconsistent;
    }
    d.outCount = outCount;
    if (nextFree >= kLzwTableSize - 1) return kInconsistent;
    LzwEntry& e = table[nextFree];
    e.byte = firstByte;
    e.prefix = static_cast<u16>(d.prev);
    e.length = static_cast<u16>(d.prevLength + 1);
    d.nextFree = nextFree + 1;
    d.prev = code;
    d.prevLength = length;
    d.firstByte = firstByte;
    return outCount == room ? 0 : kGoOn;
}

// An entry as one 64-bit word: byte in bits 0-7, length in 16-31, prefix in
// 32-47 (the other bits are zero when written here and never read).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
static_assert(sizeof(LzwEntry) == 8 && offsetof(LzwEntry, length) == 2 &&
              offsetof(LzwEntry, prefix) == 4);

inline u64 LoadEntry(const LzwEntry* table, u32 code) {
    u64 word;
    memcpy(&word, table + code, 8);
    return word;
}

// The entry word of the next entry without its byte: the previous code as
// prefix and one more than its length.
inline u64 EntryAfter(u32 prev, u32 prevLength) {
    return (u64(prev) << 32) | (u64(prevLength + 1) << 16);
}

// Reads the last codes of a strip, where the end of the bytes and the
// final-code repair apply, one code ahead, from the reader's state left by
// the main loop.
u32 DecodeTail(Decoder& d, CodeReader& reader) {
    u32 ahead = reader.Next();
    for (;;) {
        u32 code = ahead;
        if (code != kNoCode) {
            ahead = reader.Next();
            if (ahead == kRepair) {
                code >>= 1;
                ahead = kLzwEnd;
            }
        }
        const u32 status = Step(d, code);
        if (status != kGoOn) return status;
    }
}

// Decodes the strip of d; the bytes written end at d.outCount on return.
u16 DecodeCodes(Decoder& d) {
    LzwEntry* const table = d.table;
    const u8* const packed = d.packed;
    u8* const out = d.out;
    const u32 room = d.room;
    const u64 totalBits = u64(d.size / 2) * 16;
    // The main loop keeps its state in locals and leaves every unusual code
    // to Step (through the state in d): clear and end codes, the first code
    // after a clear code (nextFree is 0 then, so that every code is
    // unusual), a code not yet in the table, a string that reaches the end
    // of the room, and the code whose entry widens the codes. It reads the
    // codes that begin more than 40 bits before the end of the whole words,
    // where neither the code it reads nor the one after it can meet the end
    // of the bytes or the repair; the rest goes through DecodeTail. Each
    // code is read before the string of the one before it is written.
    const u64 fastEnd = totalBits > 40 ? totalBits - 40 : 0;
    u64 bit = 0;
    u32 width = 9;
    u32 nextFree = 0;
    u32 widthAt = 0;  // see WidenAt
    u64 entryAfter = 0;
    u8* o = out;
    u8* const outEnd = out + room;
    // The code of `bits` bits at bit `at`, which lies below fastEnd. Eight
    // bytes from the code's first byte hold it at any bit offset; they lie
    // at most two bytes past the strip's bytes.
    auto read = [packed](u64 at, u32 bits) {
        u64 window;
        memcpy(&window, packed + (at >> 3), 8);
        return static_cast<u32>((__builtin_bswap64(window) << (at & 7)) >> (64 - bits));
    };
    if (fastEnd != 0) {
        // code was read at a bit below fastEnd; bit is the next one.
        u32 code = read(0, width);
        bit = width;
        for (;;) {
            u64 e = LoadEntry(table, code < nextFree ? code : 0);
            const u32 length = static_cast<u32>(e >> 16) & 0xFFFF;
            if (code >= nextFree || code - kLzwClear < 2 ||
                length >= static_cast<u32>(outEnd - o) || nextFree >= widthAt ||
                bit >= fastEnd) [[unlikely]] {
                d.Park(o, nextFree, entryAfter);
                const u32 status = Step(d, code);
                if (status != kGoOn) return static_cast<u16>(status);
                o = d.out + d.outCount;
                if (d.phase == Phase::kStrings) {
                    nextFree = d.nextFree;
                    entryAfter = EntryAfter(d.prev, d.prevLength);
                    width = WidthFor(nextFree + 1);
                    widthAt = WidenAt(width);
                } else {
                    nextFree = 0;
                    width = 9;
                }
                if (bit >= fastEnd) break;
                code = read(bit, width);
                bit += width;
                continue;
            }
            const u32 next = read(bit, width);
            bit += width;
            // The string of a code below nextFree fits whole, and its chain
            // is consistent: every entry below nextFree was made since the
            // last clear code (nextFree starts at 258 after each one, and
            // entries left from an earlier strip lie at or above it), so its
            // prefix is a byte or a lower entry of the same run, its length
            // one more than its prefix's.
            u8 first;
            if (length <= 2) {
                // One or two bytes without a branch on which. The prefix of
                // a two-byte string is a byte code, the code of its first
                // byte (a one-byte string's prefix goes nowhere).
                const u8 last = static_cast<u8>(e);
                const u8 before = static_cast<u8>(e >> 32);
                first = length == 2 ? before : last;
                o[length - 1] = last;
                o[0] = first;
            } else {
                u32 i = length - 1;
                o[i] = static_cast<u8>(e);
                u32 c = static_cast<u32>(e >> 32) & 0xFFFF;
                do {
                    const u64 w = LoadEntry(table, c);
                    first = static_cast<u8>(w);
                    o[--i] = first;
                    c = static_cast<u32>(w >> 32) & 0xFFFF;
                } while (i != 0);
            }
            o += length;
            e = entryAfter | first;
            memcpy(table + nextFree, &e, 8);
            ++nextFree;
            entryAfter = EntryAfter(code, length);
            code = next;
        }
    }
    d.Park(o, nextFree, entryAfter);
    CodeReader reader(d.packed, d.size);
    reader.Resume(bit, d.Counter(), d.takenBase + d.SinceClear());
    return static_cast<u16>(DecodeTail(d, reader));
}

}  // namespace

RowStatus LzwDecodeStrip(LzwState* st, const u8* packed, u32 size, u8* out, u32 room) {
    Decoder d{st->table, out, room, 0, kLzwFirstFree, kLzwClear, 1, 0, Phase::kStart, 0, packed, size};
    const u16 status = DecodeCodes(d);
    // The bytes the codes did not reach (a strip that ends early, or fails)
    // are zero, as in a new strip buffer: a damaged strip never shows the
    // rows of the strip decoded before it.
    memset(out + d.outCount, 0, room - d.outCount);
    return static_cast<RowStatus>(status);
}

}  // namespace tj
