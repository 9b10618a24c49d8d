// The OziExplorer waypoint and track point line formats, with this system's CACHE fields at the end of every
// line, in both directions.
//
// Waypoint line (fields from 0): number, name, latitude, longitude, date, symbol, "1", "4", "0", "65535",
// comment, "0", label mode, "0", altitude, "CACHE", then map key, x, y for each cache entry in use.
// Track point line: latitude, longitude, new-segment flag, altitude, date, "25-Aug-2000", "22:30:20",
// "CACHE", then the cache triples. Positions have 8 decimals, dates (days since 1899-12-30) 7; altitudes are
// feet, -777 for none, in the shortest form that reads back to the same value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "graph/line_builder.h"
#include "graph/position_cache.h"
#include "graph/track_list.h"
#include "graph/waypoint_list.h"

namespace trailmark::graph::ozi {

inline constexpr std::string_view kWaypointFileStart = "OziExplorer Waypoint File";
inline constexpr std::string_view kTrackFileStart = "OziExplorer Track Point File";
inline constexpr std::string_view kDatumLine = "WGS 84";
inline constexpr std::string_view kWaypointHeader =
    "OziExplorer Waypoint File Version 1.0\r\nWGS 84\r\nReserved 2\r\nReserved 3";
// Followed by CR LF and the number of points.
inline constexpr std::string_view kTrackHeader =
    "OziExplorer Track Point File Version 2.0\r\nWGS 84\r\nAltitude is in Feet\r\nReserved "
    "3\r\n0,2,16711680,,0";
// Header lines after the datum line that the readers skip.
inline constexpr int kWaypointLinesSkipped = 2;
inline constexpr int kTrackLinesSkipped = 4;
inline constexpr std::string_view kCacheMarker = "CACHE";
inline constexpr int kWaypointCacheField = 15;
inline constexpr int kTrackCacheField = 7;
inline constexpr int kWaypointAltitudeField = 14;
inline constexpr int kTrackAltitudeField = 3;
// A formatted line is at most this long, so that it and its CR LF always fit the write buffer.
inline constexpr std::size_t kMaxLineLength = 254;
// The format has no comma inside a field: a comma in a name or comment is written as character 209, which
// reads back as a comma.
inline constexpr char kCommaStandIn = '\xD1';

// The fields of one line, as views into it (valid while the line is).
class Fields {
 public:
  static constexpr int kMax = 64;

  std::string_view Field(int i) const noexcept { return {line_ + spans_[i].start, spans_[i].length}; }
  // The index of the last field: the number of commas, at most 63.
  int Last() const noexcept { return last_; }

 private:
  friend void SplitFields(std::string_view line, Fields& fields) noexcept;
  struct Span {
    uint32_t start;
    uint32_t length;
  };
  const char* line_ = nullptr;
  int last_ = 0;
  Span spans_[kMax];  // only the first last_ + 1 are set
};

// Splits a line at its commas into at most 64 fields, each without its leading and trailing spaces (0x20
// only; inner spaces stay). Fields beyond the 64th are dropped.
void SplitFields(std::string_view line, Fields& fields) noexcept;

// The OziExplorer date (days since 1899-12-30) of a time (seconds since 1970).
double DateFromTime(int32_t time) noexcept;
// The time of a date, rounded to the nearest second; 0 (no time, as for an empty date field) for a date whose
// time a signed 32-bit time cannot hold, such as the 0 that some programs write for "no time".
int32_t TimeFromDate(double date) noexcept;
// The altitude of an altitude field: feet, or kNoAltitude for -777 and for a field that is empty or no
// number (the field is not required).
double AltitudeFromField(std::string_view field) noexcept;

// Reads the cache triples after the marker at field `marker`; false when a triple does not read.
bool ReadCache(const Fields& fields, int marker, PositionCache& cache) noexcept;

// Parses a waypoint line into `waypoint` (which starts zero-filled): false when the line has fewer than 13
// fields or a number does not read.
bool ParseWaypointLine(std::string_view line, Waypoint& waypoint) noexcept;
// Parses a track point line: false when it has fewer than 5 fields or a number does not read.
bool ParseTrackLine(std::string_view line, TrackPoint& point) noexcept;
// Why a line that does not parse is refused, in words ("12 fields, at least 13 needed", "field 2, the
// latitude, is no number"); empty for a line that parses.
std::string WaypointLineFault(std::string_view line);
std::string TrackLineFault(std::string_view line);

// The line of waypoint `number` (1 for the first), without CR LF, into `out`. Cache triples that would make
// the line longer than 254 characters are left out from the end.
void FormatWaypointLine(const Waypoint& waypoint, int64_t number, LineBuilder& out);
void FormatTrackLine(const TrackPoint& point, LineBuilder& out);

// `text` without its leading and trailing spaces (0x20).
std::string_view TrimSpaces(std::string_view text) noexcept;
// A waypoint's name (at most 14 characters) or comment (at most 40) as a file keeps it: cut, and without
// leading and trailing spaces. Both are taken in this form wherever they enter the list, so that a list saves
// and loads back exactly, and no two names of a list can become one in a saved file.
std::string_view StoredText(std::string_view text, std::size_t length) noexcept;

}  // namespace trailmark::graph::ozi
