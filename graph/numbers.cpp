#include "graph/numbers.h"

#include <charconv>
#include <system_error>

namespace trailmark::graph {
namespace {

bool IsDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<int32_t> ReadInteger(std::string_view text, std::size_t* consumed) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !IsDigit(text[i])) return std::nullopt;
  const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
  int64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) {
      overflow = true;
      value = limit;
    }
  }
  if (overflow) return std::nullopt;
  if (consumed != nullptr) *consumed = i;
  return static_cast<int32_t>(negative ? -value : value);
}

std::optional<double> ReadReal(std::string_view text, std::size_t* consumed) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A digit, or a point and a digit, must follow: this leaves out "inf", "nan" and a lone sign or point.
  if (i >= text.size()) return std::nullopt;
  if (!IsDigit(text[i]) && !(text[i] == '.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
    return std::nullopt;
  }
  double value = 0.0;
  const char* first = text.data() + i;
  const auto [end, status] =
      std::from_chars(first, text.data() + text.size(), value, std::chars_format::general);
  if (status != std::errc()) return std::nullopt;
  if (consumed != nullptr) *consumed = static_cast<std::size_t>(end - text.data());
  return negative ? -value : value;
}

void AppendInteger(std::string& out, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void AppendFixed(std::string& out, double value, int decimals) {
  // A double's fixed form has at most 309 integer digits.
  char digits[400];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  out.append(digits, result.ptr);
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
  for (int precision = 16; result.ptr - digits > kWidth && precision >= 0; --precision) {
    result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific, precision);
  }
  out.append(digits, result.ptr);
}

}  // namespace trailmark::graph
