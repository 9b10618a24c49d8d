// The argument stack between the interpreter and a library procedure. Every entry is typed: popping the wrong
// type is an OPL error (-6), never a reinterpretation of the bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/opl_memory.h"

namespace trailmark::host {

struct StackEntry {
  ValueKind kind = ValueKind::kFloat;
  bool byReference = false;  // then `address` is the OPL address of a variable of `kind`
  int32_t integer = 0;       // word and long values
  double real = 0.0;
  uint32_t address = 0;
  std::string text;
};

class ArgumentStack {
 public:
  void PushWord(int16_t value);
  void PushLong(int32_t value);
  void PushFloat(double value);
  void PushText(std::string_view value);  // leaves with -40 beyond 255 characters
  void PushReference(ValueKind kind, uint32_t address);

  // Each pop leaves with -6 when the stack is empty (down to its floor) or the top entry is not of the asked
  // kind.
  int16_t PopWord();
  int32_t PopLong();
  double PopFloat();
  std::string_view PopText();  // valid until `ForgetPoppedTexts`
  uint32_t PopReference(ValueKind kind);
  StackEntry PopAny();

  std::size_t Depth() const noexcept { return entries_.size(); }
  // Pops see no entry below `depth`: a procedure takes its own arguments, never its caller's.
  void SetFloor(std::size_t depth) noexcept { floor_ = depth; }
  std::size_t Floor() const noexcept { return floor_; }
  const StackEntry& Top() const;
  void Clear() noexcept;
  void TruncateTo(std::size_t depth) noexcept;
  void ForgetPoppedTexts() noexcept { poppedTexts_.clear(); }

 private:
  StackEntry& TopOfKind(ValueKind kind, bool byReference);

  std::vector<StackEntry> entries_;
  std::size_t floor_ = 0;
  std::deque<std::string> poppedTexts_;  // deque: views into earlier texts stay valid while more are popped
};

}  // namespace trailmark::host
