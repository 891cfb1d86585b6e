// The property protocol: host codes, property groups, the number formats of
// the extended reporter and the rendering of one IFD entry's value.
#pragma once

#include "base/stream_rec.h"
#include "meta/meta.h"

namespace tj {

constexpr u32 kTagProperty = 0xA0010004;
constexpr u32 kTagPropertyName = 0x201C0000;
constexpr u32 kTagNumberFormat = 0xA0100000;
constexpr u32 kTagDocProperties = 0x80400000;
constexpr u32 kDocPropertiesId = 0x10000000;
constexpr u32 kNameGroupEnd = 0xFFFFFFFF;

constexpr u32 kCharSetDefault = 0x30100;
constexpr u32 kCharSetUnicode = 0x14B00000;
constexpr u32 kCharSetJis = 0x0F0C0000;

constexpr u32 kNumSigned = 0;
constexpr u32 kNumUnsigned = 1;
constexpr u32 kNumFloat = 2;
constexpr u32 kNumDouble = 4;
constexpr u32 kNumDoubleBigEndian = 5;

constexpr u32 kFmtDigit = 0x101;
constexpr u32 kFmtDecimalPoint = 0x103;
constexpr u32 kFmtExponent = 0x10B;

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
                      bool bigEndian, u32 size);

}  // namespace tj
