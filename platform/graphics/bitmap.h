// A bitmap of the font-and-bitmap server: a Cairo image surface shared by reference count between the OPL
// program's drawable and the libraries that draw into it.
//
// Display modes and their storage (docs/graphics.md):
//
// | mode        | colours                         | storage (Cairo format)                          |
// |-------------|---------------------------------|-------------------------------------------------|
// | kGray2      | black and white                 | RGB24, red = green = blue on one of the levels  |
// | kGray4      | 4 grays (0, 85, 170, 255)       | RGB24, as above                                 |
// | kGray16     | 16 grays (multiples of 17)      | RGB24, as above                                 |
// | kGray256    | 256 grays                       | RGB24, as above                                 |
// | kColor64K   | 65,536 colours, 5-6-5 bits      | RGB16_565, 2 bytes a pixel                      |
// | kColor16M   | 16,777,216 colours              | RGB24, 4 bytes a pixel (top byte unused)        |
//
// Every colour that reaches a bitmap through the graphics layer is first turned into the nearest colour its
// mode keeps (`StoredColour`), so a gray bitmap only ever holds its levels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>

#include "frame/shared_bitmap.h"
#include "platform/graphics/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace trailmark::platform {

// A colour, 0 to 255 per component.
struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;

  constexpr uint32_t Packed() const noexcept { return uint32_t{red} << 16 | uint32_t{green} << 8 | blue; }
  static constexpr Rgb FromPacked(uint32_t rgb) noexcept {
    return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
  }
  constexpr bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};

// The colour a pixel of a bitmap in `mode` holds after `colour` is drawn into it. Grays: the luminance
// (299 R + 587 G + 114 B + 500) / 1000 rounded to the nearest of the mode's levels. 64K colours: the top 5, 6
// and 5 bits of red, green and blue, read back with the bits repeated (as Cairo stores and reads them).
Rgb StoredColour(DisplayMode mode, Rgb colour) noexcept;
bool IsGray(DisplayMode mode) noexcept;

class Bitmap final : public SharedBitmap {
 public:
  static constexpr int kMaxSide = 8192;

  // A width × height bitmap in `mode`, filled with white. Leaves with -6 for a side outside 1..kMaxSide, -4
  // without memory.
  static std::shared_ptr<Bitmap> Create(int width, int height, DisplayMode mode = DisplayMode::kColor16M);
  // A kColor16M bitmap. Leaves with -1 for a missing file and -20 for a file that is not a readable PNG.
  static std::shared_ptr<Bitmap> LoadPng(const std::filesystem::path& file);
  // The server's bitmap behind a bitmap the runtime handed out; leaves with -6 for none or one that is not
  // the server's.
  static std::shared_ptr<Bitmap> From(std::shared_ptr<SharedBitmap> bitmap);

  ~Bitmap() override;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // Writes the bitmap as a PNG file through the safe writer (platform/storage/files.h): the file holds the
  // old picture or the new one, never a part. Leaves with the writer's code when the file cannot be written
  // (-12 for a missing folder, -21 for a folder, a FIFO, a device or no access, -26 for a full disk; the old
  // file is then untouched), -4 without memory.
  void SavePng(const std::filesystem::path& file) const;

  int Width() const noexcept override { return width_; }
  int Height() const noexcept override { return height_; }
  DisplayMode Mode() const noexcept override { return mode_; }
  cairo_surface_t* Surface() const noexcept { return surface_; }
  // 0xRRGGBB of the pixel at (x, y); 0 outside the bitmap.
  uint32_t PixelAt(int x, int y) const;

  // The part of the bitmap that drawing through the graphics layer has changed since the last TakeChanged,
  // as one bounding box (clipped to the bitmap), so that a screen showing the bitmap sends on only that part.
  void NoteChanged(const Rect& rect) noexcept {
    changed_ = Union(changed_, Intersection(rect, Rect{0, 0, width_, height_}));
  }
  void NoteChangedAll() noexcept { changed_ = Rect{0, 0, width_, height_}; }
  const Rect& Changed() const noexcept { return changed_; }
  Rect TakeChanged() noexcept { return std::exchange(changed_, Rect{}); }

 private:
  Bitmap(cairo_surface_t* surface, DisplayMode mode);
  cairo_surface_t* surface_;
  int width_;
  int height_;
  DisplayMode mode_;
  Rect changed_;
};

}  // namespace trailmark::platform
