// Direct access to a bitmap's pixels for the graphics layer's own raster operations. Internal to platform/.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstring>

#include "platform/graphics/bitmap.h"

namespace trailmark::platform::pixels {

// A pixel value in a bitmap's storage format: 0x00RRGGBB for RGB24, RRRRRGGGGGGBBBBB for RGB16_565.
inline uint32_t Pack(DisplayMode mode, Rgb colour) noexcept {
  if (mode == DisplayMode::kColor64K) {
    return uint32_t{colour.red} >> 3 << 11 | uint32_t{colour.green} >> 2 << 5 | uint32_t{colour.blue} >> 3;
  }
  return colour.Packed();
}

inline Rgb Unpack(DisplayMode mode, uint32_t pixel) noexcept {
  if (mode == DisplayMode::kColor64K) {
    const uint32_t r = pixel >> 11 & 31, g = pixel >> 5 & 63, b = pixel & 31;
    return {static_cast<uint8_t>(r << 3 | r >> 2), static_cast<uint8_t>(g << 2 | g >> 4),
            static_cast<uint8_t>(b << 3 | b >> 2)};
  }
  return Rgb::FromPacked(pixel);
}

// The pixels of one bitmap. `Begin` flushes Cairo's pending work; after writing, `MarkDirty` tells Cairo.
struct Raster {
  unsigned char* data = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
  int bytesPerPixel = 4;
  DisplayMode mode = DisplayMode::kColor16M;

  static Raster Of(const Bitmap& bitmap) noexcept {
    cairo_surface_t* surface = bitmap.Surface();
    return {cairo_image_surface_get_data(surface),
            cairo_image_surface_get_stride(surface),
            bitmap.Width(),
            bitmap.Height(),
            bitmap.Mode() == DisplayMode::kColor64K ? 2 : 4,
            bitmap.Mode()};
  }

  unsigned char* At(int x, int y) const noexcept {
    return data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
  }
  uint32_t Read(int x, int y) const noexcept {
    if (bytesPerPixel == 2) {
      uint16_t value;
      std::memcpy(&value, At(x, y), sizeof value);
      return value;
    }
    uint32_t value;
    std::memcpy(&value, At(x, y), sizeof value);
    return value & 0xFFFFFF;
  }
  void Write(int x, int y, uint32_t pixel) const noexcept {
    if (bytesPerPixel == 2) {
      const auto value = static_cast<uint16_t>(pixel);
      std::memcpy(At(x, y), &value, sizeof value);
    } else {
      std::memcpy(At(x, y), &pixel, sizeof pixel);
    }
  }
};

}  // namespace trailmark::platform::pixels
