// A one-pass reader of separator-delimited fields, characters and decimal numbers over a NUL-terminated text.
//
// Every read returns true on success; a failing one also clears the sticky ok flag, which nothing sets again,
// so a parser can chain its reads and test `IsOk()` once at the end. A failed read consumes nothing of the
// value it tried to read (blanks skipped before it stay skipped; a failed `Advance` moves to the end).
//
// The scanned text is not copied: it must stay alive and unchanged while the scanner is used. No read ever
// looks at more than the characters that remain, so the scanner never reads past the text's terminating NUL.
//
// Numbers:
// - `ReadInt`: optional '-', then decimal digits; no '+'. A maximum character count (0 = none) limits the
//   sign and the digits together. Digits accumulate in unsigned 32-bit arithmetic and the sign is applied the
//   same way, so a value beyond 32 bits wraps modulo 2^32 as in two's complement: "4294967297" gives 1,
//   "2147483648" and "-2147483648" both give INT32_MIN.
// - `ReadFloat`: optional '-', at least one digit, then optionally a decimal point ('.' or ',') and fraction
//   digits; no exponent. Because ',' is a decimal point, "12,N" yields 12 with the cursor on N, and "12,5"
//   yields 12.5; a number that has a '.' stops at a ',' after its fraction.
#pragma once

#include <cstdint>

#include "textlib/text_string.h"

namespace trailmark {

class FieldScanner {
 public:
  // Scans `text` to its end; it must outlive the scanner and stay unchanged.
  FieldScanner(const TextString& text, char separator);
  FieldScanner(TextString&& text, char separator) = delete;  // the text would be gone before the first read
  // Scans the C text `text` (not null) up to its NUL.
  FieldScanner(const char* text, char separator);

  // Moves on `n` characters; with fewer left, moves to the end and fails. A negative `n` fails without
  // moving.
  bool Advance(int32_t n);
  // Skips blanks (0x20 only, not tabs). Always succeeds.
  bool SkipSpaces();
  // Skips blanks, then consumes `c` if it is the next character; fails otherwise (leaving the blanks
  // skipped).
  bool Expect(char c);
  bool ExpectSeparator() { return Expect(separator_); }
  // The next character, blank or not; fails at the end.
  bool ReadChar(char& out);
  // Everything up to, not including, the first `stop` or the end, into `out` (emptied first); `stop` stays.
  // Always succeeds, also with an empty result.
  bool ReadUntil(char stop, TextString& out);
  bool ReadField(TextString& out) { return ReadUntil(separator_, out); }
  // Consumes up to, not including, the first `stop` or the end. Always succeeds.
  bool SkipUntil(char stop);
  bool SkipField() { return SkipUntil(separator_); }
  // A decimal integer of at most `maxCount` characters (0 = no limit), after blanks. With nothing left `out`
  // is untouched; when no digit is found `out` is 0. The unsigned form stores the same 32 bits.
  bool ReadInt(int32_t& out, int32_t maxCount = 0);
  bool ReadInt(uint32_t& out, int32_t maxCount = 0);
  // A decimal number, after blanks. With nothing left `out` is untouched; when no digit starts it `out` is 0.
  // The float form stores the result rounded to single precision.
  bool ReadFloat(double& out);
  bool ReadFloat(float& out);

  // Clears the ok flag; returns false.
  bool Fail() {
    ok_ = false;
    return false;
  }
  bool IsOk() const { return ok_; }

  const char* Cursor() const { return cursor_; }
  int32_t Remaining() const { return remaining_; }
  char Separator() const { return separator_; }

 private:
  void Consume(int32_t n) {
    cursor_ += n;
    remaining_ -= n;
  }
  // `ReadInt` into the raw 32 bits.
  bool ReadIntBits(uint32_t& out, int32_t maxCount, bool& touched);

  const char* cursor_;
  int32_t remaining_;
  bool ok_ = true;
  char separator_;
};

}  // namespace trailmark
