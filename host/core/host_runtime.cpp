#include "host/core/host_runtime.h"

#include "frame/leave.h"
#include "platform/bitmap.h"

namespace trailmark::host {

int16_t* HostRuntime::PopWordRef() {
  const uint32_t address = stack_.PopReference(ValueKind::kWord);
  // Word variables are 2-aligned in the arena, so the pointer may be written directly.
  return reinterpret_cast<int16_t*>(memory_.Map(static_cast<int32_t>(address), 2));
}

std::byte* HostRuntime::PopLongRef() {
  return memory_.Map(static_cast<int32_t>(stack_.PopReference(ValueKind::kLong)), 4);
}

std::byte* HostRuntime::PopFloatRef() {
  return memory_.Map(static_cast<int32_t>(stack_.PopReference(ValueKind::kFloat)), 8);
}

std::shared_ptr<platform::Bitmap> HostRuntime::NewBitmap(int32_t width, int32_t height,
                                                         platform::DisplayMode mode) {
  if (width < 1 || height < 1 || width > platform::Bitmap::kMaxSide || height > platform::Bitmap::kMaxSide) {
    LeaveWith(error::kArgument);
  }
  // Refused before its memory is spent, then counted while it lives.
  bitmaps_.CheckRoom(width, height);
  std::shared_ptr<platform::Bitmap> bitmap = platform::Bitmap::Create(width, height, mode);
  bitmaps_.Retain(bitmap);
  return bitmap;
}

StackEntry HostRuntime::Call(ExtensionBase& extension, int32_t number, std::size_t argumentsFrom) {
  stack_.ForgetPoppedTexts();
  try {
    extension.RunProcedure(number);
  } catch (...) {
    stack_.TruncateTo(argumentsFrom);
    stack_.ForgetPoppedTexts();
    throw;
  }
  // Exactly one result where the arguments were.
  if (stack_.Depth() != argumentsFrom + 1) {
    stack_.TruncateTo(argumentsFrom);
    LeaveWith(error::kArgument);
  }
  StackEntry result = stack_.PopAny();
  stack_.ForgetPoppedTexts();
  return result;
}

}  // namespace trailmark::host
