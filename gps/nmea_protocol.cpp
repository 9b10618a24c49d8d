#include "gps/nmea_protocol.h"

#include <algorithm>
#include <cmath>

#include "frame/leave.h"

namespace trailmark::gps {

namespace {
constexpr int32_t kDefaultRate = 9600;
// A knot is 1852 m an hour: the factor is exact, rounded once to single precision.
constexpr float kMetresPerSecondPerKnot = static_cast<float>(1852.0 / 3600.0);
constexpr float kRadiansPerDegree = 0.017453292f;

int32_t TruncatedSeconds(double seconds) noexcept {
  if (!(seconds > -1e6 && seconds < 1e6)) return 0;  // also NaN
  return static_cast<int32_t>(seconds);
}

// Each field reader expects the separator before its field, then reads the field. The numbers are read from
// the field alone, so that a ',' never acts as a decimal point inside a sentence; like a following separator
// test, only blanks may follow the number in its field. The readers of fields that a receiver without a fix
// leaves empty tell an empty field apart from a malformed one.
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

  // `present` false for an empty field; `timeOfDay` in milliseconds since midnight.
  bool ReadUtcTime(std::tm& time, int32_t& timeOfDay, bool& present) {
    FieldScanner field = NextField();
    present = !field_.View().empty();
    if (!present) return IsOk();
    int32_t hour = 0, minute = 0;
    double seconds = 0.0;
    if (field.ReadInt(hour, 2) && field.ReadInt(minute, 2) && field.ReadFloat(seconds) && Ends(field)) {
      time.tm_hour = hour;
      time.tm_min = minute;
      time.tm_sec = TruncatedSeconds(seconds);
      time.tm_isdst = 0;
      const double milliseconds = std::round(seconds * 1000.0);
      if (!(milliseconds >= 0.0 && milliseconds < 1e9) || hour < 0 || minute < 0) return scanner_.Fail();
      timeOfDay = hour * 3'600'000 + minute * 60'000 + static_cast<int32_t>(milliseconds);
    }
    return Settle(field);
  }

  // The first character of the field, 0 for an empty one.
  bool ReadStatusField(char& status) {
    NextField();
    status = field_.View().empty() ? '\0' : field_.View().front();
    return IsOk();
  }

  // Latitude, N/S, longitude, E/W: all four given, or all four empty (`present` false).
  bool ReadPosition(double& latitude, double& longitude, bool& present) {
    bool latitudeGiven = false, longitudeGiven = false;
    if (!ReadAngle(2, 'S', latitude, latitudeGiven) || !ReadAngle(3, 'W', longitude, longitudeGiven))
      return false;
    if (latitudeGiven != longitudeGiven) return scanner_.Fail();
    present = latitudeGiven;
    return true;
  }

  bool ReadLatitudeField(double& latitude) {
    bool given = false;
    return ReadAngle(2, 'S', latitude, given) && (given || scanner_.Fail());
  }
  bool ReadLongitudeField(double& longitude) {
    bool given = false;
    return ReadAngle(3, 'W', longitude, given) && (given || scanner_.Fail());
  }

  // Knots to metres per second; an empty field is 0 (receivers leave it empty while standing still).
  bool ReadSpeedField(float& speed) {
    float knots = 0.0f;
    bool given = false;
    const bool ok = ReadOptionalFloatField(knots, given);
    speed = knots * kMetresPerSecondPerKnot;
    return ok;
  }

  // Degrees to radians; an empty field is 0.
  bool ReadCourseField(float& course) {
    float degrees = 0.0f;
    bool given = false;
    const bool ok = ReadOptionalFloatField(degrees, given);
    course = degrees * kRadiansPerDegree;
    return ok;
  }

  bool ReadFloatField(float& value) {
    FieldScanner field = NextField();
    if (field.ReadFloat(value)) Ends(field);
    return Settle(field);
  }

  bool ReadOptionalFloatField(float& value, bool& given) {
    FieldScanner field = NextField();
    given = !field_.View().empty();
    if (given && field.ReadFloat(value)) Ends(field);
    return Settle(field);
  }

  bool ReadDateField(std::tm& date, bool& present) {
    FieldScanner field = NextField();
    present = !field_.View().empty();
    if (!present) return IsOk();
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

  // The angle field and its hemisphere letter; `given` false when both are empty.
  bool ReadAngle(int32_t degreeDigits, char negativeHemisphere, double& angle, bool& given) {
    FieldScanner field = NextField();
    const bool valueGiven = !field_.View().empty();
    int32_t degrees = 0;
    double minutes = 0.0;
    if (valueGiven && field.ReadInt(degrees, degreeDigits) && field.ReadFloat(minutes)) Ends(field);
    if (!Settle(field)) return false;
    FieldScanner hemisphereField = NextField();
    const bool hemisphereGiven = !field_.View().empty();
    char hemisphere = 0;
    if (hemisphereGiven && hemisphereField.ReadChar(hemisphere)) Ends(hemisphereField);
    if (!Settle(hemisphereField)) return false;
    if (valueGiven != hemisphereGiven) return scanner_.Fail();
    given = valueGiven;
    if (!given) return true;
    angle = degrees + minutes / 60.0;
    if (hemisphere == negativeHemisphere) angle = -angle;
    return true;
  }

  FieldScanner scanner_;
  TextString field_;
};

int32_t CalendarSeconds(std::tm broken) noexcept {
  // The receiver's clock is UTC.
  return WrappedTime(static_cast<int64_t>(timegm(&broken)));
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
  bool timeGiven = false, dateGiven = false;
  char status = 0;
  if (!(MatchSentence(reader.Scanner(), "RMC") && reader.ReadUtcTime(broken, parsed.timeOfDay, timeGiven) &&
        reader.ReadStatusField(status) &&
        reader.ReadPosition(parsed.latitude, parsed.longitude, parsed.hasPosition) &&
        reader.ReadSpeedField(parsed.speed) && reader.ReadCourseField(parsed.course) &&
        reader.ReadDateField(broken, dateGiven)))
    return false;
  // A position needs its time and date; without a position only the warning status says "no fix".
  if (parsed.hasPosition ? !(timeGiven && dateGiven) : status != 'V') return false;
  parsed.hasTime = timeGiven && dateGiven;
  if (parsed.hasTime) parsed.time = CalendarSeconds(broken);
  if (!parsed.hasPosition) parsed.speed = parsed.course = 0.0f;
  rmc = parsed;
  return true;
}

bool ParseGga(const TextString& text, GgaData& gga) {
  FieldReader reader(text);
  GgaData parsed;
  std::tm unused{};
  bool timeGiven = false;
  if (!(MatchSentence(reader.Scanner(), "GGA") && reader.ReadUtcTime(unused, parsed.timeOfDay, timeGiven) &&
        reader.ReadPosition(parsed.latitude, parsed.longitude, parsed.hasPosition) &&
        reader.ReadIntField(parsed.quality) && reader.SkipNextField() && reader.SkipNextField() &&
        reader.ReadOptionalFloatField(parsed.altitude, parsed.hasAltitude)))
    return false;
  // A position needs its time; without a position only quality 0 says "no fix".
  if (parsed.hasPosition ? !timeGiven : parsed.quality != 0) return false;
  if (!parsed.hasPosition) {
    parsed.hasAltitude = false;
    parsed.altitude = 0.0f;
  }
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

bool ParseSentence(const TextString& text, Sentence& sentence) {
  Sentence parsed;
  if (ParseRmc(text, parsed.rmc)) {
    parsed.kind = kRmc;
  } else if (ParseGga(text, parsed.gga)) {
    parsed.kind = kGga;
  } else if (ParseGsa(text, parsed.mode)) {
    parsed.kind = kGsa;
  } else {
    return false;
  }
  sentence = parsed;
  return true;
}
}  // namespace nmea

// One second of the receiver: its RMC, GGA and GSA sentences. A second ends where the cycle goes round: an
// RMC or GGA that the second already has, or one whose time differs from the second's.
void NmeaProtocol::Epoch::Add(const nmea::Sentence& sentence) {
  kinds |= sentence.kind;
  if (timeOfDay == nmea::kNoTimeOfDay) timeOfDay = sentence.TimeOfDay();
  switch (sentence.kind) {
    case nmea::kRmc:
      rmc = sentence.rmc;
      break;
    case nmea::kGga:
      gga = sentence.gga;
      break;
    case nmea::kGsa:
      mode = ++gsaCount == 1 ? sentence.mode : std::max(mode, sentence.mode);
      break;
    default:
      break;
  }
}

bool NmeaProtocol::Epoch::StartsNewSecond(const nmea::Sentence& sentence) const {
  if ((kinds & sentence.kind) != 0) return true;
  const int32_t time = sentence.TimeOfDay();
  return time != nmea::kNoTimeOfDay && timeOfDay != nmea::kNoTimeOfDay && time != timeOfDay;
}

GpsFix NmeaProtocol::Epoch::Fix() const {
  GpsFix fix;  // what no sentence sets stays 0
  const bool rmcPosition = (kinds & nmea::kRmc) != 0 && rmc.hasPosition;
  const bool ggaPosition = (kinds & nmea::kGga) != 0 && gga.hasPosition;
  if ((kinds & nmea::kRmc) != 0 && rmc.hasTime) fix.time = rmc.time;
  // A caller must never take an unread position for a fix.
  if (!rmcPosition && !ggaPosition) return fix;
  fix.latitude = rmcPosition ? rmc.latitude : gga.latitude;
  fix.longitude = rmcPosition ? rmc.longitude : gga.longitude;
  if (rmcPosition) {
    fix.speed = rmc.speed;
    fix.course = rmc.course;
  }
  if (ggaPosition && gga.hasAltitude) fix.altitude = gga.altitude;
  const int32_t quality = (kinds & nmea::kGga) != 0 ? gga.quality : 3;
  fix.fixType = nmea::FixTypeOf(quality, (kinds & nmea::kGsa) != 0 ? mode : 4);
  return fix;
}

NmeaProtocol::~NmeaProtocol() {
  Close();
}

void NmeaProtocol::Open(std::string_view portName, int32_t rate) {
  Close();
  Port().OpenForListening(portName, rate == 0 ? kDefaultRate : rate);
}

void NmeaProtocol::Close() {
  Port().Close();
  ForgetStream();
}

void NmeaProtocol::ForgetStream() noexcept {
  framer_.Reset();
  pending_.reset();
  ended_.reset();
  synchronized_ = false;
}

uint8_t NmeaProtocol::ReadByte() {
  uint8_t byte = 0;
  Port().Read(&byte, 1);
  ++bytesRead_;
  return byte;
}

bool NmeaProtocol::ReadSentence(TextString& text) {
  text.Assign("");
  int32_t searched = 0;
  for (;;) {
    if (framer_.Searching() && searched++ >= kStartSearchLimit) return false;
    switch (framer_.Feed(ReadByte())) {
      case nmea::SentenceFramer::Event::kNone:
        break;
      case nmea::SentenceFramer::Event::kSentence:
        text.Assign(framer_.Text());
        return true;
      case nmea::SentenceFramer::Event::kBadChecksum:
        LeaveWith(GpsInvalidChecksum);
      case nmea::SentenceFramer::Event::kDropped:
        return false;
    }
  }
}

// Sentences that the reader does not use (satellites in view, sensor streams, other receivers' own) do not
// count against the fix sentences of a second once the receiver has shown that it sends RMC or GGA: then only
// a long run of them ends the call. Until then every sentence counts, so that a receiver that sends nothing
// usable fails as soon as ever. The bytes of a call are bounded whatever arrives.
void NmeaProtocol::CheckBudget(const Budget& budget) {
  const bool bytesLeft = bytesRead_ - budget.firstByte + kLongestSentenceBytes <= kCallByteLimit;
  const bool othersLeft =
      sendsFixSentences_ ? budget.othersInRow < kOtherSentenceRun : budget.sentences < kSentenceLimit;
  if (bytesLeft && othersLeft && budget.fixSentences < kSentenceLimit) return;
  // A receiver that went on so long without RMC or GGA no longer sends them.
  if (!bytesLeft || !othersLeft) sendsFixSentences_ = false;
  LeaveWith(GpsUnsupportedProtocol);
}

bool NmeaProtocol::ReadFixSentence(TextString& text, nmea::Sentence& sentence, Budget& budget) {
  CheckBudget(budget);
  ++budget.sentences;
  if (!ReadSentence(text) || !nmea::ParseSentence(text, sentence)) {
    ++budget.othersInRow;
    return false;
  }
  ++budget.fixSentences;
  budget.othersInRow = 0;
  if (sentence.kind != nmea::kGsa) sendsFixSentences_ = true;
  return true;
}

void NmeaProtocol::GetPosition(GpsFix& fix) {
  // Whatever follows, the next ReadPvt starts somewhere in the receiver's cycle.
  ended_.reset();
  synchronized_ = false;
  if (pending_ && pending_->HasPosition()) {
    const nmea::Sentence& sentence = *pending_;
    fix.latitude = sentence.kind == nmea::kRmc ? sentence.rmc.latitude : sentence.gga.latitude;
    fix.longitude = sentence.kind == nmea::kRmc ? sentence.rmc.longitude : sentence.gga.longitude;
    fix.fixType = kFixPositionOnly;
    pending_.reset();
    return;
  }
  pending_.reset();
  TextString text;
  Budget budget = StartBudget();
  for (;;) {
    nmea::Sentence sentence;
    if (ReadFixSentence(text, sentence, budget) && sentence.kind == nmea::kRmc && sentence.rmc.hasTime)
      lastRmcTime_ = sentence.rmc.time;
    // A position without the rest of a fix (an RMC without date) serves here.
    if (nmea::ParseRmcPosition(text, fix.latitude, fix.longitude) ||
        nmea::ParseGgaPosition(text, fix.latitude, fix.longitude)) {
      fix.fixType = kFixPositionOnly;
      return;
    }
  }
}

void NmeaProtocol::GetTime(int32_t& time) {
  time = lastRmcTime_;
}

bool NmeaProtocol::Complete(const Epoch& epoch) const noexcept {
  return epoch.kinds != 0 && (epoch.kinds & expected_) == expected_ &&
         ((expected_ & nmea::kGsa) == 0 || epoch.gsaCount >= gsaPerSecond_);
}

// A read ends as soon as its second has every sentence the receiver sends each second, without waiting for
// the next second; what the receiver sends of that second afterwards is dropped here and teaches the read
// to wait for it next time.
bool NmeaProtocol::BelongsToEndedEpoch(const nmea::Sentence& sentence) {
  if (!ended_) return false;
  const int32_t time = sentence.TimeOfDay();
  if ((ended_->kinds & sentence.kind) == 0 && time != nmea::kNoTimeOfDay && time == ended_->timeOfDay) {
    expected_ |= sentence.kind;
    ended_->kinds |= sentence.kind;
    ended_->gsaRunOpen = false;
    return true;
  }
  ended_.reset();
  return false;
}

void NmeaProtocol::NoteLateGsa(bool previousWasGsa) {
  if (!ended_) return;
  if ((ended_->kinds & nmea::kGsa) == 0) {
    expected_ |= nmea::kGsa;
    ended_->kinds |= nmea::kGsa;
    ended_->gsaCount = 1;
    ended_->gsaRunOpen = true;
  } else if (previousWasGsa && ended_->gsaRunOpen) {
    // One more satellite system's GSA in a row.
    gsaPerSecond_ = std::min(kMaxGsaPerSecond, std::max(gsaPerSecond_, ++ended_->gsaCount));
  }
}

// A whole cycle, from one boundary to the next, shows what the receiver sends each second.
void NmeaProtocol::Learn(const Epoch& epoch) noexcept {
  if ((epoch.kinds & (nmea::kRmc | nmea::kGga)) == 0) return;
  expected_ = epoch.kinds;
  if (epoch.gsaCount > 0) gsaPerSecond_ = std::min(epoch.gsaCount, kMaxGsaPerSecond);
}

void NmeaProtocol::ReadPvt(GpsFix& fix) {
  Epoch epoch;
  epoch.begunAtBoundary = synchronized_ || pending_.has_value();
  bool previousWasGsa = synchronized_ && ended_ && ended_->gsaRunOpen;
  synchronized_ = false;
  if (pending_) {
    epoch.Add(*pending_);
    pending_.reset();
  }
  try {
    TextString text;
    Budget budget = StartBudget();
    while (!Complete(epoch)) {
      nmea::Sentence sentence;
      if (!ReadFixSentence(text, sentence, budget)) {
        if (ended_) ended_->gsaRunOpen = false;
        previousWasGsa = false;
        continue;
      }
      if (sentence.kind == nmea::kGsa) {
        if (!epoch.HasRmcOrGga()) {
          NoteLateGsa(previousWasGsa);
        } else if ((epoch.kinds & nmea::kGsa) == 0 || (previousWasGsa && epoch.gsaCount < kMaxGsaPerSecond)) {
          epoch.Add(sentence);  // GSA sentences in a row belong together: one per satellite system
        }
        previousWasGsa = true;
        continue;
      }
      previousWasGsa = false;
      if (sentence.kind == nmea::kRmc && sentence.rmc.hasTime) lastRmcTime_ = sentence.rmc.time;
      if (BelongsToEndedEpoch(sentence)) continue;
      if (epoch.HasRmcOrGga() && epoch.StartsNewSecond(sentence)) {
        if (epoch.begunAtBoundary) {
          // The cycle went round: this second is whole, and the sentence read begins the next one.
          Learn(epoch);
          pending_ = sentence;
          fix = epoch.Fix();
          return;
        }
        // The port was opened in the middle of this second, after some of its sentences.
        epoch = Epoch{};
        epoch.begunAtBoundary = true;
        budget.sentences = budget.fixSentences = 0;
      }
      epoch.Add(sentence);
    }
  } catch (...) {
    ForgetStream();
    throw;
  }
  ended_ = EndedEpoch{epoch.kinds, epoch.gsaCount, epoch.timeOfDay, previousWasGsa};
  synchronized_ = true;
  fix = epoch.Fix();
}

}  // namespace trailmark::gps
