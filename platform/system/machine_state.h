// The machine's on/off state with its text, an in-process service (Linux has nothing like it): one state
// word and one text of at most 16 characters for the whole process, both starting at zero and empty, and
// living until the process ends.
//
// - `Query` gives the state word; bit 0 is the on/off state.
// - `SetWithText` makes the text the state's text and sets bit 0 to `on`.
// - `CheckText` gives 0 when the text is the state's text, else -1 (not found).
// - `ReplaceText` replaces the state's text by `second` when it is `first` (0), else changes nothing (-1).
// - `ChangeMask` clears the bits of `clear`, then sets those of `set`.
// Texts longer than 16 characters are cut to 16.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace trailmark::platform {

class MachineState {
 public:
  static constexpr std::size_t kTextCapacity = 16;

  static MachineState& Shared();

  uint32_t Query() const;
  int32_t SetWithText(std::string_view text, bool on);
  int32_t CheckText(std::string_view text) const;
  int32_t ReplaceText(std::string_view first, std::string_view second);
  int32_t ChangeMask(uint32_t clear, uint32_t set);
  std::string Text() const;

  // Back to zero and empty (for tests).
  void Reset();

 private:
  mutable std::mutex mutex_;
  uint32_t word_ = 0;
  std::string text_;
};

}  // namespace trailmark::platform
