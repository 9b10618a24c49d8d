// Values of the interpreted program: the four OPL types, the fixed-size text buffer that expressions evaluate
// into, and the OPL error that unwinds a running program.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "host/core/opl_memory.h"

namespace trailmark::oplrun {

enum class Type : uint8_t { kWord, kLong, kFloat, kText };

inline constexpr int kMaxTextLength = 255;

inline host::ValueKind KindOf(Type type) noexcept {
  switch (type) {
    case Type::kWord:
      return host::ValueKind::kWord;
    case Type::kLong:
      return host::ValueKind::kLong;
    case Type::kFloat:
      return host::ValueKind::kFloat;
    case Type::kText:
      return host::ValueKind::kText;
  }
  return host::ValueKind::kFloat;
}

const char* TypeName(Type type) noexcept;

// An OPL string held on the C++ stack: evaluating text never allocates.
struct TextValue {
  uint8_t length = 0;
  char chars[kMaxTextLength];

  std::string_view View() const noexcept { return {chars, length}; }
  // The caller has checked that `text` has at most kMaxTextLength characters.
  void Assign(std::string_view text) noexcept {
    length = static_cast<uint8_t>(text.size());
    if (!text.empty()) std::memcpy(chars, text.data(), text.size());
  }
};

// The value a procedure returns.
struct Value {
  int32_t integer = 0;
  double real = 0.0;
  TextValue text;
};

// An OPL error: unwinds the program to the nearest TRAP or ONERR, or ends it. `detail` says more than the
// code's message where the interpreter knows more (which variable, which library).
class OplError : public std::exception {
 public:
  explicit OplError(int32_t code, std::string detail = {}) : code_(code), detail_(std::move(detail)) {}
  int32_t Code() const noexcept { return code_; }
  const std::string& Detail() const noexcept { return detail_; }
  const char* what() const noexcept override { return "trailmark::oplrun::OplError"; }

  // Where the error happened: set by the innermost procedure it passes through.
  bool Located() const noexcept { return procedure_ != nullptr; }
  void Locate(const std::string* file, int32_t line, const std::string* procedure) noexcept {
    file_ = file;
    line_ = line;
    procedure_ = procedure;
  }
  const std::string* File() const noexcept { return file_; }
  int32_t Line() const noexcept { return line_; }
  const std::string* Procedure() const noexcept { return procedure_; }

 private:
  int32_t code_;
  std::string detail_;
  const std::string* file_ = nullptr;
  int32_t line_ = 0;
  const std::string* procedure_ = nullptr;
};

[[noreturn]] void Fail(int32_t code);
[[noreturn]] void Fail(int32_t code, std::string detail);

// The message of an error number, as ERR$ gives it: the text of every code the platform, the host and the
// libraries raise (host/core/error_text.h), "" for 0 and "Unknown error" for any other code.
std::string ErrorMessage(int32_t code);

}  // namespace trailmark::oplrun
