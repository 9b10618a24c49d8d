// Garmin's data layouts (D103 waypoint, D200/D201 route headers, D300/D301 track points, D600 date and time,
// D700 position, D800 PVT) and their conversions to and from the gps records.
#pragma once

#include <cstdint>

#include "gps/garmin_packets.h"
#include "gps/gps_records.h"

namespace trailmark::gps {

namespace garmin {
// 2^31 semicircles are 180 degrees.
// Compatibility: the program's 10-digit factors, not 2^31 / 180 exactly (docs/compatibility.md).
inline constexpr double kSemicirclesPerDegree = 11930464.71;
inline constexpr double kDegreesPerSemicircle = 8.381903172e-8;
inline constexpr double kDegreesPerRadian = 57.29577951308232;
// Garmin time counts from 1989-12-31 00:00 UTC.
inline constexpr int32_t kGarminEpochOffset = 631065600;
// The bit pattern 1.0e25, the protocol's marker for "no value" in float fields.
inline constexpr uint32_t kNoValueBits = 0x69045951;

// Truncated toward zero; angles outside what 32 bits hold saturate, NaN gives 0.
int32_t DegreesToSemicircles(double degrees) noexcept;
double SemicirclesToDegrees(int32_t semicircles) noexcept;
// Truncated toward zero, saturating at the ends of the 32-bit range; NaN gives 0.
int32_t TruncateToInt32(double value) noexcept;
// Seconds since 1970 computed in floating point, truncated toward zero and wrapped as WrappedTime; 0 for a
// value that is no number.
int32_t WrappedSeconds(double seconds) noexcept;

// Fixed-width, space-padded text fields without terminator.
void WriteTextField(uint8_t* field, int width, const char* text) noexcept;
// Drops trailing spaces and copies at most `Capacity` characters.
template <std::size_t Capacity>
void ReadTextField(const uint8_t* field, int width, BoundedText<Capacity>& text) noexcept {
  int length = width;
  while (length > 0 && field[length - 1] == ' ') --length;
  text.Assign(std::string_view(reinterpret_cast<const char*>(field), static_cast<std::size_t>(length)));
}
}  // namespace garmin

// Waypoint records.
class WaypointRecord : public GarminRecord {
 public:
  virtual void ToWaypoint(GpsWaypoint& waypoint) const = 0;
};

// D103: packet id 35 in a waypoint transfer, 30 in a route transfer.
class WaypointD103 final : public FixedGarminRecord<60, WaypointRecord> {
 public:
  explicit WaypointD103(uint8_t id);
  WaypointD103(uint8_t id, const GpsWaypoint& waypoint);
  void ToWaypoint(GpsWaypoint& waypoint) const override;
};

// Route header records (packet id 29).
class RouteHeaderRecord : public GarminRecord {
 public:
  virtual void ToRouteHeader(GpsRouteHeader& header) const = 0;
};

class RouteHeaderD200 final : public FixedGarminRecord<1, RouteHeaderRecord> {
 public:
  RouteHeaderD200() noexcept : FixedGarminRecord(garmin::kIdRouteHeader) {}
  explicit RouteHeaderD200(const GpsRouteHeader& header) noexcept;
  void ToRouteHeader(GpsRouteHeader& header) const override;
};

class RouteHeaderD201 final : public FixedGarminRecord<21, RouteHeaderRecord> {
 public:
  RouteHeaderD201() noexcept : FixedGarminRecord(garmin::kIdRouteHeader) {}
  explicit RouteHeaderD201(const GpsRouteHeader& header) noexcept;
  void ToRouteHeader(GpsRouteHeader& header) const override;
};

// Track point records (packet id 34).
class TrackPointRecord : public GarminRecord {
 public:
  virtual void ToTrackPoint(GpsTrackPoint& point) const = 0;
};

class TrackPointD300 final : public FixedGarminRecord<13, TrackPointRecord> {
 public:
  TrackPointD300() noexcept : FixedGarminRecord(garmin::kIdTrackPoint) {}
  explicit TrackPointD300(const GpsTrackPoint& point) noexcept;
  void ToTrackPoint(GpsTrackPoint& point) const override;
};

class TrackPointD301 final : public FixedGarminRecord<21, TrackPointRecord> {
 public:
  TrackPointD301() noexcept : FixedGarminRecord(garmin::kIdTrackPoint) {}
  explicit TrackPointD301(const GpsTrackPoint& point) noexcept;
  void ToTrackPoint(GpsTrackPoint& point) const override;
};

// D600 date and time (packet id 14); the receiver's clock is UTC.
class DateTimeD600 final : public FixedGarminRecord<8> {
 public:
  DateTimeD600() noexcept : FixedGarminRecord(garmin::kIdDateTime) {}
  int32_t DateTimeToSeconds() const noexcept;
};

// D700 position (packet id 17): latitude and longitude in radians.
class PositionD700 final : public FixedGarminRecord<16> {
 public:
  PositionD700() noexcept : FixedGarminRecord(garmin::kIdPosition) {}
  void PositionToFix(GpsFix& fix) const noexcept;
};

// D800 position, velocity and time (packet id 51).
class PvtD800 final : public FixedGarminRecord<64> {
 public:
  PvtD800() noexcept : FixedGarminRecord(garmin::kIdPvt) {}
  void PvtToFix(GpsFix& fix) const noexcept;
};

}  // namespace trailmark::gps
