// Reads the waypoints and track points of a GPX file, as Debian's gpsbabel writes them, for tests that use
// gpsbabel as the other program that reads and writes our formats.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trailmark::testing {

struct GpxPoint {
  double lat = 0.0, lon = 0.0;
  std::string name;  // waypoints
  std::string comment;
  std::optional<double> time;       // seconds since 1970, with the file's fraction
  std::optional<double> elevation;  // metres
  int segment = 0;                  // track points: the number of the trkseg, from 1
};

// The `wpt` or `trkpt` elements of a GPX text, in file order.
std::vector<GpxPoint> ParseGpx(const std::string& gpx, std::string_view tag);

// "2001-01-01T00:00:07.250Z" as seconds since 1970; nothing for an empty or malformed text.
std::optional<double> GpxTime(const std::string& text);
// A time as GPX writes it, to the second.
std::string GpxTimeText(long long time);

}  // namespace trailmark::testing
