// Runs a program as a child process, without a shell, with exactly the environment given, and collects its
// exit status and output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace trailmark::testing {

struct CommandResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// `command[0]` is the program's path (or a name looked up in PATH of the test's own environment).
// `environment` holds NAME=VALUE entries; standard input is /dev/null.
CommandResult RunCommand(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                         const std::filesystem::path& directory = {});

// The same in the test's own environment, all of it, as the test inherited it.
CommandResult RunCommand(const std::vector<std::string>& command);

// PATH and HOME of the test's environment, then `extra`.
std::vector<std::string> BaseEnvironment(const std::vector<std::string>& extra = {});

// Every NAME=VALUE entry of the test's own environment.
std::vector<std::string> TestEnvironment();

}  // namespace trailmark::testing
