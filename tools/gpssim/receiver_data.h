// What the simulated receiver holds: waypoints, routes and the track log.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace trailmark::gpssim {

// Records read from a file keep the fields of their line as read (`fileFields`), so that saving writes back
// what the receiver does not use (altitudes, colours, proximity, the graph library's cache fields ...). A
// record received from the host has none.

struct Waypoint {
  std::string name;
  double latitude = 0;   // degrees, WGS 84
  double longitude = 0;  // degrees
  int64_t time = 0;      // seconds since 1970, 0 when unknown
  int symbol = 0;
  int display = 0;  // 0 symbol and name, 1 symbol only, 2 symbol and comment
  std::string comment;
  std::vector<std::string> fileFields;
};

struct Route {
  int number = 0;
  std::string comment;
  std::vector<Waypoint> points;
  std::vector<std::string> fileFields;  // of the R line
};

struct TrackPoint {
  double latitude = 0;
  double longitude = 0;
  int64_t time = 0;  // 0 when unknown
  bool newSegment = false;
  double altitude = NAN;  // metres, NaN when unknown
  std::vector<std::string> fileFields;
};

// The name of a track log that none was given for, as receivers call theirs.
inline constexpr const char* kDefaultTrackName = "ACTIVE LOG";

struct TrackLog {
  std::string name;                     // the track header's name (D310); empty when none is known
  std::vector<std::string> fileFields;  // of the track file's description line
  std::vector<TrackPoint> points;
};

struct ReceiverData {
  std::vector<Waypoint> waypoints;
  std::vector<Route> routes;
  TrackLog track;
};

}  // namespace trailmark::gpssim
