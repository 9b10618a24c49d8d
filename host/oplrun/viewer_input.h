// The input messages of the live view's page, and the browser's keys in the handheld's codes.
//
// The page posts one message a line to /input:
//
//   key down MODS KEY        a key pressed; KEY is the browser's key value (the rest of the line: "a", "A",
//   key repeat MODS KEY      " ", "Enter", "ArrowUp", ...), at most 32 bytes of UTF-8
//   key up MODS KEY
//   pointer down MODS X Y    the pointer pressed, released or moved while pressed, at screen pixel (X, Y)
//   pointer up MODS X Y
//   pointer drag MODS X Y
//
// MODS is "-" for none, or the letters of the modifiers held, each at most once: s shift, c control, a alt,
// m meta, l caps lock. Words are separated by one space; a line may end in CR LF. Anything else is malformed:
// it is dropped and counted, and the other lines of the same message still count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "host/oplrun/key_codes.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/events.h"

namespace trailmark::oplrun {

// The modifiers a browser reports with a key or a pointer event.
struct BrowserModifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool meta = false;
  bool capsLock = false;
};

// The handheld's modifier bits for the browser's: shift, control, alt as the Psion key, caps lock; meta has
// none.
int32_t HandheldModifiers(BrowserModifiers modifiers);

// The handheld key for a browser key value (docs/screen.md has the table): a single character in the
// handheld's 8-bit character set, or a named key. Nothing for keys the handheld has no code for (F2, a
// character outside the character set, a modifier key alone).
std::optional<HandheldKey> TranslateBrowserKey(std::string_view key, BrowserModifiers modifiers);

struct ViewerInputCounts {
  std::size_t accepted = 0;   // well-formed lines, events made or not (a key without a code makes none)
  std::size_t malformed = 0;  // lines dropped
};

// The events of one line, appended to `events`; false for a malformed line. Pointer positions are clamped to
// `screen`; with no screen yet (0 x 0) a pointer line makes no event.
bool ParseViewerInputLine(std::string_view line, platform::Size screen, std::vector<platform::Event>& events);

// Every line of `body` (split at LF; empty lines are skipped).
ViewerInputCounts ParseViewerInput(std::string_view body, platform::Size screen,
                                   std::vector<platform::Event>& events);

}  // namespace trailmark::oplrun
