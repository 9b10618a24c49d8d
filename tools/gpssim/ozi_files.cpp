/*
 * Converts between OziExplorer text files and the simulator's waypoint, route and track records.
 * On loading, a reader hands out numbered lines, the header is checked, and each record line is
 * split at its commas; values are parsed from a trimmed copy while the untrimmed fields stay with
 * the record. On saving, the columns the simulator manages are laid over those kept fields, or
 * over defaults where a column is absent, so columns it doesn't interpret survive a round trip.
 * The whole text is built in memory before a single write. Track altitudes are feet in the file
 * and metres in memory, and dates are fractional days in the file and Unix seconds in memory.
 */
#include "tools/gpssim/ozi_files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "platform/storage/files.h"

namespace trailmark::gpssim {
namespace {

constexpr double kOziEpochDays = 25569.0;  // 1970-01-01 in days since 1899-12-30
constexpr double kFeetPerMetre = 1.0 / 0.3048;
constexpr char kOziComma = '\xD1';  // OziExplorer's stand-in for a comma inside a text field
// Marks an unknown altitude in a track file; in memory the same state is NAN.
constexpr int kNoAltitude = -777;

// Hands out lines and remembers the number of the last one, so Fail reports the line that was
// being parsed. After the end of the file the number stays at the last line read.
struct Reader {
  std::string path;
  std::ifstream file;
  int lineNumber = 0;

  explicit Reader(const std::string& name) : path(name), file(name, std::ios::binary) {
    if (!file) throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
  }
  bool Next(std::string& line) {
    if (!std::getline(file, line)) return false;
    ++lineNumber;
    // The file is opened in binary mode, so the carriage return of a CRLF ending arrives with the
    // line; dropping it here lets files with either ending parse alike.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error(path + ":" + std::to_string(lineNumber) + ": " + what);
  }
};

// Strips blanks only; tabs and other white space stay.
std::string Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// The fields of a line as they stand, and trimmed of blanks for reading.
std::vector<std::string> SplitRawFields(const std::string& line) {
  // Empty fields count, so columns keep their positions: "a,,b" gives three fields and "a," gives
  // two. An empty line gives one empty field, which means the result always has an element 0.
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

std::vector<std::string> Trimmed(std::vector<std::string> fields) {
  for (std::string& field : fields) field = Trim(field);
  return fields;
}

std::vector<std::string> SplitFields(const std::string& line) {
  return Trimmed(SplitRawFields(line));
}

// A line from the fields a record kept (or, where it kept none, `defaults`), with `managed` put in place.
std::string JoinLine(std::vector<std::string> fields, const std::vector<std::string>& defaults,
                     const std::vector<std::pair<size_t, std::string>>& managed) {
  // Only columns beyond the kept ones come from the defaults: a waypoint loaded with 4 fields
  // takes columns 4 to 14 from its 15 defaults. Kept columns past the defaults remain.
  for (size_t i = fields.size(); i < defaults.size(); ++i) fields.push_back(defaults[i]);
  // Written last, so managed values win over both kept and default ones. Every index must be below
  // the number of defaults, since that is the only length the padding guarantees.
  for (const auto& [index, value] : managed) fields[index] = value;
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) line += ',';
    line += fields[i];
  }
  return line + "\r\n";
}

std::string FromOziText(std::string text) {
  for (char& c : text) {
    if (c == kOziComma) c = ',';
  }
  return text;
}

// The reverse of FromOziText. A bare comma would shift every later column and a line break would
// split the record in two, so neither may reach the file.
std::string ToOziText(std::string text) {
  for (char& c : text) {
    if (c == ',') c = kOziComma;
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// Reads a required number, failing with the current line when the column is absent, blank, not
// numeric or not finite. The number must start the field; text following it is ignored.
double Real(const Reader& reader, const std::vector<std::string>& fields, size_t index, const char* what) {
  if (index >= fields.size()) reader.Fail(std::string("missing ") + what);
  const std::string& field = fields[index];
  char* end = nullptr;
  const double value = std::strtod(field.c_str(), &end);
  if (field.empty() || end == field.c_str() || !std::isfinite(value)) reader.Fail(std::string("bad ") + what);
  return value;
}

// The lenient counterpart of Real for optional columns: an absent, blank, unreadable or non-finite
// field yields the fallback instead of an error.
double RealOr(const std::vector<std::string>& fields, size_t index, double fallback) {
  if (index >= fields.size() || fields[index].empty()) return fallback;
  char* end = nullptr;
  const double value = std::strtod(fields[index].c_str(), &end);
  return end == fields[index].c_str() || !std::isfinite(value) ? fallback : value;
}

// The limits themselves are accepted. Both values come from Real, so NaN, which would pass these
// comparisons, can't get here.
void CheckPosition(const Reader& reader, double latitude, double longitude) {
  if (std::fabs(latitude) > 90 || std::fabs(longitude) > 180) reader.Fail("position out of range");
}

int64_t DateToTime(double days) {
  // Zero stands for an unknown time on both sides, and a blank date column arrives here as 0 too.
  // Otherwise 25570.5 gives 1.5 days after the epoch, or 129600 seconds.
  if (days == 0) return 0;
  return std::llround((days - kOziEpochDays) * 86400.0);
}

// A date field; blank for a time that is not known.
std::string DateField(int64_t time) {
  if (time == 0) return "";
  char text[32];
  // Seven decimals of a day are steps of 0.00864 seconds, fine enough for the rounding in
  // DateToTime to give back the same whole second.
  std::snprintf(text, sizeof text, "%.7f", static_cast<double>(time) / 86400.0 + kOziEpochDays);
  return text;
}

std::string Number(double value, const char* format = "%.8f") {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The header lines after the title and the datum.
std::vector<std::string> ReadHeader(Reader& reader, std::string_view title, int extraLines) {
  std::string line;
  // Only the start of the line is compared, so the version number after the title doesn't matter.
  if (!reader.Next(line) || !line.starts_with(title))
    reader.Fail(std::string("not an \"") + std::string(title) + "\"");
  if (!reader.Next(line) || Trim(line) != "WGS 84") reader.Fail("only the datum \"WGS 84\" is supported");
  std::vector<std::string> lines;
  for (int i = 0; i < extraLines; ++i) {
    if (!reader.Next(line)) reader.Fail("header cut short");
    lines.push_back(line);
  }
  return lines;
}

// Returns false on failure rather than throwing. The reason is the system's message when an errno
// was reported, otherwise the writer's own code.
bool WriteAtomically(const std::string& path, const std::string& content, std::string* why) {
  int systemError = 0;
  const int32_t code = platform::WriteFileSafely(path, content, platform::Durability::kFlushed, &systemError);
  if (code == 0) return true;
  if (why != nullptr) {
    *why = systemError != 0 ? std::strerror(systemError) : "error " + std::to_string(code);
    *why += "; the previous file is kept";
  }
  return false;
}

// Reads the run of columns that waypoint and route files share: name, latitude, longitude, date
// and symbol, starting at nameIndex (1 in a waypoint file, 4 in a route file). The caller must
// have checked that the name column exists, as it is indexed directly.
Waypoint ParseWaypointFields(const Reader& reader, const std::vector<std::string>& fields, size_t nameIndex) {
  Waypoint waypoint;
  waypoint.name = FromOziText(fields[nameIndex]);
  waypoint.latitude = Real(reader, fields, nameIndex + 1, "latitude");
  waypoint.longitude = Real(reader, fields, nameIndex + 2, "longitude");
  CheckPosition(reader, waypoint.latitude, waypoint.longitude);
  waypoint.time = DateToTime(RealOr(fields, nameIndex + 3, 0));
  waypoint.symbol = static_cast<int>(RealOr(fields, nameIndex + 4, 0));
  return waypoint;
}

}  // namespace

std::vector<Waypoint> LoadWaypointFile(const std::string& path) {
  Reader reader(path);
  ReadHeader(reader, "OziExplorer Waypoint File", 2);
  std::vector<Waypoint> waypoints;
  std::string line;
  while (reader.Next(line)) {
    if (Trim(line).empty()) continue;
    auto raw = SplitRawFields(line);
    // Trimmed works on its own copy, so `raw` keeps its blanks and can later be moved into the
    // record.
    const auto fields = Trimmed(raw);
    if (fields.size() < 4) reader.Fail("a waypoint line needs at least number, name, latitude and longitude");
    Waypoint waypoint = ParseWaypointFields(reader, fields, 1);
    if (fields.size() > 10) waypoint.comment = FromOziText(fields[10]);
    const int display = static_cast<int>(RealOr(fields, 12, 0));
    // Only 0 to 2 are valid display values; anything else becomes 0, and is saved as 0.
    waypoint.display = display >= 0 && display <= 2 ? display : 0;
    waypoint.fileFields = std::move(raw);
    waypoints.push_back(std::move(waypoint));
  }
  return waypoints;
}

// Builds routes in file order: an R line opens a route and the W lines after it are appended to
// that route, whatever route number they carry. A line whose first field is blank is skipped.
std::vector<Route> LoadRouteFile(const std::string& path) {
  Reader reader(path);
  ReadHeader(reader, "OziExplorer Route File", 2);
  std::vector<Route> routes;
  std::string line;
  while (reader.Next(line)) {
    auto raw = SplitRawFields(line);
    const auto fields = Trimmed(raw);
    if (fields.empty() || fields[0].empty()) continue;
    if (fields[0] == "R") {
      Route route;
      route.number = static_cast<int>(Real(reader, fields, 1, "route number"));
      if (fields.size() > 2) route.comment = FromOziText(fields[2]);
      route.fileFields = std::move(raw);
      routes.push_back(std::move(route));
    } else if (fields[0] == "W") {
      if (routes.empty()) reader.Fail("a route waypoint before any route line");
      // Seven fields reach the longitude in column 6; the later columns are optional.
      if (fields.size() < 7) reader.Fail("a route waypoint line needs at least 7 fields");
      Waypoint waypoint = ParseWaypointFields(reader, fields, 4);
      if (fields.size() > 13) waypoint.comment = FromOziText(fields[13]);
      const int display = static_cast<int>(RealOr(fields, 15, 0));
      waypoint.display = display >= 0 && display <= 2 ? display : 0;
      waypoint.fileFields = std::move(raw);
      routes.back().points.push_back(std::move(waypoint));
    } else {
      reader.Fail("a route file line starts with R or W");
    }
  }
  return routes;
}

TrackLog LoadTrackFile(const std::string& path) {
  Reader reader(path);
  // The four lines are the altitude unit, a reserved line, the description and the point count.
  // The count is not used: points are read until the file ends.
  const auto header = ReadHeader(reader, "OziExplorer Track Point File", 4);
  TrackLog track;
  // The description line: width, colour, the track's name, ...
  track.fileFields = SplitRawFields(header[2]);
  if (track.fileFields.size() > 3) track.name = FromOziText(Trim(track.fileFields[3]));
  std::string line;
  while (reader.Next(line)) {
    if (Trim(line).empty()) continue;
    auto raw = SplitRawFields(line);
    const auto fields = Trimmed(raw);
    TrackPoint point;
    point.latitude = Real(reader, fields, 0, "latitude");
    point.longitude = Real(reader, fields, 1, "longitude");
    CheckPosition(reader, point.latitude, point.longitude);
    point.newSegment = RealOr(fields, 2, 0) != 0;
    const double feet = RealOr(fields, 3, kNoAltitude);
    // A missing altitude column takes the same path as an explicit -777 and becomes NAN. Otherwise
    // 1000 feet becomes 304.8 metres.
    point.altitude = feet == kNoAltitude ? NAN : feet / kFeetPerMetre;
    // The time comes from the numeric date in column 4 alone; the readable date and clock in
    // columns 5 and 6 are not parsed.
    point.time = DateToTime(RealOr(fields, 4, 0));
    point.fileFields = std::move(raw);
    track.points.push_back(std::move(point));
  }
  return track;
}

std::vector<TrackPoint> LoadPathFile(const std::string& path) {
  {
    // Looks at the first line to choose the format. A file that can't be opened falls through to
    // the Reader below, which throws the error.
    std::ifstream probe(path);
    std::string first;
    if (probe && std::getline(probe, first) && first.starts_with("OziExplorer Track Point File")) {
      return LoadTrackFile(path).points;
    }
  }
  Reader reader(path);
  std::vector<TrackPoint> points;
  std::string line;
  while (reader.Next(line)) {
    // Without a '#', find returns npos and substr keeps the whole line. A line holding just a
    // comment becomes empty and is skipped.
    const std::string text = Trim(line.substr(0, line.find('#')));
    if (text.empty()) continue;
    const auto fields = SplitFields(text);
    TrackPoint point;
    point.latitude = Real(reader, fields, 0, "latitude");
    point.longitude = Real(reader, fields, 1, "longitude");
    CheckPosition(reader, point.latitude, point.longitude);
    // Already in metres here, unlike the feet of a track file; NAN when left out.
    point.altitude = RealOr(fields, 2, NAN);
    points.push_back(point);
  }
  if (points.empty()) reader.Fail("a path needs at least one point");
  return points;
}

bool SaveWaypointFile(const std::string& path, const std::vector<Waypoint>& waypoints, std::string* why) {
  static const std::vector<std::string> kDefaults{"",  "",      "", "",  "", "",  "1",   "4",
                                                  "0", "65535", "", "0", "", "0", "-777"};
  std::string content = "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n";
  // Waypoints are renumbered from 1 in list order, replacing the numbers they had in their file.
  int number = 1;
  for (const Waypoint& w : waypoints) {
    content += JoinLine(w.fileFields, kDefaults,
                        {{0, std::to_string(number++)},
                         {1, ToOziText(w.name)},
                         {2, Number(w.latitude)},
                         {3, Number(w.longitude)},
                         {4, DateField(w.time)},
                         {5, std::to_string(w.symbol)},
                         {10, ToOziText(w.comment)},
                         {12, std::to_string(w.display)}});
  }
  return WriteAtomically(path, content, why);
}

bool SaveRouteFile(const std::string& path, const std::vector<Route>& routes, std::string* why) {
  static const std::vector<std::string> kRouteDefaults{"R", "", "", "", "255"};
  static const std::vector<std::string> kPointDefaults{"W", "",  "",  "",  "",      "", "",  "",
                                                       "",  "1", "3", "0", "65535", "", "0", ""};
  std::string content = "OziExplorer Route File Version 1.0\r\nWGS 84\r\nReserved 1\r\nReserved 2\r\n";
  // Runs on across all routes while `position` restarts in each: after a first route of 3 points,
  // the second route's first point has position 1 and sequence 4.
  int sequence = 1;
  for (const Route& route : routes) {
    content += JoinLine(route.fileFields, kRouteDefaults,
                        {{0, "R"}, {1, std::to_string(route.number)}, {2, ToOziText(route.comment)}});
    int position = 1;
    for (const Waypoint& w : route.points) {
      content += JoinLine(w.fileFields, kPointDefaults,
                          {{0, "W"},
                           {1, std::to_string(route.number)},
                           {2, std::to_string(position++)},
                           {3, std::to_string(sequence++)},
                           {4, ToOziText(w.name)},
                           {5, Number(w.latitude)},
                           {6, Number(w.longitude)},
                           {7, DateField(w.time)},
                           {8, std::to_string(w.symbol)},
                           {13, ToOziText(w.comment)},
                           {15, std::to_string(w.display)}});
    }
  }
  return WriteAtomically(path, content, why);
}

bool SaveTrackFile(const std::string& path, const TrackLog& track, std::string* why) {
  static const std::vector<std::string> kLineDefaults{"0", "2", "255", "", "0", "0", "2", "8421376"};
  static const std::vector<std::string> kPointDefaults{"", "", "", "", "", "", ""};
  // The default name is for a track that has neither a name nor a kept description line. A track
  // loaded with a blank name stays blank.
  const std::string name = track.name.empty() && track.fileFields.empty() ? kDefaultTrackName : track.name;
  std::string content =
      "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n" +
      JoinLine(track.fileFields, kLineDefaults, {{3, ToOziText(name)}}) +
      std::to_string(track.points.size()) + "\r\n";
  for (const TrackPoint& p : track.points) {
    std::string date;
    std::string clock;
    // For an unknown time both texts stay empty, and being managed columns they also blank
    // whatever the point kept from its file.
    if (p.time != 0) {
      const time_t seconds = static_cast<time_t>(p.time);
      tm utc{};
      // The readable date and clock are in UTC, matching the numeric date: time 86400 gives a
      // clock of 00:00:00 on 2 January 1970.
      gmtime_r(&seconds, &utc);
      char text[16];
      std::strftime(text, sizeof text, "%d-%b-%y", &utc);
      date = text;
      std::strftime(text, sizeof text, "%H:%M:%S", &utc);
      clock = text;
    }
    // 100 metres is written as 328.1 feet. NAN is written as -777.0, which the loader compares
    // equal to the marker and turns back into NAN.
    const double feet = std::isnan(p.altitude) ? kNoAltitude : p.altitude * kFeetPerMetre;
    content += JoinLine(p.fileFields, kPointDefaults,
                        {{0, Number(p.latitude)},
                         {1, Number(p.longitude)},
                         {2, p.newSegment ? "1" : "0"},
                         {3, Number(feet, "%.1f")},
                         {4, DateField(p.time)},
                         {5, date},
                         {6, clock}});
  }
  return WriteAtomically(path, content, why);
}

}  // namespace trailmark::gpssim
