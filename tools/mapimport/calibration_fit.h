// The calibration of a map definition: plane coordinates of the grid at the map's corners, from the raster's
// geotransform or from a least-squares fit to its control points, and the check of the written definition
// against GDAL.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "datums/geo_engine.h"
#include "graph/map_definition.h"
#include "tools/mapimport/coordinate_system.h"
#include "tools/mapimport/gdal_support.h"
#include "tools/mapimport/raster_source.h"

namespace trailmark::mapimport {

// A point of the system (easting or x first, in its own units) in the plane of the definition's grid.
class PlaneConverter {
 public:
  PlaneConverter(const MapSystem& system, const OGRSpatialReference& srs);
  datums::PlanePosition operator()(double x, double y) const;

 private:
  MapSystem system_;
  TransformationPtr toGeographic_;  // only where the planes differ
  mutable datums::GeoEngine engine_;
};

// Plane coordinates as an affine function of the pixel: northing = n0 + n1 x + n2 y, easting = e0 + e1 x + e2
// y.
struct PixelAffine {
  std::array<double, 3> northing{};
  std::array<double, 3> easting{};
  datums::PlanePosition At(double x, double y) const {
    return {northing[0] + northing[1] * x + northing[2] * y, easting[0] + easting[1] * x + easting[2] * y};
  }
};

PixelAffine AffineFromGeoTransform(const std::array<double, 6>& gt, const PlaneConverter& plane,
                                   bool planeIsNative, double metresPerUnit);

// The least-squares affine fit to the control points, and the largest distance in pixels between a control
// point's pixel and the fit's pixel for its coordinates.
struct ControlPointFit {
  PixelAffine affine;
  double largestResidual = 0.0;
};
ControlPointFit FitControlPoints(const std::vector<ControlPoint>& points, const PlaneConverter& plane);

// The definition of a map of `width` x `height` pixels in `system`: four corner points in plane coordinates
// (the first three calibrate), kinds 2 and 2 (plane coordinates), tiles in the folder "tiles".
graph::MapDefinition MakeDefinition(const std::string& name, int width, int height, int tile,
                                    const MapSystem& system, const PixelAffine& affine);

// The datums engine set from `definition` as a navigator sets it (datum, grid or conic, three points,
// calibration); false when the calibration fails.
bool ConfigureEngine(datums::GeoEngine& engine, const graph::MapDefinition& definition);

// The largest distance in pixels between the position datums gives a pixel on `definition` and the pixel
// GDAL's `reference` gives that position, over a grid of pixels across the map and the `extra` pixels.
// Infinite when a conversion fails.
double LargestResidual(const graph::MapDefinition& definition, const PixelGeoTransformer& reference,
                       const std::vector<std::array<double, 2>>& extra = {});

}  // namespace trailmark::mapimport
