// The tests' data files: the captures are in the repository, and a missing one is named in the failure.
#include "tests/support/data_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace trailmark::testing {
namespace {

using ::testing::HasSubstr;

TEST(DataFileTest, AMissingFileIsNamedInTheFailure) {
  const std::string missing = std::string(TRAILMARK_CAPTURES_DIR) + "/no-such-receiver.log";
  for (auto read : {+[](const std::string& path) { RequireDataFile(path); },
                    +[](const std::string& path) { ReadDataFile(path); }}) {
    try {
      read(missing);
      ADD_FAILURE() << "no failure for " << missing;
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), HasSubstr(missing));
    }
  }
  // A directory is not a data file either.
  EXPECT_THROW(RequireDataFile(TRAILMARK_CAPTURES_DIR), std::runtime_error);
}

// Every capture the tests replay lies in the repository with the decoded fixes beside it, under the licence
// that came with them.
TEST(DataFileTest, TheCapturesAreInTheRepository) {
  const std::string captures = TRAILMARK_CAPTURES_DIR;
  EXPECT_EQ(std::filesystem::path(captures).parent_path().parent_path(),
            std::filesystem::path(TRAILMARK_SOURCE_DIR) / "tests");
  EXPECT_THAT(ReadDataFile(captures + "/COPYING"), HasSubstr("BSD-2-Clause"));
  for (const char* name :
       {"bu353s4.log", "garmin18x-bin.log", "garmin25lp.log", "garmin48.log", "haicom-305N.log"}) {
    EXPECT_THAT(ReadDataFile(captures + "/README.md"), HasSubstr(name));
    EXPECT_FALSE(ReadDataFile(captures + "/" + name).empty()) << name;
    EXPECT_THAT(ReadDataFile(captures + "/" + name + ".chk"), HasSubstr("\"class\":\"TPV\"")) << name;
  }
}

}  // namespace
}  // namespace trailmark::testing
