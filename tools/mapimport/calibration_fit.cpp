/*
 * Calibrates a map by relating its pixels to northing and easting in the plane of the definition's
 * grid. PlaneConverter takes coordinates of the raster's system to that plane, and both the
 * geotransform path and the least-squares fit to control points yield a PixelAffine.
 * MakeDefinition evaluates that affine at the corners of the map. ConfigureEngine loads the
 * finished definition into an engine, and LargestResidual uses it to compare the definition with
 * GDAL pixel by pixel.
 */
#include "tools/mapimport/calibration_fit.h"

#include <cmath>
#include <limits>

#include "tools/mapimport/map_folder.h"

namespace trailmark::mapimport {

PlaneConverter::PlaneConverter(const MapSystem& system, const OGRSpatialReference& srs) : system_(system) {
  engine_.SetDatum(system.datumText.c_str());
  if (!system.gridText.empty()) engine_.SetGrid(system.gridText.c_str());
  if (!system.conicText.empty()) engine_.SetConic(system.conicText.c_str());
  if (!system.planeIsNative) {
    OGRSpatialReference geographic;
    // The target is the geographic system underlying srs itself, so the transformation only undoes
    // the projection and applies no datum shift; the engine works on the same datum.
    geographic.CopyGeogCSFrom(&srs);
    toGeographic_ = MakeTransformation(srs, geographic);
  }
}

datums::PlanePosition PlaneConverter::operator()(double x, double y) const {
  // PlanePosition holds the northing first, hence the swap: x = 500, y = 200 in units of 0.3048 m
  // give northing 60.96 and easting 152.4.
  if (system_.planeIsNative) return {y * system_.metresPerUnit, x * system_.metresPerUnit};
  double lon = x;
  double lat = y;
  if (!toGeographic_->Transform(1, &lon, &lat)) {
    throw ImportError("GDAL cannot take a point of the map to latitude and longitude: " + TakeGdalMessage());
  }
  const std::optional<datums::PlanePosition> plane = engine_.UserToGrid({lat, lon});
  if (!plane) throw ImportError("the grid gives no plane coordinates for a point of the map");
  return *plane;
}

PixelAffine AffineFromGeoTransform(const std::array<double, 6>& gt, const PlaneConverter& plane,
                                   bool planeIsNative, double metresPerUnit) {
  PixelAffine affine;
  if (planeIsNative) {
    // x = gt0 + gt1 px + gt2 py is the easting, y = gt3 + gt4 px + gt5 py the northing.
    affine.easting = {gt[0] * metresPerUnit, gt[1] * metresPerUnit, gt[2] * metresPerUnit};
    affine.northing = {gt[3] * metresPerUnit, gt[4] * metresPerUnit, gt[5] * metresPerUnit};
    return affine;
  }
  // The planes differ by a similarity: three points give it exactly.
  std::vector<ControlPoint> corners;
  // The three pixels must not lie on one line, or FitControlPoints throws. For these sxx = syy =
  // 666667 and sxy = -333333, so the determinant is 0.75 of sxx * syy, far above the limit there.
  for (const auto& [px, py] : std::array<std::array<double, 2>, 3>{{{0, 0}, {1000, 0}, {0, 1000}}}) {
    corners.push_back({px, py, gt[0] + gt[1] * px + gt[2] * py, gt[3] + gt[4] * px + gt[5] * py});
  }
  return FitControlPoints(corners, plane).affine;
}

ControlPointFit FitControlPoints(const std::vector<ControlPoint>& points, const PlaneConverter& plane) {
  // Normal equations of the fit, centred on the mean pixel and plane position for their condition.
  const double count = static_cast<double>(points.size());
  std::vector<datums::PlanePosition> planes;
  double meanX = 0, meanY = 0, meanN = 0, meanE = 0;
  for (const ControlPoint& point : points) {
    // Each point is converted once and kept, because the residuals below need the same plane
    // positions again.
    planes.push_back(plane(point.x, point.y));
    meanX += point.pixel / count;
    meanY += point.line / count;
    meanN += planes.back().northing / count;
    meanE += planes.back().easting / count;
  }
  double sxx = 0, sxy = 0, syy = 0, sxn = 0, syn = 0, sxe = 0, sye = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double x = points[i].pixel - meanX;
    const double y = points[i].line - meanY;
    const double n = planes[i].northing - meanN;
    const double e = planes[i].easting - meanE;
    sxx += x * x;
    sxy += x * y;
    syy += y * y;
    sxn += x * n;
    syn += y * n;
    sxe += x * e;
    sye += y * e;
  }
  const double determinant = sxx * syy - sxy * sxy;
  // The limit is relative to sxx * syy, so it does not depend on the size of the map. The negated
  // comparison also catches NaN, and an empty list, where 0 > 0 is false.
  if (!(std::fabs(determinant) > 1e-9 * (sxx * syy)) || !std::isfinite(determinant)) {
    throw ImportError("the control points lie on one line: they fix no calibration");
  }
  ControlPointFit fit;
  const double n1 = (sxn * syy - syn * sxy) / determinant;
  const double n2 = (syn * sxx - sxn * sxy) / determinant;
  const double e1 = (sxe * syy - sye * sxy) / determinant;
  const double e2 = (sye * sxx - sxe * sxy) / determinant;
  // The slopes come from centred values, so the constant terms are moved back to pixel (0, 0).
  fit.affine.northing = {meanN - n1 * meanX - n2 * meanY, n1, n2};
  fit.affine.easting = {meanE - e1 * meanX - e2 * meanY, e1, e2};
  // Residuals in pixels: the fit's inverse at each point's plane coordinates.
  const double inverse = n1 * e2 - n2 * e1;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double dn = planes[i].northing - fit.affine.northing[0];
    const double de = planes[i].easting - fit.affine.easting[0];
    const double x = (e2 * dn - n2 * de) / inverse;
    const double y = (n1 * de - e1 * dn) / inverse;
    fit.largestResidual = std::max(fit.largestResidual, std::hypot(x - points[i].pixel, y - points[i].line));
  }
  return fit;
}

graph::MapDefinition MakeDefinition(const std::string& name, int width, int height, int tile,
                                    const MapSystem& system, const PixelAffine& affine) {
  graph::MapDefinition definition;
  definition.name = name;
  definition.path = kTileFolder;
  definition.width = width;
  definition.height = height;
  definition.tileWidth = tile;
  definition.tileHeight = tile;
  definition.calib1 = 2;
  definition.calib2 = 2;
  definition.datum = system.datumText;
  definition.grid = system.gridText;
  definition.conic = system.conicText;
  // Corners are the outer edges (width, not width - 1). The order matters: ConfigureEngine takes
  // the first three, which span both directions.
  const std::array<std::array<int, 2>, 4> corners{{{0, 0}, {width, 0}, {0, height}, {width, height}}};
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const datums::PlanePosition plane = affine.At(corners[i][0], corners[i][1]);
    definition.points[i] = {corners[i][0], corners[i][1], plane.northing, plane.easting};
  }
  definition.pointCount = 4;
  return definition;
}

bool ConfigureEngine(datums::GeoEngine& engine, const graph::MapDefinition& definition) {
  engine.Reset();
  engine.SetDatum(definition.datum.c_str());
  if (!definition.grid.empty()) engine.SetGrid(definition.grid.c_str());
  if (!definition.conic.empty()) engine.SetConic(definition.conic.c_str());
  for (int32_t i = 0; i < std::min(definition.pointCount, 3); ++i) {
    const graph::CalibrationPoint& point = definition.points[i];
    engine.AddCalibrationPoint(point.x, point.y, point.first, point.second);
  }
  return engine.Calibrate(definition.calib1, definition.calib2);
}

double LargestResidual(const graph::MapDefinition& definition, const PixelGeoTransformer& reference,
                       const std::vector<std::array<double, 2>>& extra) {
  datums::GeoEngine engine;
  if (!ConfigureEngine(engine, definition)) return std::numeric_limits<double>::infinity();
  std::vector<std::array<double, 2>> pixels = extra;
  constexpr int kSteps = 10;
  for (int i = 0; i <= kSteps; ++i) {
    for (int j = 0; j <= kSteps; ++j) {
      // The cast keeps fractions: width 1234 at i = 3 gives 370.2. With i and j running to kSteps
      // inclusive, 121 pixels are added, the map's edges among them.
      pixels.push_back({definition.width * static_cast<double>(i) / kSteps,
                        definition.height * static_cast<double>(j) / kSteps});
    }
  }
  double largest = 0.0;
  for (const auto& [x, y] : pixels) {
    // A round trip: the engine takes the pixel to WGS 84, GDAL takes that back to a pixel, and the
    // distance between the two pixels is the error.
    const std::optional<datums::GeoPosition> wgs = engine.PixelToWgs(x, y);
    double gx = 0, gy = 0;
    if (!wgs || !reference.ToPixel(wgs->lon, wgs->lat, gx, gy))
      return std::numeric_limits<double>::infinity();
    largest = std::max(largest, std::hypot(gx - x, gy - y));
  }
  return largest;
}

}  // namespace trailmark::mapimport
