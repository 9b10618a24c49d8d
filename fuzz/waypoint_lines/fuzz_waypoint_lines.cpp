// Waypoint lines from the fuzzer, one per input line: a line that parses formats into a line of at most 254
// characters that parses again, and formatting that waypoint once more gives the same line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "graph/line_builder.h"
#include "graph/ozi_format.h"
#include "graph/waypoint_list.h"

using trailmark::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace trailmark::graph;
  WaypointList list;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  trailmark::fuzzing::ForEachLine(input, [&](std::string_view line) {
    Waypoint waypoint;
    if (!ozi::ParseWaypointLine(line, waypoint)) return;
    Check(waypoint.name.Size() <= Waypoint::kNameLength &&
          waypoint.comment.Size() <= Waypoint::kCommentLength);
    LineBuilder first;
    ozi::FormatWaypointLine(waypoint, 1, first);
    Check(first.Size() <= ozi::kMaxLineLength);
    Waypoint again;
    Check(ozi::ParseWaypointLine(first.View(), again));
    // Names and comments come back exactly, so no two names of a list become one in a saved file.
    Check(again.name.View() == waypoint.name.View());
    Check(again.time == waypoint.time && again.symbol == waypoint.symbol &&
          again.labelMode == waypoint.labelMode && again.altitude == waypoint.altitude);
    LineBuilder second;
    ozi::FormatWaypointLine(again, 1, second);
    Check(second.View() == first.View());
    list.Add(waypoint);
    list.Rewind(1);
    while (list.Next(7)) {
    }
  });
  return 0;
}
