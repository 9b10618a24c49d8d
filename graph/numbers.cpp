#include "graph/numbers.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

namespace trailmark::graph {
namespace {

bool IsDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<double> ReadReal(std::string_view text, std::size_t* consumed) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A digit, or a point and a digit, must follow: this leaves out "inf", "nan" and a lone sign or point.
  if (i >= text.size()) return std::nullopt;
  if (!IsDigit(text[i]) && !(text[i] == '.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
    return std::nullopt;
  }
  // The common form (at most 19 digits, no exponent) exactly: an integer of at most 2^53 divided by a power
  // of ten of at most 10^22, both exact, gives the correctly rounded quotient (Clinger's fast path), which is
  // what the general conversion gives.
  static constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  uint64_t digits = 0;
  int count = 0;
  int decimals = 0;
  std::size_t j = i;
  for (; j < text.size() && IsDigit(text[j]); ++j, ++count)
    digits = digits * 10 + static_cast<uint64_t>(text[j] - '0');
  if (j < text.size() && text[j] == '.') {
    for (++j; j < text.size() && IsDigit(text[j]); ++j, ++count, ++decimals) {
      digits = digits * 10 + static_cast<uint64_t>(text[j] - '0');
    }
  }
  const bool exponent = j < text.size() && (text[j] == 'e' || text[j] == 'E');
  if (!exponent && count <= 19 && digits <= (uint64_t{1} << 53) && decimals <= 22) {
    if (consumed != nullptr) *consumed = j;
    const double value = static_cast<double>(digits) / kExactPowers[decimals];
    return negative ? -value : value;
  }
  double value = 0.0;
  const char* first = text.data() + i;
  const auto [end, status] =
      std::from_chars(first, text.data() + text.size(), value, std::chars_format::general);
  if (status != std::errc()) return std::nullopt;
  if (consumed != nullptr) *consumed = static_cast<std::size_t>(end - text.data());
  return negative ? -value : value;
}

namespace {

constexpr uint64_t kPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                     100000, 1000000, 10000000, 100000000, 1000000000};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

int DigitCount(uint64_t value) noexcept {
  int count = 1;
  while (value >= 10000) {
    value /= 10000;
    count += 4;
  }
  return count + (value >= 10) + (value >= 100) + (value >= 1000);
}

// Writes the `count` digits of `value` (leading zeros included) ending at `end`, two at a time; 32-bit
// arithmetic once the value fits (the usual case: every fraction and every whole part of a position).
void DigitsBefore(char* end, uint64_t value, int count) noexcept {
  for (; count >= 2 && value > UINT32_MAX; count -= 2) {
    const uint64_t pair = (value % 100) * 2;
    value /= 100;
    *--end = kDigitPairs[pair + 1];
    *--end = kDigitPairs[pair];
  }
  uint32_t small = static_cast<uint32_t>(value);
  for (; count >= 2; count -= 2) {
    const uint32_t pair = (small % 100) * 2;
    small /= 100;
    *--end = kDigitPairs[pair + 1];
    *--end = kDigitPairs[pair];
  }
  if (count == 1) *--end = static_cast<char>('0' + small % 10);
}

}  // namespace

char* WriteInteger(char* out, int64_t value) noexcept {
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0 - magnitude;
  }
  const int count = DigitCount(magnitude);
  DigitsBefore(out + count, magnitude, count);
  return out + count;
}

// value is mantissa * 2^exponent, so value * 10^decimals rounds exactly from a 128-bit product and a shift.
// Some five times faster than the general conversion, and the same characters. The bits are those of an
// IEEE 754 double: sign, 11 exponent bits, 52 mantissa bits.
static_assert(sizeof(double) == sizeof(uint64_t) && std::numeric_limits<double>::is_iec559);
char* WriteShortFixed(char* out, double value, int decimals) noexcept {
  if (!(value < 1e10 && value > -1e10) || decimals < 0 || decimals > 9) return nullptr;
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int exponent = -1074;
  if (biased != 0) {
    mantissa |= uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  // |value| < 2^34 < 2^52, so the exponent is negative; the product has at most 83 bits.
  const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * kPowersOfTen[decimals];
  const int shift = -exponent;
  uint64_t scaled = 0;
  if (shift < 128) {
    unsigned __int128 quotient = product >> shift;
    const unsigned __int128 remainder = product - (quotient << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++quotient;
    scaled = static_cast<uint64_t>(quotient);
  }
  if (negative) *out++ = '-';
  const uint64_t whole = scaled / kPowersOfTen[decimals];
  const int wholeDigits = DigitCount(whole);
  DigitsBefore(out + wholeDigits, whole, wholeDigits);
  out += wholeDigits;
  if (decimals == 0) return out;
  *out++ = '.';
  DigitsBefore(out + decimals, scaled % kPowersOfTen[decimals], decimals);
  return out + decimals;
}

void AppendInteger(std::string& out, int64_t value) {
  char digits[kMaxShortNumber];
  out.append(digits, WriteInteger(digits, value));
}

void AppendFixed(std::string& out, double value, int decimals) {
  char digits[kMaxShortNumber];
  if (char* end = WriteShortFixed(digits, value, decimals)) {
    out.append(digits, end);
    return;
  }
  // A double's fixed form has at most 309 integer digits.
  char wide[400];
  const auto result = std::to_chars(wide, wide + sizeof wide, value, std::chars_format::fixed, decimals);
  out.append(wide, result.ptr);
}

void AppendGeneral(std::string& out, double value) {
  constexpr std::ptrdiff_t kWidth = 20;
  char digits[400];
  auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
  if (result.ec == std::errc() && result.ptr - digits <= kWidth) {
    out.append(digits, result.ptr);
    return;
  }
  result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific);
  if (result.ptr - digits <= kWidth) {
    out.append(digits, result.ptr);
    return;
  }
  // Fewer digits: the most that fit, without the zeros a shorter precision may leave at the mantissa's end.
  for (int precision = 16; precision >= 0; --precision) {
    result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific, precision);
    const std::string_view text(digits, static_cast<std::size_t>(result.ptr - digits));
    const std::size_t e = text.find('e');
    std::size_t mantissaEnd = e;
    while (mantissaEnd > 0 && text[mantissaEnd - 1] == '0') --mantissaEnd;
    if (mantissaEnd > 0 && text[mantissaEnd - 1] == '.') --mantissaEnd;
    const std::size_t length = mantissaEnd + (text.size() - e);
    if (static_cast<std::ptrdiff_t>(length) <= kWidth) {
      out.append(text.substr(0, mantissaEnd));
      out.append(text.substr(e));
      return;
    }
  }
}

}  // namespace trailmark::graph
