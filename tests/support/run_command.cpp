/*
 * Starts a child with posix_spawnp, waits for it and reads back what it wrote. Its two output
 * streams go to files in a FixtureTree made for the call. As these are files and not pipes, the
 * wait can come first and the reading after, without a full pipe blocking the child.
 */
#include "tests/support/run_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tests/support/fixture_tree.h"

extern char** environ;

namespace trailmark::testing {

namespace fs = std::filesystem;

CommandResult RunCommand(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                         const fs::path& directory) {
  CommandResult result;
  if (command.empty()) return result;
  const FixtureTree outputs;
  const fs::path outFile = outputs / "stdout";
  const fs::path errFile = outputs / "stderr";
  std::vector<char*> argv;
  // The spawn interface takes char* although it leaves the strings alone. The pointers borrow from
  // `command` and `environment`, which outlive the call.
  for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A program that cannot be started gives status -1 and empty output, as an empty command does.
  if (spawned != 0) return result;
  int status = 0;
  // A signal handled by the test may interrupt the wait, which then starts again.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(outFile);
  result.err = ReadFile(errFile);
  return result;
}

CommandResult RunCommand(const std::vector<std::string>& command) {
  return RunCommand(command, TestEnvironment());
}

std::vector<std::string> BaseEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> environment;
  // The sanitizer options go along, so that an instrumented child runs under the test's settings.
  // Names that are not set are left out.
  for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

std::vector<std::string> TestEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return environment;
}

}  // namespace trailmark::testing
