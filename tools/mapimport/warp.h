// The pixels a map is made of: the raster as it is, or with its palette expanded and warped by GDAL into
// another system. Each worker opens its own chain (GDAL datasets serve one thread at a time); every chain of
// one run gives the same pixels.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/mapimport/gdal_support.h"

namespace trailmark::mapimport {

// Where a warp puts the map: its system and its pixel grid (north up, square pixels, the resolution GDAL
// suggests, which keeps about as many pixels as the raster has).
struct WarpPlan {
  OGRSpatialReference target;
  std::array<double, 6> geoTransform{};
  int width = 0;
  int height = 0;
};

WarpPlan PlanWarp(GDALDataset& source, const OGRSpatialReference& target);

class PixelSource {
 public:
  // Opens `path` and, with a plan, warps it (bilinear, the area outside the raster transparent); a palette is
  // expanded to RGB or RGBA first, as resampling needs colours.
  PixelSource(const std::string& path, const std::optional<WarpPlan>& warp);
  ~PixelSource();
  PixelSource(const PixelSource&) = delete;
  PixelSource& operator=(const PixelSource&) = delete;

  GDALDataset& Dataset() const { return *chain_.back(); }

 private:
  std::vector<DatasetPtr> chain_;  // each built on the one before; closed last to first
};

}  // namespace trailmark::mapimport
