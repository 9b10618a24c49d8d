/*
 * Converts between the byte layouts of Garmin's records and the plain structures used by the rest
 * of the gps code. Constructors that take a structure fill data_ for sending, and the To...
 * methods decode data_ after a packet has been read into it. Both directions use the same offset
 * constants, which are checked at compile time against the record sizes. Angles travel as
 * semicircles or radians and become degrees, while times move between Garmin's epoch and seconds
 * since 1970. Bad numbers are saturated, wrapped or replaced by a default, not reported.
 */
#include "gps/garmin_records.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace trailmark::gps {

namespace garmin {
// The limits are tested before the cast because converting a double outside the range of the
// integer type is undefined in C++. NaN needs its own test, since it fails both comparisons and
// would reach the cast.
int32_t TruncateToInt32(double value) noexcept {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

int32_t WrappedSeconds(double seconds) noexcept {
  // The remainder of an infinity is NaN, and converting that to an integer is undefined.
  if (!std::isfinite(seconds)) return 0;
  // Exact: the remainder of a whole double by 2^32 is a whole number below 2^32 in magnitude.
  return WrappedTime(static_cast<int64_t>(std::fmod(std::trunc(seconds), 4294967296.0)));
}

// One degree gives 11930464. 180 degrees gives about 2147483647.8, which saturates to 2147483647,
// while -180 degrees still fits and truncates to -2147483647.
int32_t DegreesToSemicircles(double degrees) noexcept {
  return TruncateToInt32(degrees * kSemicirclesPerDegree);
}

double SemicirclesToDegrees(int32_t semicircles) noexcept {
  return static_cast<double>(semicircles) * kDegreesPerSemicircle;
}

// Longer text is cut without notice and shorter text is padded: in a field of 6, "CAMPSITE" is
// stored as "CAMPSI" and "HUT" as "HUT" with three spaces. Both loops share i, so exactly `width`
// bytes are written.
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
// Field offsets of the records, as Garmin's protocol lays them out. Each record's fields follow one another
// without gaps and end exactly at the record's wire size, which the asserts check, so no field is read or
// written beyond the record's bytes.
namespace d103 {  // waypoint: identifier, latitude, longitude, unused, comment, symbol, display
constexpr int kIdentifier = 0, kIdentifierWidth = 6;
constexpr int kLatitude = 6;  // semicircles, as the longitude
constexpr int kLongitude = 10;
constexpr int kUnused = 14;
constexpr int kComment = 18, kCommentWidth = 40;
constexpr int kSymbol = 58;
constexpr int kDisplay = 59;
static_assert(kLatitude == kIdentifier + kIdentifierWidth && kLongitude == kLatitude + 4 &&
              kUnused == kLongitude + 4 && kComment == kUnused + 4 && kSymbol == kComment + kCommentWidth &&
              kDisplay == kSymbol + 1 && kDisplay + 1 == WaypointD103::kSize);
}  // namespace d103

namespace d200 {  // route header: number
constexpr int kNumber = 0;
static_assert(kNumber + 1 == RouteHeaderD200::kSize);
}  // namespace d200

namespace d201 {  // route header: number, comment
constexpr int kNumber = 0;
constexpr int kName = 1, kNameWidth = 20;
static_assert(kName == kNumber + 1 && kName + kNameWidth == RouteHeaderD201::kSize);
}  // namespace d201

namespace track {  // D300 and D301 begin alike: latitude, longitude (semicircles), time
constexpr int kLatitude = 0;
constexpr int kLongitude = 4;
constexpr int kTime = 8;
// The first byte after the shared part: D300 has its new-track flag here, D301 its altitude.
constexpr int kEnd = 12;
static_assert(kLongitude == kLatitude + 4 && kTime == kLongitude + 4 && kEnd == kTime + 4);
}  // namespace track

namespace d300 {  // track point: position and time, new track
constexpr int kNewTrack = track::kEnd;
static_assert(kNewTrack + 1 == TrackPointD300::kSize);
}  // namespace d300

namespace d301 {  // track point: position and time, altitude, depth, new track
constexpr int kAltitude = track::kEnd;
constexpr int kDepth = 16;
constexpr int kNewTrack = 20;
// Altitude and depth take four bytes each, so the flag sits at 12 + 4 + 4 = 20 and the record is
// 21 bytes long.
static_assert(kDepth == kAltitude + 4 && kNewTrack == kDepth + 4 && kNewTrack + 1 == TrackPointD301::kSize);
}  // namespace d301

namespace d600 {  // date and time: month, day, year, hour, minute, second
constexpr int kMonth = 0;
constexpr int kDay = 1;
constexpr int kYear = 2;
constexpr int kHour = 4;
constexpr int kMinute = 6;
constexpr int kSecond = 7;
static_assert(kDay == kMonth + 1 && kYear == kDay + 1 && kHour == kYear + 2 && kMinute == kHour + 2 &&
              kSecond == kMinute + 1 && kSecond + 1 == DateTimeD600::kSize);
}  // namespace d600

namespace d700 {  // position: latitude, longitude (radians, doubles)
constexpr int kLatitude = 0;
constexpr int kLongitude = 8;
static_assert(kLongitude == kLatitude + 8 && kLongitude + 8 == PositionD700::kSize);
}  // namespace d700

namespace d800 {              // PVT
// The doubles start at 18, 26 and 34, which are not multiples of 8, so a struct with natural
// alignment could not be laid over these bytes; each field is read through its offset instead.
constexpr int kAltitude = 0;  // floats unless stated
constexpr int kEstimatedError = 4;
constexpr int kHorizontalError = 8;
constexpr int kVerticalError = 12;
constexpr int kFixType = 16;     // 16 bits
constexpr int kTimeOfWeek = 18;  // double
constexpr int kLatitude = 26;    // double, radians, as the longitude
constexpr int kLongitude = 34;
constexpr int kEast = 42;  // velocity, metres per second
constexpr int kNorth = 46;
constexpr int kUp = 50;
constexpr int kSeaLevelHeight = 54;
constexpr int kLeapSeconds = 58;    // 16 bits
constexpr int kWeekStartDays = 60;  // 32 bits
// Every offset is tied to the one before it, so a wrong field width stops the build. The last
// field ends at 60 + 4 = 64.
static_assert(kEstimatedError == kAltitude + 4 && kHorizontalError == kEstimatedError + 4 &&
              kVerticalError == kHorizontalError + 4 && kFixType == kVerticalError + 4 &&
              kTimeOfWeek == kFixType + 2 && kLatitude == kTimeOfWeek + 8 && kLongitude == kLatitude + 8 &&
              kEast == kLongitude + 8 && kNorth == kEast + 4 && kUp == kNorth + 4 &&
              kSeaLevelHeight == kUp + 4 && kLeapSeconds == kSeaLevelHeight + 4 &&
              kWeekStartDays == kLeapSeconds + 2 && kWeekStartDays + 4 == PvtD800::kSize);
}  // namespace d800

// Display values outside symbol-with-name, symbol-only and symbol-with-comment have no encoding; they are
// taken as symbol with name both ways.
int32_t KnownDisplay(int32_t display) noexcept {
  return display >= 0 && display <= 2 ? display : 0;
}

// The signed value is passed on as its two's complement bits; GetDegrees reverses the cast, so
// southern and western angles keep their sign.
void PutSemicircles(uint8_t* data, double degrees) noexcept {
  Put32(data, static_cast<uint32_t>(garmin::DegreesToSemicircles(degrees)));
}

double GetDegrees(const uint8_t* data) noexcept {
  return garmin::SemicirclesToDegrees(static_cast<int32_t>(Get32(data)));
}

void PutTrackPosition(uint8_t* data, const GpsTrackPoint& point) noexcept {
  PutSemicircles(data + track::kLatitude, point.latitude);
  PutSemicircles(data + track::kLongitude, point.longitude);
  // Subtracting as unsigned makes times before Garmin's epoch wrap instead of overflowing a signed
  // integer. 631065600 is sent as 0, and 0 as 3663901696.
  Put32(data + track::kTime,
        static_cast<uint32_t>(point.time) - static_cast<uint32_t>(garmin::kGarminEpochOffset));
}

void GetTrackPosition(const uint8_t* data, GpsTrackPoint& point) noexcept {
  point.latitude = GetDegrees(data + track::kLatitude);
  point.longitude = GetDegrees(data + track::kLongitude);
  // The sum is formed in 64 bits because it can exceed 32: the 3663901696 sent for time 0 comes
  // back as 4294967296, which wraps to 0 again.
  point.time = WrappedTime(int64_t{Get32(data + track::kTime)} + garmin::kGarminEpochOffset);
}
}  // namespace

// The id is a parameter because the same layout travels under one packet id in waypoint transfers
// and another in route transfers.
WaypointD103::WaypointD103(uint8_t id) : FixedGarminRecord(id) {}

WaypointD103::WaypointD103(uint8_t id, const GpsWaypoint& waypoint) : FixedGarminRecord(id) {
  using namespace d103;
  garmin::WriteTextField(&data_[kIdentifier], kIdentifierWidth, waypoint.identifier.CStr());
  PutSemicircles(&data_[kLatitude], waypoint.latitude);
  PutSemicircles(&data_[kLongitude], waypoint.longitude);
  // These four bytes carry no data but are part of the record, so they are sent with a fixed
  // value.
  Put32(&data_[kUnused], 0);
  garmin::WriteTextField(&data_[kComment], kCommentWidth, waypoint.comment.CStr());
  // The wire has one byte for the symbol, so only the low 8 bits of the number are sent.
  data_[kSymbol] = static_cast<uint8_t>(waypoint.symbol);
  data_[kDisplay] = static_cast<uint8_t>(KnownDisplay(waypoint.display));
}

void WaypointD103::ToWaypoint(GpsWaypoint& waypoint) const {
  using namespace d103;
  garmin::ReadTextField(&data_[kIdentifier], kIdentifierWidth, waypoint.identifier);
  waypoint.latitude = GetDegrees(&data_[kLatitude]);
  waypoint.longitude = GetDegrees(&data_[kLongitude]);
  garmin::ReadTextField(&data_[kComment], kCommentWidth, waypoint.comment);
  waypoint.symbol = data_[kSymbol];
  // Maps an undefined display byte to 0, so callers see only 0, 1 or 2.
  waypoint.display = KnownDisplay(data_[kDisplay]);
}

RouteHeaderD200::RouteHeaderD200(const GpsRouteHeader& header) noexcept
    : FixedGarminRecord(garmin::kIdRouteHeader) {
  data_[d200::kNumber] = static_cast<uint8_t>(header.number);
}

void RouteHeaderD200::ToRouteHeader(GpsRouteHeader& header) const {
  header.number = data_[d200::kNumber];
  // D200 has no name field. Clearing the name keeps one already in the caller's structure from
  // passing as this route's.
  header.name.Assign({});
}

RouteHeaderD201::RouteHeaderD201(const GpsRouteHeader& header) noexcept
    : FixedGarminRecord(garmin::kIdRouteHeader) {
  data_[d201::kNumber] = static_cast<uint8_t>(header.number);
  garmin::WriteTextField(&data_[d201::kName], d201::kNameWidth, header.name.CStr());
}

void RouteHeaderD201::ToRouteHeader(GpsRouteHeader& header) const {
  header.number = data_[d201::kNumber];
  garmin::ReadTextField(&data_[d201::kName], d201::kNameWidth, header.name);
}

TrackPointD300::TrackPointD300(const GpsTrackPoint& point) noexcept
    : FixedGarminRecord(garmin::kIdTrackPoint) {
  PutTrackPosition(data_.data(), point);
  data_[d300::kNewTrack] = point.newTrack;
}

void TrackPointD300::ToTrackPoint(GpsTrackPoint& point) const {
  GetTrackPosition(data_.data(), point);
  // Any non-zero byte counts as set, so callers get exactly 0 or 1.
  point.newTrack = data_[d300::kNewTrack] != 0 ? 1 : 0;
}

TrackPointD301::TrackPointD301(const GpsTrackPoint& point) noexcept
    : FixedGarminRecord(garmin::kIdTrackPoint) {
  PutTrackPosition(data_.data(), point);
  // The gps track point supplies neither altitude nor depth, so both fields carry the protocol's
  // "no value" marker; a 0 would read as a real measurement.
  Put32(&data_[d301::kAltitude], garmin::kNoValueBits);
  Put32(&data_[d301::kDepth], garmin::kNoValueBits);
  data_[d301::kNewTrack] = point.newTrack;
}

void TrackPointD301::ToTrackPoint(GpsTrackPoint& point) const {
  GetTrackPosition(data_.data(), point);
  point.newTrack = data_[d301::kNewTrack] != 0 ? 1 : 0;
}

// Fills a broken-down UTC time and lets timegm count the seconds, independent of the computer's
// time zone. Month 12, day 31, year 1989 at midnight gives 631065600, the same value as
// kGarminEpochOffset. timegm normalizes fields outside their usual range instead of rejecting
// them.
int32_t DateTimeD600::DateTimeToSeconds() const noexcept {
  std::tm broken{};
  using namespace d600;
  broken.tm_sec = data_[kSecond];
  broken.tm_min = data_[kMinute];
  broken.tm_hour = Get16(&data_[kHour]);
  broken.tm_mday = data_[kDay];
  // std::tm counts months from 0 and years from 1900, so December 1989 becomes month 11 of year
  // 89.
  broken.tm_mon = data_[kMonth] - 1;
  broken.tm_year = Get16(&data_[kYear]) - 1900;
  broken.tm_isdst = 0;
  return WrappedTime(static_cast<int64_t>(timegm(&broken)));
}

void PositionD700::PositionToFix(GpsFix& fix) const noexcept {
  // The record holds only two angles. Resetting the whole fix first leaves the other fields at
  // their defaults, with no values from an earlier fix.
  fix = GpsFix{};
  fix.fixType = kFixPositionOnly;
  fix.latitude = GetDouble(&data_[d700::kLatitude]) * garmin::kDegreesPerRadian;
  fix.longitude = GetDouble(&data_[d700::kLongitude]) * garmin::kDegreesPerRadian;
}

// Reads the raw fields first and converts them afterwards. The fix is not reset as in
// PositionToFix; the values are assigned one by one.
void PvtD800::PvtToFix(GpsFix& fix) const noexcept {
  using namespace d800;
  const float altitude = GetFloat(&data_[kAltitude]);
  const float horizontalError = GetFloat(&data_[kHorizontalError]);
  const float verticalError = GetFloat(&data_[kVerticalError]);
  const uint16_t fixType = Get16(&data_[kFixType]);
  const double timeOfWeek = GetDouble(&data_[kTimeOfWeek]);
  const double latitude = GetDouble(&data_[kLatitude]);
  const double longitude = GetDouble(&data_[kLongitude]);
  const float east = GetFloat(&data_[kEast]);
  const float north = GetFloat(&data_[kNorth]);
  const float up = GetFloat(&data_[kUp]);
  const float seaLevelHeight = GetFloat(&data_[kSeaLevelHeight]);
  const uint16_t leapSeconds = Get16(&data_[kLeapSeconds]);
  const uint32_t weekStartDays = Get32(&data_[kWeekStartDays]);

  // Types 2 to 5 are passed on unchanged; other values become kFixInvalid. The position and the
  // other values are filled in even then, so callers must look at fixType before using them.
  fix.fixType = fixType >= 2 && fixType <= 5 ? static_cast<int32_t>(fixType) : int32_t{kFixInvalid};
  fix.latitude = latitude * garmin::kDegreesPerRadian;
  fix.longitude = longitude * garmin::kDegreesPerRadian;
  // Adds the days up to the start of the week and the seconds within it, then takes off the leap
  // seconds to get from GPS time to UTC. With 7 days, 100 seconds and 13 leap seconds the result
  // is 631065600 + 604800 + 100 - 13 = 631670487. The multiplication is done in double, so a large
  // day count cannot overflow 32 bits.
  fix.time = garmin::WrappedSeconds(static_cast<double>(garmin::kGarminEpochOffset) +
                                    weekStartDays * 86400.0 + timeOfWeek - leapSeconds);
  // The two heights are added to give the altitude that is reported.
  fix.altitude = altitude + seaLevelHeight;
  // Compatibility: the 3-D speed, vertical velocity included, not the ground speed (docs/compatibility.md).
  fix.speed = std::sqrt(east * east + north * north + up * up);
  constexpr float kPi = 3.1415927f;
  // The course is in radians, clockwise from north. Negating both arguments and adding pi moves
  // the result of atan2 from -pi..pi to 0..2 pi: due east gives -pi/2 + pi = pi/2, and due north
  // gives 0. At 0.1 m/s or less the direction would be mostly noise, so the course is 0.
  fix.course = fix.speed > 0.1f ? std::atan2(-east, -north) + kPi : 0.0f;
  // Both errors are reported at half the value the receiver sends.
  fix.horizontalError = horizontalError * 0.5f;
  fix.verticalError = verticalError * 0.5f;
}

}  // namespace trailmark::gps
