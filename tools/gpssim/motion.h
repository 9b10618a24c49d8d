// The scripted motion of the simulated receiver: where it is, how fast it moves and what time it is, as a
// function of the seconds since the simulator started.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/gpssim/receiver_data.h"

namespace trailmark::gpssim {

struct Fix {
  double latitude = 0;       // degrees, WGS 84
  double longitude = 0;      // degrees
  double altitude = 0;       // metres above mean sea level
  double speed = 0;          // metres per second over ground
  double course = 0;         // degrees clockwise from true north, 0 to 360
  double velocityEast = 0;   // metres per second
  double velocityNorth = 0;  // metres per second
  double utc = 0;            // seconds since 1970-01-01 00:00 UTC, with fraction
};

struct MotionScript {
  double latitude = 51.4779;
  double longitude = -0.0015;
  double altitude = 45.0;
  double speed = 0;              // metres per second
  double course = 0;             // degrees
  std::vector<TrackPoint> path;  // when not empty, followed at `speed` from its first point
  bool loopPath = false;
  double startUtc = 0;
};

class Motion {
 public:
  explicit Motion(MotionScript script);
  Fix At(double elapsedSeconds) const;

 private:
  Fix AlongPath(double distance) const;

  MotionScript script_;
  std::vector<double> cumulative_;  // distance from the first path point to each point, metres
};

// Great-circle distance in metres (haversine on the sphere of radius 6371008.8 m, good to about 0.5 %).
double DistanceMetres(double latitude1, double longitude1, double latitude2, double longitude2);
// Initial great-circle bearing in degrees, 0 to 360.
double BearingDegrees(double latitude1, double longitude1, double latitude2, double longitude2);

}  // namespace trailmark::gpssim
