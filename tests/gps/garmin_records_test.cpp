// Garmin data layouts: semicircles, Garmin time, text fields, and the conversions of each record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "gps/garmin_records.h"
#include "tests/gps/garmin_frames.h"

namespace trailmark::gps {
namespace {

using testing::Bytes;

// Wraps raw record bytes in a packet under the given id, the form in which ReadFrom takes them.
GarminPacket Packet(uint8_t id, const Bytes& data) {
  GarminPacket packet;
  packet.Set(id, data.data(), static_cast<int32_t>(data.size()));
  return packet;
}

// Copies the bytes out, so the result outlives a temporary record, as in
// DataOf(RouteHeaderD200(header)).
Bytes DataOf(const GarminRecord& record) {
  return Bytes(record.Data(), record.Data() + record.Size());
}

TEST(SemicircleTest, ConvertsBothWaysTruncatingTowardZero) {
  // One degree is 2^31 / 180, about 11930464.71 units, so 48.1173 degrees is 574061749.6 and loses
  // its fraction. -0.5 is -5965232.4 and becomes -5965232, where rounding down would give
  // -5965233.
  EXPECT_EQ(garmin::DegreesToSemicircles(48.1173), 574061749);
  EXPECT_EQ(garmin::DegreesToSemicircles(-0.5), -5965232);
  // The 0.36 of a unit cut off above is worth about 3e-8 degrees, hence -0.49999997 and not -0.5.
  EXPECT_NEAR(garmin::SemicirclesToDegrees(-5965232), -0.49999997, 1e-8);
  EXPECT_LT(garmin::SemicirclesToDegrees(-5965232), 0.0);
  EXPECT_NEAR(garmin::SemicirclesToDegrees(garmin::DegreesToSemicircles(-151.2)), -151.2, 1e-6);
  // Angles beyond what 32 bits hold saturate instead of overflowing.
  EXPECT_EQ(garmin::DegreesToSemicircles(1e6), INT32_MAX);
  EXPECT_EQ(garmin::DegreesToSemicircles(-1e6), INT32_MIN);
  // NaN compares false with both limits, so a range check alone would let it through to a cast
  // that is undefined in C++.
  EXPECT_EQ(garmin::DegreesToSemicircles(std::nan("")), 0);
}

// Pins the D103 offsets: identifier at 0, latitude at 6, longitude at 10, four zero bytes at 14,
// comment at 18, symbol at 58, display at 59. The same bytes are then read back, so both
// directions have to agree on the layout.
TEST(WaypointD103Test, BuildsTheSixtyByteLayout) {
  GpsWaypoint waypoint;
  waypoint.identifier.Assign("AB");
  waypoint.comment.Assign("0123456789012345678901234567890123456789XXXXX");
  waypoint.latitude = 48.1173;
  waypoint.longitude = -0.5;
  // The symbol has one byte in the record, so 0x1FF goes out as 0xFF and comes back as 255.
  waypoint.symbol = 0x1FF;
  waypoint.display = 2;
  const WaypointD103 record(garmin::kIdWaypoint, waypoint);
  const Bytes data = DataOf(record);
  ASSERT_EQ(data.size(), 60u);
  EXPECT_EQ(record.Id(), 35);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 6), (Bytes{'A', 'B', ' ', ' ', ' ', ' '}));
  EXPECT_EQ(static_cast<int32_t>(garmin::Get32(&data[6])), 574061749);
  EXPECT_EQ(static_cast<int32_t>(garmin::Get32(&data[10])), -5965232);
  EXPECT_EQ(garmin::Get32(&data[14]), 0u);
  EXPECT_EQ(std::string(data.begin() + 18, data.begin() + 58), "0123456789012345678901234567890123456789");
  EXPECT_EQ(data[58], 0xFF);
  EXPECT_EQ(data[59], 2);

  GpsWaypoint back;
  WaypointD103 received(garmin::kIdWaypoint);
  received.ReadFrom(Packet(35, data));
  received.ToWaypoint(back);
  // The blanks that filled the field to six characters are dropped again on receipt.
  EXPECT_EQ(back.identifier.View(), "AB");
  EXPECT_EQ(back.comment.View(), "0123456789012345678901234567890123456789");
  EXPECT_NEAR(back.latitude, 48.1173, 1e-6);
  EXPECT_EQ(back.symbol, 255);
  EXPECT_EQ(back.display, 2);
}

TEST(WaypointD103Test, IdentifierIsCutToSixAndUnknownDisplaysAreZero) {
  GpsWaypoint waypoint;
  waypoint.identifier.Assign("LONGNAME");
  // Values just outside the known range on either side, and the largest a byte holds. Each goes
  // out as 0 and not as its low byte, which for -1 would be 255.
  for (int32_t display : {-1, 3, 255}) {
    waypoint.display = display;
    const Bytes data = DataOf(WaypointD103(garmin::kIdRouteWaypoint, waypoint));
    EXPECT_EQ(std::string(data.begin(), data.begin() + 6), "LONGNA");
    EXPECT_EQ(data[59], 0) << display;
  }
  // The same rule on receipt: display 7 is unknown and becomes 0. A field of nothing but blanks
  // reads as an empty text.
  Bytes data(60, ' ');
  data[59] = 7;
  WaypointD103 received(garmin::kIdRouteWaypoint);
  received.ReadFrom(Packet(30, data));
  GpsWaypoint back;
  received.ToWaypoint(back);
  EXPECT_EQ(back.display, 0);
  EXPECT_EQ(back.identifier.View(), "");
  EXPECT_EQ(back.comment.View(), "");
}

TEST(RouteHeaderTest, D200CarriesTheNumberAndD201TheComment) {
  GpsRouteHeader header;
  // 0x105 does not fit the single number byte, so both layouts carry 5.
  header.number = 0x105;
  header.name.Assign("A route with a long name");
  EXPECT_EQ(DataOf(RouteHeaderD200(header)), Bytes{0x05});
  const Bytes d201 = DataOf(RouteHeaderD201(header));
  // One number byte and 20 characters. The cut falls right after "long ", so the last character is
  // a blank of the name itself, not padding.
  ASSERT_EQ(d201.size(), 21u);
  EXPECT_EQ(d201[0], 0x05);
  EXPECT_EQ(std::string(d201.begin() + 1, d201.end()), "A route with a long ");

  GpsRouteHeader back;
  // D200 has no name field. The old name shows that ToRouteHeader clears it and leaves no stale
  // text in a reused header.
  back.name.Assign("old");
  RouteHeaderD200 d200;
  d200.ReadFrom(Packet(29, {200}));
  d200.ToRouteHeader(back);
  EXPECT_EQ(back.number, 200);
  EXPECT_EQ(back.name.View(), "");
  RouteHeaderD201 received;
  // The hex escape ends at 07 because N is no hex digit. The number byte, five letters and 15
  // blanks make up the 21 bytes.
  const std::string paddedText = std::string("\x07NORTH") + std::string(15, ' ');
  const Bytes padded(paddedText.begin(), paddedText.end());
  received.ReadFrom(Packet(29, padded));
  received.ToRouteHeader(back);
  EXPECT_EQ(back.number, 7);
  EXPECT_EQ(back.name.View(), "NORTH");
}

// Receivers that pad their text fields with NULs instead of spaces: each text is a C text, so it ends at its
// first NUL and the program gets the characters before it, not the NULs.
TEST(TextFieldTest, ReceivedTextsEndAtTheirFirstNul) {
  struct Case {
    const char* name;
    std::string field;  // the received bytes of a D103 identifier
    std::string text;
  };
  // The fields with NULs give std::string their length, as it would otherwise stop at the first
  // NUL. Trailing blanks are dropped where they run to the end of the field, but blanks followed
  // by a NUL belong to the text.
  const Case cases[] = {
      {"space padded", "AB    ", "AB"},
      {"NUL padded", std::string("AB\0\0\0\0", 6), "AB"},
      {"NUL, then other bytes", std::string("AB\0XYZ", 6), "AB"},
      {"NUL first", std::string("\0ABCDE", 6), ""},
      {"spaces before NULs stay", std::string("AB  \0\0", 6), "AB  "},
  };
  for (const auto& c : cases) {
    Bytes data(60, ' ');
    std::copy(c.field.begin(), c.field.end(), data.begin());
    // The comment has 40 bytes, so 34 blanks follow these six. After a NUL they must not come
    // through either.
    std::copy(c.field.begin(), c.field.end(), data.begin() + 18);  // the comment, padded with spaces after
    WaypointD103 waypoint(garmin::kIdWaypoint);
    waypoint.ReadFrom(Packet(35, data));
    GpsWaypoint back;
    waypoint.ToWaypoint(back);
    EXPECT_EQ(back.identifier.View(), c.text) << c.name;
    // View shows the stored length and CStr the place of the terminating NUL; the two have to
    // agree.
    EXPECT_EQ(std::string(back.identifier.CStr()), c.text) << c.name;
    EXPECT_EQ(back.comment.View(), c.text) << c.name;

    Bytes header(21, ' ');
    header[0] = 1;
    std::copy(c.field.begin(), c.field.end(), header.begin() + 1);
    RouteHeaderD201 route;
    route.ReadFrom(Packet(29, header));
    GpsRouteHeader backHeader;
    route.ToRouteHeader(backHeader);
    EXPECT_EQ(backHeader.name.View(), c.text) << c.name;
  }
}

TEST(TrackPointTest, GarminTimeCountsFrom1989) {
  GpsTrackPoint point{48.1173, 11.5, 978307200, 1};
  const Bytes d300 = DataOf(TrackPointD300(point));
  ASSERT_EQ(d300.size(), 13u);
  // Garmin time starts 631065600 seconds after 1970: 978307200 - 631065600 = 347241600.
  EXPECT_EQ(garmin::Get32(&d300[8]), 347241600u);
  EXPECT_EQ(d300[12], 1);
  const Bytes d301 = DataOf(TrackPointD301(point));
  ASSERT_EQ(d301.size(), 21u);
  EXPECT_EQ(garmin::Get32(&d301[8]), 347241600u);
  // GpsTrackPoint has no values for these two fields, so both carry the same fixed pattern. They
  // push the new-track flag from byte 12 to byte 20.
  EXPECT_EQ(garmin::Get32(&d301[12]), 0x69045951u);
  EXPECT_EQ(garmin::Get32(&d301[16]), 0x69045951u);
  EXPECT_EQ(d301[20], 1);

  Bytes flagged = d301;
  // The flag is a truth value: 0x80 has to come back as 1, not as 128.
  flagged[20] = 0x80;
  TrackPointD301 received;
  received.ReadFrom(Packet(34, flagged));
  GpsTrackPoint back;
  received.ToTrackPoint(back);
  EXPECT_EQ(back.time, 978307200);
  EXPECT_EQ(back.newTrack, 1);
  EXPECT_NEAR(back.longitude, 11.5, 1e-6);
  TrackPointD300 d300Back;
  Bytes plain = d300;
  // back still holds newTrack 1 from the D301, so a 0 afterwards proves that the conversion writes
  // the flag.
  plain[12] = 0;
  d300Back.ReadFrom(Packet(34, plain));
  d300Back.ToTrackPoint(back);
  EXPECT_EQ(back.newTrack, 0);
  EXPECT_EQ(back.time, 978307200);
}

TEST(DateTimeD600Test, ConvertsAsUtc) {
  // 2001-09-09 01:46:40 UTC is 1000000000 whatever the local time zone.
  const char* zone = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer from getenv. Later zone serves just to
  // tell an unset TZ from an empty one.
  const std::string saved = zone != nullptr ? zone : "";
  // A POSIX rule rather than a zone name, so that it takes effect without the time zone database.
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  // Makes the C library take up the new TZ. Under this rule a conversion by local time would be
  // hours off.
  tzset();
  DateTimeD600 record;
  // Month, day, year low byte first (0x07D1 is 2001), hour in two bytes, minute, second.
  record.ReadFrom(Packet(14, {9, 9, 0xD1, 0x07, 1, 0, 46, 40}));
  EXPECT_EQ(record.DateTimeToSeconds(), 1000000000);
  // Reached even if the expectation fails, since EXPECT_EQ does not return, so later tests in this
  // process get their zone back.
  if (zone != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(PositionD700Test, RadiansBecomeAPositionOnlyFix) {
  Bytes data(16);
  garmin::PutDouble(&data[0], 0.5);
  garmin::PutDouble(&data[8], -1.0);
  PositionD700 record;
  record.ReadFrom(Packet(17, data));
  GpsFix fix;
  // A leftover speed, which PositionToFix has to reset because the record holds a position and
  // nothing else.
  fix.speed = 3;
  record.PositionToFix(fix);
  EXPECT_EQ(fix.fixType, 1);
  EXPECT_DOUBLE_EQ(fix.latitude, 0.5 * 57.29577951308232);
  EXPECT_DOUBLE_EQ(fix.longitude, -57.29577951308232);
  EXPECT_EQ(fix.speed, 0.0f);
  EXPECT_EQ(fix.time, 0);
}

// The defaults give a fix of type 3 with all else zero, so a test sets just the fields it is
// about.
struct PvtFields {
  float altitude = 0, horizontalError = 0, verticalError = 0;
  uint16_t fixType = 3;
  double timeOfWeek = 0, latitude = 0, longitude = 0;
  float east = 0, north = 0, up = 0, seaLevel = 0;
  uint16_t leapSeconds = 0;
  uint32_t days = 0;
};

// Writes the fields at their D800 offsets and returns what PvtToFix makes of them. The layout is
// packed: the two-byte fix type at 16 puts the time of week at 18, so a struct with aligned
// doubles would not match.
GpsFix ConvertPvt(const PvtFields& f) {
  Bytes data(64);
  garmin::PutFloat(&data[0], f.altitude);
  // No result contains this 99, so reading this float in place of a neighbour shows up.
  garmin::PutFloat(&data[4], 99.0f);
  garmin::PutFloat(&data[8], f.horizontalError);
  garmin::PutFloat(&data[12], f.verticalError);
  garmin::Put16(&data[16], f.fixType);
  garmin::PutDouble(&data[18], f.timeOfWeek);
  garmin::PutDouble(&data[26], f.latitude);
  garmin::PutDouble(&data[34], f.longitude);
  garmin::PutFloat(&data[42], f.east);
  garmin::PutFloat(&data[46], f.north);
  garmin::PutFloat(&data[50], f.up);
  garmin::PutFloat(&data[54], f.seaLevel);
  garmin::Put16(&data[58], f.leapSeconds);
  garmin::Put32(&data[60], f.days);
  PvtD800 record;
  record.ReadFrom(Packet(51, data));
  GpsFix fix;
  record.PvtToFix(fix);
  return fix;
}

TEST(PvtD800Test, SpeedIncludesTheVerticalPartAndCourseIsClockwiseFromNorth) {
  struct Case {
    const char* name;
    float east, north, up;
    float speed, course;
  };
  // Course is atan2(-east, -north) + pi, which runs from 0 towards 2 pi: 3 east and 4 north give
  // -2.498 + 3.142 = 0.644, and due west gives 4.712 instead of a negative angle.
  const Case cases[] = {
      {"3-4-0", 3, 4, 0, 5, std::atan2(-3.0f, -4.0f) + 3.1415927f},
      {"slow: course 0", 0, 0.05f, 0, 0.05f, 0},
      {"due east", 2, 0, 0, 2, 1.5707964f},
      {"due north", 0, 2, 0, 2, 0},
      {"due south", 0, -2, 0, 2, 3.1415927f},
      {"due west", -2, 0, 0, 2, 4.712389f},
      {"vertical counts, no heading", 0, 0, 2, 2, 0},
  };
  for (const auto& c : cases) {
    PvtFields fields;
    fields.east = c.east;
    fields.north = c.north;
    fields.up = c.up;
    const GpsFix fix = ConvertPvt(fields);
    EXPECT_NEAR(fix.speed, c.speed, 1e-6) << c.name;
    EXPECT_NEAR(fix.course, c.course, 1e-5) << c.name;
  }
}

TEST(PvtD800Test, TimeAltitudeErrorsAndFixType) {
  PvtFields fields;
  // 4361 days are 376790400 s; plus 345600 s into the week, less 13 leap seconds, plus the
  // 631065600 s between 1970 and Garmin's start gives 1008201587.
  fields.days = 4361;
  fields.timeOfWeek = 345600.0;
  fields.leapSeconds = 13;
  // The altitude is the sum of both fields, 100.5 + (-26.5) = 74, and the two error estimates are
  // halved.
  fields.altitude = 100.5f;
  fields.seaLevel = -26.5f;
  fields.horizontalError = 10;
  fields.verticalError = 7;
  fields.latitude = 0.5;
  const GpsFix fix = ConvertPvt(fields);
  EXPECT_EQ(fix.time, 1008201587);
  EXPECT_FLOAT_EQ(fix.altitude, 74.0f);
  EXPECT_FLOAT_EQ(fix.horizontalError, 5.0f);
  EXPECT_FLOAT_EQ(fix.verticalError, 3.5f);
  EXPECT_DOUBLE_EQ(fix.latitude, 0.5 * 57.29577951308232);
  // Types 2 to 5 pass unchanged; 0, 1 and values from 6 up become 0.
  for (const auto& [given, expected] : std::vector<std::pair<uint16_t, int32_t>>{
           {0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 0}, {0xFFFF, 0}}) {
    fields.fixType = given;
    EXPECT_EQ(ConvertPvt(fields).fixType, expected) << given;
  }
  // No overflow into undefined behaviour: a time of week that is no time gives what the wrapping rule gives
  // (1e300 is a whole multiple of 2^32), or 0.
  for (const double nonsense : {1e300, -1e300, HUGE_VAL, std::nan("")}) {
    // Next to 1e300 the days and leap seconds vanish in the rounding of a double, so they do not
    // disturb the result.
    fields.timeOfWeek = nonsense;
    EXPECT_EQ(ConvertPvt(fields).time, 0) << nonsense;
  }
}

// Every time wraps modulo 2^32 after 2038-01-19 03:14:07 UTC: PVT fixes, the receiver's date and time, track
// points both ways.
TEST(GarminTimeTest, TimesWrapModulo2To32) {
  constexpr int64_t kWeek = 7 * 86400;
  const int64_t cases[] = {2147483646,        2147483647, 2147483648, 2147483649, 4102444800 /* 2100-01-01 */,
                           4294967296 + 86400 /* 2106-02-08 06:28:16 */};
  for (const int64_t seconds : cases) {
    // From 2^31 on, 2^32 is taken off: 2147483648 becomes -2147483648, and the last case is
    // positive again at 86400.
    const int32_t wrapped = static_cast<int32_t>(seconds - (seconds >= 2147483648 ? 4294967296 : 0));
    const int64_t garmin = seconds - 631065600;
    PvtFields fields;
    fields.leapSeconds = 18;
    // Splits the moment into whole weeks, given in days, and seconds of the week. The 18 leap
    // seconds are added because the conversion subtracts them, and the quarter second has to be
    // dropped.
    fields.days = static_cast<uint32_t>(garmin / kWeek * 7);
    fields.timeOfWeek = static_cast<double>(garmin % kWeek + 18) + 0.25;
    EXPECT_EQ(ConvertPvt(fields).time, wrapped) << seconds;

    std::time_t calendar = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&calendar, &utc);
    const int year = utc.tm_year + 1900;
    DateTimeD600 clock;
    clock.ReadFrom(Packet(
        14, {static_cast<uint8_t>(utc.tm_mon + 1), static_cast<uint8_t>(utc.tm_mday),
             static_cast<uint8_t>(year), static_cast<uint8_t>(year >> 8), static_cast<uint8_t>(utc.tm_hour),
             0, static_cast<uint8_t>(utc.tm_min), static_cast<uint8_t>(utc.tm_sec)}));
    EXPECT_EQ(clock.DateTimeToSeconds(), wrapped) << seconds;

    // Garmin time holds seconds since 1989 up to 2126: the wrapped time goes out as the right one and back.
    if (garmin < 4294967296) {
      // The field is unsigned: -2147483648 - 631065600 modulo 2^32 is 1516418048, just as
      // 2147483648 - 631065600 is.
      const Bytes d301 = DataOf(TrackPointD301(GpsTrackPoint{0.0, 0.0, wrapped, 0}));
      EXPECT_EQ(garmin::Get32(&d301[8]), static_cast<uint32_t>(garmin)) << seconds;
      TrackPointD301 received;
      received.ReadFrom(Packet(34, d301));
      GpsTrackPoint back;
      received.ToTrackPoint(back);
      EXPECT_EQ(back.time, wrapped) << seconds;
    }
  }
}

}  // namespace
}  // namespace trailmark::gps
