// The property protocol: property groups, the number formats of the
// extended reporter and the rendering of one IFD entry's value. The host
// codes it uses are in include/tiffjfif/properties.h.
#pragma once

#include "base/stream_rec.h"
#include "meta/meta.h"
#include "tiffjfif/properties.h"

namespace tj {

// Longest property name, in characters.
constexpr u32 kMaxNameLength = 32;

// Identifier of number format k (1..8) of a walk with base B.
constexpr u32 FormatId(u32 base, u32 k) { return base + k - 0x100000u; }

// Opens property n with character set `charset` and emits its name (up to
// 32 characters, ending at the first zero byte).
void BeginProperty(StreamRec* s, u32 n, u32 charset, const char* name);
// Closes property n.
void EndProperty(StreamRec* s, u32 n);

// Defines the eight number formats F(1)..F(8) of base `formatBase`.
void DefineNumberFormats(StreamRec* s, u32 formatBase);

// Emits the value of one entry (numbers with their formats, characters,
// rationals as N "/" D). Values read at an offset must lie within `size`
// bytes of stream; the reader's position is restored after them.
void PutPropertyValue(StreamRec* s, u32 header, const IfdEntry& e, u32 formatBase,
                      ByteOrder byteOrder, u32 size);

}  // namespace tj
