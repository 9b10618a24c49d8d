// The map definition file: a map's name and path, size, tile size, two calibration integers, datum, grid and
// conic texts and up to four calibration points, which the library reads and writes for the OPL program
// without interpreting them.
//
// Line 1 is "Trailmark Map Definition File Version 1.0"; then key=value lines, written in this order: NAME,
// PATH, SIZE (width;height), TILE (width;height), CALIB (calib1;calib2), DATUM, GRID, CONIC and one POINT
// (x;y;first;second) per calibration point. Reading splits a line at its last "=", takes key and value as
// they stand (case-sensitive, no trimming), and stops at the first line without "=" or with a malformed
// number; NAME, PATH, SIZE, TILE, CALIB and DATUM are required.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace trailmark::graph {

struct CalibrationPoint {
  int32_t x = 0;
  int32_t y = 0;
  double first = 0.0;
  double second = 0.0;
  bool operator==(const CalibrationPoint&) const = default;
};

struct MapDefinition {
  static constexpr int32_t kMaxPoints = 4;

  std::string name;
  std::string path;
  int32_t width = 0;
  int32_t height = 0;
  int32_t tileWidth = 0;
  int32_t tileHeight = 0;
  int32_t calib1 = 0;
  int32_t calib2 = 0;
  int32_t pointCount = 0;  // as given; only the first min(pointCount, 4) points are used
  std::string datum;
  std::string grid;
  std::string conic;
  std::array<CalibrationPoint, kMaxPoints> points{};
  bool operator==(const MapDefinition&) const = default;
};

inline constexpr std::string_view kMapDefinitionHeader = "Trailmark Map Definition File Version 1.0";

// Reads `file` into `definition`: true when the file was opened, began with the header and gave the six
// required keys. Values read before a failure stay in `definition`.
bool ReadDefinition(platform::FileServer& files, std::string_view file, MapDefinition& definition);
// The file's text, each line ended by CR LF. It is as long as it needs to be (five texts of 255 characters
// alone pass 1200).
std::string FormatDefinition(const MapDefinition& definition);
// Writes `definition` to `file`: true when it was written and closed without failure; the previous file is
// replaced only then.
bool WriteDefinition(platform::FileServer& files, const MapDefinition& definition, std::string_view file);

// Parses the lines after the header into `definition`, as `ReadDefinition` does; `next` gives the next line
// (false at the end). Returns the mask of the required keys seen (63: all six).
template <class NextLine>
int ParseDefinitionLines(NextLine next, MapDefinition& definition);

namespace map_definition_detail {
// One line: false when reading stops at it; `mask` gains the key's bit, `points` counts POINT lines stored.
bool ParseLine(std::string_view line, MapDefinition& definition, int& mask, int32_t& points);
}  // namespace map_definition_detail

template <class NextLine>
int ParseDefinitionLines(NextLine next, MapDefinition& definition) {
  int mask = 0;
  int32_t points = 0;
  std::string_view line;
  while (next(line)) {
    if (!map_definition_detail::ParseLine(line, definition, mask, points)) break;
  }
  definition.pointCount = points;
  return mask;
}

}  // namespace trailmark::graph
