// What the program table cannot see from outside: every way out of a run releases the procedure frames in the
// OPL memory and leaves the argument stack empty, and the step limit ends runaway programs.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame/leave.h"
#include "host/oplrun/machine.h"
#include "host/oplrun/parser.h"
#include "host/oplrun/run_thread.h"
#include "platform/storage/files.h"

namespace trailmark::oplrun {
namespace {

namespace fs = std::filesystem;

class MachineTest : public testing::Test {
 protected:
  std::unique_ptr<Program> Compile(const std::string& source) {
    ParseOptions options;
    options.includePath = {fs::path(TRAILMARK_SOURCE_DIR) / "tests" / "oplrun" / "include"};
    return ParseProgramText(source, "test.opl", options);
  }

  MachineOptions Options() {
    MachineOptions options;
    options.opxPath = {TRAILMARK_TEST_OPX_DIR};
    options.output = nullptr;
    options.messages = nullptr;
    return options;
  }

  platform::FileServer files_;
};

struct ExitCase {
  const char* name;
  const char* body;  // the statements of PROC main, which calls inner: with its frame of variables
  bool fails;
};

class MachineExitTest : public MachineTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(MachineExitTest, ReleasesEveryFrameAndTheArgumentStack) {
  const ExitCase& exit = GetParam();
  const std::unique_ptr<Program> program = Compile(
      "INCLUDE \"testkit.oxh\"\n"
      "PROC main:\n"
      "  LOCAL a&(100), s$(200)\n"
      "  GLOBAL g%\n" +
      std::string(exit.body) +
      "\nENDP\n"
      "PROC inner:(how%)\n"
      "  LOCAL b(50), t$(255)\n"
      "  GLOBAL h&\n"
      "  IF how% = 1\n"
      "    STOP\n"
      "  ELSEIF how% = 2\n"
      "    b(1) = 1 / 0\n"
      "  ELSEIF how% = 3\n"
      "    b(1) = TkMulAdd:(1, 2, TkAddWords%:(32767, 1), 4)\n"
      "  ENDIF\n"
      "ENDP\n");
  Machine machine(*program, files_, Options());
  bool failed = false;
  try {
    machine.Run();
  } catch (const OplError&) {
    failed = true;
  }
  EXPECT_EQ(failed, exit.fails);
  EXPECT_EQ(machine.Memory().BytesInUse(), 0u);
  EXPECT_EQ(machine.Runtime().Stack().Depth(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Exits, MachineExitTest,
    testing::Values(ExitCase{"End", "  inner:(0)", false}, ExitCase{"Stop", "  inner:(1)", false},
                    ExitCase{"UnhandledError", "  inner:(2)", true},
                    ExitCase{"TrappedError", "  TRAP inner:(2)\n  inner:(0)", false},
                    ExitCase{"LibraryLeaveInsideArguments", "  TRAP inner:(3)", false},
                    ExitCase{"UnhandledLibraryLeave", "  inner:(3)", true},
                    ExitCase{"HandledByOnErr", "  ONERR done\n  inner:(2)\ndone::\n  ONERR OFF", false}),
    [](const testing::TestParamInfo<ExitCase>& param) { return std::string(param.param.name); });

TEST_F(MachineTest, TheStepLimitEndsAnEndlessLoop) {
  const std::unique_ptr<Program> program = Compile(
      "PROC main:\n"
      "  LOCAL i&\n"
      "  WHILE 1\n"
      "    i& = i& + 1\n"
      "  ENDWH\n"
      "ENDP\n");
  MachineOptions options = Options();
  options.stepLimit = 1000;
  Machine machine(*program, files_, options);
  EXPECT_THROW(machine.Run(), StepLimitReached);
  EXPECT_EQ(machine.Memory().BytesInUse(), 0u);
}

TEST_F(MachineTest, TheStepLimitEndsAHandlerThatFailsForever) {
  const std::unique_ptr<Program> program = Compile(
      "PROC main:\n"
      "  LOCAL i%\n"
      "  ONERR again\n"
      "again::\n"
      "  i% = 1 / 0\n"
      "ENDP\n");
  MachineOptions options = Options();
  options.stepLimit = 100;
  Machine machine(*program, files_, options);
  EXPECT_THROW(machine.Run(), StepLimitReached);
}

// Recursion stops with "No memory" where the stack it runs on ends, here long before the call depth limit:
// each level nests its statement as deep as the parser allows. TRAP catches it like any error, and every
// frame is released.
TEST_F(MachineTest, RecursionDeeperThanItsStackIsNoMemory) {
  std::string nested = "r$:(n& + 1)";
  for (int i = 0; i < 298; ++i) nested = "LEFT$(\"a\" + " + nested + ", 1)";
  const std::unique_ptr<Program> program = Compile(
      "PROC main:\n"
      "  LOCAL s$(10)\n"
      "  TRAP s$ = r$:(1)\n"
      "  PRINT ERR\n"
      "  s$ = r$:(1)\n"
      "ENDP\n"
      "PROC r$:(n&)\n"
      "  RETURN " +
      nested + "\nENDP\n");
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  MachineOptions options = Options();
  options.output = out;
  Machine machine(*program, files_, options);
  int32_t code = 0;
  std::string detail;
  RunWithLargeStack(
      [&] {
        try {
          machine.Run();
        } catch (const OplError& error) {
          code = error.Code();
          detail = error.Detail();
        }
      },
      std::size_t{16} << 20);
  std::rewind(out);
  char buffer[16] = {};
  const std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(buffer, length), "-4\n");
  EXPECT_EQ(code, -4);
  EXPECT_THAT(detail, testing::StartsWith("procedures nested deeper than the interpreter's stack allows"));
  EXPECT_EQ(machine.Memory().BytesInUse(), 0u);
}

TEST_F(MachineTest, PrintsToTheGivenStream) {
  const std::unique_ptr<Program> program = Compile(
      "PROC main:\n"
      "  PRINT \"x\"; 1, 2.5\n"
      "ENDP\n");
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  MachineOptions options = Options();
  options.output = out;
  Machine machine(*program, files_, options);
  machine.Run();
  std::rewind(out);
  char buffer[64] = {};
  const std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(buffer, length), "x1 2.5\n");
}

// Two programs run on one thread: the second is refused the library the first one holds, with a clear error,
// and is never handed the first one's object.
TEST_F(MachineTest, ASecondProgramOnTheThreadIsRefusedALibraryInUse) {
  const std::unique_ptr<Program> program = Compile(
      "INCLUDE \"testkit.oxh\"\n"
      "PROC main:\n"
      "  PRINT TkCallCount&:\n"
      "ENDP\n");
  Machine first(*program, files_, Options());
  first.Run();
  Machine second(*program, files_, Options());
  try {
    second.Run();
    ADD_FAILURE() << "the second program ran";
  } catch (const OplError& error) {
    EXPECT_EQ(error.Code(), error::kInUse);
    EXPECT_EQ(error.Detail(), "extension library TESTKIT is in use by another program on this thread");
  }
}

// Bitmaps count against the program's memory: with a budget of 1 MiB, four 256 x 256 bitmaps (256 KiB each)
// fill it, a fifth and even a 1 x 1 one are refused with -4, closing one makes room again, and gLOADBIT is
// refused by the size its file declares, before decoding it.
class MachineBitmapTest : public MachineTest {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() / ("oplrun-bitmaps-" + std::to_string(getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  // What the program printed, run with a bitmap budget of `budget` bytes.
  std::string Run(const std::string& source, std::size_t budget) {
    const std::unique_ptr<Program> program = Compile(source);
    std::FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    MachineOptions options = Options();
    options.output = out;
    options.bitmapBytes = budget;
    {
      Machine machine(*program, files_, options);
      machine.Run();
      EXPECT_LE(machine.Bitmaps().BytesInUse(), budget);
    }
    std::rewind(out);
    std::string printed;
    char buffer[256];
    std::size_t length;
    while ((length = std::fread(buffer, 1, sizeof buffer, out)) > 0) printed.append(buffer, length);
    std::fclose(out);
    return printed;
  }

  // A file that is only a PNG signature and a header declaring width x height.
  std::string HeaderOnlyPng(const std::string& name, uint32_t width, uint32_t height) {
    std::string bytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    for (uint32_t value : {width, height}) {
      for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    bytes += std::string("\x08\x02\0\0\0", 5);
    const fs::path file = directory_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }

  fs::path directory_;
};

TEST_F(MachineBitmapTest, CreatingBeyondTheBudgetIsNoMemory) {
  const std::string printed =
      Run("PROC main:\n"
          "  LOCAL i%, id%\n"
          "  WHILE i% < 4\n"
          "    id% = gCREATEBIT(256, 256)\n"
          "    i% = i% + 1\n"
          "  ENDWH\n"
          "  TRAP id% = gCREATEBIT(256, 256)\n"
          "  PRINT ERR,\n"
          "  TRAP id% = gCREATEBIT(1, 1)\n"
          "  PRINT ERR,\n"
          "  gCLOSE 2\n"
          "  id% = gCREATEBIT(256, 256)\n"
          "  PRINT id%, gWIDTH\n"
          "ENDP\n",
          std::size_t{1} << 20);
  // The closed drawable's room and its id are given again.
  EXPECT_EQ(printed, "-4 -4 2 256\n");
}

TEST_F(MachineBitmapTest, LoadingIsCheckedBeforeTheFileIsDecoded) {
  const std::string saved = (directory_ / "real.png").string();
  // A real 300 x 300 PNG (360 000 bytes of pixels) loads with room for it and is refused without.
  const std::string printed = Run(
      "PROC main:\n"
      "  LOCAL id%\n"
      "  id% = gCREATEBIT(300, 300)\n"
      "  gSAVEBIT \"" +
          saved +
          "\"\n"
          "  gCLOSE id%\n"
          "  id% = gLOADBIT(\"" +
          saved +
          "\")\n"
          "  PRINT gWIDTH,\n"
          "  id% = gCREATEBIT(256, 256)\n"
          "  id% = gCREATEBIT(256, 256)\n"
          "  TRAP id% = gLOADBIT(\"" +
          saved +
          "\")\n"
          "  PRINT ERR,\n"
          "  TRAP id% = gLOADBIT(\"" +
          HeaderOnlyPng("huge.png", 4096, 4096) +
          "\")\n"
          "  PRINT ERR,\n"
          // Beyond the largest bitmap: corrupt, as the decoder would say, but found from the header alone.
          "  TRAP id% = gLOADBIT(\"" +
          HeaderOnlyPng("wide.png", 100000, 1) +
          "\")\n"
          "  PRINT ERR,\n"
          // Within the budget the header alone is decoded and found corrupt.
          "  TRAP id% = gLOADBIT(\"" +
          HeaderOnlyPng("small.png", 10, 10) +
          "\")\n"
          "  PRINT ERR\n"
          "ENDP\n",
      std::size_t{1} << 20);
  EXPECT_EQ(printed, "300 -4 -4 -20 -20\n");
}

// graph's shares and doubled symbols count too: a drawable closed while it is the drawing target keeps its
// pixels in the budget until the target is released, and a symbol's doubled copy (four times the symbol) that
// does not fit is refused with -4, the slot keeping its symbol.
TEST_F(MachineBitmapTest, BitmapsALibrarySharesOrMakesCountAgainstTheBudget) {
  const std::unique_ptr<Program> program = [&] {
    ParseOptions options;
    options.includePath = {fs::path(TRAILMARK_SOURCE_DIR) / "examples" / "include"};
    return ParseProgramText(
        "INCLUDE \"graph.oxh\"\n"
        "PROC main:\n"
        "  LOCAL target%, symbol%, id%, a%, b%, c%\n"
        "  target% = gCREATEBIT(256, 256)\n"
        "  MapSetTarget:(target%)\n"
        "  gCLOSE target%\n"
        "  a% = gCREATEBIT(256, 256)\n"
        "  b% = gCREATEBIT(256, 256)\n"
        "  c% = gCREATEBIT(256, 256)\n"
        "  TRAP id% = gCREATEBIT(1, 1)\n"
        "  PRINT ERR,\n"
        "  MapReleaseTarget:\n"
        "  symbol% = gCREATEBIT(128, 256)\n"
        "  TRAP MapLoadSymbol:(1, symbol%)\n"
        "  PRINT ERR,\n"
        "  gCLOSE a%\n"
        "  gCLOSE b%\n"
        "  gCLOSE c%\n"
        "  gCLOSE symbol%\n"
        "  id% = gCREATEBIT(256, 256)\n"
        "  MapLoadSymbol:(1, id%)\n"
        "  TRAP symbol% = gCREATEBIT(256, 256)\n"
        "  PRINT ERR,\n"
        "  MapFreeSymbols:\n"
        "  symbol% = gCREATEBIT(256, 256)\n"
        "  PRINT \"freed\"\n"
        "ENDP\n",
        "budget.opl", options);
  }();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  MachineOptions options = Options();
  options.opxPath = {TRAILMARK_OPX_DIR};
  options.output = out;
  options.bitmapBytes = std::size_t{1} << 20;  // four 256 x 256 bitmaps
  {
    Machine machine(*program, files_, options);
    machine.Run();
    EXPECT_LE(machine.Bitmaps().BytesInUse(), options.bitmapBytes);
  }
  std::rewind(out);
  char buffer[64] = {};
  const std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, out);
  std::fclose(out);
  // The closed target still counted; the 256 x 512 doubled copy of the 128 x 256 symbol did not fit beside
  // the symbol and three drawables; the symbol kept in slot 0 then got it once there was room, and it filled
  // the budget until MapFreeSymbols gave it back with the symbol.
  EXPECT_EQ(std::string(buffer, length), "-4 -4 -4 freed\n");
}

}  // namespace
}  // namespace trailmark::oplrun
