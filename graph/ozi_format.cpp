#include "graph/ozi_format.h"

#include <cmath>

#include "graph/numbers.h"

namespace trailmark::graph::ozi {
namespace {

// 1 / 86400 as the system has always written it; kept for compatibility (the exact value changes no
// written date by more than 0.005 s, which reading rounds away).
constexpr double kDaysPerSecond = 1.15740740741E-05;
constexpr double kSecondsPerDay = 86400.0;
// 1970-01-01 in days since 1899-12-30.
constexpr double kUnixEpochDate = 25569.0;
// Positions of at most this size are written in fixed notation with 8 decimals (at most 20 characters).
constexpr double kFixedPositionLimit = 1e10;

// A text field as written: commas become the stand-in, line feeds spaces.
void AppendText(std::string& out, std::string_view text) {
  for (const char c : text) out.push_back(c == ',' ? kCommaStandIn : (c == '\n' ? ' ' : c));
}

template <std::size_t N>
void AssignRead(FixedText<N>& target, std::string_view field) noexcept {
  target.Assign(field);
  char buffer[N];
  const std::string_view cut = target.View();
  for (std::size_t i = 0; i < cut.size(); ++i) buffer[i] = cut[i] == kCommaStandIn ? ',' : cut[i];
  target.Assign({buffer, cut.size()});
}

void AppendPosition(std::string& out, double value) {
  if (std::fabs(value) < kFixedPositionLimit) {
    AppendFixed(out, value, 8);
  } else {
    AppendGeneral(out, value);  // never seen in practice; any longer form would not fit a line
  }
}

void AppendDate(std::string& out, int32_t time) {
  AppendFixed(out, DateFromTime(time), 7);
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

void AppendCache(std::string& out, const PositionCache& cache) {
  out.push_back(',');
  out.append(kCacheMarker);
  for (const CacheEntry& entry : cache.Entries()) {
    if (entry.key == 0) continue;
    const std::size_t before = out.size();
    out.push_back(',');
    AppendInteger(out, entry.key);
    out.push_back(',');
    AppendInteger(out, entry.x);
    out.push_back(',');
    AppendInteger(out, entry.y);
    if (out.size() > kMaxLineLength) {
      out.resize(before);
      return;
    }
  }
}

}  // namespace

void SplitFields(std::string_view line, Fields& fields) noexcept {
  std::size_t start = 0;
  std::size_t end = 0;  // one past the field's last character that is not a space
  bool leading = true;
  int count = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ') {
      if (leading) start = end = i + 1;
    } else if (c == ',') {
      if (count < Fields::kMax) fields.field[count++] = line.substr(start, end - start);
      start = end = i + 1;
      leading = true;
    } else {
      end = i + 1;
      leading = false;
    }
  }
  if (count < Fields::kMax) fields.field[count++] = line.substr(start, end - start);
  fields.last = count - 1;
}

double DateFromTime(int32_t time) noexcept {
  return time * kDaysPerSecond + kUnixEpochDate;
}

int32_t TimeFromDate(double date) noexcept {
  const double seconds = std::round((date - kUnixEpochDate) * kSecondsPerDay);
  if (!(seconds >= -2147483648.0)) return INT32_MIN;
  if (seconds > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(seconds);
}

bool ReadCache(const Fields& fields, int marker, PositionCache& cache) noexcept {
  cache.Clear();
  if (fields.last < marker + 3 || fields.field[marker] != kCacheMarker) return true;
  for (int e = 0; e < PositionCache::kEntries; ++e) {
    const int f = marker + 3 * e + 1;
    if (fields.last < f + 2) break;
    const auto key = ReadInteger(fields.field[f]);
    const auto x = ReadInteger(fields.field[f + 1]);
    const auto y = ReadInteger(fields.field[f + 2]);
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

std::string_view StoredName(std::string_view name) noexcept {
  return TrimSpaces(TrimSpaces(name).substr(0, Waypoint::kNameLength));
}

bool ParseWaypointLine(std::string_view line, Waypoint& waypoint) noexcept {
  Fields fields;
  SplitFields(line, fields);
  if (fields.last < 12) return false;
  // The name is the list's key: cut, then without the spaces the cut may leave at its end, so that it saves
  // and loads as the same name.
  AssignRead(waypoint.name, StoredName(fields.field[1]));
  AssignRead(waypoint.comment, fields.field[10]);
  const auto latitude = ReadReal(fields.field[2]);
  const auto longitude = ReadReal(fields.field[3]);
  const auto symbol = ReadInteger(fields.field[5]);
  const auto labelMode = ReadInteger(fields.field[12]);
  if (!latitude || !longitude || !symbol || !labelMode || !ReadDate(fields.field[4], waypoint.time)) {
    return false;
  }
  waypoint.latitude = *latitude;
  waypoint.longitude = *longitude;
  waypoint.symbol = *symbol;
  waypoint.labelMode = *labelMode;
  return ReadCache(fields, kWaypointCacheField, waypoint.cache);
}

bool ParseTrackLine(std::string_view line, TrackPoint& point) noexcept {
  Fields fields;
  SplitFields(line, fields);
  if (fields.last < 4) return false;
  const auto latitude = ReadReal(fields.field[0]);
  const auto longitude = ReadReal(fields.field[1]);
  const auto newSegment = ReadInteger(fields.field[2]);
  if (!latitude || !longitude || !newSegment || !ReadDate(fields.field[4], point.time)) return false;
  point.latitude = *latitude;
  point.longitude = *longitude;
  point.newSegment = *newSegment;
  return ReadCache(fields, kTrackCacheField, point.cache);
}

void FormatWaypointLine(const Waypoint& waypoint, int64_t number, std::string& out) {
  out.clear();
  AppendInteger(out, number);
  out.push_back(',');
  AppendText(out, waypoint.name.View());
  out.push_back(',');
  AppendPosition(out, waypoint.latitude);
  out.push_back(',');
  AppendPosition(out, waypoint.longitude);
  out.push_back(',');
  AppendDate(out, waypoint.time);
  out.push_back(',');
  AppendInteger(out, waypoint.symbol);
  out.append(",1,4,0,65535,");
  AppendText(out, waypoint.comment.View());
  out.append(",0,");
  AppendInteger(out, waypoint.labelMode);
  out.append(",0,-777");
  AppendCache(out, waypoint.cache);
}

void FormatTrackLine(const TrackPoint& point, std::string& out) {
  out.clear();
  AppendPosition(out, point.latitude);
  out.push_back(',');
  AppendPosition(out, point.longitude);
  out.push_back(',');
  AppendInteger(out, point.newSegment);
  out.append(",-777,");
  AppendDate(out, point.time);
  out.append(",25-Aug-2000,22:30:20");
  AppendCache(out, point.cache);
}

}  // namespace trailmark::graph::ozi
