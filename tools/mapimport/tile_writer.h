// Cutting the map's pixels into PNG tiles, in parallel: each worker reads a strip of whole tiles (one row of
// tiles, or part of one for very wide maps) from its own pixel source and encodes its tiles, while the
// overview is gathered from the same strips. Memory stays at about one strip a worker plus GDAL's capped
// block cache, whatever the map's size.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "tools/mapimport/progress.h"
#include "tools/mapimport/raster_source.h"
#include "tools/mapimport/warp.h"

namespace trailmark::mapimport {

struct TileJob {
  int width = 0;
  int height = 0;
  int tile = 256;
  std::filesystem::path folder;  // receives C_R.png
  PixelLayout layout;            // of the pixel source's dataset
  int jobs = 1;
  // The source is stored in whole rows (a striped GeoTIFF, a PNG): a worker then reads whole rows of tiles,
  // up to a larger strip, so that no row is decoded twice.
  bool rowBlocks = false;
};

// The map reduced by a whole factor to at most 256 pixels on its longer side, each pixel the mean of its
// block; palettes expanded.
struct Overview {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> pixels;
};

inline long TileCount(int width, int height, int tile) {
  return static_cast<long>((width + tile - 1) / tile) * ((height + tile - 1) / tile);
}

// Writes every tile of the map into `job.folder`. `openSource` gives each worker its own source; `cancel`
// stops the workers between strips (the function then throws an ImportError saying so).
Overview WriteTiles(const std::function<std::unique_ptr<PixelSource>()>& openSource, const TileJob& job,
                    ProgressBar& progress, const std::atomic<bool>& cancel);

}  // namespace trailmark::mapimport
