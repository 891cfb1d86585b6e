// LZW strip decoding: the decoder tables of a page, code extraction from the
// packed bytes (the TIFF variant, whose code width grows one code early),
// and decoding of the codes into the strip buffer.
//
// Decoding writes every string in one backward walk of the string table:
// a string ends at output count + its length, so its last byte is written
// first and the prefixes are followed towards its first byte.
#include "filter/alloc.h"
#include "strips/decode.h"
#include "strips/strips.h"

namespace tj {

u16 LzwStateCreate(IfdInfo* ifd) {
    auto* st = static_cast<LzwState*>(MemZalloc(sizeof(LzwState)));
    if (st == nullptr) return kSetupNoMemory;
    st->codes = static_cast<u16*>(MemZalloc(kLzwCodesStep * sizeof(u16)));
    if (st->codes == nullptr) {
        MemFree(st);
        return kSetupNoMemory;
    }
    st->capacity = kLzwCodesStep;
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
    MemRelease(ifd->lzwState->codes);
    MemRelease(ifd->lzwState);
}

u16 LzwExtractCodes(LzwState* st, const u8* packed, u32 size, u32* count) {
    *count = 0;
    // Codes are read from 16-bit big-endian words; a trailing odd byte only
    // completes a code that started in the last whole word.
    const u64 totalBits = u64(size / 2) * 16;
    if (totalBits == 0) return 0;
    u32 width = 9, mask = 511, counter = kLzwFirstFree, limit = 512;
    u64 bit = 0;
    u32 n = 0;
    for (;;) {
        // Three bytes always hold a code of up to 12 bits at any bit offset;
        // the packed buffer is readable two bytes past the strip.
        const u8* p = packed + (bit >> 3);
        u32 window = (u32(p[0]) << 16) | (u32(p[1]) << 8) | p[2];
        u32 code = (window >> (24 - (bit & 7) - width)) & mask;
        bit += width;

        if (n == st->capacity) {
            u32 grown = st->capacity + kLzwCodesStep;
            auto* codes = static_cast<u16*>(MemRealloc(st->codes, size_t(grown) * sizeof(u16)));
            if (codes == nullptr) {
                *count = n;
                return kLzwNoMemory;
            }
            st->codes = codes;
            st->capacity = grown;
        }
        st->codes[n++] = static_cast<u16>(code);

        if (code == kLzwClear) {
            width = 9;
            mask = 511;
            counter = kLzwFirstFree;
            limit = 512;
        } else {
            ++counter;
            if (counter == limit) {
                if (width < 12) {
                    ++width;
                    limit <<= 1;
                    mask = (1u << width) - 1;
                }
            }
            if (code == kLzwEnd) break;
        }
        if (bit >= totalBits) break;  // the strip's bytes are used up
        // Repair of a final code written with the late width change.
        if (code == 1028 && (bit >> 4) + 1 == size / 2 && ((n + 255) * 2) % 65536 == limit) {
            if (n >= 2) st->codes[n - 2] = static_cast<u16>(st->codes[n - 2] >> 1);
            st->codes[n - 1] = kLzwEnd;
            break;
        }
    }
    *count = n;
    return 0;
}

namespace {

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
// LzwDecodeCodes). Returns the string's first byte.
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

u16 LzwDecodeCodes(LzwState* st, u32 count, u8* out, u32 room) {
    LzwEntry* table = st->table;
    const u16* codes = st->codes;
    if (count == 0 || codes[0] != kLzwClear) return kLzwNoClear;
    u32 at = 1;        // next code to take
    u32 outCount = 0;
    u32 nextFree = kLzwFirstFree;
    u32 prev = kLzwClear;
    u8 firstByte = 0;  // first byte of the previous code's string
    u32 code = kLzwClear;
    for (;;) {
        if (code == kLzwClear) {
            do {
                if (at >= count) return 0;
                code = codes[at++];
            } while (code == kLzwClear);
            if (code == kLzwEnd) return 0;
            // Right after a clear code only a single byte is possible.
            if (code > 255) return kLzwInconsistent;
            if (outCount + 1 > room) return 0;
            out[outCount++] = static_cast<u8>(code);
            firstByte = static_cast<u8>(code);
            nextFree = kLzwFirstFree;
            prev = code;
        } else {
            u32 length;
            if (code < nextFree) {
                length = table[code].length;
                u32 avail = room - outCount;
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
                    // avail is at least 1 here, so the string's head is written.
                    firstByte = out[outCount];
                    outCount += avail;
                }
            } else if (code == nextFree) {
                // The previous string followed by its own first byte.
                u32 prevLength = table[prev].length;
                length = prevLength + 1;
                u32 avail = room - outCount;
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
            e.length = static_cast<u16>(table[prev].length + 1);
            ++nextFree;
            prev = code;
            if (outCount == room) return 0;
        }
        if (at >= count) return 0;
        code = codes[at++];
        if (code == kLzwEnd) return 0;
    }
}

}  // namespace tj
