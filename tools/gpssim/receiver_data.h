// What the simulated receiver holds: waypoints, routes and the track log.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace trailmark::gpssim {

struct Waypoint {
  std::string name;
  double latitude = 0;   // degrees, WGS 84
  double longitude = 0;  // degrees
  int64_t time = 0;      // seconds since 1970, 0 when unknown
  int symbol = 0;
  int display = 0;  // 0 symbol and name, 1 symbol only, 2 symbol and comment
  std::string comment;
};

struct Route {
  int number = 0;
  std::string comment;
  std::vector<Waypoint> points;
};

struct TrackPoint {
  double latitude = 0;
  double longitude = 0;
  int64_t time = 0;
  bool newSegment = false;
  double altitude = NAN;  // metres, NaN when unknown
};

struct ReceiverData {
  std::vector<Waypoint> waypoints;
  std::vector<Route> routes;
  std::vector<TrackPoint> track;
};

}  // namespace trailmark::gpssim
