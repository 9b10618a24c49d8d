// Runs build/bin/oplrun as a child process, and the example programs of examples/ through it.
//
//   const CommandResult run = RunOplrun(LibraryOptions({"--drive", "C=" + drive.string(),
//   program.string()}));
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_command.h"

namespace trailmark::testing {

// build/bin/oplrun.
std::filesystem::path OplrunPath();
// examples/ of the source tree.
std::filesystem::path ExamplesDirectory();

// oplrun with `arguments` (its options, then the program), in `directory` (empty: the test's own current
// directory) and `environment` (NAME=VALUE entries; the test's own environment by default). A non-zero
// `addressSpaceBytes` limits the child's address space (RLIMIT_AS, through util-linux's prlimit), so that it
// meets the end of memory.
CommandResult RunOplrun(const std::vector<std::string>& arguments,
                        const std::filesystem::path& directory = {},
                        const std::vector<std::string>& environment = TestEnvironment(),
                        std::size_t addressSpaceBytes = 0);

// The options that load the build's libraries (its opx folder) with the declaration files of
// examples/include, then `extra`.
std::vector<std::string> LibraryOptions(const std::vector<std::string>& extra = {});

// Each examples/<folder>/*.opl, in the order of their names.
std::vector<std::filesystem::path> ExamplePrograms(const std::string& folder);

}  // namespace trailmark::testing
