// Test maps made with GDAL from the demo map (examples/maps), mapimport runs, and GDAL's own georeference of
// a raster as the reference the imported maps are measured against.
#pragma once

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "datums/geo_engine.h"
#include "graph/map_definition.h"
#include "tests/support/run_command.h"

namespace trailmark::testing::maps {

namespace fs = std::filesystem;

struct DatasetCloser {
  void operator()(GDALDataset* dataset) const noexcept;
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// Opens a raster with GDAL; fails the test (throws) when GDAL cannot.
Dataset Open(const fs::path& file);

// The demo map's image and its georeference: the S-1942 grid of zone 3 on the Pulkovo datum with the demo's
// three translations, the top-left corner at easting 3452000, northing 5552000, 5 m a pixel.
fs::path DemoImage();
inline constexpr const char* kDemoSystem =
    "+proj=tmerc +lat_0=0 +lon_0=15 +k=1 +x_0=3500000 +y_0=0 +ellps=krass +towgs84=23,-124,-84,0,0,0,0 "
    "+units=m +no_defs";

// gdal_translate: `source` to a GeoTIFF with the arguments of the command line.
void Translate(const fs::path& source, const fs::path& target, const std::vector<std::string>& arguments);
// gdalwarp: `source` to a GeoTIFF in `system`, `width` pixels wide (bilinear).
void Warp(const fs::path& source, const fs::path& target, const std::string& system, int width);

// A raster with `raster`'s size and georeference (geotransform and system, or control points) whose pixels
// give their own position: band 1 is 4 x (i mod 64) and band 2 is i / 8 for the column i (axis 0) or the row
// (axis 1). Warped, it tells for each pixel of the result where in `raster` it was taken from.
void WriteRampTwin(GDALDataset& raster, int axis, const fs::path& target);
// The twin with the image `image` beside an OziExplorer .map: a PNG of the same size.
void WriteRampImage(int width, int height, int axis, const fs::path& target);
// The position (column or row, from the raster's corner) a ramp pixel was resampled at; false near the
// ramp's folds, at the edge of the raster and outside it (transparent).
bool DecodeRamp(const uint8_t* rgba, double& position);

// GDAL's georeference of a raster (its geotransform and system, or its control points, as GDAL's warper and
// gdaltransform use them), pixel to WGS 84 longitude and latitude and back.
class GdalGeoreference {
 public:
  explicit GdalGeoreference(GDALDataset& raster);
  ~GdalGeoreference();
  GdalGeoreference(const GdalGeoreference&) = delete;
  GdalGeoreference& operator=(const GdalGeoreference&) = delete;
  std::array<double, 2> ToWgs84(double x, double y) const;  // longitude, latitude
  std::array<double, 2> ToPixel(double lon, double lat) const;

 private:
  void* transformer_ = nullptr;
};

// mapimport with `arguments`.
CommandResult RunMapimport(const std::vector<std::string>& arguments);

// The map definition file `file`, read by graph's reader; fails the test when it does not read.
graph::MapDefinition ReadDefinition(const fs::path& file);
// The datums engine set from a definition as a navigator sets it; fails the test when it does not calibrate.
void Calibrate(datums::GeoEngine& engine, const graph::MapDefinition& definition);

// The pixels of a map folder's tiles joined, as RGBA (palettes and gray expanded), and the tiles' own band
// count (GDAL's reading of them).
struct JoinedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* At(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};
JoinedImage JoinTiles(const fs::path& mapFolder, const graph::MapDefinition& definition);
// A raster's pixels as RGBA, the same way.
JoinedImage ReadRgba(GDALDataset& raster);

// How far datums on a definition and GDAL on the original raster disagree, in pixels, over random pixels: a
// pixel to WGS 84 (datums) found again in the raster (GDAL), and a position (GDAL) to the pixel (datums, the
// distance from the true place to the pixel square it gives).
struct Agreement {
  double forward = 0.0;
  double reverse = 0.0;
  int samples = 0;
  int otherPixels = 0;  // kept maps: pixel centres datums put into another pixel
};
// The map kept the raster's pixels: pixel (x, y) of the map is pixel (x, y) of the raster.
Agreement MeasureKept(datums::GeoEngine& engine, const graph::MapDefinition& definition,
                      const GdalGeoreference& gdal, int samples);
// The map was warped: `twins` (the ramp twins' maps, axis 0 and 1) tell where in the raster of `width` x
// `height` pixels each map pixel was taken from.
Agreement MeasureWarped(datums::GeoEngine& engine, const graph::MapDefinition& definition,
                        const GdalGeoreference& gdal, const std::array<JoinedImage, 2>& twins, int width,
                        int height, int samples);

// The names in `folder` that a failed run must not leave: mapimport's temporary folders and files.
std::vector<std::string> Leftovers(const fs::path& folder);

}  // namespace trailmark::testing::maps
