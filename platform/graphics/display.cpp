/*
 * Keeps the emulated contrast within 0 and its maximum, and hands out the process's one instance,
 * built on the first call.
 */
#include "platform/graphics/display.h"

namespace trailmark::platform {

void EmulatedDisplay::SetContrast(int32_t value) noexcept {
  const int32_t maximum = maxContrast_.load();
  contrast_.store(value < 0 ? 0 : (value > maximum ? maximum : value));
}

void EmulatedDisplay::SetMaxContrast(int32_t value) noexcept {
  maxContrast_.store(value < 0 ? 0 : value);
  // Lowering the maximum from 15 to 5 brings a contrast of 8 down to 5.
  if (contrast_.load() > maxContrast_.load()) contrast_.store(maxContrast_.load());
}

void EmulatedDisplay::Reset() noexcept {
  maxContrast_.store(kDefaultMaxContrast);
  contrast_.store(kDefaultContrast);
  windowGroup_.store(kDefaultWindowGroup);
}

EmulatedDisplay& Display() noexcept {
  static EmulatedDisplay display;
  return display;
}

}  // namespace trailmark::platform
