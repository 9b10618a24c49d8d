// Runs every examples/graph/*.opl through oplrun, each with drive C mapped to a fresh temporary folder and
// drive M to the demo's map folder (examples/maps), and compares its output with NAME.out beside it.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/examples.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/run_oplrun.h"

namespace trailmark::graph {
namespace {

namespace fs = std::filesystem;

TEST(GraphExamples, EveryProgramPrintsItsExpectedOutput) {
  using namespace trailmark::testing;
  ExpectExamplesPrintTheirOutput(
      "graph",
      [](const fs::path& program) {
        const FixtureTree drive;
        return RunOplrun(LibraryOptions({"--drive", "C=" + drive.Path().string(), "--drive",
                                         "M=" + (ExamplesDirectory() / "maps").string(), program.string()}));
      },
      4);
}

}  // namespace
}  // namespace trailmark::graph
