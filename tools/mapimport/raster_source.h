// Opening the input raster and reading what GDAL gives of its georeference and its pixels, with the reasons
// in the user's terms when it gives too little.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tools/mapimport/gdal_support.h"

namespace trailmark::mapimport {

// Opens `path` for reading; an ImportError names the file and GDAL's reason.
DatasetPtr OpenRaster(const std::string& path);

struct ControlPoint {
  double pixel = 0.0;
  double line = 0.0;
  double x = 0.0;  // easting or longitude, in the system's units
  double y = 0.0;
};

struct RasterGeoreference {
  int width = 0;
  int height = 0;
  std::optional<std::array<double, 6>> geoTransform;  // GDAL's: x = gt0 + px gt1 + py gt2, y = gt3 + ...
  std::vector<ControlPoint> controlPoints;            // used only without a geotransform
  OGRSpatialReference srs;                            // in the traditional order, without a vertical part
};

// The georeference of the opened raster `dataset` (from `path`). A raster GDAL gives no usable georeference
// for is an ImportError naming the file and why: no coordinate system, a local one, or (for an OziExplorer
// .map) the datum or projection GDAL's reader did not know.
RasterGeoreference ReadGeoreference(GDALDataset& dataset, const std::string& path);

// How the pixels are stored: 8-bit gray, gray and alpha, RGB or RGBA, or 8-bit indices into a palette.
struct PaletteEntry {
  unsigned char red = 0, green = 0, blue = 0, alpha = 255;
};
struct PixelLayout {
  int bands = 0;                      // 1 to 4
  std::vector<PaletteEntry> palette;  // when not empty, one band of indices
  bool HasAlpha() const;
};

// The layout of `dataset`'s pixels; an ImportError for what a map tile cannot hold (not 8-bit, more than four
// bands).
PixelLayout ReadPixelLayout(GDALDataset& dataset, const std::string& path);

// The map's title for an OziExplorer .map (its second line), empty for other files.
std::string OziMapTitle(const std::string& path);

}  // namespace trailmark::mapimport
