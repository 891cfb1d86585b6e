// Old-style LZW (extended reading): the code order of early TIFF encoders.
// Codes are packed least significant bit first, and the code width grows
// one code later than in TIFF LZW: after the entry 2^n − 1 is made rather
// than 2^n − 2. Such a strip starts with a clear code in that bit order, so
// its first byte is 0 and bit 0 of its second byte is set, which a strip of
// TIFF LZW (whose first byte is then 0x80) never shows. The strings share
// the page's string table with the TIFF LZW decoder, rewriting only entries
// from 258 up, which that decoder also rewrites from every clear code on.
#include "strips/decode.h"

namespace tj {

bool IsOldStyleLzw(const u8* packed, u32 size) {
    return size >= 2 && packed[0] == 0 && (packed[1] & 1) != 0;
}

RowStatus OldLzwDecodeStrip(LzwState* state, const u8* packed, u32 size, u8* out, u32 room) {
    LzwEntry* table = state->table;
    u64 bits = 0;    // unread bits, the next code in the low ones
    u32 held = 0;    // number of them
    u32 next = 0;    // next packed byte
    u32 width = 9;
    u32 freeCode = kLzwFirstFree;
    u32 previous = kLzwNoPrefix;
    u32 written = 0;
    bool started = false;
    while (written < room) {
        while (held < width && next < size) {
            bits |= u64(packed[next++]) << held;
            held += 8;
        }
        if (held < width) break;  // the strip's bytes are used up
        const u32 code = static_cast<u32>(bits & ((1u << width) - 1));
        bits >>= width;
        held -= width;
        if (code == kLzwClear) {
            width = 9;
            freeCode = kLzwFirstFree;
            previous = kLzwNoPrefix;
            started = true;
            continue;
        }
        if (!started) return kLzwNoClear;
        if (code == kLzwEnd) break;
        if (previous == kLzwNoPrefix) {
            if (code > 255) return kLzwInconsistent;
            out[written++] = static_cast<u8>(code);
            previous = code;
            continue;
        }
        if (code > freeCode) return kLzwInconsistent;
        // A code equal to the next free one is the previous string followed
        // by its own first byte: written as the previous string plus one.
        const u32 walkFrom = code == freeCode ? previous : code;
        const u32 length = table[walkFrom].length + (code == freeCode ? 1 : 0);
        u32 end = written + length;  // one past the string's last byte
        u32 at = end - 1;
        u32 c = walkFrom;
        u8 first = 0;
        if (code == freeCode) --at;  // its last byte comes once the first is known
        while (c != kLzwNoPrefix) {
            first = table[c].byte;
            if (at < room) out[at] = first;
            --at;
            c = table[c].prefix;
        }
        if (code == freeCode && end - 1 < room) out[end - 1] = first;
        written = end < room ? end : room;
        if (freeCode < kLzwTableSize) {
            table[freeCode].byte = first;
            table[freeCode].prefix = static_cast<u16>(previous);
            table[freeCode].length = static_cast<u16>(table[previous].length + 1);
            ++freeCode;
        }
        if (freeCode >= (1u << width) && width < 12) ++width;
        previous = code;
    }
    return kRowOk;
}

}  // namespace tj
