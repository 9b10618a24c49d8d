// The handheld's display as the host emulates it: its size in pixels and its physical size in twips
// (1/1440 inch). The default is the handheld's 640 x 240 pixel screen at 15 twips per pixel (96 pixels per
// inch), the resolution the emulated bitmaps are drawn at. Libraries ask the host for it through the GUI
// environment (`GuiEnvironment::Screen`), so every library sees the one screen the host emulates.
#pragma once

#include <cstdint>

namespace trailmark {

inline constexpr int32_t kTwipsPerPixel = 15;

struct ScreenInfo {
  int32_t widthPixels = 640;
  int32_t heightPixels = 240;
  int32_t widthTwips = 640 * kTwipsPerPixel;
  int32_t heightTwips = 240 * kTwipsPerPixel;

  bool operator==(const ScreenInfo&) const = default;
};

}  // namespace trailmark
