/*
 * Reads and writes a map definition, a text made of a header line followed by KEY=value lines.
 * Reading passes lines one at a time to `ParseLine`, which fills the caller's definition in place
 * and collects a bit mask of the required keys found; that mask decides whether the result is
 * usable. Writing builds the whole text as one string and hands it over in a single call between
 * opening and closing the file. A failure comes back as false with its reason in `why`, and after
 * a failed read the definition may hold a mix of new and earlier values.
 */
#include "graph/map_definition.h"

#include <string>
#include <utility>

#include "frame/leave.h"
#include "graph/numbers.h"
#include "graph/text_file.h"

namespace trailmark::graph {
namespace {

// The sum of the bits `ParseLine` sets, 1 + 2 + 4 + 8 + 16 + 32; GRID, CONIC and POINT set no bit
// and are optional.
constexpr int kAllRequired = 63;

// "a;b" at the start of `value`: two integers with nothing between them and the ";".
bool ReadPair(std::string_view value, int32_t& a, int32_t& b) {
  // `used` is where the first number ended: for "320;240" it is 3, the ";" sits at index 3 and the
  // second number starts at 4. The size check keeps "320" alone from being indexed past its end.
  std::size_t used = 0;
  const auto first = ReadInteger(value, &used);
  if (!first || used >= value.size() || value[used] != ';') return false;
  const auto second = ReadInteger(value.substr(used + 1));
  if (!second) return false;
  // Stored only once both numbers are read, so a refused pair leaves the earlier values as they
  // were.
  a = *first;
  b = *second;
  return true;
}

// Reads "x;y;first;second", two integers and two reals. Each step cuts off the number and its ";",
// so `used` always counts from the start of what remains: "10;20;1.5;2.5" becomes "20;1.5;2.5" and
// so on.
bool ReadPoint(std::string_view value, CalibrationPoint& point) {
  std::size_t used = 0;
  const auto x = ReadInteger(value, &used);
  if (!x || used >= value.size() || value[used] != ';') return false;
  value.remove_prefix(used + 1);
  const auto y = ReadInteger(value, &used);
  if (!y || used >= value.size() || value[used] != ';') return false;
  value.remove_prefix(used + 1);
  const auto first = ReadReal(value, &used);
  if (!first || used >= value.size() || value[used] != ';') return false;
  value.remove_prefix(used + 1);
  const auto second = ReadReal(value);
  if (!second) return false;
  point = {*x, *y, *first, *second};
  return true;
}

void AppendLine(std::string& out, std::string_view key, std::string_view value) {
  out.append(key);
  out.push_back('=');
  out.append(value);
  out.append("\r\n");
}

void AppendPairLine(std::string& out, std::string_view key, int32_t a, int32_t b) {
  out.append(key);
  out.push_back('=');
  AppendInteger(out, a);
  out.push_back(';');
  AppendInteger(out, b);
  out.append("\r\n");
}

}  // namespace

namespace map_definition_detail {

// Gives false for a line that ends the reading: one without "=", or a SIZE, TILE, CALIB or POINT
// whose numbers do not parse. An unknown key is accepted and ignored. A repeated key overwrites
// the earlier value, while repeated POINT lines add up.
bool ParseLine(std::string_view line, MapDefinition& definition, int& mask, int32_t& points) {
  const std::size_t equals = line.rfind('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view key = line.substr(0, equals);
  const std::string_view value = line.substr(equals + 1);
  if (key == "NAME") {
    definition.name = value;
    mask |= 1;
  } else if (key == "PATH") {
    definition.path = value;
    mask |= 2;
  } else if (key == "SIZE") {
    // Returning before the bit is set leaves a key whose only line is bad among the missing ones.
    if (!ReadPair(value, definition.width, definition.height)) return false;
    mask |= 4;
  } else if (key == "TILE") {
    if (!ReadPair(value, definition.tileWidth, definition.tileHeight)) return false;
    mask |= 8;
  } else if (key == "CALIB") {
    if (!ReadPair(value, definition.calib1, definition.calib2)) return false;
    mask |= 16;
  } else if (key == "DATUM") {
    definition.datum = value;
    mask |= 32;
  } else if (key == "GRID") {
    definition.grid = value;
  } else if (key == "CONIC") {
    definition.conic = value;
  } else if (key == "POINT") {
    CalibrationPoint point;
    if (!ReadPoint(value, point)) return false;
    // A fifth and later point is read but not kept.
    if (points < MapDefinition::kMaxPoints) definition.points[points++] = point;
  }
  return true;
}

}  // namespace map_definition_detail

namespace {

// Why reading stopped at `line`, which `ParseLine` refused.
std::string StopReason(std::string_view line) {
  // Must follow the refusals in `ParseLine`: apart from a missing "=" and POINT, only the pair
  // keys get here, which is why the last text can speak of two integers.
  const std::size_t equals = line.rfind('=');
  if (equals == std::string_view::npos) return line.empty() ? "a blank line" : "no \"=\"";
  const std::string_view key = line.substr(0, equals);
  return key == "POINT" ? "not x;y;first;second" : std::string(key) + " is not two integers a;b";
}

// The names stand in the order of the mask's bits, so bit 2 (value 4) is SIZE. A mask of 51 lacks
// 4 and 8 and gives "SIZE, TILE".
std::string MissingKeys(int mask) {
  static constexpr std::string_view kKeys[] = {"NAME", "PATH", "SIZE", "TILE", "CALIB", "DATUM"};
  std::string missing;
  for (int bit = 0; bit < 6; ++bit) {
    if ((mask & (1 << bit)) != 0) continue;
    if (!missing.empty()) missing += ", ";
    missing += kKeys[bit];
  }
  return missing;
}

}  // namespace

bool ReadDefinitionLines(LineSource& lines, MapDefinition& definition, std::string* why) {
  std::string line;
  int32_t code = lines.ReadLine(line);
  if (code != error::kNone) {
    Explain(why, code == error::kEof ? std::string("the file is empty")
                                     : "line 1 cannot be read: " + lines.FailureText(code));
    return false;
  }
  // Only the start of the line is compared, so text after the header on the same line is accepted.
  if (!line.starts_with(kMapDefinitionHeader)) {
    definition.pointCount = 0;
    Explain(why, "line 1 is not \"" + std::string(kMapDefinitionHeader) + "\": " + QuotedLine(line));
    return false;
  }
  int mask = 0;
  int32_t points = 0;
  int64_t number = 1;
  std::string stopped;
  for (;;) {
    code = lines.ReadLine(line);
    // Counted before the code is checked, so `number` also names the line that could not be read.
    ++number;
    if (code != error::kNone) break;
    if (!map_definition_detail::ParseLine(line, definition, mask, points)) {
      stopped = "reading stopped at line " + std::to_string(number) + " (" + StopReason(line) +
                "): " + QuotedLine(line);
      break;
    }
  }
  // Set on both ways out of the loop, so the count matches the points stored by this read and not
  // those of an earlier use of the object.
  definition.pointCount = points;
  if (code != error::kNone && code != error::kEof) {
    // Part of the file was not read: what it said there is not known.
    Explain(why, "line " + std::to_string(number) + " cannot be read: " + lines.FailureText(code));
    return false;
  }
  // A refused line is no failure once the required keys are in: a blank line after them simply
  // ends the definition, and what follows it is not read.
  if (mask == kAllRequired) return true;
  std::string text = stopped.empty() ? std::string() : stopped + "; ";
  text += "missing: " + MissingKeys(mask);
  Explain(why, std::move(text));
  return false;
}

bool ReadDefinition(FileSession& files, std::string_view file, MapDefinition& definition, std::string* why) {
  TextFile text(files);
  if (const int32_t code = text.OpenRead(file); code != error::kNone) {
    Explain(why, "cannot open it: " + text.FailureText(code));
    return false;
  }
  const bool read = ReadDefinitionLines(text, definition, why);
  text.Close();
  return read;
}

std::string FormatDefinition(const MapDefinition& definition) {
  std::string out;
  out.reserve(2048);
  out.append(kMapDefinitionHeader);
  out.append("\r\n");
  AppendLine(out, "NAME", definition.name);
  AppendLine(out, "PATH", definition.path);
  AppendPairLine(out, "SIZE", definition.width, definition.height);
  AppendPairLine(out, "TILE", definition.tileWidth, definition.tileHeight);
  AppendPairLine(out, "CALIB", definition.calib1, definition.calib2);
  AppendLine(out, "DATUM", definition.datum);
  AppendLine(out, "GRID", definition.grid);
  AppendLine(out, "CONIC", definition.conic);
  // Limits the index to the array: a count of 6 writes 4 points, and a count of zero or less
  // writes none.
  const int32_t count =
      definition.pointCount < MapDefinition::kMaxPoints ? definition.pointCount : MapDefinition::kMaxPoints;
  for (int32_t i = 0; i < count; ++i) {
    const CalibrationPoint& point = definition.points[i];
    out.append("POINT=");
    AppendInteger(out, point.x);
    out.push_back(';');
    AppendInteger(out, point.y);
    out.push_back(';');
    AppendGeneral(out, point.first);
    out.push_back(';');
    AppendGeneral(out, point.second);
    out.append("\r\n");
  }
  return out;
}

bool WriteDefinition(FileSession& files, const MapDefinition& definition, std::string_view file,
                     std::string* why) {
  TextFile text(files);
  if (const int32_t code = text.OpenWrite(file); code != error::kNone) {
    Explain(why, "cannot create it: " + text.FailureText(code));
    return false;
  }
  if (const int32_t code = text.WriteText(FormatDefinition(definition)); code != error::kNone) {
    Explain(why, "cannot write it: " + text.FailureText(code) + "; the previous file is kept");
    return false;
  }
  // Closing is part of the write: success is reported only when it gives no error either.
  if (const int32_t code = text.Close(); code != error::kNone) {
    Explain(why, "cannot finish it: " + text.FailureText(code) + "; the previous file is kept");
    return false;
  }
  return true;
}

}  // namespace trailmark::graph
