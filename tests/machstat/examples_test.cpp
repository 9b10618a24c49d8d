// Runs every examples/machstat/*.opl on the laptop of roots/ (de_DE.UTF-8, TZ=Asia/Tokyo, a drive C set up
// with storetool) and compares its output with expected/NAME.out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/machstat/run_machstat.h"

namespace trailmark::machstat {
namespace {

namespace fs = std::filesystem;

TEST(MachstatExamples, EveryProgramPrintsItsExpectedOutput) {
  trailmark::testing::FixtureTree drive;
  for (const std::vector<std::string>& setup :
       {std::vector<std::string>{"shell", "--flags", "0x20", "--text1", "Field notes", "--text2", "Prague"},
        std::vector<std::string>{"system-text", "Stored on the laptop", "in two paragraphs"}}) {
    std::vector<std::string> command = {std::string(TRAILMARK_BIN_DIR) + "/storetool", "--drive",
                                        "C=" + drive.Path().string()};
    command.insert(command.end(), setup.begin(), setup.end());
    ASSERT_EQ(trailmark::testing::RunCommand(command, trailmark::testing::BaseEnvironment()).status, 0);
  }
  const testing::MachstatRun run(drive.Path());
  const testing::Machine laptop{"laptop", "de_DE.UTF-8", "Asia/Tokyo"};
  const fs::path examples = fs::path(TRAILMARK_SOURCE_DIR) / "examples" / "machstat";
  const fs::path expected = fs::path(TRAILMARK_SOURCE_DIR) / "tests" / "machstat" / "expected";
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(examples)) {
    if (entry.path().extension() != ".opl") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const fs::path out = expected / entry.path().filename().replace_extension(".out");
    ASSERT_TRUE(fs::exists(out)) << out;
    const trailmark::testing::CommandResult result = run.RunFile(entry.path(), laptop);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, trailmark::testing::ReadFile(out));
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace trailmark::machstat
