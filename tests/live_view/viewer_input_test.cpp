// The page's input messages: the browser's keys in the handheld's codes, pointer positions, and the lines
// that are dropped as malformed.
#include "host/oplrun/viewer_input.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace trailmark::oplrun {
namespace {

using platform::Event;
using platform::EventKind;
using platform::PointerAction;
namespace key = platform::key;
namespace modifier = platform::modifier;

// Positions run from 0 to 639 and from 0 to 239; the pointer cases rely on these edges.
constexpr platform::Size kScreen{640, 240};

// One input line and what it must queue. The code, scan code, modifiers and repeats hold for all
// events of the line: a press makes two events that differ in kind alone.
struct KeyCase {
  std::string line;
  std::vector<EventKind> kinds;  // what the line queues
  // The character or key as the program gets it, with the modifiers worked in: "key down c s"
  // gives 19, while the scan code stays 'S'.
  int32_t code;
  int32_t scanCode;
  // What the event must carry, which is not always what the line says: the browser's Delete
  // arrives with no modifier and becomes the delete key with shift, and the letter m in a line
  // adds nothing.
  int32_t modifiers;
  // Stays 0 for a first press and a release; the "key repeat" case expects 1.
  int32_t repeats = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. A failure then shows the input line instead of raw bytes.
void PrintTo(const KeyCase& c, std::ostream* out) {
  *out << '"' << c.line << '"';
}

class BrowserKeyTest : public ::testing::TestWithParam<KeyCase> {};

// True from the parser means the line was well formed, not that it made an event: F2 or Shift
// alone returns true and leaves the list empty. The sizes are asserted first because the loop
// indexes both lists.
TEST_P(BrowserKeyTest, BecomesTheHandheldsKey) {
  const KeyCase& c = GetParam();
  std::vector<Event> events;
  ASSERT_TRUE(ParseViewerInputLine(c.line, kScreen, events));
  ASSERT_EQ(events.size(), c.kinds.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, c.kinds[i]);
    EXPECT_EQ(events[i].code, c.code);
    EXPECT_EQ(events[i].scanCode, c.scanCode);
    EXPECT_EQ(events[i].modifiers, c.modifiers);
    EXPECT_EQ(events[i].repeats, c.repeats);
  }
}

// A press gives the key-down first and the key after it, and the order is checked. A repeat gives
// the key event alone.
const std::vector<EventKind> kPress{EventKind::kKeyDown, EventKind::kKey};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, BrowserKeyTest, ::testing::Values(
    KeyCase{"key down - a", kPress, 'a', 'A', 0},
    KeyCase{"key down s A", kPress, 'A', 'A', modifier::kShift},
    KeyCase{"key down c s", kPress, 19, 'S', modifier::kControl},
    KeyCase{"key down cs S", kPress, 19, 'S', modifier::kControl | modifier::kShift},
    KeyCase{"key down a x", kPress, 'x', 'X', modifier::kPsion},
    KeyCase{"key down l Q", kPress, 'Q', 'Q', modifier::kCapsLock},
    KeyCase{"key down m 1", kPress, '1', '1', 0},
    KeyCase{"key down -  ", kPress, key::kSpace, key::kSpace, 0},
    KeyCase{"key down - Enter", kPress, key::kEnter, key::kEnter, 0},
    KeyCase{"key down - Escape", kPress, key::kEscape, key::kEscape, 0},
    KeyCase{"key down - Backspace", kPress, key::kDelete, key::kDelete, 0},
    KeyCase{"key down - Delete", kPress, key::kDelete, key::kDelete, modifier::kShift},
    KeyCase{"key down s Tab", kPress, key::kTab, key::kTab, modifier::kShift},
    KeyCase{"key down - ArrowLeft", kPress, key::kLeft, key::kLeft, 0},
    KeyCase{"key down - ArrowRight", kPress, key::kRight, key::kRight, 0},
    KeyCase{"key down - ArrowDown", kPress, key::kDown, key::kDown, 0},
    KeyCase{"key down - PageUp", kPress, key::kPageUp, key::kPageUp, 0},
    KeyCase{"key down - PageDown", kPress, key::kPageDown, key::kPageDown, 0},
    KeyCase{"key down - Home", kPress, key::kHome, key::kHome, 0},
    KeyCase{"key down - End", kPress, key::kEnd, key::kEnd, 0},
    KeyCase{"key down - ContextMenu", kPress, key::kMenu, key::kMenu, 0},
    KeyCase{"key down - F1", kPress, key::kMenu, key::kMenu, 0},
    KeyCase{"key down - \xE2\x82\xAC", kPress, 0x80, 0x80, 0},  // the euro sign, 0x80 in the character set
    KeyCase{"key down - \xC3\xA9", kPress, 0xE9, 0xE9, 0},
    KeyCase{"key repeat - ArrowUp", {EventKind::kKey}, key::kUp, key::kUp, 0, 1},
    KeyCase{"key up c s\r", {EventKind::kKeyUp}, 19, 'S', modifier::kControl},
    // Keys the handheld has no code for are taken and make nothing.
    KeyCase{"key down - F2", {}, 0, 0, 0},
    KeyCase{"key down - \xE4\xB8\xAD", {}, 0, 0, 0},
    KeyCase{"key down - Shift", {}, 0, 0, 0}));
// clang-format on

struct PointerCase {
  std::string line;
  PointerAction action;
  // The position after it has been limited to the screen, so it can differ from the line: "-5
  // 9999" is expected as 0, 239.
  int32_t x;
  int32_t y;
  int32_t modifiers;
};

void PrintTo(const PointerCase& c, std::ostream* out) {
  *out << '"' << c.line << '"';
}

class PointerInputTest : public ::testing::TestWithParam<PointerCase> {};

// A pointer line makes exactly one event. Positions outside the screen are moved to the nearest
// edge and are not errors, so 640 becomes 639 and -1 becomes 0.
TEST_P(PointerInputTest, GivesTheScreenPosition) {
  const PointerCase& c = GetParam();
  std::vector<Event> events;
  ASSERT_TRUE(ParseViewerInputLine(c.line, kScreen, events));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::kPointer);
  EXPECT_EQ(events[0].action, c.action);
  EXPECT_EQ(events[0].screenX, c.x);
  EXPECT_EQ(events[0].screenY, c.y);
  EXPECT_EQ(events[0].modifiers, c.modifiers);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Pointer, PointerInputTest, ::testing::Values(
    PointerCase{"pointer down - 10 20", PointerAction::kDown, 10, 20, 0},
    PointerCase{"pointer up s 639 239", PointerAction::kUp, 639, 239, modifier::kShift},
    PointerCase{"pointer drag - 0 0", PointerAction::kDrag, 0, 0, 0},
    // A drag that leaves the page's picture stays at the screen's edge.
    PointerCase{"pointer drag sc -5 9999", PointerAction::kDrag, 0, 239, modifier::kShift | modifier::kControl},
    PointerCase{"pointer drag - 640 -1", PointerAction::kDrag, 639, 0, 0}));
// clang-format on

class MalformedInputTest : public ::testing::TestWithParam<std::string> {};

// A malformed line must return false and also leave the list untouched, with no key-down queued
// before the fault is found.
TEST_P(MalformedInputTest, IsDropped) {
  std::vector<Event> events;
  EXPECT_FALSE(ParseViewerInputLine(GetParam(), kScreen, events));
  EXPECT_TRUE(events.empty());
}

// The cases cover missing and extra fields, doubled spaces, repeated or unknown modifiers,
// overlong names and numbers, a plus sign, control characters and broken UTF-8: a stray byte, a
// cut sequence and an overlong form. The line with a zero byte gives its length, 14, because the
// string would otherwise end at that byte and be the valid "key down - a".
INSTANTIATE_TEST_SUITE_P(Lines, MalformedInputTest,
                         ::testing::Values("key", "key down", "key down -", "key down - ", "key press - a",
                                           "key  down - a", "key down ss a", "key down x a", "key down sx a",
                                           "key down - " + std::string(33, 'a'), "key down - \x01",
                                           "key down - a\x7F", "key down - \xFF", "key down - \xC3",
                                           "key down - \xC0\x80", "pointer down - 1", "pointer down - 1 2 3",
                                           "pointer down - +1 2", "pointer down - 12345678 2",
                                           "pointer down - 1 2x", "pointer tap - 1 2", "mouse down - 1 2",
                                           "pointer down  1 2", std::string("key down - a\0b", 14),
                                           "key down - " + std::string(300, 'a')));

// Blank lines, with or without a carriage return, count as neither accepted nor malformed, and the
// last line needs no newline. Three good lines make four events, as the key down gives two, and
// "bogus" does not stop the lines after it.
TEST(ViewerInputTest, AMessageCountsItsLinesAndKeepsTheGoodOnes) {
  std::vector<Event> events;
  const ViewerInputCounts counts =
      ParseViewerInput("key down - a\nbogus\n\r\n\npointer up - 1 1\r\nkey up - a", kScreen, events);
  EXPECT_EQ(counts.accepted, 3u);
  EXPECT_EQ(counts.malformed, 1u);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].kind, EventKind::kPointer);
  EXPECT_EQ(events[3].kind, EventKind::kKeyUp);
}

// With a screen of 0 by 0 there is no position to move the pointer to, since the last column would
// be -1. The line is still well formed, so it is accepted and makes nothing.
TEST(ViewerInputTest, PointerBeforeTheFirstFrameMakesNoEvent) {
  std::vector<Event> events;
  EXPECT_TRUE(ParseViewerInputLine("pointer down - 5 5", {0, 0}, events));
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace trailmark::oplrun
