// The one failure type of the system: a leave carrying a signed 32-bit code.
#pragma once

#include <cstdint>
#include <exception>

namespace trailmark {

// Platform codes keep the handheld's values; library code blocks are defined by each library.
namespace error {
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kNotFound = -1;
inline constexpr int32_t kGeneral = -2;
inline constexpr int32_t kCancel = -3;
inline constexpr int32_t kNoMemory = -4;
inline constexpr int32_t kNotSupported = -5;
inline constexpr int32_t kArgument = -6;
inline constexpr int32_t kOverflow = -9;
inline constexpr int32_t kBadHandle = -8;
inline constexpr int32_t kAlreadyExists = -11;
inline constexpr int32_t kPathNotFound = -12;
inline constexpr int32_t kNotReady = -18;
inline constexpr int32_t kInUse = -14;
inline constexpr int32_t kEof = -25;
inline constexpr int32_t kDiskFull = -26;
inline constexpr int32_t kBadName = -28;
inline constexpr int32_t kTimedOut = -33;
inline constexpr int32_t kAccessDenied = -21;
inline constexpr int32_t kCorrupt = -20;
inline constexpr int32_t kStringTooLong = -40;
inline constexpr int32_t kDivideByZero = -41;
// A procedure number outside a library's table.
inline constexpr int32_t kProcedureNumber = static_cast<int32_t>(0xABCDFF85u);
// A numeric argument outside its range.
inline constexpr int32_t kBadArgument = static_cast<int32_t>(0xABCDFFFEu);
}  // namespace error

class Leave : public std::exception {
 public:
  explicit Leave(int32_t code) noexcept : code_(code) {}
  int32_t Code() const noexcept { return code_; }
  const char* what() const noexcept override { return "trailmark::Leave"; }

 private:
  int32_t code_;
};

[[noreturn]] inline void LeaveWith(int32_t code) {
  throw Leave(code);
}

// Leaves with `code` when `code` is negative (the platform's error-result convention).
inline void LeaveIfError(int32_t code) {
  if (code < 0) throw Leave(code);
}

}  // namespace trailmark
