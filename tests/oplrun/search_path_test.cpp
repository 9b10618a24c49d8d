// Where oplrun looks for libraries by default: never in the current directory, whose files a user may not
// have put there (a downloaded folder, a shared one), unless the command line names it.
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fixture_tree.h"
#include "tests/support/run_oplrun.h"

namespace trailmark::oplrun {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using trailmark::testing::CommandResult;
using trailmark::testing::RunOplrun;

TEST(DefaultSearchPath, LeavesOutTheCurrentDirectory) {
  const trailmark::testing::FixtureTree here;
  fs::copy_file(fs::path(TRAILMARK_TEST_OPX_DIR) / "testkit.opx", here / "testkit.opx");
  here.Write("adds.opl",
             "INCLUDE \"testkit.oxh\"\n"
             "PROC main:\n"
             "  PRINT TkAddWords%:(40, 2)\n"
             "ENDP\n");
  const std::string includes = (fs::path(TRAILMARK_SOURCE_DIR) / "tests" / "oplrun" / "include").string();

  const CommandResult listed = RunOplrun({"--list-libraries"}, here.Path());
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_THAT(listed.out, HasSubstr(std::string(TRAILMARK_OPX_DIR) + "/gps.opx"));
  EXPECT_THAT(listed.out, Not(HasSubstr("testkit")));

  const CommandResult refused = RunOplrun({"--include-path", includes, "adds.opl"}, here.Path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_THAT(refused.err, HasSubstr("extension library TESTKIT not found on the opx path"));

  // Named, the same folder is searched.
  const CommandResult named =
      RunOplrun({"--opx-path", ".", "--include-path", includes, "adds.opl"}, here.Path());
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, "42\n");
}

}  // namespace
}  // namespace trailmark::oplrun
