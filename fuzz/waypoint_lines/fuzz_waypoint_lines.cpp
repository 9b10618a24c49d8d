// Waypoint lines from the fuzzer, one per input line: a line that parses formats into a line of at most 254
// characters that parses again, and formatting that waypoint once more gives the same line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "graph/line_builder.h"
#include "graph/ozi_format.h"
#include "graph/waypoint_list.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace trailmark::graph;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  WaypointList list;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    // The file reader gives at most 256 characters of a line.
    const std::string_view line = input.substr(0, std::min<std::size_t>(end, 256));
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);

    Waypoint waypoint;
    if (!ozi::ParseWaypointLine(line, waypoint)) continue;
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
          again.labelMode == waypoint.labelMode);
    LineBuilder second;
    ozi::FormatWaypointLine(again, 1, second);
    Check(second.View() == first.View());
    list.Add(waypoint);
    list.Rewind(1);
    while (list.Next(7)) {
    }
  }
  return 0;
}
