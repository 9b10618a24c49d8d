// Runs every examples/machstat/*.opl on the laptop of roots/ (de_DE.UTF-8, TZ=Asia/Tokyo, a drive C set up
// with storetool) and compares its output with expected/NAME.out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/machstat/run_machstat.h"
#include "tests/support/examples.h"

namespace trailmark::machstat {
namespace {

namespace fs = std::filesystem;

// Both storetool commands write into the folder that MachstatRun then maps as drive C, so they
// have to run before the first example.
TEST(MachstatExamples, EveryProgramPrintsItsExpectedOutput) {
  trailmark::testing::FixtureTree drive;
  for (const std::vector<std::string>& setup :
       {std::vector<std::string>{"shell", "--flags", "0x20", "--text1", "Field notes", "--text2", "Prague"},
        std::vector<std::string>{"system-text", "Stored on the laptop", "in two paragraphs"}}) {
    std::vector<std::string> command = {std::string(TRAILMARK_BIN_DIR) + "/storetool", "--drive",
                                        "C=" + drive.Path().string()};
    command.insert(command.end(), setup.begin(), setup.end());
    // ASSERT ends the test here, because examples run on a half prepared drive would differ from
    // their expected files for that reason alone.
    ASSERT_EQ(trailmark::testing::RunCommand(command, trailmark::testing::BaseEnvironment()).status, 0);
  }
  const testing::MachstatRun run(drive.Path());
  // The relative root is looked up below roots/, and the fixed locale and zone keep the host's own
  // settings out of the output.
  const testing::Machine laptop{"laptop", "de_DE.UTF-8", "Asia/Tokyo"};
  trailmark::testing::ExpectExamplesPrintTheirOutput(
      "machstat", [&](const fs::path& program) { return run.RunFile(program, laptop); }, 1,
      fs::path(TRAILMARK_SOURCE_DIR) / "tests" / "machstat" / "expected");
}

}  // namespace
}  // namespace trailmark::machstat
