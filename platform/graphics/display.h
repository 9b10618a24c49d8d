// The handheld's display settings as the host emulates them: the screen's contrast, which programs step up
// and down between 0 and a maximum, and the window server's answer to "which window group is in front".
//
// There is one emulated display per system (the platform library is shared by the host and every library),
// so every library and the host see the same values. Nothing reaches a real screen: the values live as long
// as the process.
#pragma once

#include <atomic>
#include <cstdint>

namespace trailmark::platform {

class EmulatedDisplay {
 public:
  // The handheld's contrast runs from 0 to 15 and starts in the middle.
  static constexpr int32_t kDefaultMaxContrast = 15;
  static constexpr int32_t kDefaultContrast = 8;
  // The window group in front: the running OPL program's own, the only one the emulated window server has.
  static constexpr int32_t kDefaultWindowGroup = 1;

  int32_t Contrast() const noexcept { return contrast_.load(); }
  int32_t MaxContrast() const noexcept { return maxContrast_.load(); }
  // Sets the contrast, kept within 0 and the maximum.
  void SetContrast(int32_t value) noexcept;
  // Sets the maximum (at least 0); a contrast above it comes down to it.
  void SetMaxContrast(int32_t value) noexcept;

  int32_t WindowGroup() const noexcept { return windowGroup_.load(); }
  void SetWindowGroup(int32_t value) noexcept { windowGroup_.store(value); }

  // Back to the values above.
  void Reset() noexcept;

 private:
  std::atomic<int32_t> contrast_{kDefaultContrast};
  std::atomic<int32_t> maxContrast_{kDefaultMaxContrast};
  std::atomic<int32_t> windowGroup_{kDefaultWindowGroup};
};

// The system's one emulated display.
EmulatedDisplay& Display() noexcept;

}  // namespace trailmark::platform
