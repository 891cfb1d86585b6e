// The byte order of a TIFF or Exif header, a type of its own so that
// neither a bool nor another 16-bit word passes as an order.
#pragma once

#include "internal/tj_types.h"

namespace tj {

// The enumerators are the header's first word: "II" puts the least
// significant byte first, "MM" the most significant.
enum class ByteOrder : u16 {
    kII = 0x4949,
    kMM = 0x4D4D,
};

constexpr ByteOrder kOrderII = ByteOrder::kII;
constexpr ByteOrder kOrderMM = ByteOrder::kMM;

constexpr bool IsBigEndian(ByteOrder order) { return order == ByteOrder::kMM; }

// The order a header's first word names; false (and *out untouched) for
// any other word.
constexpr bool ByteOrderFromWord(u16 word, ByteOrder* out) {
    if (word != u16(ByteOrder::kII) && word != u16(ByteOrder::kMM)) return false;
    *out = ByteOrder(word);
    return true;
}

}  // namespace tj
