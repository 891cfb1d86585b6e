// LZW strip decoding: the decoder tables of a page and the decoding of one
// strip's packed bytes into the strip buffer (the TIFF variant, whose code
// width grows one code early).
//
// Codes are read from the packed bytes as the decoder consumes them, one
// code ahead: the repair of a final code written with the late width change
// is only known on reading the code after it. Every string is written in one
// backward walk of the string table: a string ends at output count + its
// length, so its last byte is written first and the prefixes are followed
// towards its first byte.
#include <string.h>

#include "filter/alloc.h"
#include "strips/decode.h"
#include "strips/strips.h"

namespace tj {

u16 LzwStateCreate(IfdInfo* ifd) {
    auto* st = static_cast<LzwState*>(MemZalloc(sizeof(LzwState)));
    if (st == nullptr) return kSetupNoMemory;
    for (u32 c = 0; c < 256; ++c) {
        st->table[c].byte = static_cast<u8>(c);
        st->table[c].length = 1;
        st->table[c].prefix = kLzwNoPrefix;
    }
    st->table[kLzwClear].length = 1;
    ifd->lzwState = st;
    return 0;
}

void LzwStateFree(IfdInfo* ifd) {
    if (ifd->lzwState == nullptr) return;
    MemRelease(ifd->lzwState);
}

namespace {

constexpr u32 kNoCode = 0xFFFFFFFFu;  // the strip's codes are used up
constexpr u32 kRepair = 0xFFFFFFFEu;  // the final-code repair applies

// Codes from 16-bit big-endian words, most significant bit first. A
// trailing odd byte only completes a code that started in the last whole
// word.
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
          counter(kLzwFirstFree), limit(512), taken(0), ended(totalBits == 0) {}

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

}  // namespace

u16 LzwDecodeStrip(LzwState* st, const u8* packed, u32 size, u8* out, u32 room) {
    LzwEntry* table = st->table;
    CodeReader reader(packed, size);
    u32 ahead = reader.Next();
    // The next code to decode; the code after it is already read.
    auto take = [&]() -> u32 {
        u32 c = ahead;
        if (c != kNoCode) {
            ahead = reader.Next();
            if (ahead == kRepair) {
                c >>= 1;
                ahead = kLzwEnd;
            }
        }
        return c;
    };
    if (take() != kLzwClear) return kLzwNoClear;
    u32 outCount = 0;
    u32 nextFree = kLzwFirstFree;
    u32 prev = kLzwClear;
    u32 prevLength = 1;  // length of the previous code's string
    u8 firstByte = 0;    // first byte of the previous code's string
    u32 code = kLzwClear;
    for (;;) {
        if (code == kLzwClear) {
            do {
                code = take();
            } while (code == kLzwClear);
            if (code == kLzwEnd || code == kNoCode) return 0;
            // Right after a clear code only a single byte is possible.
            if (code > 255) return kLzwInconsistent;
            if (outCount + 1 > room) return 0;
            out[outCount++] = static_cast<u8>(code);
            firstByte = static_cast<u8>(code);
            nextFree = kLzwFirstFree;
            prev = code;
            prevLength = 1;
        } else {
            u32 length;
            const u32 avail = room - outCount;
            if (code < 256 && avail != 0) {
                // A single byte: the walk of one step. (A literal that fills
                // the room is followed by one more code, which writes
                // nothing but is still checked and entered.)
                length = 1;
                firstByte = static_cast<u8>(code);
                out[outCount++] = firstByte;
            } else if (code < nextFree) {
                length = table[code].length;
                if (length <= avail) {
                    // Every entry below nextFree was made by this call since
                    // the last clear code (nextFree starts at 258 after each
                    // one, and entries left from an earlier strip lie at or
                    // above it): its prefix is a literal or a lower entry of
                    // the same run, its length one more than its prefix's.
                    // The chain thus reaches a literal in exactly `length`
                    // steps and needs no checks.
                    firstByte = WriteWholeString(table, code, length, out + outCount);
                    outCount += length;
                } else {
                    // The string that meets the end of the room: once per strip.
                    if (!WriteString(table, code, length, out + outCount, avail))
                        return kLzwInconsistent;
                    // With avail 0 (after a literal that filled the room) this
                    // reads the strip buffer's slack; the call ends below.
                    firstByte = out[outCount];
                    outCount += avail;
                }
            } else if (code == nextFree) {
                // The previous string followed by its own first byte.
                length = prevLength + 1;
                if (!WriteString(table, prev, prevLength, out + outCount, avail))
                    return kLzwInconsistent;
                if (prevLength < avail) out[outCount + prevLength] = firstByte;
                outCount += length < avail ? length : avail;
                // firstByte stays: the new string starts like the previous one.
            } else {
                return kLzwInconsistent;
            }
            if (nextFree >= kLzwTableSize - 1) return kLzwInconsistent;
            LzwEntry& e = table[nextFree];
            e.byte = firstByte;
            e.prefix = static_cast<u16>(prev);
            e.length = static_cast<u16>(prevLength + 1);
            ++nextFree;
            prev = code;
            prevLength = length;
            if (outCount == room) return 0;
        }
        code = take();
        if (code == kLzwEnd || code == kNoCode) return 0;
    }
}

}  // namespace tj
