// Bitmaps as small text pictures, one character a pixel, so that expected pixels read as what they show.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/graphics.h"

namespace trailmark::platform::testing {

inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kGreen{0, 255, 0};
inline constexpr Rgb kBlue{0, 0, 255};

// '.' white, '#' black, 'r' red, 'g' green, 'b' blue, '?' any other colour.
inline std::vector<std::string> Picture(const Bitmap& bitmap) {
  static const std::map<uint32_t, char> legend = {{kWhite.Packed(), '.'},
                                                  {kBlack.Packed(), '#'},
                                                  {kRed.Packed(), 'r'},
                                                  {kGreen.Packed(), 'g'},
                                                  {kBlue.Packed(), 'b'}};
  std::vector<std::string> rows;
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::string row;
    for (int x = 0; x < bitmap.Width(); ++x) {
      const auto found = legend.find(bitmap.PixelAt(x, y));
      row += found == legend.end() ? '?' : found->second;
    }
    rows.push_back(row);
  }
  return rows;
}

// The pixels of `bitmap` in `window` (which lies inside it).
inline std::vector<uint32_t> PixelsIn(const Bitmap& bitmap, const Rect& window) {
  std::vector<uint32_t> pixels;
  for (int y = window.top; y < window.bottom; ++y) {
    for (int x = window.left; x < window.right; ++x) pixels.push_back(bitmap.PixelAt(x, y));
  }
  return pixels;
}

}  // namespace trailmark::platform::testing
