#include "graph/ozi_files.h"

#include <string>
#include <vector>

#include "frame/leave.h"
#include "graph/line_builder.h"
#include "graph/numbers.h"
#include "graph/ozi_format.h"
#include "graph/text_file.h"

namespace trailmark::graph {
namespace {

// Reads the header: line 1 must begin with `start`, line 2 must be the datum line, then `skipped` lines.
bool ReadHeader(TextFile& file, std::string& line, std::string_view start, int skipped) {
  if (file.ReadLine(line) != error::kNone || !line.starts_with(start)) return false;
  if (file.ReadLine(line) != error::kNone || line != ozi::kDatumLine) return false;
  for (int i = 0; i < skipped; ++i) {
    if (file.ReadLine(line) != error::kNone) return false;
  }
  return true;
}

template <class List, class Record, class Parse, class Insert, class Finish>
bool Load(platform::FileServer& files, std::string_view name, List& list, std::string_view start, int skipped,
          Parse parse, Insert insert, Finish finish) {
  TextFile file(files);
  if (file.OpenRead(name) != error::kNone) return false;
  std::string line;
  line.reserve(TextFile::kLineLength + 1);
  bool accepted = ReadHeader(file, line, start, skipped);
  if (accepted) {
    list.Clear();
    // A line that cannot be read ends the file as its end does.
    while (file.ReadLine(line) == error::kNone) {
      Record record;
      if (!parse(line, record) || !insert(list, record)) {
        accepted = false;
        break;
      }
    }
    accepted = accepted && finish(list);
  }
  file.Close();
  if (!accepted) list.Clear();
  list.SetChanged(false);
  return accepted;
}

template <class List, class Format>
bool Save(platform::FileServer& files, std::string_view name, List& list, std::string_view header,
          Format format) {
  TextFile file(files);
  if (file.OpenWrite(name) != error::kNone) return false;
  if (file.WriteLine(header) != error::kNone) return false;
  LineBuilder line;
  int64_t number = 0;
  for (auto& record : list) {
    format(record, ++number, line);
    LeaveIfError(file.WriteLine(line.View()));
  }
  if (file.Close() != error::kNone) return false;
  list.SetChanged(false);
  return true;
}

}  // namespace

bool LoadWaypoints(platform::FileServer& files, std::string_view file, WaypointList& waypoints) {
  // The lines are parsed first and sorted once: the same list, and the same refusal of a repeated name, as
  // adding them one by one in file order.
  std::vector<Waypoint> read;
  return Load<WaypointList, Waypoint>(
      files, file, waypoints, ozi::kWaypointFileStart, ozi::kWaypointLinesSkipped, ozi::ParseWaypointLine,
      [&](WaypointList&, const Waypoint& waypoint) {
        read.push_back(waypoint);
        return true;
      },
      [&](WaypointList& list) { return list.AddAll(read); });
}

bool SaveWaypoints(platform::FileServer& files, std::string_view file, WaypointList& waypoints) {
  return Save(files, file, waypoints, ozi::kWaypointHeader,
              [](const Waypoint& waypoint, int64_t number, LineBuilder& line) {
                ozi::FormatWaypointLine(waypoint, number, line);
              });
}

bool LoadTrack(platform::FileServer& files, std::string_view file, TrackList& track) {
  return Load<TrackList, TrackPoint>(
      files, file, track, ozi::kTrackFileStart, ozi::kTrackLinesSkipped, ozi::ParseTrackLine,
      [](TrackList& list, const TrackPoint& point) {
        list.Append(point);
        return true;
      },
      [](TrackList&) { return true; });
}

bool SaveTrack(platform::FileServer& files, std::string_view file, TrackList& track) {
  std::string header(ozi::kTrackHeader);
  header.append("\r\n");
  AppendInteger(header, static_cast<int64_t>(track.Size()));
  return Save(files, file, track, header,
              [](const TrackPoint& point, int64_t, LineBuilder& line) { ozi::FormatTrackLine(point, line); });
}

}  // namespace trailmark::graph
