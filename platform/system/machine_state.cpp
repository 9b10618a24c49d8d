/*
 * Keeps a state word and a short text for the whole process behind one mutex, which each method
 * holds for its full body, so a comparison and the change that follows it are one step for other
 * threads.
 */
#include "platform/system/machine_state.h"

#include "frame/leave.h"

namespace trailmark::platform {
namespace {

// Stored and compared texts are both cut here, so an overlong text still matches itself.
std::string_view Field(std::string_view text) {
  return text.substr(0, MachineState::kTextCapacity);
}

}  // namespace

MachineState& MachineState::Shared() {
  static MachineState state;
  return state;
}

uint32_t MachineState::Query() const {
  std::lock_guard lock(mutex_);
  return word_;
}

int32_t MachineState::SetWithText(std::string_view text, bool on) {
  std::lock_guard lock(mutex_);
  text_ = std::string(Field(text));
  word_ = on ? (word_ | 1u) : (word_ & ~1u);
  return error::kNone;
}

int32_t MachineState::CheckText(std::string_view text) const {
  std::lock_guard lock(mutex_);
  return Field(text) == text_ ? error::kNone : error::kNotFound;
}

int32_t MachineState::ReplaceText(std::string_view first, std::string_view second) {
  std::lock_guard lock(mutex_);
  if (Field(first) != text_) return error::kNotFound;
  text_ = std::string(Field(second));
  return error::kNone;
}

int32_t MachineState::ChangeMask(uint32_t clear, uint32_t set) {
  std::lock_guard lock(mutex_);
  // Clearing comes first, so a bit in both masks ends up set.
  word_ = (word_ & ~clear) | set;
  return error::kNone;
}

std::string MachineState::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void MachineState::Reset() {
  std::lock_guard lock(mutex_);
  word_ = 0;
  text_.clear();
}

}  // namespace trailmark::platform
