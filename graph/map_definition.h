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

#include "graph/text_file.h"
#include "platform/storage/files.h"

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
// required keys, and no line failed to be read. Values read before a failure stay in `definition`. When the
// result is false, `why` (when given) receives the reason in words: the failure of the file system, or the
// line that stopped the read and the keys missing.
bool ReadDefinition(FileSession& files, std::string_view file, MapDefinition& definition,
                    std::string* why = nullptr);
// The same on the lines of a file that is open.
bool ReadDefinitionLines(LineSource& lines, MapDefinition& definition, std::string* why = nullptr);
// The file's text, each line ended by CR LF. It is as long as it needs to be (five texts of 255 characters
// alone pass 1200).
std::string FormatDefinition(const MapDefinition& definition);
// Writes `definition` to `file`: true when it was written and closed without failure; the previous file is
// replaced only then. When false, `why` (when given) receives the reason.
bool WriteDefinition(FileSession& files, const MapDefinition& definition, std::string_view file,
                     std::string* why = nullptr);

namespace map_definition_detail {
// One line: false when reading stops at it; `mask` gains the key's bit, `points` counts POINT lines stored.
bool ParseLine(std::string_view line, MapDefinition& definition, int& mask, int32_t& points);
}  // namespace map_definition_detail

}  // namespace trailmark::graph
