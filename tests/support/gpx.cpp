/*
 * Picks points out of GPX text by plain string search, without an XML parser. ParseGpx cuts out
 * one element at a time and hands it to small helpers for attributes and child elements; entities
 * in the text stay as written. Times are converted in UTC both ways.
 */
#include "tests/support/gpx.h"

#include <cstdio>
#include <ctime>

namespace trailmark::testing {
namespace {

std::string Attribute(std::string_view element, std::string_view name) {
  // The leading space makes the whole name match: "lat" is not found inside "xlat=".
  std::string key(1, ' ');
  key += name;
  key += "=\"";
  const std::size_t start = element.find(key);
  if (start == std::string_view::npos) return {};
  const std::size_t end = element.find('"', start + key.size());
  return std::string(element.substr(start + key.size(), end - start - key.size()));
}

std::string Child(std::string_view element, std::string_view tag) {
  std::string open(1, '<'), close("</");
  open += tag;
  open += '>';
  close += tag;
  close += '>';
  const std::size_t start = element.find(open);
  if (start == std::string_view::npos) return {};
  const std::size_t end = element.find(close, start);
  return std::string(element.substr(start + open.size(), end - start - open.size()));
}

}  // namespace

std::optional<double> GpxTime(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::tm tm{};
  double seconds = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lfZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &seconds) != 6) {
    return std::nullopt;
  }
  // tm counts years from 1900 and months from 0. For 2001-01-01T00:00:07.250Z timegm gives
  // 978307200 with tm_sec at 0, and adding `seconds` makes 978307207.25.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<double>(timegm(&tm)) + seconds;
}

std::string GpxTimeText(long long time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::vector<GpxPoint> ParseGpx(const std::string& gpx, std::string_view tag) {
  std::vector<GpxPoint> points;
  std::string open(1, '<'), close("</");
  open += tag;
  open += ' ';
  close += tag;
  close += '>';
  int segment = 0;
  std::size_t at = 0;
  std::size_t nextSegment = gpx.find("<trkseg");
  for (;;) {
    const std::size_t start = gpx.find(open, at);
    if (start == std::string::npos) break;
    // Counts the segments opened before this point: 0 ahead of the first trkseg, 2 inside the
    // second. An empty segment counts as well.
    while (nextSegment != std::string::npos && nextSegment < start) {
      ++segment;
      nextSegment = gpx.find("<trkseg", nextSegment + 1);
    }
    std::size_t end = gpx.find(close, start);
    const std::size_t selfClosed = gpx.find("/>", start);
    // The element closes itself only if its first '>' belongs to the "/>". With '>' at 30 and "/>"
    // at 80, the latter is a child's and is ignored.
    if (end == std::string::npos || (selfClosed < end && selfClosed < gpx.find('>', start) + 1))
      end = selfClosed;
    const std::string_view element(gpx.data() + start, end - start);
    GpxPoint p;
    // stod throws on an empty string, so a point without lat or lon ends the parse with an
    // exception.
    p.lat = std::stod(Attribute(element, "lat"));
    p.lon = std::stod(Attribute(element, "lon"));
    p.name = Child(element, "name");
    p.comment = Child(element, "cmt");
    p.time = GpxTime(Child(element, "time"));
    if (const std::string ele = Child(element, "ele"); !ele.empty()) p.elevation = std::stod(ele);
    p.segment = segment;
    points.push_back(p);
    at = end;
  }
  return points;
}

}  // namespace trailmark::testing
