// Runs an OPL program that uses MACHSTAT through build/bin/oplrun, on a fixture machine (a system root from
// tests/machstat/roots or any folder), with drive C mapped to a test's folder and exactly the locale and
// time zone asked for.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fixture_tree.h"
#include "tests/support/run_command.h"

namespace trailmark::machstat::testing {

struct Machine {
  std::filesystem::path root = "laptop";  // relative: a tree of tests/machstat/roots
  std::string locale = "C";               // LC_ALL, from the compiled test locales
  std::optional<std::string> tz;          // TZ; unset when empty
};

std::filesystem::path RootsDirectory();
std::filesystem::path TestLocales();

class MachstatRun {
 public:
  // Drive C is `drive`.
  explicit MachstatRun(std::filesystem::path drive) : drive_(std::move(drive)) {}

  // Runs `body` as the body of the program's only procedure (LOCAL lines first), after INCLUDE
  // "machstat.oxh".
  trailmark::testing::CommandResult Run(std::string_view body, const Machine& machine = {}) const;
  // Runs a whole program file.
  trailmark::testing::CommandResult RunFile(const std::filesystem::path& program,
                                            const Machine& machine = {}) const;

 private:
  std::filesystem::path drive_;
  trailmark::testing::FixtureTree work_;
};

}  // namespace trailmark::machstat::testing
