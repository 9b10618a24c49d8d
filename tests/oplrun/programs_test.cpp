// Runs every program in tests/oplrun/programs with build/bin/oplrun and compares what it does with what the
// files beside it expect:
//   NAME.out     standard output, exactly (absent: no output)
//   NAME.status  the exit status (absent: 0)
//   NAME.err     an ECMAScript pattern that standard error must contain (absent: standard error is empty)
// Each program runs in a fresh directory that is also its drive C:.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixture_tree.h"
#include "tests/support/run_oplrun.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPrograms = fs::path(TRAILMARK_SOURCE_DIR) / "tests" / "oplrun" / "programs";

// Only names ending in exactly ".opl" in this one directory become tests, so a program in a
// subfolder is not run. The names are sorted because directory_iterator gives entries in no
// specified order: "b.opl" and "a.opl" always give a, then b.
std::vector<std::string> ProgramNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kPrograms)) {
    if (entry.path().extension() == ".opl") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

using trailmark::testing::CommandResult;
using trailmark::testing::ReadFile;

// Hands `directory` over twice, as drive C: and as the second argument of RunOplrun. The directory
// with the test libraries comes ahead of the regular one on the opx path.
CommandResult RunProgram(const fs::path& program, const fs::path& directory) {
  return trailmark::testing::RunOplrun(
      {"--opx-path", TRAILMARK_TEST_OPX_DIR, "--opx-path", TRAILMARK_OPX_DIR, "--include-path",
       (fs::path(TRAILMARK_SOURCE_DIR) / "tests" / "oplrun" / "include").string(), "--include-path",
       (fs::path(TRAILMARK_SOURCE_DIR) / "examples" / "include").string(), "--drive",
       "C=" + directory.string(), program.string()},
      directory);
}

class ProgramTest : public testing::TestWithParam<std::string> {
 protected:
  // The process id keeps two runs of this test binary at the same time out of each other's
  // directories. Ids are reused, so whatever a killed run left under the same name is removed
  // first.
  void SetUp() override {
    directory_ = fs::temp_directory_path() / ("oplrun-" + GetParam() + "-" + std::to_string(getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }
  fs::path directory_;
};

// Each expectation file is found by swapping the extension on a copy of `base`, since
// replace_extension changes the path it is called on. The checks are EXPECTs, so a wrong status
// still lets the output and the error text be compared.
TEST_P(ProgramTest, BehavesAsExpected) {
  const fs::path base = kPrograms / GetParam();
  const CommandResult outcome = RunProgram(fs::path(base).replace_extension(".opl"), directory_);

  const fs::path statusFile = fs::path(base).replace_extension(".status");
  // std::stoi stops at the first character that is no digit, so a file holding "3" and a line end
  // gives 3. An empty file makes it throw, which fails the test.
  const int expectedStatus = fs::exists(statusFile) ? std::stoi(ReadFile(statusFile)) : 0;
  EXPECT_EQ(outcome.status, expectedStatus) << "standard error:\n" << outcome.err;

  const fs::path outFile = fs::path(base).replace_extension(".out");
  const std::string expectedOut = fs::exists(outFile) ? ReadFile(outFile) : std::string();
  EXPECT_EQ(outcome.out, expectedOut);

  const fs::path errFile = fs::path(base).replace_extension(".err");
  if (fs::exists(errFile)) {
    // The line end an editor leaves after the pattern would otherwise be part of it and have to
    // match too.
    std::string pattern = ReadFile(errFile);
    while (!pattern.empty() && (pattern.back() == '\n' || pattern.back() == '\r')) pattern.pop_back();
    EXPECT_TRUE(std::regex_search(outcome.err, std::regex(pattern))) << "standard error:\n"
                                                                     << outcome.err << "\ndoes not contain:\n"
                                                                     << pattern;
  } else {
    EXPECT_EQ(outcome.err, "");
  }
}

// The file stem becomes the test's name, and GoogleTest takes only letters, digits and underscores
// there, so a program cannot be called "two-words.opl".
INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest, testing::ValuesIn(ProgramNames()),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
