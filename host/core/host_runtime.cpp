/*
 * Serves a library procedure's pops, address mappings and bitmap requests, and frames each call on
 * the argument stack. `Call` resets the fault record and raises the stack floor before the
 * procedure runs; the pops and `MapAddress` then note the first refusal and rethrow it. Afterwards
 * `Call` restores the floor and checks that exactly one result is left.
 */
#include "host/core/host_runtime.h"

#include "frame/leave.h"
#include "platform/graphics/bitmap.h"

namespace trailmark::host {

void HostRuntime::NotePop(ValueKind wanted, bool byReference) {
  // The first refusal is kept: a procedure may catch a leave and run into others that only follow
  // from it.
  if (fault_.kind != ArgumentFault::Kind::kNone) return;
  fault_.kind = ArgumentFault::Kind::kPop;
  fault_.wanted = wanted;
  fault_.wantedReference = byReference;
  const std::size_t depth = stack_.Depth();
  fault_.found = depth > stack_.Floor();
  // Arguments are popped last first, so the depth above the base is the argument's number: with
  // base 2 and depth 5 the top entry is argument 3.
  fault_.argument = fault_.found ? depth - argumentsFrom_ : 0;
  if (fault_.found) {
    const StackEntry& top = stack_.Top();
    fault_.foundKind = top.kind;
    fault_.foundReference = top.byReference;
  }
}

void HostRuntime::NoteRange(int32_t address, int32_t count) {
  if (fault_.kind != ArgumentFault::Kind::kNone) return;
  fault_.kind = ArgumentFault::Kind::kRange;
  fault_.address = address;
  fault_.count = count;
  if (const VariableBlock* block = memory_.Find(static_cast<uint32_t>(address))) fault_.block = *block;
  std::size_t holders = 0;
  for (const auto& [position, value] : poppedLongs_) {
    if (value != address) continue;
    fault_.argument = position;
    ++holders;
  }
  // When two popped longs hold the same value, either could be the address, so neither is named.
  if (holders != 1) fault_.argument = 0;
}

// A refused pop changes nothing on the stack, so what it asked for and what was there can be noted after.
int16_t HostRuntime::PopWord() {
  try {
    return stack_.PopWord();
  } catch (const Leave&) {
    NotePop(ValueKind::kWord, false);
    throw;
  }
}

int32_t HostRuntime::PopLong() {
  // Taken before the pop, which lowers the depth by one.
  const std::size_t position = stack_.Depth() - argumentsFrom_;
  try {
    const int32_t value = stack_.PopLong();
    poppedLongs_.emplace_back(position, value);
    return value;
  } catch (const Leave&) {
    NotePop(ValueKind::kLong, false);
    throw;
  }
}

double HostRuntime::PopFloat() {
  try {
    return stack_.PopFloat();
  } catch (const Leave&) {
    NotePop(ValueKind::kFloat, false);
    throw;
  }
}

std::string_view HostRuntime::PopText() {
  try {
    return stack_.PopText();
  } catch (const Leave&) {
    NotePop(ValueKind::kText, false);
    throw;
  }
}

std::byte* HostRuntime::MapAddress(int32_t address, int32_t count) {
  try {
    return memory_.Map(address, count);
  } catch (const Leave&) {
    NoteRange(address, count);
    throw;
  }
}

int16_t* HostRuntime::PopWordRef() {
  uint32_t address = 0;
  try {
    address = stack_.PopReference(ValueKind::kWord);
  } catch (const Leave&) {
    NotePop(ValueKind::kWord, true);
    throw;
  }
  // Word variables are 2-aligned in the arena, so the pointer may be written directly.
  return reinterpret_cast<int16_t*>(MapAddress(static_cast<int32_t>(address), 2));
}

std::byte* HostRuntime::PopLongRef() {
  uint32_t address = 0;
  try {
    address = stack_.PopReference(ValueKind::kLong);
  } catch (const Leave&) {
    NotePop(ValueKind::kLong, true);
    throw;
  }
  return MapAddress(static_cast<int32_t>(address), 4);
}

std::byte* HostRuntime::PopFloatRef() {
  uint32_t address = 0;
  try {
    address = stack_.PopReference(ValueKind::kFloat);
  } catch (const Leave&) {
    NotePop(ValueKind::kFloat, true);
    throw;
  }
  return MapAddress(static_cast<int32_t>(address), 8);
}

std::shared_ptr<SharedBitmap> HostRuntime::NewBitmap(int32_t width, int32_t height, DisplayMode mode) {
  if (width < 1 || height < 1 || width > platform::Bitmap::kMaxSide || height > platform::Bitmap::kMaxSide) {
    LeaveWith(error::kArgument);
  }
  // Refused before its memory is spent, then counted while it lives.
  bitmaps_.CheckRoom(width, height);
  std::shared_ptr<platform::Bitmap> bitmap = platform::Bitmap::Create(width, height, mode);
  // The registry keeps only a weak pointer, so the caller's share alone keeps the bitmap alive.
  bitmaps_.Retain(bitmap);
  return bitmap;
}

StackEntry HostRuntime::Call(ExtensionBase& extension, int32_t number, std::size_t argumentsFrom) {
  stack_.ForgetPoppedTexts();
  fault_ = {};
  poppedLongs_.clear();
  argumentsFrom_ = argumentsFrom;
  const std::size_t floor = stack_.Floor();
  stack_.SetFloor(argumentsFrom);
  try {
    // Any exception, not just a leave, must restore the caller's floor and drop whatever the
    // procedure left on the stack.
    extension.RunProcedure(number);
  } catch (...) {
    stack_.SetFloor(floor);
    stack_.TruncateTo(argumentsFrom);
    stack_.ForgetPoppedTexts();
    throw;
  }
  stack_.SetFloor(floor);
  // Exactly one result where the arguments were.
  if (stack_.Depth() != argumentsFrom + 1) {
    // Clears a refusal the procedure may have caught itself, so that the fault describes the
    // result count. If it pops two of three arguments and pushes one result, `values` is 2.
    fault_ = {};
    fault_.kind = ArgumentFault::Kind::kResults;
    fault_.values = stack_.Depth() > argumentsFrom ? stack_.Depth() - argumentsFrom : 0;
    stack_.TruncateTo(argumentsFrom);
    LeaveWith(error::kArgument);
  }
  StackEntry result = stack_.PopAny();
  // The result owns its text as a string, so the popped texts can go.
  stack_.ForgetPoppedTexts();
  return result;
}

}  // namespace trailmark::host
