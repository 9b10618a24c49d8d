// Runs every examples/datums/*.opl through oplrun and compares its output with NAME.out beside it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Standard output of `command`, and its exit status.
std::string RunCommand(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
  status = pclose(pipe);
  return output;
}

std::string Quoted(const fs::path& path) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about "'" + std::string.
  std::string quoted = "'";
  quoted += path.string();
  quoted += '\'';
  return quoted;
}

TEST(DatumsExamples, EveryProgramPrintsItsExpectedOutput) {
  const fs::path oplrun = fs::path(TRAILMARK_BIN_DIR) / "oplrun";
  if (!fs::exists(oplrun)) GTEST_SKIP() << "oplrun is not built (" << oplrun << "); the examples are not run";
  const fs::path examples = fs::path(TRAILMARK_SOURCE_DIR) / "examples" / "datums";
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(examples)) {
    if (entry.path().extension() != ".opl") continue;
    fs::path expected = entry.path();
    expected.replace_extension(".out");
    ASSERT_TRUE(fs::exists(expected)) << expected;
    int status = 0;
    const std::string output =
        RunCommand(Quoted(oplrun) + " --include-path " +
                       Quoted(fs::path(TRAILMARK_SOURCE_DIR) / "examples" / "include") + " --opx-path " +
                       Quoted(TRAILMARK_OPX_DIR) + " " + Quoted(entry.path()),
                   status);
    EXPECT_EQ(status, 0) << entry.path();
    EXPECT_EQ(output, ReadFile(expected)) << entry.path();
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
