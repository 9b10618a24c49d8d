// The fixed-size fields of the platform's records: texts cut to a field's capacity without splitting a UTF-8
// character, numbers saturated at a 32-bit field's ends instead of wrapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace trailmark::platform {

// A value for a 32-bit field of a platform record: values beyond the field's range saturate at its ends
// instead of wrapping.
constexpr int32_t Saturated32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}
// a * b, saturated at the ends of 64 bits.
constexpr int64_t SaturatedProduct(int64_t a, int64_t b) {
  int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) {
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return product;
}

// At most `maxBytes` bytes of the UTF-8 text `text`, cut before a character that would not fit whole. Bytes
// that are not UTF-8 count as one character each.
std::string_view CutUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace trailmark::platform
