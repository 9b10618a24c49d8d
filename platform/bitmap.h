// A bitmap of the font-and-bitmap server: a Cairo image surface shared by reference count between the OPL
// program's drawable and the libraries that draw into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

typedef struct _cairo_surface cairo_surface_t;

namespace trailmark::platform {

class Bitmap {
 public:
  static constexpr int kMaxSide = 8192;

  // A width × height bitmap filled with white. Leaves with -6 for a side outside 1..kMaxSide, -4 without
  // memory.
  static std::shared_ptr<Bitmap> Create(int width, int height);
  // Leaves with -1 for a missing file and -20 for a file that is not a readable PNG.
  static std::shared_ptr<Bitmap> LoadPng(const std::filesystem::path& file);

  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // Leaves with a negative code when the file cannot be written.
  void SavePng(const std::filesystem::path& file) const;

  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  cairo_surface_t* Surface() const noexcept { return surface_; }
  // 0xRRGGBB of the pixel at (x, y); 0 outside the bitmap.
  uint32_t PixelAt(int x, int y) const;

 private:
  explicit Bitmap(cairo_surface_t* surface);
  cairo_surface_t* surface_;
  int width_;
  int height_;
};

}  // namespace trailmark::platform
