// PNG files through libpng: tiles and overviews written from 8-bit rows, and images read row by row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "tools/mapimport/raster_source.h"

namespace trailmark::mapimport {

// Writes `width` x `height` pixels of `channels` bytes each (1 gray, 2 gray and alpha, 3 RGB, 4 RGBA, or 1
// index into `palette` when it is not empty), rows `stride` bytes apart. zlib's level 6, the level GDAL's PNG
// driver uses. An ImportError names the file when it cannot be written.
void WritePng(const std::filesystem::path& file, int width, int height, int channels, const uint8_t* pixels,
              std::size_t stride, const std::vector<PaletteEntry>& palette = {});

// A PNG file written row by row (RGB or RGBA), for images too big to hold; `Finish` completes it.
class PngWriter {
 public:
  PngWriter(const std::filesystem::path& file, int width, int height, int channels);
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  void WriteRow(const uint8_t* row);
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::filesystem::path file_;
};

// A PNG file read row by row as RGB or RGBA (8 bits; palettes, gray and 16 bits converted).
class PngReader {
 public:
  explicit PngReader(const std::filesystem::path& file);
  ~PngReader();
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool HasAlpha() const { return alpha_; }
  // Reads the next row into `row` as `channels` bytes a pixel (3 or 4; 4 adds an opaque alpha where the file
  // has none).
  void ReadRow(uint8_t* row, int channels);

 private:
  struct State;
  std::unique_ptr<State> state_;
  int width_ = 0;
  int height_ = 0;
  bool alpha_ = false;
  std::vector<uint8_t> scratch_;
};

}  // namespace trailmark::mapimport
