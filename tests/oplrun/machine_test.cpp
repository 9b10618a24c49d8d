// What the program table cannot see from outside: every way out of a run releases the procedure frames in the
// OPL memory and leaves the argument stack empty, and the step limit ends runaway programs.
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/oplrun/machine.h"
#include "host/oplrun/parser.h"
#include "platform/files.h"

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

}  // namespace
}  // namespace trailmark::oplrun
