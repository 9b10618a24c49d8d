#include "graph/ozi_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "graph/numbers.h"

namespace trailmark::graph::ozi {
namespace {

// Compatibility: 1/86400 as the 12-digit 1.15740740741E-05 the files have always been written with
// (docs/compatibility.md); the exact value moves no written date by more than 0.005 s, which reading rounds
// away.
constexpr double kDaysPerSecond = 1.15740740741E-05;
constexpr double kSecondsPerDay = 86400.0;
// 1970-01-01 in days since 1899-12-30.
constexpr double kUnixEpochDate = 25569.0;

// A text field as written: commas become the stand-in, line feeds spaces.
void PutText(LineBuilder& out, std::string_view text) {
  for (const char c : text) out.Put(c == ',' ? kCommaStandIn : (c == '\n' ? ' ' : c));
}

template <std::size_t N>
void AssignRead(FixedText<N>& target, std::string_view field) noexcept {
  target.Assign(field);
  char buffer[N];
  const std::string_view cut = target.View();
  for (std::size_t i = 0; i < cut.size(); ++i) buffer[i] = cut[i] == kCommaStandIn ? ',' : cut[i];
  target.Assign({buffer, cut.size()});
}

void PutPosition(LineBuilder& out, double value) {
  if (out.ShortFixed(value, 8)) return;
  // Never seen in practice (|value| of 1e10 or more): the shortest exact form, at most 24 characters, which
  // reads back as it was.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.Put(std::string_view(text, static_cast<std::size_t>(end - text)));
}

void PutAltitude(LineBuilder& out, double feet) {
  if (!std::isfinite(feet)) feet = kNoAltitude;
  // The shortest form that reads back as the same value: a file's "1234.5" is written as it was read.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, feet).ptr;
  out.Put(std::string_view(text, static_cast<std::size_t>(end - text)));
}

void PutDate(LineBuilder& out, int32_t time) {
  // Dates of 32-bit times lie between 714 and 50425.
  out.ShortFixed(DateFromTime(time), 7);
}

// An empty date is time 0 (other programs write one for points without a time).
bool ReadDate(std::string_view field, int32_t& time) noexcept {
  if (field.empty()) {
    time = 0;
    return true;
  }
  const auto date = ReadReal(field);
  if (!date) return false;
  time = TimeFromDate(*date);
  return true;
}

void PutCache(LineBuilder& out, const PositionCache& cache) {
  out.Put(',');
  out.Put(kCacheMarker);
  for (const CacheEntry& entry : cache.Entries()) {
    if (entry.key == 0) continue;
    const std::size_t before = out.Size();
    out.Put(',');
    out.Integer(entry.key);
    out.Put(',');
    out.Integer(entry.x);
    out.Put(',');
    out.Integer(entry.y);
    if (out.Size() > kMaxLineLength) {
      out.Truncate(before);
      return;
    }
  }
}

}  // namespace

void SplitFields(std::string_view line, Fields& fields) noexcept {
  // Each field runs from its first to its last character that is not a space (0x20).
  fields.line_ = line.data();
  const std::size_t size = line.size();
  const char* const text = line.data();
  std::size_t start = 0;
  int count = 0;
  for (;;) {
    std::size_t stop = start;
    while (stop < size && text[stop] != ',') ++stop;
    std::size_t first = start;
    while (first < stop && text[first] == ' ') ++first;
    std::size_t last = stop;
    while (last > first && text[last - 1] == ' ') --last;
    fields.spans_[count++] = {static_cast<uint32_t>(first), static_cast<uint32_t>(last - first)};
    if (stop == size || count == Fields::kMax) break;
    start = stop + 1;
  }
  fields.last_ = count - 1;
}

double DateFromTime(int32_t time) noexcept {
  return time * kDaysPerSecond + kUnixEpochDate;
}

int32_t TimeFromDate(double date) noexcept {
  const double seconds = std::round((date - kUnixEpochDate) * kSecondsPerDay);
  // Every date written from a 32-bit time rounds back into the range; what lies outside is no time (a 0
  // would otherwise read as 1901-12-13 and be saved back as such).
  if (!(seconds >= -2147483648.0 && seconds <= 2147483647.0)) return 0;
  return static_cast<int32_t>(seconds);
}

double AltitudeFromField(std::string_view field) noexcept {
  const auto feet = ReadReal(field);
  return feet ? *feet : kNoAltitude;
}

bool ReadCache(const Fields& fields, int marker, PositionCache& cache) noexcept {
  cache.Clear();
  if (fields.Last() < marker + 3 || fields.Field(marker) != kCacheMarker) return true;
  for (int e = 0; e < PositionCache::kEntries; ++e) {
    const int f = marker + 3 * e + 1;
    if (fields.Last() < f + 2) break;
    const auto key = ReadInteger(fields.Field(f));
    const auto x = ReadInteger(fields.Field(f + 1));
    const auto y = ReadInteger(fields.Field(f + 2));
    if (!key || !x || !y) return false;
    cache.SetEntry(e, {*key, *x, *y});
  }
  return true;
}

std::string_view TrimSpaces(std::string_view text) noexcept {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view StoredText(std::string_view text, std::size_t length) noexcept {
  return TrimSpaces(TrimSpaces(text).substr(0, length));
}

bool ParseWaypointLine(std::string_view line, Waypoint& waypoint) noexcept {
  Fields fields;
  SplitFields(line, fields);
  if (fields.Last() < 12) return false;
  // Cut, then without the spaces the cut may leave at the end, so that they save and load as they are.
  AssignRead(waypoint.name, StoredText(fields.Field(1), Waypoint::kNameLength));
  AssignRead(waypoint.comment, StoredText(fields.Field(10), Waypoint::kCommentLength));
  const auto latitude = ReadReal(fields.Field(2));
  const auto longitude = ReadReal(fields.Field(3));
  const auto symbol = ReadInteger(fields.Field(5));
  const auto labelMode = ReadInteger(fields.Field(12));
  if (!latitude || !longitude || !symbol || !labelMode || !ReadDate(fields.Field(4), waypoint.time)) {
    return false;
  }
  waypoint.latitude = *latitude;
  waypoint.longitude = *longitude;
  waypoint.symbol = *symbol;
  waypoint.labelMode = *labelMode;
  waypoint.altitude = fields.Last() >= kWaypointAltitudeField
                          ? AltitudeFromField(fields.Field(kWaypointAltitudeField))
                          : kNoAltitude;
  return ReadCache(fields, kWaypointCacheField, waypoint.cache);
}

bool ParseTrackLine(std::string_view line, TrackPoint& point) noexcept {
  Fields fields;
  SplitFields(line, fields);
  if (fields.Last() < 4) return false;
  const auto latitude = ReadReal(fields.Field(0));
  const auto longitude = ReadReal(fields.Field(1));
  const auto newSegment = ReadInteger(fields.Field(2));
  if (!latitude || !longitude || !newSegment || !ReadDate(fields.Field(4), point.time)) return false;
  point.latitude = *latitude;
  point.longitude = *longitude;
  point.newSegment = *newSegment;
  point.altitude = AltitudeFromField(fields.Field(kTrackAltitudeField));
  return ReadCache(fields, kTrackCacheField, point.cache);
}

namespace {

enum class Kind { kReal, kInteger, kDate };

struct NumberField {
  int index;
  std::string_view what;
  Kind kind;
};

std::string FieldText(std::string_view field) {
  std::string text = "\"";
  text += field.size() > 40 ? field.substr(0, 40) : field;
  text += field.size() > 40 ? "...\"" : "\"";
  return text;
}

// The first of `numbers` that does not read, then the cache: why the line's fields are refused.
std::string FieldsFault(const Fields& fields, std::initializer_list<NumberField> numbers, int marker) {
  for (const NumberField& number : numbers) {
    const std::string_view field = fields.Field(number.index);
    int32_t time = 0;
    const bool reads = number.kind == Kind::kInteger ? ReadInteger(field).has_value()
                       : number.kind == Kind::kDate  ? ReadDate(field, time)
                                                     : ReadReal(field).has_value();
    if (!reads) {
      return "field " + std::to_string(number.index) + ", " + std::string(number.what) + ", is " +
             (field.empty() ? std::string("empty") : FieldText(field)) + ", not " +
             (number.kind == Kind::kInteger ? "an integer" : "a number");
    }
  }
  PositionCache cache;
  if (!ReadCache(fields, marker, cache)) return "the cache fields after CACHE are not triples of integers";
  return {};
}

}  // namespace

std::string WaypointLineFault(std::string_view line) {
  Fields fields;
  SplitFields(line, fields);
  if (fields.Last() < 12) {
    return std::to_string(fields.Last() + 1) + (fields.Last() == 0 ? " field" : " fields") +
           ", at least 13 needed";
  }
  return FieldsFault(fields,
                     {{2, "the latitude", Kind::kReal},
                      {3, "the longitude", Kind::kReal},
                      {4, "the date", Kind::kDate},
                      {5, "the symbol", Kind::kInteger},
                      {12, "the label mode", Kind::kInteger}},
                     kWaypointCacheField);
}

std::string TrackLineFault(std::string_view line) {
  Fields fields;
  SplitFields(line, fields);
  if (fields.Last() < 4) {
    return std::to_string(fields.Last() + 1) + (fields.Last() == 0 ? " field" : " fields") +
           ", at least 5 needed";
  }
  return FieldsFault(fields,
                     {{0, "the latitude", Kind::kReal},
                      {1, "the longitude", Kind::kReal},
                      {2, "the new-segment flag", Kind::kInteger},
                      {4, "the date", Kind::kDate}},
                     kTrackCacheField);
}

void FormatWaypointLine(const Waypoint& waypoint, int64_t number, LineBuilder& out) {
  out.Clear();
  out.Integer(number);
  out.Put(',');
  PutText(out, waypoint.name.View());
  out.Put(',');
  PutPosition(out, waypoint.latitude);
  out.Put(',');
  PutPosition(out, waypoint.longitude);
  out.Put(',');
  PutDate(out, waypoint.time);
  out.Put(',');
  out.Integer(waypoint.symbol);
  out.Put(",1,4,0,65535,");
  PutText(out, waypoint.comment.View());
  out.Put(",0,");
  out.Integer(waypoint.labelMode);
  out.Put(",0,");
  PutAltitude(out, waypoint.altitude);
  PutCache(out, waypoint.cache);
}

void FormatTrackLine(const TrackPoint& point, LineBuilder& out) {
  out.Clear();
  PutPosition(out, point.latitude);
  out.Put(',');
  PutPosition(out, point.longitude);
  out.Put(',');
  out.Integer(point.newSegment);
  out.Put(',');
  PutAltitude(out, point.altitude);
  out.Put(',');
  PutDate(out, point.time);
  out.Put(",25-Aug-2000,22:30:20");
  PutCache(out, point.cache);
}

}  // namespace trailmark::graph::ozi
