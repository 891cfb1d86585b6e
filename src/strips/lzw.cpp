// LZW strip decoding: the decoder tables of a page, code extraction from the
// packed bytes (the TIFF variant, whose code width grows one code early),
// and decoding of the codes into the strip buffer.
//
// Decoding copies every string from the place in the output where it was
// written before: an entry's string is the previous code's string (already
// in the output) followed by the first byte of the string after it, so each
// entry only records the offset of the previous string.
#include <string.h>

#include "filter/alloc.h"
#include "strips/decode.h"

namespace tj {

u16 LzwStateCreate(IfdInfo* ifd) {
    auto* st = static_cast<LzwState*>(MemZalloc(sizeof(LzwState)));
    if (st == nullptr) return 1001;
    st->codes = static_cast<u16*>(MemZalloc(kLzwCodesStep * sizeof(u16)));
    if (st->codes == nullptr) {
        MemFree(st);
        return 1001;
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

// Copies n bytes forward from src to dst, src + n <= dst (an earlier part of
// the same output). Short strings, the common case, take two overlapping
// fixed-size moves instead of a loop whose length varies from code to code.
inline void CopyEarlier(u8* dst, const u8* src, u32 n) {
    if (n >= 8) {
        if (n > 16) {
            memcpy(dst, src, n);
            return;
        }
        u64 a, b;
        memcpy(&a, src, 8);
        memcpy(&b, src + n - 8, 8);
        memcpy(dst, &a, 8);
        memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4) {
        u32 a, b;
        memcpy(&a, src, 4);
        memcpy(&b, src + n - 4, 4);
        memcpy(dst, &a, 4);
        memcpy(dst + n - 4, &b, 4);
    } else if (n >= 2) {
        u16 a, b;
        memcpy(&a, src, 2);
        memcpy(&b, src + n - 2, 2);
        memcpy(dst, &a, 2);
        memcpy(dst + n - 2, &b, 2);
    } else {
        dst[0] = src[0];
    }
}

}  // namespace

u16 LzwDecodeCodes(LzwState* st, u32 count, u8* out, u32 room) {
    LzwEntry* table = st->table;
    u32* start = st->start;
    const u16* codes = st->codes;
    if (count == 0 || codes[0] != kLzwClear) return kLzwNoClear;
    u32 at = 1;        // next code to take
    u32 outCount = 0;
    u32 nextFree = kLzwFirstFree;
    u32 prev = kLzwClear;
    u32 prevStart = 0;  // where the previous code's string was written
    u8 firstByte = 0;   // first byte of the previous code's string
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
            prevStart = outCount;
            out[outCount++] = static_cast<u8>(code);
            firstByte = static_cast<u8>(code);
            nextFree = kLzwFirstFree;
            prev = code;
        } else {
            // Strings are written whole but for the one that meets the end
            // of the room, which is cut after its first `avail` bytes and
            // ends the decoding.
            const u32 here = outCount;
            const u32 avail = room - here;
            // A clear code's byte can fill the room: the code after it then
            // writes nothing, and only its validity is still checked.
            if (avail == 0) return code <= nextFree ? 0 : kLzwInconsistent;
            if (code < 256) {
                out[here] = static_cast<u8>(code);
                firstByte = static_cast<u8>(code);
                outCount += 1;
            } else if (code < nextFree) {
                // Every entry from 258 to below nextFree was made by this
                // call since the last clear code (nextFree starts at 258
                // after each one; entries left from an earlier strip lie at
                // or above it), so its string lies whole in out at its start
                // offset, before `here`.
                const u32 length = table[code].length;
                const u32 n = length < avail ? length : avail;
                CopyEarlier(out + here, out + start[code], n);
                firstByte = out[here];
                outCount += n;
            } else if (code == nextFree) {
                // The previous string followed by its own first byte: the
                // previous string ends at `here`, so it is copied from
                // prevStart and its first byte appended.
                const u32 prevLength = table[prev].length;
                const u32 n = prevLength < avail ? prevLength : avail;
                CopyEarlier(out + here, out + prevStart, n);
                if (prevLength < avail) {
                    out[here + prevLength] = firstByte;
                    outCount += prevLength + 1;
                } else {
                    outCount += n;
                }
                // firstByte stays: the new string starts like the previous one.
            } else {
                return kLzwInconsistent;
            }
            if (nextFree >= kLzwTableSize - 1) return kLzwInconsistent;
            // The new entry is the previous string and the first byte of
            // this one, which follows it in out.
            LzwEntry& e = table[nextFree];
            e.byte = firstByte;
            e.prefix = static_cast<u16>(prev);
            e.length = static_cast<u16>(table[prev].length + 1);
            start[nextFree] = prevStart;
            ++nextFree;
            prev = code;
            prevStart = here;
            if (outCount == room) return 0;
        }
        if (at >= count) return 0;
        code = codes[at++];
        if (code == kLzwEnd) return 0;
    }
}

}  // namespace tj
