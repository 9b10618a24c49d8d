// Arbitrary bytes as the body of the live view's input (what any page, or anything that reaches the port,
// may post): every line is taken or counted as malformed, and what is taken is a well-formed event: a
// pointer on the screen, a key with a code of the handheld's.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/oplrun/key_script.h"
#include "host/oplrun/viewer_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace trailmark;
  using trailmark::fuzzing::Check;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 0;
  fuzzing::ForEachLine(body, [&](std::string_view line) { lines += !line.empty() && line != "\r"; });
  const platform::Size screen{640, 240};
  std::vector<platform::Event> events;
  const oplrun::ViewerInputCounts counts = oplrun::ParseViewerInput(body, screen, events);
  Check(counts.accepted + counts.malformed <= lines);
  Check(events.size() <= 2 * counts.accepted);
  for (const platform::Event& event : events) {
    if (event.kind == platform::EventKind::kPointer) {
      Check(event.screenX >= 0 && event.screenX < screen.width);
      Check(event.screenY >= 0 && event.screenY < screen.height);
    } else {
      Check(event.code > 0 && (event.code < 256 || (event.code >= 4096 && event.code < 4200)));
    }
    Check((event.modifiers & ~0x3E) == 0);
  }
  // The same bytes as a key script: read or refused with a KeyScriptError, nothing else.
  try {
    for (const oplrun::KeyScriptStep& step : oplrun::ParseKeyScript(body)) {
      Check(step.pause.count() >= 0);
      Check(!step.typesKey || step.key.code > 0);
    }
  } catch (const oplrun::KeyScriptError&) {
  }
  return 0;
}
