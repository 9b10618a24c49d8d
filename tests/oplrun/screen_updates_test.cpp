// The program side of the screen, in-process: when drawing is published (gUPDATE OFF holds it until gUPDATE
// or a wait), pointer events as GETEVENT32 gives them (the window a press went down in keeps the drag and
// the release; POINTERFILTER passes over drags), and TESTEVENT, which tells without waiting whether
// GETEVENT32 would take an event at once.
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "host/oplrun/machine.h"
#include "host/oplrun/parser.h"
#include "platform/graphics/screen.h"
#include "platform/storage/files.h"

namespace trailmark::oplrun {
namespace {

// Runs `source` on `screen`, returning what it printed and the OPL error that ended it (0: none).
std::pair<std::string, int32_t> RunOnScreen(const std::string& source, platform::Screen& screen) {
  const std::unique_ptr<Program> program = ParseProgramText(source, "screen.opl", ParseOptions{});
  std::FILE* output = std::tmpfile();
  platform::FileServer files;
  MachineOptions options;
  options.output = output;
  options.messages = nullptr;
  options.screen = &screen;
  int32_t code = 0;
  {
    Machine machine(*program, files, options);
    try {
      machine.Run();
    } catch (const OplError& error) {
      code = error.Code();
    }
  }
  std::string printed(static_cast<std::size_t>(std::ftell(output)), '\0');
  std::rewind(output);
  printed.resize(std::fread(printed.data(), 1, printed.size(), output));
  std::fclose(output);
  return {printed, code};
}

TEST(ScreenUpdatesTest, UpdatesOffHoldTheScreenUntilGUpdateOrAWait) {
  platform::Screen screen({64, 48});
  screen.StartFrameClock();
  // The screen as it starts, published at once (a frame that fell due before it changes nothing more); then
  // two batches drawn for longer than several frames: the first shown at gUPDATE, the second when GET waits
  // (and finds no keyboard).
  const auto [printed, code] = RunOnScreen(
      "PROC main:\n"
      "  LOCAL i&\n"
      "  gUPDATE\n"
      "  gUPDATE OFF\n"
      "  WHILE i& < 300000\n"
      "    gAT i& - (i& / 64) * 64, 0\n"
      "    gFILL 1, 1, 2\n"
      "    i& = i& + 1\n"
      "  ENDWH\n"
      "  gUPDATE\n"
      "  i& = 0\n"
      "  WHILE i& < 300000\n"
      "    gAT 0, 10\n"
      "    gFILL 5, 5, 2\n"
      "    i& = i& + 1\n"
      "  ENDWH\n"
      "  GET\n"
      "ENDP\n",
      screen);
  EXPECT_EQ(code, -18) << printed;
  EXPECT_EQ(screen.UpdatesPublished(), 3u);
  platform::FrameUpdate latest;
  ASSERT_TRUE(screen.Feed().WaitNewer(0, std::chrono::milliseconds(0), latest));
  EXPECT_EQ(latest.pixels[0], 0xFFFFFFu) << "the first row inverted an even number of times";
  EXPECT_EQ(latest.pixels[10 * 64], 0xFFFFFFu) << "and the box too";
}

TEST(ScreenUpdatesTest, APressedPointerStaysWithItsWindowAndDragsCanBeFiltered) {
  platform::Screen screen({200, 100});
  platform::EventQueue& events = screen.Events();
  const auto pointer = [&](platform::PointerAction action, int32_t x, int32_t y) {
    platform::Event event;
    event.kind = platform::EventKind::kPointer;
    event.action = action;
    event.screenX = x;
    event.screenY = y;
    event.modifiers = 2;
    ASSERT_TRUE(events.Push(event));
  };
  pointer(platform::PointerAction::kDown, 15, 15);   // in window 2 at (10, 10)
  pointer(platform::PointerAction::kDrag, 150, 80);  // outside it, still its
  pointer(platform::PointerAction::kUp, 150, 80);
  pointer(platform::PointerAction::kDown, 150, 80);  // in window 1 now
  pointer(platform::PointerAction::kDrag, 151, 80);  // filtered out
  pointer(platform::PointerAction::kUp, 152, 81);
  const auto [printed, code] = RunOnScreen(
      "PROC main:\n"
      "  LOCAL ev&(16), w%, i%\n"
      "  w% = gCREATE(10, 10, 50, 50, 1)\n"
      "  WHILE i% < 5\n"
      "    IF i% = 3\n"
      "      POINTERFILTER 4, 4\n"
      "    ENDIF\n"
      "    GETEVENT32 ev&()\n"
      "    PRINT HEX$(ev&(1)), ev&(3), ev&(4), ev&(5), ev&(6), ev&(7), ev&(8), ev&(9), ev&(10)\n"
      "    i% = i% + 1\n"
      "  ENDWH\n"
      "ENDP\n",
      screen);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(printed,
            "408 2 0 2 5 5 15 15 0\n"
            "408 2 6 2 140 70 150 80 0\n"
            "408 2 1 2 140 70 150 80 0\n"
            "408 1 0 2 150 80 150 80 0\n"
            "408 1 1 2 152 81 152 81 0\n");
}

// A program that follows a receiver polls for events between fixes: TESTEVENT never waits, counts every kind
// of event (a tap as well as a key), leaves the event for GETEVENT32, and does not count the drags that the
// pointer filter passes over (GETEVENT32 would wait past them).
TEST(ScreenUpdatesTest, TestEventTellsWhetherAnEventWaitsWithoutTakingIt) {
  platform::Screen screen({200, 100});
  platform::EventQueue& events = screen.Events();
  platform::Event drag;
  drag.kind = platform::EventKind::kPointer;
  drag.action = platform::PointerAction::kDrag;
  drag.screenX = 20;
  drag.screenY = 30;
  platform::Event tap = drag;
  tap.action = platform::PointerAction::kDown;
  platform::Event key;
  key.code = 'g';
  ASSERT_TRUE(events.Push(tap));
  ASSERT_TRUE(events.Push(drag));
  ASSERT_TRUE(events.Push(drag));
  ASSERT_TRUE(events.Push(key));
  const auto [printed, code] = RunOnScreen(
      "PROC main:\n"
      "  LOCAL ev&(16)\n"
      "  PRINT TESTEVENT, TESTEVENT\n"
      "  GETEVENT32 ev&()\n"
      "  PRINT HEX$(ev&(1)), ev&(4), ev&(6), ev&(7)\n"
      "  POINTERFILTER 4, 4\n"
      "  PRINT TESTEVENT\n"
      "  PRINT KEY\n"
      "  PRINT TESTEVENT\n"
      "ENDP\n",
      screen);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(printed,
            "-1 -1\n"
            "408 0 20 30\n"
            "-1\n"
            "103\n"
            "0\n");
  EXPECT_EQ(events.Size(), 0u) << "the filtered drags were passed over";
}

TEST(ScreenUpdatesTest, TestEventWithoutAScreenFindsNoEvent) {
  const std::unique_ptr<Program> program =
      ParseProgramText("PROC main:\n  PRINT TESTEVENT\nENDP\n", "plain.opl", ParseOptions{});
  std::FILE* output = std::tmpfile();
  platform::FileServer files;
  MachineOptions options;
  options.output = output;
  options.messages = nullptr;
  Machine(*program, files, options).Run();
  std::rewind(output);
  char line[16] = {};
  ASSERT_NE(std::fgets(line, sizeof line, output), nullptr);
  std::fclose(output);
  EXPECT_STREQ(line, "0\n");
}

}  // namespace
}  // namespace trailmark::oplrun
