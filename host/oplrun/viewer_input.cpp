/*
 * Turns the text of a posted message into platform events. The body is cut into lines, the first
 * two words of a line choose the key or the pointer parser, and that parser checks everything that
 * remains before it appends to the caller's vector. A rejected line therefore adds no events,
 * while an accepted one may also add none. Nothing is remembered between lines, so a release is
 * not matched to an earlier press.
 */
#include "host/oplrun/viewer_input.h"

#include <algorithm>
#include <charconv>

namespace trailmark::oplrun {
namespace {

using platform::Event;
using platform::EventKind;
using platform::PointerAction;
namespace key = platform::key;
namespace modifier = platform::modifier;

// Measured without the CR that may end the line.
constexpr std::size_t kMaxLine = 256;
// Counted in bytes, not in characters.
constexpr std::size_t kMaxKeyValue = 32;

struct NamedBrowserKey {
  std::string_view name;
  int32_t code;
  int32_t extraModifiers;
};

// The browser's key values (the UI Events key names) for the handheld's keys without a character. The
// handheld's Delete key deletes backwards; the browser's Delete (forwards) is the handheld's Shift+Delete.
// F1 stands in for Menu on keyboards without a menu key.
constexpr NamedBrowserKey kNamedKeys[] = {
    {"Enter", key::kEnter, 0},       {"Escape", key::kEscape, 0},
    {"Backspace", key::kDelete, 0},  {"Delete", key::kDelete, modifier::kShift},
    {"Tab", key::kTab, 0},           {"ArrowLeft", key::kLeft, 0},
    {"ArrowRight", key::kRight, 0},  {"ArrowUp", key::kUp, 0},
    {"ArrowDown", key::kDown, 0},    {"PageUp", key::kPageUp, 0},
    {"PageDown", key::kPageDown, 0}, {"Home", key::kHome, 0},
    {"End", key::kEnd, 0},           {"ContextMenu", key::kMenu, 0},
    {"F1", key::kMenu, 0},
};

// Splits the next word (up to one space) off `text`.
std::optional<std::string_view> Word(std::string_view& text) {
  // A word needs a space after it, so the last part of a line is never split off and stays in
  // `text`. That keeps the space key intact: after "key", "down" and "-", a line ending in two
  // spaces leaves " " as the key. An empty word fails, and on failure `text` is unchanged.
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  const std::string_view word = text.substr(0, space);
  text.remove_prefix(space + 1);
  return word;
}

std::optional<BrowserModifiers> ParseModifiers(std::string_view text) {
  BrowserModifiers modifiers;
  if (text == "-") return modifiers;
  for (const char letter : text) {
    bool* flag = letter == 's'   ? &modifiers.shift
                 : letter == 'c' ? &modifiers.control
                 : letter == 'a' ? &modifiers.alt
                 : letter == 'm' ? &modifiers.meta
                 : letter == 'l' ? &modifiers.capsLock
                                 : nullptr;
    // The flag doubles as the record of letters seen: "sc" and "cs" both give shift and control,
    // while "ss" fails on its second letter.
    if (flag == nullptr || *flag) return std::nullopt;
    *flag = true;
  }
  return modifiers;
}

std::optional<int32_t> ParseCoordinate(std::string_view text) {
  // Decimal, an optional minus, no more digits than a position on any screen needs.
  if (text.empty() || text.size() > 7) return std::nullopt;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so the end is compared as well:
  // "12a" would otherwise pass as 12. It takes no leading space or plus sign.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool ParseKey(std::string_view action, std::string_view rest, std::vector<Event>& events) {
  std::optional<std::string_view> modifiersText = Word(rest);
  if (!modifiersText) return false;
  const std::optional<BrowserModifiers> modifiers = ParseModifiers(*modifiersText);
  if (!modifiers || rest.empty() || rest.size() > kMaxKeyValue) return false;
  // The cast matters where char is signed: the bytes of a character outside ASCII would be
  // negative there, and so below 0x20.
  for (const char c : rest) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  // Walks a copy, because the whole key value is still needed for the translation.
  std::string_view check = rest;
  while (!check.empty()) {
    if (!NextCodePoint(check)) return false;
  }
  const bool down = action == "down", repeat = action == "repeat";
  if (!down && !repeat && action != "up") return false;
  const std::optional<HandheldKey> handheld = TranslateBrowserKey(rest, *modifiers);
  // The line is well formed, so it counts as accepted without an event. This comes after the
  // action is checked, so an unknown action is malformed whatever the key.
  if (!handheld) return true;
  Event event;
  event.code = handheld->code;
  event.scanCode = handheld->scanCode;
  event.modifiers = handheld->modifiers;
  // A press makes two events in this order, the key going down and then the key itself. A repeat
  // makes only the second kind, with `repeats` set to 1, and a release only a key up.
  if (down) {
    event.kind = EventKind::kKeyDown;
    events.push_back(event);
    event.kind = EventKind::kKey;
    events.push_back(event);
  } else if (repeat) {
    event.kind = EventKind::kKey;
    event.repeats = 1;
    events.push_back(event);
  } else {
    event.kind = EventKind::kKeyUp;
    events.push_back(event);
  }
  return true;
}

bool ParsePointer(std::string_view action, std::string_view rest, platform::Size screen,
                  std::vector<Event>& events) {
  const std::optional<std::string_view> modifiersText = Word(rest);
  const std::optional<std::string_view> xText = modifiersText ? Word(rest) : std::nullopt;
  if (!xText) return false;
  const std::optional<BrowserModifiers> modifiers = ParseModifiers(*modifiersText);
  const std::optional<int32_t> x = ParseCoordinate(*xText);
  // Y is all that remains of the line, so a further word or a trailing space makes it malformed.
  const std::optional<int32_t> y = ParseCoordinate(rest);
  if (!modifiers || !x || !y) return false;
  Event event;
  event.kind = EventKind::kPointer;
  if (action == "down") {
    event.action = PointerAction::kDown;
  } else if (action == "up") {
    event.action = PointerAction::kUp;
  } else if (action == "drag") {
    event.action = PointerAction::kDrag;
  } else {
    return false;
  }
  // Tested after the parsing, so that a malformed line is still reported without a screen, and
  // before the clamping, whose upper bound would be -1, below the lower one. On a screen 640 wide,
  // x = 700 becomes 639 and x = -5 becomes 0.
  if (screen.width <= 0 || screen.height <= 0) return true;
  // A drag may leave the page's picture of the screen; the handheld's pointer never leaves the screen.
  event.screenX = std::clamp(*x, 0, screen.width - 1);
  event.screenY = std::clamp(*y, 0, screen.height - 1);
  event.modifiers = HandheldModifiers(*modifiers);
  events.push_back(event);
  return true;
}

}  // namespace

int32_t HandheldModifiers(BrowserModifiers modifiers) {
  return (modifiers.shift ? modifier::kShift : 0) | (modifiers.control ? modifier::kControl : 0) |
         (modifiers.alt ? modifier::kPsion : 0) | (modifiers.capsLock ? modifier::kCapsLock : 0);
}

std::optional<HandheldKey> TranslateBrowserKey(std::string_view key, BrowserModifiers modifiers) {
  const int32_t bits = HandheldModifiers(modifiers);
  // Names go first, and the extra modifiers are added to those held: Delete with control gives the
  // control and shift bits. Each name has several characters, so a single character never matches
  // one and goes on to the character set.
  for (const NamedBrowserKey& named : kNamedKeys) {
    if (named.name == key) return NamedKey(named.code, bits | named.extraModifiers);
  }
  const std::optional<char32_t> codePoint = SingleCodePoint(key);
  if (!codePoint) return std::nullopt;
  const std::optional<uint8_t> character = CharacterCode(*codePoint);
  if (!character) return std::nullopt;
  return CharacterKey(*character, bits);
}

bool ParseViewerInputLine(std::string_view line, platform::Size screen, std::vector<Event>& events) {
  // Removed before the line is measured and split, or the CR would end up in the key value or the
  // Y position.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kMaxLine) return false;
  std::string_view rest = line;
  const std::optional<std::string_view> kind = Word(rest);
  const std::optional<std::string_view> action = kind ? Word(rest) : std::nullopt;
  if (!action) return false;
  if (*kind == "key") return ParseKey(*action, rest, events);
  if (*kind == "pointer") return ParsePointer(*action, rest, screen, events);
  return false;
}

ViewerInputCounts ParseViewerInput(std::string_view body, platform::Size screen, std::vector<Event>& events) {
  ViewerInputCounts counts;
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    // Without an LF `end` is npos, and substr then takes all that is left, so a last line needs no
    // line end.
    const std::string_view line = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view{} : body.substr(end + 1);
    // The lone CR is an empty line ended by CR LF, which would otherwise count as malformed. "key
    // up - a", an empty line and "foo" give one accepted and one malformed.
    if (line.empty() || line == "\r") continue;
    if (ParseViewerInputLine(line, screen, events)) {
      ++counts.accepted;
    } else {
      ++counts.malformed;
    }
  }
  return counts;
}

}  // namespace trailmark::oplrun
