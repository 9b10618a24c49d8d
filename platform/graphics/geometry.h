// Points, sizes and rectangles of the graphics layer, in pixels: x to the right, y down.
#pragma once

#include <algorithm>
#include <cstdint>

namespace trailmark::platform {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  constexpr bool operator==(const Point&) const = default;
};

struct Size {
  int32_t width = 0;
  int32_t height = 0;
  constexpr bool operator==(const Size&) const = default;
};

// Pixels left <= x < right, top <= y < bottom.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  static constexpr Rect At(Point topLeft, Size size) noexcept {
    return {topLeft.x, topLeft.y, static_cast<int32_t>(int64_t{topLeft.x} + size.width),
            static_cast<int32_t>(int64_t{topLeft.y} + size.height)};
  }
  constexpr int64_t Width() const noexcept { return int64_t{right} - left; }
  constexpr int64_t Height() const noexcept { return int64_t{bottom} - top; }
  constexpr bool IsEmpty() const noexcept { return right <= left || bottom <= top; }
  constexpr bool operator==(const Rect&) const = default;
};

// The smallest rectangle that holds both; an empty rectangle adds nothing.
constexpr Rect Union(const Rect& a, const Rect& b) noexcept {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

constexpr Rect Intersection(const Rect& a, const Rect& b) noexcept {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

}  // namespace trailmark::platform
