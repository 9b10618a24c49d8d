/*
 * Keeps a stack of typed values: each entry carries its kind and whether it is a reference, and
 * popping demands an exact match of both, except in `PopAny`. Pops reach only entries above
 * `floor_`, and a mismatch or shortage ends in `LeaveWith`.
 */
#include "host/core/argument_stack.h"

#include "frame/leave.h"

namespace trailmark::host {

void ArgumentStack::PushWord(int16_t value) {
  StackEntry& entry = entries_.emplace_back();
  entry.kind = ValueKind::kWord;
  entry.integer = value;
}

void ArgumentStack::PushLong(int32_t value) {
  StackEntry& entry = entries_.emplace_back();
  entry.kind = ValueKind::kLong;
  entry.integer = value;
}

void ArgumentStack::PushFloat(double value) {
  StackEntry& entry = entries_.emplace_back();
  entry.kind = ValueKind::kFloat;
  entry.real = value;
}

void ArgumentStack::PushText(std::string_view value) {
  // Checked before an entry is added, so a refused text leaves the stack as it was; 255 bytes
  // still pass.
  if (value.size() > 255) LeaveWith(error::kStringTooLong);
  StackEntry& entry = entries_.emplace_back();
  entry.kind = ValueKind::kText;
  entry.text.assign(value);
}

void ArgumentStack::PushReference(ValueKind kind, uint32_t address) {
  StackEntry& entry = entries_.emplace_back();
  entry.kind = kind;
  entry.byReference = true;
  entry.address = address;
}

StackEntry& ArgumentStack::TopOfKind(ValueKind kind, bool byReference) {
  if (entries_.size() <= floor_) LeaveWith(error::kArgument);
  StackEntry& top = entries_.back();
  // No conversion is made: a word on top is not popped as a long. The entry stays on the stack
  // when this fails.
  if (top.kind != kind || top.byReference != byReference) LeaveWith(error::kArgument);
  return top;
}

int16_t ArgumentStack::PopWord() {
  const int16_t value = static_cast<int16_t>(TopOfKind(ValueKind::kWord, false).integer);
  entries_.pop_back();
  return value;
}

int32_t ArgumentStack::PopLong() {
  const int32_t value = TopOfKind(ValueKind::kLong, false).integer;
  entries_.pop_back();
  return value;
}

double ArgumentStack::PopFloat() {
  const double value = TopOfKind(ValueKind::kFloat, false).real;
  entries_.pop_back();
  return value;
}

std::string_view ArgumentStack::PopText() {
  // The text moves out of the entry because the view returned must outlive the `pop_back` below;
  // `Clear` discards the kept strings and with them the views.
  std::string& kept = poppedTexts_.emplace_back(std::move(TopOfKind(ValueKind::kText, false).text));
  entries_.pop_back();
  return kept;
}

uint32_t ArgumentStack::PopReference(ValueKind kind) {
  const uint32_t address = TopOfKind(kind, true).address;
  entries_.pop_back();
  return address;
}

StackEntry ArgumentStack::PopAny() {
  if (entries_.size() <= floor_) LeaveWith(error::kArgument);
  StackEntry entry = std::move(entries_.back());
  entries_.pop_back();
  return entry;
}

const StackEntry& ArgumentStack::Top() const {
  if (entries_.empty()) LeaveWith(error::kArgument);
  return entries_.back();
}

void ArgumentStack::Clear() noexcept {
  entries_.clear();
  floor_ = 0;
  poppedTexts_.clear();
}

void ArgumentStack::TruncateTo(std::size_t depth) noexcept {
  // Only shortens: without the test, a greater depth would make `resize` add default entries.
  if (depth < entries_.size()) entries_.resize(depth);
}

}  // namespace trailmark::host
