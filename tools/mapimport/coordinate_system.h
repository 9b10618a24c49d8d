// Whether a raster's coordinate system can be carried by a map definition as it stands, and the datum, grid
// and conic texts that carry it.
//
// A transverse Mercator or a Lambert conformal conic (one or two standard parallels) on the Greenwich
// meridian can be, when the datum's shift to WGS 84 is three translations or none: the TOWGS84 the system
// carries, or else the transformation PROJ would use for the map's area. Seven-parameter and grid shifts
// cannot; nor can any other projection, nor latitude and longitude. Where PROJ knows only a ballpark (which
// keeps latitudes and longitudes as they are), three translations that do the same at the map's centre
// stand in for it, with a warning.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/mapimport/gdal_support.h"

namespace trailmark::mapimport {

// An area in WGS 84 degrees.
struct LonLatBox {
  double west = 0.0;
  double south = 0.0;
  double east = 0.0;
  double north = 0.0;
  // The map's centre (that of its middle pixel, which lies in the box also across the antimeridian).
  double centreLon = 0.0;
  double centreLat = 0.0;
  double CentreLon() const { return centreLon; }
  double CentreLat() const { return centreLat; }
};

struct MapSystem {
  std::string datumText;
  std::string gridText;   // a transverse Mercator, or
  std::string conicText;  // a Lambert conic
  // The grid's plane coordinates are the system's own (times `metresPerUnit`); otherwise they differ from
  // them by a similarity (a conic of one standard parallel with a scale of 1 or more).
  bool planeIsNative = true;
  double metresPerUnit = 1.0;
  std::string description;  // "transverse Mercator on Pulkovo 1942(58), shifted by 23, -124, -84 m (TOWGS84)"
  std::vector<std::string> warnings;
};

struct SystemVerdict {
  std::optional<MapSystem> system;
  std::string whyNot;  // without a system: why, in a few words
};

SystemVerdict AnalyseSystem(const OGRSpatialReference& srs, const LonLatBox& area);

// WGS 84 / UTM, the zone and hemisphere of the point.
OGRSpatialReference UtmSystemAt(double lon, double lat);

// The shortest text that reads back as `value` in the definition texts (fixed notation, no exponent).
std::string DefinitionNumber(double value);

}  // namespace trailmark::mapimport
