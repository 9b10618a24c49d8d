/*
 * Wraps GDAL's process-wide setup, its error texts and its raw handles for the importer. The
 * session installs a handler that stores failure texts per thread, and the functions here that
 * throw append the stored text, so TakeGdalMessage has to run on the thread whose GDAL call
 * failed. Transformations are built from systems put in longitude-first or easting-first order,
 * which lets callers pass x before y throughout.
 */
#include "tools/mapimport/gdal_support.h"

#include <gdal_alg.h>
#include <ogr_api.h>

#include "tools/mapimport/map_folder.h"

namespace trailmark::mapimport {
namespace {

thread_local std::string lastGdalMessage;

// GDAL calls this on whichever thread reports, so the text goes into that thread's own string. A
// later failure replaces an earlier one.
void CPL_STDCALL KeepGdalMessage(CPLErr level, CPLErrorNum, const char* message) {
  // Warnings and debug output are GDAL's own business; failures become part of our messages.
  if (level >= CE_Failure && message != nullptr) lastGdalMessage = message;
}

}  // namespace

GdalSession::GdalSession(std::size_t cacheBytes) {
  CPLSetErrorHandler(KeepGdalMessage);
  GDALAllRegister();
  GDALSetCacheMax64(static_cast<GIntBig>(cacheBytes));
}

// The handler goes first, so nothing reported during teardown reaches the stored text. Datasets
// and transformers must be gone before this runs, because GDALDestroy takes the drivers down.
GdalSession::~GdalSession() {
  CPLSetErrorHandler(nullptr);
  GDALDestroy();
}

std::string TakeGdalMessage() {
  std::string message;
  // The swap empties the stored text, so an old failure cannot be attached to a later, unrelated
  // error.
  message.swap(lastGdalMessage);
  CPLErrorReset();
  return message;
}

void DatasetCloser::operator()(GDALDataset* dataset) const noexcept {
  if (dataset != nullptr) GDALClose(GDALDataset::ToHandle(dataset));
}

void TransformationDeleter::operator()(OGRCoordinateTransformation* transformation) const noexcept {
  OGRCoordinateTransformation::DestroyCT(transformation);
}

// Works on a copy and leaves the caller's system as it was. Without the strategy GDAL follows the
// authority's order, which is latitude first for EPSG:4326.
OGRSpatialReference TraditionalOrder(const OGRSpatialReference& srs) {
  OGRSpatialReference copy(srs);
  copy.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return copy;
}

OGRSpatialReference Wgs84() {
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(4326);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return wgs84;
}

TransformationPtr MakeTransformation(const OGRSpatialReference& from, const OGRSpatialReference& to) {
  OGRSpatialReference source = TraditionalOrder(from);
  OGRSpatialReference target = TraditionalOrder(to);
  TransformationPtr transformation(OGRCreateCoordinateTransformation(&source, &target));
  if (!transformation) {
    throw ImportError("GDAL finds no transformation from " + DescribeSystem(from) + " to " +
                      DescribeSystem(to) + ": " + TakeGdalMessage());
  }
  return transformation;
}

std::string DescribeSystem(const OGRSpatialReference& srs) {
  std::string text = srs.GetName() != nullptr ? srs.GetName() : "an unnamed system";
  const char* authority = srs.GetAuthorityName(nullptr);
  const char* code = srs.GetAuthorityCode(nullptr);
  if (authority != nullptr && code != nullptr) text += std::string(" (") + authority + ":" + code + ")";
  return text;
}

PixelGeoTransformer::PixelGeoTransformer(GDALDataset& dataset) {
  char* wkt = nullptr;
  Wgs84().exportToWkt(&wkt);
  const std::string option = std::string("DST_SRS=") + wkt;
  CPLFree(wkt);
  const char* options[] = {option.c_str(), nullptr};
  // No destination dataset is given, so the far side of the transformer is plain coordinates in
  // DST_SRS and not another raster's pixels. GDAL expects the option list to end with a null
  // pointer.
  transformer_ =
      GDALCreateGenImgProjTransformer2(GDALDataset::ToHandle(&dataset), nullptr, const_cast<char**>(options));
  if (transformer_ == nullptr) {
    throw ImportError("GDAL cannot relate the raster's pixels to WGS 84: " + TakeGdalMessage());
  }
}

PixelGeoTransformer::~PixelGeoTransformer() {
  GDALDestroyGenImgProjTransformer(transformer_);
}

bool PixelGeoTransformer::ToWgs84(double x, double y, double& lon, double& lat) const {
  double z = 0.0;
  int success = 0;
  lon = x;
  lat = y;
  // GDAL transforms in place, hence the copy of x and y into the outputs first. They are
  // overwritten also on failure, so callers must look at the result before using them. FALSE runs
  // from pixel to WGS 84; ToPixel passes TRUE for the way back.
  GDALGenImgProjTransform(transformer_, FALSE, 1, &lon, &lat, &z, &success);
  return success != 0;
}

bool PixelGeoTransformer::ToPixel(double lon, double lat, double& x, double& y) const {
  double z = 0.0;
  int success = 0;
  x = lon;
  y = lat;
  GDALGenImgProjTransform(transformer_, TRUE, 1, &x, &y, &z, &success);
  return success != 0;
}

}  // namespace trailmark::mapimport
