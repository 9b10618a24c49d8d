// Scripted keys: what a script types, what it refuses (with where), and the player's timing and order.
#include "host/oplrun/key_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace trailmark::oplrun {
namespace {

using namespace std::chrono_literals;
namespace key = platform::key;
namespace modifier = platform::modifier;

// The pause comes last and has a default, so most entries of the table can leave it out. For
// letters the scan code is the capital, whichever case is typed.
struct Typed {
  int32_t code;
  int32_t scanCode;
  int32_t modifiers;
  std::chrono::milliseconds pause{0};
};

// Sets the flag that the step types a key, so a table of Typed cannot express a step that only
// pauses; that one has a test of its own.
KeyScriptStep Step(const Typed& typed) {
  return {typed.pause, true, {typed.code, typed.scanCode, typed.modifiers}};
}

struct ScriptCase {
  const char* script;
  std::vector<Typed> typed;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ScriptCase. A failure then shows the script.
void PrintTo(const ScriptCase& c, std::ostream* out) {
  *out << '"' << c.script << '"';
}

class KeyScriptTypesTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(KeyScriptTypesTest, TypesTheKeys) {
  std::vector<KeyScriptStep> expected;
  // A pause belongs to the key after it: in x{Wait 500}y the step of y carries the 500 ms, and x
  // has none. A repeat becomes separate steps, so {Down 3} is three equal ones. Ctrl+S has the
  // code 19 but keeps the scan code S.
  for (const Typed& typed : GetParam().typed) expected.push_back(Step(typed));
  EXPECT_EQ(ParseKeyScript(GetParam().script), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Scripts, KeyScriptTypesTest, ::testing::Values(
    ScriptCase{"ab", {{'a', 'A', 0}, {'b', 'B', 0}}},
    ScriptCase{"Z9", {{'Z', 'Z', modifier::kShift}, {'9', '9', 0}}},
    ScriptCase{"{Enter}{esc}{UP}{Menu}", {{key::kEnter, key::kEnter, 0}, {key::kEscape, key::kEscape, 0},
                                          {key::kUp, key::kUp, 0}, {key::kMenu, key::kMenu, 0}}},
    ScriptCase{"{Ctrl+S}{ctrl+shift+Left}", {{19, 'S', modifier::kControl},
                                            {key::kLeft, key::kLeft, modifier::kControl | modifier::kShift}}},
    ScriptCase{"{Psion+x}{Fn+Down}", {{'x', 'X', modifier::kPsion}, {key::kDown, key::kDown, modifier::kFn}}},
    ScriptCase{"{Down 3}", {{key::kDown, key::kDown, 0}, {key::kDown, key::kDown, 0}, {key::kDown, key::kDown, 0}}},
    ScriptCase{"x{Wait 500}y", {{'x', 'X', 0}, {'y', 'Y', 0, 500ms}}},
    ScriptCase{"{{}{}}}", {{'{', '{', 0}, {'}', '}', 0}, {'}', '}', 0}}},
    ScriptCase{"{Ctrl++}{ }", {{'+', '+', modifier::kControl}, {' ', ' ', 0}}},
    ScriptCase{"\xC3\xA9\xE2\x82\xAC", {{0xE9, 0xE9, 0}, {0x80, 0x80, 0}}},  // e acute, euro sign
    ScriptCase{"a\r\n\tb", {{'a', 'A', 0}, {key::kTab, key::kTab, 0}, {'b', 'B', 0}}},
    ScriptCase{"", {}}));
// clang-format on

TEST(KeyScriptTest, TrailingPausesAddUpToAStepOfTheirOwn) {
  // The first step is q. No key follows the pauses to carry them, so 100 and 50 become one last
  // step of 150 ms without a key.
  const std::vector<KeyScriptStep> steps = ParseKeyScript("q{Wait 100}{Wait 50}");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_FALSE(steps[1].typesKey);
  EXPECT_EQ(steps[1].pause, 150ms);
}

struct ErrorCase {
  const char* script;
  const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* out) {
  *out << '"' << c.script << '"';
}

class KeyScriptErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// The message is compared whole, position included. Positions start at 1 and name the opening
// brace: in ab{Entr} that is 3.
TEST_P(KeyScriptErrorTest, SaysWhatAndWhere) {
  try {
    ParseKeyScript(GetParam().script);
    // Without this a script that parses would pass the test, since nothing would be thrown to
    // compare.
    ADD_FAILURE() << "no error";
  } catch (const KeyScriptError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Errors, KeyScriptErrorTest, ::testing::Values(
    ErrorCase{"ab{Entr}", "unknown key {Entr} at character 3"},
    ErrorCase{"\xC3\xA9\xC3\xA9{X1}", "unknown key {X1} at character 3"},  // characters, not bytes
    ErrorCase{"ab{Enter", "{ without } at character 3"},
    ErrorCase{"{Wait}", "{Wait} at character 1 needs milliseconds, as {Wait 500}"},
    ErrorCase{"{Wait 3600001}", "{Wait 3600001} at character 1: at most 3600000 ms"},
    ErrorCase{"{Down 0}", "{Down 0} at character 1: a key is repeated 1 to 1000 times"},
    ErrorCase{"{Down 1001}", "{Down 1001} at character 1: a key is repeated 1 to 1000 times"},
    ErrorCase{"{Down x}", "bad count in {Down x} at character 1"},
    ErrorCase{"{Wait -5}", "bad count in {Wait -5} at character 1"},
    ErrorCase{"{Hyper+a}", "unknown modifier Hyper in {Hyper+a} at character 1"},
    ErrorCase{"{Ctrl+}", "no key after the + in {Ctrl+} at character 1"},
    ErrorCase{"a\x01", "U+0001 at character 2 is no key of the handheld"},
    ErrorCase{"\xE4\xB8\xAD", "U+4E2D at character 1 is no key of the handheld"},
    ErrorCase{"ok\xFF", "malformed UTF-8 at character 3"},
    ErrorCase{"{\xE4\xB8\xAD}", "unknown key {\xE4\xB8\xAD} at character 1"}));
// clang-format on

std::vector<platform::Event> TakeAll(platform::EventQueue& queue, std::size_t count) {
  std::vector<platform::Event> events;
  while (events.size() < count) {
    // The 10 seconds are a limit for each event, not for the whole list. When Take returns nothing
    // the list stays shorter than count, so callers check its size first.
    std::optional<platform::Event> event = queue.Take(10s);
    if (!event) break;
    events.push_back(*event);
  }
  return events;
}

TEST(KeyScriptPlayerTest, QueuesEachKeyAsDownKeyUpAtItsTime) {
  platform::EventQueue queue;
  KeyScriptPlayer player(ParseKeyScript("a{Wait 60}{Ctrl+S}"), queue);
  // The player counts as a source from its construction, before Start.
  EXPECT_EQ(queue.Sources(), 1u);
  player.Start();
  // Two keys of three events each.
  const std::vector<platform::Event> events = TakeAll(queue, 6);
  ASSERT_EQ(events.size(), 6u);
  using platform::EventKind;
  const EventKind kinds[] = {EventKind::kKeyDown, EventKind::kKey, EventKind::kKeyUp};
  for (std::size_t i = 0; i < 6; ++i) {
    // Events 0 to 2 belong to a and 3 to 5 to Ctrl+S, so i % 3 gives the place within a key.
    EXPECT_EQ(events[i].kind, kinds[i % 3]) << i;
    EXPECT_EQ(events[i].code, i < 3 ? 'a' : 19) << i;
    EXPECT_EQ(events[i].modifiers, i < 3 ? 0 : modifier::kControl) << i;
  }
  // Events 1 and 4 are the kKey events of the two keys. Time stamps are in microseconds, so the
  // pause of 60 ms is at least 60,000.
  EXPECT_GE(events[4].timeStamp - events[1].timeStamp, 60'000u);
  // After its last key the script is no source any more: a wait for another key ends at once.
  EXPECT_FALSE(queue.Take(60s));
  EXPECT_EQ(queue.Sources(), 0u);
}

TEST(KeyScriptPlayerTest, LosesNoKeyWhenTheProgramIsSlowAndStopsMidway) {
  platform::EventQueue queue;
  {
    // 100 keys are 300 events, far more than the queue holds.
    KeyScriptPlayer player(ParseKeyScript("{x 100}"), queue);
    player.Start();
    // Gives the player time to fill the queue. It then has to wait for room, and taking the events
    // lets it go on until all 300 have come through with none dropped.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(queue.Size(), platform::EventQueue::kCapacity);
    EXPECT_EQ(TakeAll(queue, 300).size(), 300u);
    EXPECT_EQ(queue.Dropped(), 0u);
  }
  {
    // A player destroyed while it waits for room (the program has ended) stops at once.
    KeyScriptPlayer player(ParseKeyScript("{x 100}{Wait 3600000}"), queue);
    player.Start();
    std::this_thread::sleep_for(5ms);
  }
  // Destroying the player midway must also take it off the queue's sources, or a later Take would
  // go on waiting for its keys.
  EXPECT_EQ(queue.Sources(), 0u);
}

}  // namespace
}  // namespace trailmark::oplrun
