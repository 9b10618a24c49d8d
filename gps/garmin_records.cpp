#include "gps/garmin_records.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace trailmark::gps {

namespace garmin {
int32_t TruncateToInt32(double value) noexcept {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

int32_t WrappedSeconds(double seconds) noexcept {
  if (!std::isfinite(seconds)) return 0;
  // Exact: the remainder of a whole double by 2^32 is a whole number below 2^32 in magnitude.
  return WrappedTime(static_cast<int64_t>(std::fmod(std::trunc(seconds), 4294967296.0)));
}

int32_t DegreesToSemicircles(double degrees) noexcept {
  return TruncateToInt32(degrees * kSemicirclesPerDegree);
}

double SemicirclesToDegrees(int32_t semicircles) noexcept {
  return static_cast<double>(semicircles) * kDegreesPerSemicircle;
}

void WriteTextField(uint8_t* field, int width, const char* text) noexcept {
  int i = 0;
  for (; i < width && text[i] != '\0'; ++i) field[i] = static_cast<uint8_t>(text[i]);
  for (; i < width; ++i) field[i] = ' ';
}
}  // namespace garmin

using garmin::Get16;
using garmin::Get32;
using garmin::GetDouble;
using garmin::GetFloat;
using garmin::Put32;

namespace {
// Display values outside symbol-with-name, symbol-only and symbol-with-comment have no encoding; they are
// taken as symbol with name both ways.
int32_t KnownDisplay(int32_t display) noexcept {
  return display >= 0 && display <= 2 ? display : 0;
}

void PutSemicircles(uint8_t* data, double degrees) noexcept {
  Put32(data, static_cast<uint32_t>(garmin::DegreesToSemicircles(degrees)));
}

double GetDegrees(const uint8_t* data) noexcept {
  return garmin::SemicirclesToDegrees(static_cast<int32_t>(Get32(data)));
}

void PutTrackPosition(uint8_t* data, const GpsTrackPoint& point) noexcept {
  PutSemicircles(data, point.latitude);
  PutSemicircles(data + 4, point.longitude);
  Put32(data + 8, static_cast<uint32_t>(point.time) - static_cast<uint32_t>(garmin::kGarminEpochOffset));
}

void GetTrackPosition(const uint8_t* data, GpsTrackPoint& point) noexcept {
  point.latitude = GetDegrees(data);
  point.longitude = GetDegrees(data + 4);
  point.time = WrappedTime(int64_t{Get32(data + 8)} + garmin::kGarminEpochOffset);
}
}  // namespace

WaypointD103::WaypointD103(uint8_t id) : FixedGarminRecord(id) {}

WaypointD103::WaypointD103(uint8_t id, const GpsWaypoint& waypoint) : FixedGarminRecord(id) {
  garmin::WriteTextField(&data_[0], 6, waypoint.identifier.CStr());
  PutSemicircles(&data_[6], waypoint.latitude);
  PutSemicircles(&data_[10], waypoint.longitude);
  Put32(&data_[14], 0);
  garmin::WriteTextField(&data_[18], 40, waypoint.comment.CStr());
  data_[58] = static_cast<uint8_t>(waypoint.symbol);
  data_[59] = static_cast<uint8_t>(KnownDisplay(waypoint.display));
}

void WaypointD103::ToWaypoint(GpsWaypoint& waypoint) const {
  garmin::ReadTextField(&data_[0], 6, waypoint.identifier);
  waypoint.latitude = GetDegrees(&data_[6]);
  waypoint.longitude = GetDegrees(&data_[10]);
  garmin::ReadTextField(&data_[18], 40, waypoint.comment);
  waypoint.symbol = data_[58];
  waypoint.display = KnownDisplay(data_[59]);
}

RouteHeaderD200::RouteHeaderD200(const GpsRouteHeader& header) noexcept
    : FixedGarminRecord(garmin::kIdRouteHeader) {
  data_[0] = static_cast<uint8_t>(header.number);
}

void RouteHeaderD200::ToRouteHeader(GpsRouteHeader& header) const {
  header.number = data_[0];
  header.name.Assign({});
}

RouteHeaderD201::RouteHeaderD201(const GpsRouteHeader& header) noexcept
    : FixedGarminRecord(garmin::kIdRouteHeader) {
  data_[0] = static_cast<uint8_t>(header.number);
  garmin::WriteTextField(&data_[1], 20, header.name.CStr());
}

void RouteHeaderD201::ToRouteHeader(GpsRouteHeader& header) const {
  header.number = data_[0];
  garmin::ReadTextField(&data_[1], 20, header.name);
}

TrackPointD300::TrackPointD300(const GpsTrackPoint& point) noexcept
    : FixedGarminRecord(garmin::kIdTrackPoint) {
  PutTrackPosition(&data_[0], point);
  data_[12] = point.newTrack;
}

void TrackPointD300::ToTrackPoint(GpsTrackPoint& point) const {
  GetTrackPosition(&data_[0], point);
  point.newTrack = data_[12] != 0 ? 1 : 0;
}

TrackPointD301::TrackPointD301(const GpsTrackPoint& point) noexcept
    : FixedGarminRecord(garmin::kIdTrackPoint) {
  PutTrackPosition(&data_[0], point);
  Put32(&data_[12], garmin::kNoValueBits);
  Put32(&data_[16], garmin::kNoValueBits);
  data_[20] = point.newTrack;
}

void TrackPointD301::ToTrackPoint(GpsTrackPoint& point) const {
  GetTrackPosition(&data_[0], point);
  point.newTrack = data_[20] != 0 ? 1 : 0;
}

int32_t DateTimeD600::DateTimeToSeconds() const noexcept {
  std::tm broken{};
  broken.tm_sec = data_[7];
  broken.tm_min = data_[6];
  broken.tm_hour = Get16(&data_[4]);
  broken.tm_mday = data_[1];
  broken.tm_mon = data_[0] - 1;
  broken.tm_year = Get16(&data_[2]) - 1900;
  broken.tm_isdst = 0;
  return WrappedTime(static_cast<int64_t>(timegm(&broken)));
}

void PositionD700::PositionToFix(GpsFix& fix) const noexcept {
  fix = GpsFix{};
  fix.fixType = kFixPositionOnly;
  fix.latitude = GetDouble(&data_[0]) * garmin::kDegreesPerRadian;
  fix.longitude = GetDouble(&data_[8]) * garmin::kDegreesPerRadian;
}

void PvtD800::PvtToFix(GpsFix& fix) const noexcept {
  const float altitude = GetFloat(&data_[0]);
  const float horizontalError = GetFloat(&data_[8]);
  const float verticalError = GetFloat(&data_[12]);
  const uint16_t fixType = Get16(&data_[16]);
  const double timeOfWeek = GetDouble(&data_[18]);
  const double latitude = GetDouble(&data_[26]);
  const double longitude = GetDouble(&data_[34]);
  const float east = GetFloat(&data_[42]);
  const float north = GetFloat(&data_[46]);
  const float up = GetFloat(&data_[50]);
  const float seaLevelHeight = GetFloat(&data_[54]);
  const uint16_t leapSeconds = Get16(&data_[58]);
  const uint32_t weekStartDays = Get32(&data_[60]);

  fix.fixType = fixType >= 2 && fixType <= 5 ? static_cast<int32_t>(fixType) : int32_t{kFixInvalid};
  fix.latitude = latitude * garmin::kDegreesPerRadian;
  fix.longitude = longitude * garmin::kDegreesPerRadian;
  fix.time = garmin::WrappedSeconds(static_cast<double>(garmin::kGarminEpochOffset) +
                                    weekStartDays * 86400.0 + timeOfWeek - leapSeconds);
  fix.altitude = altitude + seaLevelHeight;
  // Compatibility: the 3-D speed, vertical velocity included, not the ground speed (docs/compatibility.md).
  fix.speed = std::sqrt(east * east + north * north + up * up);
  constexpr float kPi = 3.1415927f;
  fix.course = fix.speed > 0.1f ? std::atan2(-east, -north) + kPi : 0.0f;
  fix.horizontalError = horizontalError * 0.5f;
  fix.verticalError = verticalError * 0.5f;
}

}  // namespace trailmark::gps
