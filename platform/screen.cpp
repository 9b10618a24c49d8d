/*
 * Keeps one screen description for the whole process behind a mutex. Readers get a copy and the
 * setter replaces the whole value, so no reader sees a half-written one.
 */
#include "platform/screen.h"

#include <mutex>

namespace trailmark::platform {

namespace {

struct SharedScreen {
  std::mutex lock;
  ScreenInfo screen;
};

SharedScreen& Current() noexcept {
  static SharedScreen current;
  return current;
}

}  // namespace

ScreenInfo EmulatedScreen() noexcept {
  SharedScreen& shared = Current();
  std::lock_guard<std::mutex> hold(shared.lock);
  return shared.screen;
}

void SetEmulatedScreen(ScreenInfo screen) noexcept {
  SharedScreen& shared = Current();
  std::lock_guard<std::mutex> hold(shared.lock);
  shared.screen = screen;
}

}  // namespace trailmark::platform
