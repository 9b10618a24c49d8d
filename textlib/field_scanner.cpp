/*
 * Walks a cursor over borrowed text and turns it into characters, fields and numbers. Movement
 * goes through Consume, which advances the cursor and lowers the remaining count together, so the
 * two always agree on where the text ends. Number reads look ahead by index and consume only once
 * a digit has been found. Failures go through Fail, so a caller can chain reads and test the flag
 * once.
 */
#include "textlib/field_scanner.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace trailmark {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A text longer than the signed 32-bit count can express is scanned only up to INT32_MAX
// characters.
int32_t ClampedLength(const char* text) {
  const std::size_t length = std::strlen(text);
  return static_cast<int32_t>(std::min<std::size_t>(length, std::numeric_limits<int32_t>::max()));
}

}  // namespace

FieldScanner::FieldScanner(const TextString& text, char separator)
    : cursor_(text.Ptr()), remaining_(text.Length()), separator_(separator) {}

FieldScanner::FieldScanner(const char* text, char separator)
    : cursor_(text), remaining_(ClampedLength(text)), separator_(separator) {}

bool FieldScanner::Advance(int32_t n) {
  if (n < 0) return Fail();
  if (remaining_ < n) {
    Consume(remaining_);
    return Fail();
  }
  Consume(n);
  return true;
}

bool FieldScanner::SkipSpaces() {
  while (remaining_ > 0 && *cursor_ == ' ') Consume(1);
  return true;
}

bool FieldScanner::Expect(char c) {
  SkipSpaces();
  // The count is tested before the character, so at the end even an expected NUL fails to match.
  if (remaining_ > 0 && *cursor_ == c) {
    Consume(1);
    return true;
  }
  return Fail();
}

bool FieldScanner::ReadChar(char& out) {
  if (remaining_ <= 0) return Fail();
  out = *cursor_;
  Consume(1);
  return true;
}

bool FieldScanner::ReadUntil(char stop, TextString& out) {
  out.Assign("");
  while (remaining_ > 0 && *cursor_ != stop) {
    out.Append(*cursor_);
    Consume(1);
  }
  return true;
}

bool FieldScanner::SkipUntil(char stop) {
  while (remaining_ > 0 && *cursor_ != stop) Consume(1);
  return true;
}

// `touched` tells the ReadInt overloads whether to store: it stays false when nothing is left, and
// is true with 0 in `out` when no digit follows.
bool FieldScanner::ReadIntBits(uint32_t& out, int32_t maxCount, bool& touched) {
  touched = false;
  SkipSpaces();
  if (remaining_ <= 0) return Fail();
  touched = true;
  out = 0;
  // Never beyond what remains, so the terminating NUL is the furthest character ever looked at.
  const int32_t limit = maxCount != 0 ? std::min(maxCount, remaining_) : remaining_;
  int32_t examined = 0;
  // The sign uses up part of the limit: "-5" with a `maxCount` of 1 has no room for a digit and
  // fails.
  const bool negative = cursor_[0] == '-';
  if (negative) examined = 1;
  const int32_t firstDigit = examined;
  uint32_t value = 0;  // wraps modulo 2^32, as the handheld's 32-bit arithmetic does
  while (examined < limit && IsDigit(cursor_[examined])) {
    value = value * 10u + static_cast<uint32_t>(cursor_[examined] - '0');
    ++examined;
  }
  if (examined == firstDigit) return Fail();
  // Negating in unsigned arithmetic cannot overflow: "-5" gives 4294967291, which the signed
  // ReadInt turns into -5.
  out = negative ? 0u - value : value;
  Consume(examined);
  return true;
}

bool FieldScanner::ReadInt(int32_t& out, int32_t maxCount) {
  uint32_t bits = 0;
  bool touched = false;
  const bool read = ReadIntBits(bits, maxCount, touched);
  if (touched) out = static_cast<int32_t>(bits);  // modular since C++20
  return read;
}

bool FieldScanner::ReadInt(uint32_t& out, int32_t maxCount) {
  uint32_t bits = 0;
  bool touched = false;
  const bool read = ReadIntBits(bits, maxCount, touched);
  if (touched) out = bits;
  return read;
}

// Compatibility: digit by digit, as the program reads numbers, not correctly rounded (docs/compatibility.md).
bool FieldScanner::ReadFloat(double& out) {
  SkipSpaces();
  if (remaining_ <= 0) return Fail();
  out = 0.0;
  int32_t examined = 0;
  double sign = 1.0;
  if (cursor_[0] == '-') {
    sign = -1.0;
    examined = 1;
  }
  const int32_t firstDigit = examined;
  double value = 0.0;
  while (examined < remaining_ && IsDigit(cursor_[examined])) {
    value = value * 10.0 + (cursor_[examined] - '0');
    ++examined;
  }
  if (examined == firstDigit) return Fail();
  if (examined < remaining_ && (cursor_[examined] == '.' || cursor_[examined] == ',')) {
    // The point is consumed even when no digit follows it, so "12." reads as 12.
    ++examined;
    double weight = 1.0;
    while (examined < remaining_ && IsDigit(cursor_[examined])) {
      weight /= 10.0;
      value += (cursor_[examined] - '0') * weight;
      ++examined;
    }
  }
  out = value * sign;
  Consume(examined);
  return true;
}

bool FieldScanner::ReadFloat(float& out) {
  double value = 0.0;
  // The end is tested here as well, because after the call below an untouched value and a stored 0
  // would look alike.
  SkipSpaces();
  if (remaining_ <= 0) return Fail();
  const bool read = ReadFloat(value);
  constexpr double kLargest = std::numeric_limits<float>::max();
  // Converting a double beyond the float range is undefined, so such values become infinities
  // explicitly.
  if (value > kLargest) {
    out = std::numeric_limits<float>::infinity();
  } else if (value < -kLargest) {
    out = -std::numeric_limits<float>::infinity();
  } else {
    out = static_cast<float>(value);
  }
  return read;
}

}  // namespace trailmark
