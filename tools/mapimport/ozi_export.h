// The other way: an OziExplorer .map and one image for a map definition and its tiles, so that a map
// calibrated here opens in the programs people already use.
//
// The .map names the definition's projection (UTM, transverse Mercator, Lambert conic, or latitude and
// longitude) and a datum from OziExplorer's list: the one whose ellipsoid and shift are the definition's, if
// the list has it, else WGS 84 with the calibration points moved onto the same projection of WGS 84. Nine
// calibration points across the map. The file is kept only when GDAL reads it back to the definition's
// georeference within half a pixel.
#pragma once

#include <optional>
#include <string>

namespace trailmark::mapimport {

struct ExportReport {
  std::string line;
  double largestResidual = 0.0;  // pixels, GDAL's reading of the file against the definition
};

// Writes OUTPUT (default: beside the definition, its name with "-ozi.map") and the image beside it (the same
// name with ".png", or the definition's own image copied).
ExportReport ExportOzi(const std::string& definitionPath, const std::optional<std::string>& output, int jobs);

}  // namespace trailmark::mapimport
