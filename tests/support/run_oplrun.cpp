/*
 * Builds the command line for oplrun and hands it to RunCommand, which does the spawning and
 * collecting. The paths come from macros set by the build, so the tests do not depend on their
 * current directory.
 */
#include "tests/support/run_oplrun.h"

#include <algorithm>

namespace trailmark::testing {

namespace fs = std::filesystem;

fs::path OplrunPath() {
  return fs::path(TRAILMARK_BIN_DIR) / "oplrun";
}

fs::path ExamplesDirectory() {
  return fs::path(TRAILMARK_SOURCE_DIR) / "examples";
}

CommandResult RunOplrun(const std::vector<std::string>& arguments, const fs::path& directory,
                        const std::vector<std::string>& environment, std::size_t addressSpaceBytes) {
  std::vector<std::string> command;
  // A limit of 1000000 gives "prlimit --as=1000000 --" before oplrun. The "--" ends prlimit's own
  // options, so those that follow reach oplrun.
  if (addressSpaceBytes != 0) command = {"prlimit", "--as=" + std::to_string(addressSpaceBytes), "--"};
  command.push_back(OplrunPath().string());
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunCommand(command, environment, directory);
}

std::vector<std::string> LibraryOptions(const std::vector<std::string>& extra) {
  std::vector<std::string> options = {"--include-path", (ExamplesDirectory() / "include").string(),
                                      "--opx-path", TRAILMARK_OPX_DIR};
  options.insert(options.end(), extra.begin(), extra.end());
  return options;
}

std::vector<fs::path> ExamplePrograms(const std::string& folder) {
  std::vector<fs::path> programs;
  for (const auto& entry : fs::directory_iterator(ExamplesDirectory() / folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".opl") programs.push_back(entry.path());
  }
  // A directory iterator gives its entries in no specified order.
  std::sort(programs.begin(), programs.end());
  return programs;
}

}  // namespace trailmark::testing
