#include "gps/nmea_protocol.h"

#include <cmath>

#include "frame/leave.h"

namespace trailmark::gps {

namespace {
constexpr int32_t kDefaultRate = 9600;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr float kMetresPerSecondPerKnot = 0.5152778f;
constexpr float kRadiansPerDegree = 0.017453292f;

int32_t TruncatedSeconds(double seconds) noexcept {
  if (!(seconds > -1e6 && seconds < 1e6)) return 0;  // also NaN
  return static_cast<int32_t>(seconds);
}

// Each field reader expects the separator before its field, then reads the field. The numbers are read from
// the field alone, so that a ',' never acts as a decimal point inside a sentence; like a following separator
// test, only blanks may follow the number in its field.
class FieldReader {
 public:
  explicit FieldReader(const TextString& text) : scanner_(text, ',') {}

  FieldScanner& Scanner() noexcept { return scanner_; }
  bool IsOk() const noexcept { return scanner_.IsOk(); }

  bool SkipNextField() {
    scanner_.ExpectSeparator();
    scanner_.SkipField();
    return IsOk();
  }

  bool ReadUtcTime(std::tm& time) {
    FieldScanner field = NextField();
    int32_t hour = 0, minute = 0;
    double seconds = 0.0;
    if (field.ReadInt(hour, 2) && field.ReadInt(minute, 2) && field.ReadFloat(seconds) && Ends(field)) {
      time.tm_hour = hour;
      time.tm_min = minute;
      time.tm_sec = TruncatedSeconds(seconds);
      time.tm_isdst = 0;
    }
    return Settle(field);
  }

  bool ReadLatitudeField(double& latitude) { return ReadAngle(2, 'S', latitude); }
  bool ReadLongitudeField(double& longitude) { return ReadAngle(3, 'W', longitude); }

  bool ReadSpeedField(float& speed) {
    float knots = 0.0f;
    const bool ok = ReadFloatField(knots);
    speed = knots * kMetresPerSecondPerKnot;
    return ok;
  }

  bool ReadCourseField(float& course) {
    float degrees = 0.0f;
    const bool ok = ReadFloatField(degrees);
    course = degrees * kRadiansPerDegree;
    return ok;
  }

  bool ReadFloatField(float& value) {
    FieldScanner field = NextField();
    if (field.ReadFloat(value)) Ends(field);
    return Settle(field);
  }

  bool ReadDateField(std::tm& date) {
    FieldScanner field = NextField();
    int32_t day = 0, month = 0, year = 0;
    if (field.ReadInt(day, 2) && field.ReadInt(month, 2) && field.ReadInt(year, 2) && Ends(field)) {
      date.tm_mday = day;
      date.tm_mon = month - 1;
      date.tm_year = year < 80 ? year + 100 : year;
      date.tm_isdst = 0;
    }
    return Settle(field);
  }

  bool ReadIntField(int32_t& value) {
    FieldScanner field = NextField();
    if (field.ReadInt(value)) Ends(field);
    return Settle(field);
  }

 private:
  // The separator, then a scanner over the field that follows it.
  FieldScanner NextField() {
    scanner_.ExpectSeparator();
    scanner_.ReadField(field_);
    return FieldScanner(field_, ',');
  }

  static bool Ends(FieldScanner& field) {
    field.SkipSpaces();
    return field.Remaining() == 0 || field.Fail();
  }

  // Carries a failure inside the field over to the sentence's scanner.
  bool Settle(const FieldScanner& field) {
    if (!field.IsOk()) scanner_.Fail();
    return IsOk();
  }

  bool ReadAngle(int32_t degreeDigits, char negativeHemisphere, double& angle) {
    FieldScanner field = NextField();
    int32_t degrees = 0;
    double minutes = 0.0;
    if (field.ReadInt(degrees, degreeDigits) && field.ReadFloat(minutes)) Ends(field);
    if (!Settle(field)) return false;
    FieldScanner hemisphereField = NextField();
    char hemisphere = 0;
    if (hemisphereField.ReadChar(hemisphere)) Ends(hemisphereField);
    if (!Settle(hemisphereField)) return false;
    angle = degrees + minutes / 60.0;
    if (hemisphere == negativeHemisphere) angle = -angle;
    return true;
  }

  FieldScanner scanner_;
  TextString field_;
};

int32_t CalendarSeconds(std::tm broken) noexcept {
  // The receiver's clock is UTC; seconds since 1970 wrap into 32 bits as the OPL variable holds them.
  return static_cast<int32_t>(static_cast<int64_t>(timegm(&broken)));
}
}  // namespace

namespace nmea {
bool MatchSentence(FieldScanner& scanner, std::string_view name) {
  TextString field;
  scanner.Advance(3);
  scanner.ReadField(field);
  if (field.View() != name) scanner.Fail();
  return scanner.IsOk();
}

bool ParseRmcPosition(const TextString& text, double& latitude, double& longitude) {
  FieldReader reader(text);
  double lat = 0.0, lon = 0.0;
  if (!(MatchSentence(reader.Scanner(), "RMC") && reader.SkipNextField() && reader.SkipNextField() &&
        reader.ReadLatitudeField(lat) && reader.ReadLongitudeField(lon)))
    return false;
  latitude = lat;
  longitude = lon;
  return true;
}

bool ParseGgaPosition(const TextString& text, double& latitude, double& longitude) {
  FieldReader reader(text);
  double lat = 0.0, lon = 0.0;
  if (!(MatchSentence(reader.Scanner(), "GGA") && reader.SkipNextField() && reader.ReadLatitudeField(lat) &&
        reader.ReadLongitudeField(lon)))
    return false;
  latitude = lat;
  longitude = lon;
  return true;
}

bool ParseRmc(const TextString& text, RmcData& rmc) {
  FieldReader reader(text);
  RmcData parsed;
  std::tm broken{};
  if (!(MatchSentence(reader.Scanner(), "RMC") && reader.ReadUtcTime(broken) && reader.SkipNextField() &&
        reader.ReadLatitudeField(parsed.latitude) && reader.ReadLongitudeField(parsed.longitude) &&
        reader.ReadSpeedField(parsed.speed) && reader.ReadCourseField(parsed.course) &&
        reader.ReadDateField(broken)))
    return false;
  parsed.time = CalendarSeconds(broken);
  rmc = parsed;
  return true;
}

bool ParseGga(const TextString& text, GgaData& gga) {
  FieldReader reader(text);
  GgaData parsed;
  std::tm unused{};
  if (!(MatchSentence(reader.Scanner(), "GGA") && reader.ReadUtcTime(unused) &&
        reader.ReadLatitudeField(parsed.latitude) && reader.ReadLongitudeField(parsed.longitude) &&
        reader.ReadIntField(parsed.quality) && reader.SkipNextField() && reader.SkipNextField() &&
        reader.ReadFloatField(parsed.altitude)))
    return false;
  gga = parsed;
  return true;
}

bool ParseGsa(const TextString& text, int32_t& mode) {
  FieldReader reader(text);
  int32_t parsed = 0;
  if (!(MatchSentence(reader.Scanner(), "GSA") && reader.SkipNextField() && reader.ReadIntField(parsed)))
    return false;
  mode = parsed;
  return true;
}

int32_t FixTypeOf(int32_t quality, int32_t mode) noexcept {
  int32_t type = kFixUndetermined;
  if (quality == 1 && mode == 2) type = kFix2D;
  if (quality == 1 && mode == 3) type = kFix3D;
  if (quality == 2 && mode == 2) type = kFix2DDifferential;
  if (quality == 2 && mode == 3) type = kFix3DDifferential;
  if (quality == 0 || mode == 1) type = kFixInvalid;
  return type;
}
}  // namespace nmea

NmeaProtocol::~NmeaProtocol() {
  Close();
}

void NmeaProtocol::Open(std::string_view portName, int32_t rate) {
  Close();
  Port().Open(portName, rate == 0 ? kDefaultRate : rate);
}

void NmeaProtocol::Close() {
  Port().Close();
}

uint8_t NmeaProtocol::ReadByte() {
  uint8_t byte = 0;
  Port().Read(&byte, 1);
  return byte;
}

bool NmeaProtocol::ReadSentence(TextString& text) {
  text.Assign("");
  uint8_t byte = 0;
  int32_t searched = 0;
  do {
    if (searched++ >= kStartSearchLimit) return false;
    byte = ReadByte();
  } while (byte != '$');

  // Everything up to the line's carriage return counts towards the sentence's length.
  int32_t length = 0;
  uint8_t checksum = 0;
  bool first = true;
  for (;;) {
    if (++length > kMaxSentenceBytes) return false;
    if (!first) checksum ^= byte;
    first = false;
    text.Append(static_cast<char>(byte));
    byte = ReadByte();
    if (byte == '*' || byte == kCarriageReturn) break;
  }
  if (byte == '*') {
    const auto hexValue = [](uint8_t digit) { return digit <= '9' ? digit - '0' : digit - 'A' + 10; };
    const int high = hexValue(ReadByte());
    const int low = hexValue(ReadByte());
    if (high * 16 + low != checksum) LeaveWith(GpsInvalidChecksum);
    length += 3;
    do {
      if (++length > kMaxSentenceBytes) return false;
      byte = ReadByte();
    } while (byte != kCarriageReturn);
  }
  ReadByte();  // line feed
  return true;
}

void NmeaProtocol::NoteTime(const TextString& text) {
  nmea::RmcData rmc;
  if (nmea::ParseRmc(text, rmc)) lastRmcTime_ = rmc.time;
}

void NmeaProtocol::GetPosition(GpsFix& fix) {
  TextString text;
  for (int sentence = 0; sentence < kSentenceLimit; ++sentence) {
    if (!ReadSentence(text)) continue;
    NoteTime(text);
    if (nmea::ParseRmcPosition(text, fix.latitude, fix.longitude) ||
        nmea::ParseGgaPosition(text, fix.latitude, fix.longitude)) {
      fix.fixType = kFixPositionOnly;
      return;
    }
  }
  LeaveWith(GpsUnsupportedProtocol);
}

void NmeaProtocol::GetTime(int32_t& time) {
  time = lastRmcTime_;
}

void NmeaProtocol::ReadPvt(GpsFix& fix) {
  GpsFix result;  // what no sentence sets stays 0
  int32_t quality = 3;
  int32_t mode = 4;
  bool seenRmc = false, seenGga = false, seenGsa = false;
  bool stopped = false;
  TextString text;
  for (int sentence = 0; sentence < kSentenceLimit && !stopped; ++sentence) {
    if (!ReadSentence(text)) continue;
    nmea::RmcData rmc;
    nmea::GgaData gga;
    if (nmea::ParseRmc(text, rmc)) {
      lastRmcTime_ = rmc.time;
      result.latitude = rmc.latitude;
      result.longitude = rmc.longitude;
      result.time = rmc.time;
      result.speed = rmc.speed;
      result.course = rmc.course;
      if (seenRmc) {
        // A second RMC before GGA and GSA: this receiver does not send them.
        if (!(seenGga && seenGsa)) expectGgaGsa_ = false;
        stopped = true;
        continue;
      }
      seenRmc = true;
      if (!expectGgaGsa_) stopped = true;
    } else if (nmea::ParseGga(text, gga)) {
      result.latitude = gga.latitude;
      result.longitude = gga.longitude;
      result.altitude = gga.altitude;
      quality = gga.quality;
      if (seenGga) stopped = true;
      seenGga = true;
    } else if (int32_t parsedMode = 0; nmea::ParseGsa(text, parsedMode)) {
      mode = parsedMode;
      if (seenGsa) stopped = true;
      seenGsa = true;
    }
    if (seenGga && seenGsa) stopped = true;
  }
  if (!stopped) LeaveWith(GpsUnsupportedProtocol);
  result.fixType = nmea::FixTypeOf(quality, mode);
  fix = result;
}

}  // namespace trailmark::gps
