// The example programs of examples/<folder> against the output they are documented to print.
//
//   ExpectExamplesPrintTheirOutput("datums", OplrunWithLibraries());
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/run_command.h"

namespace trailmark::testing {

// Runs one example program and returns what it did.
using ExampleRunner = std::function<CommandResult(const std::filesystem::path& program)>;

// Runs the program with build/bin/oplrun and LibraryOptions(extraOptions), in the test's own environment.
ExampleRunner OplrunWithLibraries(std::vector<std::string> extraOptions = {});

// Runs each examples/<folder>/*.opl with `run` and expects of it exit status 0, nothing on standard error and
// on standard output exactly its NAME.out, which stands beside it or, when `expected` is given, in that
// folder. The folder must hold at least `atLeast` programs.
void ExpectExamplesPrintTheirOutput(const std::string& folder, const ExampleRunner& run,
                                    std::size_t atLeast = 1, const std::filesystem::path& expected = {});

}  // namespace trailmark::testing
