#pragma once

#include <limits>

namespace quelmir::ibkr::codec {

// IB's decoders fill a size that has no value with the largest value of whatever type the
// sender held it in: a 32-bit or 64-bit integer, its 128-bit Decimal, a double. Taken as share
// counts they would put absurd rows in the book, so they mean "unset", like an empty field.
// The 64-bit and 128-bit ones arrive as the nearest double, a power of two.
constexpr bool is_unset_size(double size) {
  return size == 0x1p31 - 1 || size == 0x1p63 || size == -0x1p63 || size == 0x1p127 ||
         size == std::numeric_limits<double>::max();
}

}  // namespace quelmir::ibkr::codec
