// Reading and writing the numbers of the text files, independent of the C locale: "." is the decimal point
// and there are no thousands separators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trailmark::graph {

// An integer at the start of `text`: an optional sign and decimal digits; characters after it are ignored.
// Nothing when `text` does not start with one or it does not fit 32 bits. `consumed` receives the number of
// characters read.
inline std::optional<int32_t> ReadInteger(std::string_view text, std::size_t* consumed = nullptr) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || static_cast<unsigned char>(text[i] - '0') > 9) return std::nullopt;
  const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
  int64_t value = 0;
  for (; i < text.size() && static_cast<unsigned char>(text[i] - '0') <= 9; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) return std::nullopt;
  }
  if (consumed != nullptr) *consumed = i;
  return static_cast<int32_t>(negative ? -value : value);
}

// A real number at the start of `text`: an optional sign, decimal digits with an optional fraction after "."
// (".5" and "5." read too) and an optional exponent; characters after it are ignored. Nothing when `text`
// does not start with one (words such as "inf" and "nan" are no numbers) or it lies beyond the range of a
// 64-bit float. The value is the correctly rounded one.
std::optional<double> ReadReal(std::string_view text, std::size_t* consumed = nullptr) noexcept;

// The longest text the writers below give: a 64-bit integer, or a fixed form with a 10-digit whole part and
// 9 decimals.
inline constexpr std::size_t kMaxShortNumber = 24;

// Writes `value` in decimal, with a leading "-" when negative, at `out`; returns the end.
char* WriteInteger(char* out, int64_t value) noexcept;
// Writes `value` in fixed notation with `decimals` decimals, correctly rounded (to the nearest, ties to
// even, from the exact binary value, as printf does), when |value| < 1e10 and 0 <= decimals <= 9; returns
// the end, or null (nothing written) for other values.
char* WriteShortFixed(char* out, double value, int decimals) noexcept;

// The same, appended to a string; `AppendFixed` takes any value and up to 9 decimals.
void AppendInteger(std::string& out, int64_t value);
void AppendFixed(std::string& out, double value, int decimals);
// Appends `value` in general notation of at most 20 characters: fixed notation when its shortest exact form
// fits, exponent notation otherwise (with fewer digits only when even that is longer).
void AppendGeneral(std::string& out, double value);

}  // namespace trailmark::graph
