/*
 * Turns a number of elapsed seconds into a complete fix, either by following a list of path points
 * or by holding one course from a start position. The constructor sums the leg lengths once, and
 * At then finds the leg for the distance covered so far. Nothing changes after construction, so
 * each fix is computed afresh from the elapsed time, and calls may skip ahead without rounding
 * errors building up.
 */
#include "tools/gpssim/motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trailmark::gpssim {
namespace {

constexpr double kEarthRadius = 6371008.8;  // mean radius, metres (IUGG)
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// Brings a longitude into the range from -180 up to but not including 180: 190 becomes -170, and
// 180 itself becomes -180.
double WrapLongitude(double longitude) {
  while (longitude >= 180) longitude -= 360;
  while (longitude < -180) longitude += 360;
  return longitude;
}

void SetVelocity(Fix& fix) {
  fix.velocityEast = fix.speed * std::sin(fix.course * kRadiansPerDegree);
  fix.velocityNorth = fix.speed * std::cos(fix.course * kRadiansPerDegree);
}

}  // namespace

double DistanceMetres(double latitude1, double longitude1, double latitude2, double longitude2) {
  const double phi1 = latitude1 * kRadiansPerDegree;
  const double phi2 = latitude2 * kRadiansPerDegree;
  const double dPhi = phi2 - phi1;
  const double dLambda = (longitude2 - longitude1) * kRadiansPerDegree;
  const double a =
      std::pow(std::sin(dPhi / 2), 2) + std::cos(phi1) * std::cos(phi2) * std::pow(std::sin(dLambda / 2), 2);
  // Rounding can lift the root just above 1 for opposite points, where asin would give NaN.
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

double BearingDegrees(double latitude1, double longitude1, double latitude2, double longitude2) {
  const double phi1 = latitude1 * kRadiansPerDegree;
  const double phi2 = latitude2 * kRadiansPerDegree;
  const double dLambda = (longitude2 - longitude1) * kRadiansPerDegree;
  const double y = std::sin(dLambda) * std::cos(phi2);
  const double x = std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLambda);
  const double bearing = std::atan2(y, x) / kRadiansPerDegree;
  return bearing < 0 ? bearing + 360 : bearing;
}

Motion::Motion(MotionScript script) : script_(std::move(script)) {
  if (script_.path.empty()) return;
  // The closing leg has to be in the path before the sums are built, so that the total covers a
  // whole lap.
  if (script_.loopPath && script_.path.size() > 1) script_.path.push_back(script_.path.front());
  cumulative_.push_back(0);
  for (size_t i = 1; i < script_.path.size(); ++i) {
    const TrackPoint& a = script_.path[i - 1];
    const TrackPoint& b = script_.path[i];
    cumulative_.push_back(cumulative_.back() +
                          DistanceMetres(a.latitude, a.longitude, b.latitude, b.longitude));
  }
}

Fix Motion::AlongPath(double distance) const {
  const auto& path = script_.path;
  Fix fix;
  fix.speed = script_.speed;
  const double total = cumulative_.back();
  // A single point, or points that all coincide, leave no leg to follow; returning here also keeps
  // fmod from dividing by zero.
  if (total <= 0 || path.size() == 1) {
    fix.latitude = path.front().latitude;
    fix.longitude = path.front().longitude;
    fix.altitude = std::isnan(path.front().altitude) ? script_.altitude : path.front().altitude;
    fix.speed = 0;
    return fix;
  }
  if (script_.loopPath) {
    distance = std::fmod(distance, total);
  } else if (distance >= total) {
    distance = total;
    fix.speed = 0;
  }
  size_t segment = 1;
  while (segment + 1 < path.size() && cumulative_[segment] < distance) ++segment;
  const TrackPoint& a = path[segment - 1];
  const TrackPoint& b = path[segment];
  const double length = cumulative_[segment] - cumulative_[segment - 1];
  const double share = length > 0 ? (distance - cumulative_[segment - 1]) / length : 1.0;
  fix.latitude = a.latitude + (b.latitude - a.latitude) * share;
  fix.longitude = WrapLongitude(a.longitude + (b.longitude - a.longitude) * share);
  // NaN marks a point without an altitude, and the script's altitude stands in for it.
  const double altitudeA = std::isnan(a.altitude) ? script_.altitude : a.altitude;
  const double altitudeB = std::isnan(b.altitude) ? script_.altitude : b.altitude;
  fix.altitude = altitudeA + (altitudeB - altitudeA) * share;
  fix.course = BearingDegrees(a.latitude, a.longitude, b.latitude, b.longitude);
  return fix;
}

Fix Motion::At(double elapsedSeconds) const {
  Fix fix;
  const double distance = script_.speed * elapsedSeconds;
  if (!script_.path.empty()) {
    fix = AlongPath(distance);
  } else {
    // Constant course on the sphere, stepped as a rhumb line: fine for the few kilometres a test covers.
    fix.speed = script_.speed;
    fix.course = script_.course;
    const double course = script_.course * kRadiansPerDegree;
    const double dLatitude = distance * std::cos(course) / kEarthRadius / kRadiansPerDegree;
    fix.latitude = std::clamp(script_.latitude + dLatitude, -89.999, 89.999);
    // Degrees of longitude shrink towards the poles, so the latitude halfway along sets their
    // length; the clamp above keeps its cosine from reaching zero.
    const double middle = (script_.latitude + fix.latitude) / 2 * kRadiansPerDegree;
    const double dLongitude =
        distance * std::sin(course) / (kEarthRadius * std::cos(middle)) / kRadiansPerDegree;
    fix.longitude = WrapLongitude(script_.longitude + dLongitude);
    fix.altitude = script_.altitude;
  }
  // Has to follow both branches, because AlongPath may have set the speed to zero.
  SetVelocity(fix);
  fix.utc = script_.startUtc + elapsedSeconds;
  return fix;
}

}  // namespace trailmark::gpssim
