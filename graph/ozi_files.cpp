#include "graph/ozi_files.h"

#include <string>
#include <utility>
#include <vector>

#include "frame/leave.h"
#include "graph/line_builder.h"
#include "graph/numbers.h"
#include "graph/ozi_format.h"

namespace trailmark::graph {
namespace {

// Header lines: two checked, then the skipped ones (and, in a track file, the point count among them).
constexpr int kWaypointHeaderLines = 2 + ozi::kWaypointLinesSkipped;
constexpr int kTrackHeaderLines = 2 + ozi::kTrackLinesSkipped;

enum class Outcome {
  kRead,    // every line accepted
  kFailed,  // the content is not accepted, or the file could not be read to its end
};

std::string LineName(int64_t number) {
  return "line " + std::to_string(number);
}

// Reads the header (line 1 begins with `start`, line 2 is the datum line, then `skipped` lines) and hands
// every later line to `accept` (line, line number), which gives false to refuse it.
template <class Accept>
Outcome ReadLines(LineSource& lines, std::string_view start, int skipped, std::string* why, Accept accept) {
  std::string line;
  line.reserve(TextFile::kLineLength + 1);
  const int headerLines = 2 + skipped;
  for (int64_t number = 1;; ++number) {
    const int32_t code = lines.ReadLine(line);
    if (code == error::kEof) {
      if (number > headerLines) return Outcome::kRead;
      Explain(why, number == 1 ? "the file is empty"
                               : "the file ends in its header, after " + LineName(number - 1) + " of " +
                                     std::to_string(headerLines));
      return Outcome::kFailed;
    }
    if (code != error::kNone) {
      Explain(why, LineName(number) + " cannot be read: " + lines.FailureText(code));
      return Outcome::kFailed;
    }
    if (number == 1 && !line.starts_with(start)) {
      Explain(why, "line 1 does not begin with \"" + std::string(start) + "\": " + QuotedLine(line));
      return Outcome::kFailed;
    }
    if (number == 2 && line != ozi::kDatumLine) {
      Explain(why, "line 2 is " + QuotedLine(line) + ", not \"" + std::string(ozi::kDatumLine) +
                       "\" (the positions must be WGS 84)");
      return Outcome::kFailed;
    }
    if (number > headerLines && !accept(std::string_view(line), number)) return Outcome::kFailed;
  }
}

std::string LineRefused(int64_t number, const std::string& fault, std::string_view line) {
  return LineName(number) + " does not parse (" + fault + "): " + QuotedLine(line);
}

// The end of a load: `read` takes the list's place when it was read whole. A file that is refused or cannot
// be read whole leaves the list, its cursor and its changed flag as they were, so a program that saves what
// changed after a failed load never cuts the file it loaded from.
template <class List>
bool Conclude(Outcome outcome, List& list, List& read) {
  if (outcome != Outcome::kRead) return false;
  list.Swap(read);
  list.SetChanged(false);
  return true;
}

template <class LoadLines>
bool LoadFile(FileSession& files, std::string_view name, std::string* why, LoadLines load) {
  TextFile file(files);
  if (const int32_t code = file.OpenRead(name); code != error::kNone) {
    Explain(why, "cannot open it: " + file.FailureText(code));
    return false;
  }
  const bool loaded = load(file);
  file.Close();
  return loaded;
}

template <class List, class Format>
bool Save(FileSession& files, std::string_view name, List& list, std::string_view header, int headerLines,
          std::string* why, Format format) {
  TextFile file(files);
  if (const int32_t code = file.OpenWrite(name); code != error::kNone) {
    Explain(why, "cannot create it: " + file.FailureText(code));
    return false;
  }
  if (const int32_t code = file.WriteLine(header); code != error::kNone) {
    Explain(why, "cannot write its header: " + file.FailureText(code));
    return false;
  }
  LineBuilder line;
  int64_t number = 0;
  for (auto& record : list) {
    format(record, ++number, line);
    if (const int32_t code = file.WriteLine(line.View()); code != error::kNone) {
      Explain(why, "writing failed at " + LineName(headerLines + number) + ": " + file.FailureText(code) +
                       "; the previous file is kept");
      LeaveWith(code);
    }
  }
  if (const int32_t code = file.Close(); code != error::kNone) {
    Explain(why, "cannot finish it: " + file.FailureText(code) + "; the previous file is kept");
    return false;
  }
  list.SetChanged(false);
  return true;
}

}  // namespace

bool LoadWaypointLines(LineSource& lines, WaypointList& waypoints, std::string* why) {
  // The lines are parsed first and sorted once: the same list, and the same refusal of a repeated name, as
  // adding them one by one in file order.
  std::vector<Waypoint> read;
  Outcome outcome = ReadLines(lines, ozi::kWaypointFileStart, ozi::kWaypointLinesSkipped, why,
                              [&](std::string_view line, int64_t number) {
                                Waypoint waypoint;
                                if (!ozi::ParseWaypointLine(line, waypoint)) {
                                  Explain(why, LineRefused(number, ozi::WaypointLineFault(line), line));
                                  return false;
                                }
                                read.push_back(waypoint);
                                return true;
                              });
  WaypointList list;
  if (outcome == Outcome::kRead) {
    std::size_t refused = 0;
    if (!list.AddAll(read, why != nullptr ? &refused : nullptr)) {
      outcome = Outcome::kFailed;
      if (why != nullptr) {
        const std::string_view name = read[refused].name.View();
        std::size_t first = 0;
        while (read[first].name.View() != name) ++first;
        *why = LineName(kWaypointHeaderLines + 1 + static_cast<int64_t>(refused)) + ": the name \"" +
               std::string(name) + "\" is already on " +
               LineName(kWaypointHeaderLines + 1 + static_cast<int64_t>(first));
      }
    }
  }
  return Conclude(outcome, waypoints, list);
}

bool LoadTrackLines(LineSource& lines, TrackList& track, std::string* why) {
  TrackList read;
  const Outcome outcome = ReadLines(lines, ozi::kTrackFileStart, ozi::kTrackLinesSkipped, why,
                                    [&](std::string_view line, int64_t number) {
                                      TrackPoint point;
                                      if (!ozi::ParseTrackLine(line, point)) {
                                        Explain(why, LineRefused(number, ozi::TrackLineFault(line), line));
                                        return false;
                                      }
                                      read.Append(point);
                                      return true;
                                    });
  return Conclude(outcome, track, read);
}

bool LoadWaypoints(FileSession& files, std::string_view file, WaypointList& waypoints, std::string* why) {
  return LoadFile(files, file, why,
                  [&](TextFile& lines) { return LoadWaypointLines(lines, waypoints, why); });
}

bool SaveWaypoints(FileSession& files, std::string_view file, WaypointList& waypoints, std::string* why) {
  return Save(files, file, waypoints, ozi::kWaypointHeader, kWaypointHeaderLines, why,
              [](const Waypoint& waypoint, int64_t number, LineBuilder& line) {
                ozi::FormatWaypointLine(waypoint, number, line);
              });
}

bool LoadTrack(FileSession& files, std::string_view file, TrackList& track, std::string* why) {
  return LoadFile(files, file, why, [&](TextFile& lines) { return LoadTrackLines(lines, track, why); });
}

bool SaveTrack(FileSession& files, std::string_view file, TrackList& track, std::string* why) {
  std::string header(ozi::kTrackHeader);
  header.append("\r\n");
  AppendInteger(header, static_cast<int64_t>(track.Size()));
  return Save(files, file, track, header, kTrackHeaderLines, why,
              [](const TrackPoint& point, int64_t, LineBuilder& line) { ozi::FormatTrackLine(point, line); });
}

}  // namespace trailmark::graph
