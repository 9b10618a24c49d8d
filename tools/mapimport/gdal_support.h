// GDAL for mapimport: one session per process, GDAL's messages kept for our own errors instead of printed,
// and owning handles.
#pragma once

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cstddef>
#include <memory>
#include <string>

namespace trailmark::mapimport {

// Registers the drivers, caps GDAL's block cache at `cacheBytes` and routes GDAL's messages into
// `TakeGdalMessage`; the destructor releases what GDAL and PROJ hold, so leak checks see only our own.
class GdalSession {
 public:
  explicit GdalSession(std::size_t cacheBytes = std::size_t{64} << 20);
  ~GdalSession();
  GdalSession(const GdalSession&) = delete;
  GdalSession& operator=(const GdalSession&) = delete;
};

// The text of the last failure GDAL reported on this thread since the previous call ("" for none), cleared.
std::string TakeGdalMessage();

struct DatasetCloser {
  void operator()(GDALDataset* dataset) const noexcept;
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

struct TransformationDeleter {
  void operator()(OGRCoordinateTransformation* transformation) const noexcept;
};
using TransformationPtr = std::unique_ptr<OGRCoordinateTransformation, TransformationDeleter>;

// A transformation between two systems, both taken in the traditional order (longitude or easting first).
TransformationPtr MakeTransformation(const OGRSpatialReference& from, const OGRSpatialReference& to);

// WGS 84 latitude and longitude, longitude first.
OGRSpatialReference Wgs84();
// `srs` with its axes in the traditional order.
OGRSpatialReference TraditionalOrder(const OGRSpatialReference& srs);
// "WGS 84 / UTM zone 33N (EPSG:32633)", or the name alone when it has no code.
std::string DescribeSystem(const OGRSpatialReference& srs);

// GDAL's transformer between a raster's pixels (its geotransform or its control points, as GDAL would use
// them) and WGS 84 longitude and latitude.
class PixelGeoTransformer {
 public:
  explicit PixelGeoTransformer(GDALDataset& dataset);
  ~PixelGeoTransformer();
  PixelGeoTransformer(const PixelGeoTransformer&) = delete;
  PixelGeoTransformer& operator=(const PixelGeoTransformer&) = delete;

  // Pixel (x, y) to longitude, latitude; false where GDAL cannot.
  bool ToWgs84(double x, double y, double& lon, double& lat) const;
  // Longitude, latitude to the pixel.
  bool ToPixel(double lon, double lat, double& x, double& y) const;

 private:
  void* transformer_ = nullptr;
};

}  // namespace trailmark::mapimport
