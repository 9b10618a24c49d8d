// Track point lines from the fuzzer, one per input line: a line that parses formats into a short line that
// parses again, and formatting that point once more gives the same line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "graph/line_builder.h"
#include "graph/ozi_format.h"
#include "graph/track_list.h"

using trailmark::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace trailmark::graph;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  trailmark::fuzzing::ForEachLine(input, [](std::string_view line) {
    ozi::Fields fields;
    ozi::SplitFields(line, fields);
    Check(fields.Last() >= 0 && fields.Last() < ozi::Fields::kMax);
    for (int i = 0; i <= fields.Last(); ++i) {
      const std::string_view field = fields.Field(i);
      Check(field.data() >= line.data() && field.data() + field.size() <= line.data() + line.size());
      Check(field.empty() || (field.front() != ' ' && field.back() != ' '));
    }

    TrackPoint point;
    if (!ozi::ParseTrackLine(line, point)) return;
    LineBuilder first;
    ozi::FormatTrackLine(point, first);
    Check(first.Size() <= ozi::kMaxLineLength);
    TrackPoint again;
    Check(ozi::ParseTrackLine(first.View(), again));
    Check(again.time == point.time && again.newSegment == point.newSegment &&
          again.altitude == point.altitude);
    // The entries in use come back in their order, packed to the front.
    int e = 0;
    for (const CacheEntry& entry : point.cache.Entries()) {
      if (entry.key != 0) Check(again.cache.Entries()[e++] == entry);
    }
    LineBuilder second;
    ozi::FormatTrackLine(again, second);
    Check(second.View() == first.View());
  });
  return 0;
}
