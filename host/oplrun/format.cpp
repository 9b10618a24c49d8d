#include "host/oplrun/format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace trailmark::oplrun {

namespace {

// "-0", "-0.00" and the like lose their sign: a value that rounds to zero prints as zero.
void DropNegativeZero(std::string& text) {
  if (text.empty() || text[0] != '-') return;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 'E') break;
    if (c != '0' && c != '.') return;
  }
  text.erase(0, 1);
}

std::string Fit(std::string text, int32_t width) {
  const std::size_t size = static_cast<std::size_t>(width < 0 ? -static_cast<int64_t>(width) : width);
  if (text.size() > size) return std::string(size, '*');
  if (width < 0) text.insert(0, size - text.size(), ' ');
  return text;
}

std::string Printf(const char* format, int precision, double value) {
  // The longest fixed notation: 309 integer digits, a sign, a point and 255 decimals.
  std::vector<char> buffer(640);
  const int length = std::snprintf(buffer.data(), buffer.size(), format, precision, value);
  if (length < 0) return {};
  return std::string(buffer.data(),
                     static_cast<std::size_t>(length) < buffer.size() ? length : buffer.size() - 1);
}

}  // namespace

std::string FormatGeneral(double value, int digits) {
  std::string text = Printf("%.*G", digits, value);
  DropNegativeZero(text);
  return text;
}

std::string FormatNum(double value, int32_t width) {
  std::string text = Printf("%.*f", 0, std::round(value));
  DropNegativeZero(text);
  return Fit(std::move(text), width);
}

// Fixed notation rounded to nearest with halves away from zero, as NUM$ rounds (printf rounds halves to
// even). Exact while the scaled value fits a double's 53-bit integers; beyond that printf's digits are kept.
std::string FixedNotation(double value, int32_t decimals) {
  const double scale = std::pow(10.0, decimals);
  if (decimals > 15 || !(std::fabs(value) * scale < 9.0e15)) return Printf("%.*f", decimals, value);
  const double scaled = std::round(value * scale);
  std::string digits = Printf("%.*f", 0, std::fabs(scaled));
  if (decimals > 0) {
    if (digits.size() <= static_cast<std::size_t>(decimals))
      digits.insert(0, decimals + 1 - digits.size(), '0');
    digits.insert(digits.size() - decimals, 1, '.');
  }
  if (scaled < 0) digits.insert(0, 1, '-');
  return digits;
}

std::string FormatFix(double value, int32_t decimals, int32_t width) {
  std::string text = FixedNotation(value, decimals);
  DropNegativeZero(text);
  return Fit(std::move(text), width);
}

std::string FormatGen(double value, int32_t width) {
  const std::size_t size = static_cast<std::size_t>(width < 0 ? -static_cast<int64_t>(width) : width);
  // As many significant digits as fit, at most 12.
  for (int digits = 12; digits >= 1; --digits) {
    std::string text = FormatGeneral(value, digits);
    if (text.size() <= size) return Fit(std::move(text), width);
  }
  return std::string(size, '*');
}

std::optional<double> ReadNumber(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  const std::string_view number = text.substr(first, last - first);
  std::size_t i = 0;
  auto digit = [&](std::size_t at) { return at < number.size() && number[at] >= '0' && number[at] <= '9'; };
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
  std::size_t digits = 0;
  while (digit(i)) ++i, ++digits;
  if (i < number.size() && number[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < number.size() && (number[i] == 'E' || number[i] == 'e')) {
    ++i;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
    if (!digit(i)) return std::nullopt;
    while (digit(i)) ++i;
  }
  if (i != number.size()) return std::nullopt;
  const std::string copy(number);
  return std::strtod(copy.c_str(), nullptr);
}

}  // namespace trailmark::oplrun
