/*
 * Runs example programs through a given runner and compares their output with recorded files.
 * OplrunWithLibraries works out the library options once and keeps them in the returned runner,
 * which adds the program path last for each run.
 */
#include "tests/support/examples.h"

#include <gtest/gtest.h>

#include "tests/support/fixture_tree.h"
#include "tests/support/run_oplrun.h"

namespace trailmark::testing {

namespace fs = std::filesystem;

ExampleRunner OplrunWithLibraries(std::vector<std::string> extraOptions) {
  return [options = LibraryOptions(extraOptions)](const fs::path& program) {
    std::vector<std::string> arguments = options;
    arguments.push_back(program.string());
    return RunOplrun(arguments);
  };
}

void ExpectExamplesPrintTheirOutput(const std::string& folder, const ExampleRunner& run, std::size_t atLeast,
                                    const fs::path& expected) {
  const std::vector<fs::path> programs = ExamplePrograms(folder);
  // Without this check an empty folder would pass, as the loop below would test nothing.
  EXPECT_GE(programs.size(), atLeast) << ExamplesDirectory() / folder;
  for (const fs::path& program : programs) {
    SCOPED_TRACE(program.string());
    const fs::path out = expected.empty() ? fs::path(program).replace_extension(".out")
                                          : expected / program.filename().replace_extension(".out");
    // ASSERT_TRUE leaves the whole function, so programs after a missing output file are not run.
    ASSERT_TRUE(fs::exists(out)) << out;
    const CommandResult result = run(program);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, ReadFile(out));
  }
}

}  // namespace trailmark::testing
