// Runs build/bin/oplrun as a child process and collects what it did.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace trailmark::oplrun::testing {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs oplrun with `arguments` in `directory` (its current directory), standard input from /dev/null;
// the output files are kept in `directory`. A non-zero `addressSpaceBytes` limits the child's address space
// (RLIMIT_AS), so that it meets the end of memory.
Outcome RunOplrun(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
                  std::size_t addressSpaceBytes = 0);

std::string ReadAll(const std::filesystem::path& file);

}  // namespace trailmark::oplrun::testing
