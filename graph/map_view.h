// The view of the current map: which map's cached pixels are used, and how map pixels become target pixels.
#pragma once

#include <cstdint>
#include <limits>

namespace trailmark::graph {

// A pixel of the drawing target.
struct TargetPixel {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const TargetPixel&) const = default;
};

struct MapView {
  int32_t zoomNumerator = 0;
  int32_t zoomDenominator = 0;
  // The target pixel at which the map pixel (0, 0) appears.
  int32_t originX = 0;
  int32_t originY = 0;
  // The key of the current map, used with every `PositionCache`; 0 until the program sets a view.
  int32_t mapKey = 0;
  bool operator==(const MapView&) const = default;

  // Whether the view draws at all: a zoom denominator of 0 (the view before `MapSetView`) draws nothing.
  bool Draws() const noexcept { return zoomDenominator != 0; }

  // The target pixel of map pixel (px, py): origin + p × num ÷ den, each coordinate on its own.
  // Compatibility: 32-bit products and a truncating division, as the datums zoom (docs/compatibility.md).
  // Products and sums that overflow wrap as two's complement; the one quotient that does not fit
  // (INT32_MIN ÷ −1) is 0, as in the datums zoom. Only for a view that `Draws`.
  TargetPixel ToTarget(int32_t px, int32_t py) const noexcept {
    return {Wrap(int64_t{originX} + Zoom(px, zoomNumerator, zoomDenominator)),
            Wrap(int64_t{originY} + Zoom(py, zoomNumerator, zoomDenominator))};
  }

  // value × num ÷ den with a wrapping 32-bit product and a truncating division; 0 for den 0.
  static int32_t Zoom(int32_t value, int32_t num, int32_t den) noexcept {
    const auto product = static_cast<int32_t>(static_cast<uint32_t>(value) * static_cast<uint32_t>(num));
    if (den == 0) return 0;
    if (den == -1 && product == std::numeric_limits<int32_t>::min()) return 0;
    return product / den;
  }

  static int32_t Wrap(int64_t value) noexcept { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
};

}  // namespace trailmark::graph
