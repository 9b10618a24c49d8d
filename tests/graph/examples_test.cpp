// Runs every examples/graph/*.opl through oplrun, each with drive C mapped to a fresh temporary folder and
// drive M to the demo's map folder (examples/maps), and compares its output with NAME.out beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/graph/graph_session.h"

namespace trailmark::graph {
namespace {

namespace fs = std::filesystem;
using testing::Quoted;

TEST(GraphExamples, EveryProgramPrintsItsExpectedOutput) {
  const fs::path oplrun = fs::path(TRAILMARK_BIN_DIR) / "oplrun";
  if (!fs::exists(oplrun)) GTEST_SKIP() << "oplrun is not built (" << oplrun << "); the examples are not run";
  const fs::path examples = fs::path(TRAILMARK_SOURCE_DIR) / "examples" / "graph";
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(examples)) {
    if (entry.path().extension() != ".opl") continue;
    fs::path expected = entry.path();
    expected.replace_extension(".out");
    ASSERT_TRUE(fs::exists(expected)) << expected;
    testing::TemporaryFolder drive;
    const auto run =
        testing::RunCommand(Quoted(oplrun) + " --include-path " +
                            Quoted(fs::path(TRAILMARK_SOURCE_DIR) / "examples" / "include") + " --opx-path " +
                            Quoted(TRAILMARK_OPX_DIR) + " --drive C=" + Quoted(drive.Path()) +
                            " --drive M=" + Quoted(fs::path(TRAILMARK_SOURCE_DIR) / "examples" / "maps") +
                            " " + Quoted(entry.path()));
    EXPECT_EQ(run.status, 0) << entry.path();
    EXPECT_EQ(run.output, testing::ReadFile(expected)) << entry.path();
    ++checked;
  }
  EXPECT_GE(checked, 4);
}

}  // namespace
}  // namespace trailmark::graph
