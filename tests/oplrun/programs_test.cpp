// Runs every program in tests/oplrun/programs with build/bin/oplrun and compares what it does with what the
// files beside it expect:
//   NAME.out     standard output, exactly (absent: no output)
//   NAME.status  the exit status (absent: 0)
//   NAME.err     an ECMAScript pattern that standard error must contain (absent: standard error is empty)
// Each program runs in a fresh directory that is also its drive C:.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kPrograms = fs::path(TRAILMARK_SOURCE_DIR) / "tests" / "oplrun" / "programs";

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> ProgramNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kPrograms)) {
    if (entry.path().extension() == ".opl") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

Outcome RunOplrun(const fs::path& program, const fs::path& directory) {
  const std::string oplrun = std::string(TRAILMARK_BIN_DIR) + "/oplrun";
  const std::vector<std::string> arguments = {
      oplrun,
      "--opx-path",
      TRAILMARK_TEST_OPX_DIR,
      "--opx-path",
      TRAILMARK_OPX_DIR,
      "--include-path",
      (fs::path(TRAILMARK_SOURCE_DIR) / "tests" / "oplrun" / "include").string(),
      "--include-path",
      (fs::path(TRAILMARK_SOURCE_DIR) / "examples" / "include").string(),
      "--drive",
      "C=" + directory.string(),
      program.string()};
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const fs::path outFile = directory / "stdout.txt";
  const fs::path errFile = directory / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Outcome outcome;
  pid_t child = 0;
  const fs::path previous = fs::current_path();
  fs::current_path(directory);  // the program's current directory
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  fs::current_path(previous);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return outcome;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = ReadAll(outFile);
  outcome.err = ReadAll(errFile);
  return outcome;
}

class ProgramTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() / ("oplrun-" + GetParam() + "-" + std::to_string(getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }
  fs::path directory_;
};

TEST_P(ProgramTest, BehavesAsExpected) {
  const fs::path base = kPrograms / GetParam();
  const Outcome outcome = RunOplrun(fs::path(base).replace_extension(".opl"), directory_);

  const fs::path statusFile = fs::path(base).replace_extension(".status");
  const int expectedStatus = fs::exists(statusFile) ? std::stoi(ReadAll(statusFile)) : 0;
  EXPECT_EQ(outcome.status, expectedStatus) << "standard error:\n" << outcome.err;

  const fs::path outFile = fs::path(base).replace_extension(".out");
  const std::string expectedOut = fs::exists(outFile) ? ReadAll(outFile) : std::string();
  EXPECT_EQ(outcome.out, expectedOut);

  const fs::path errFile = fs::path(base).replace_extension(".err");
  if (fs::exists(errFile)) {
    std::string pattern = ReadAll(errFile);
    while (!pattern.empty() && (pattern.back() == '\n' || pattern.back() == '\r')) pattern.pop_back();
    EXPECT_TRUE(std::regex_search(outcome.err, std::regex(pattern))) << "standard error:\n"
                                                                     << outcome.err << "\ndoes not contain:\n"
                                                                     << pattern;
  } else {
    EXPECT_EQ(outcome.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest, testing::ValuesIn(ProgramNames()),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
