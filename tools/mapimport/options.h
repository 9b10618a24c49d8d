// The command line of mapimport.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace trailmark::mapimport {

enum class GridMode { kNative, kUtm };

struct Options {
  enum class Action { kImport, kExportOzi, kHelp, kVersion };
  Action action = Action::kImport;
  // Import.
  std::string input;
  std::string outDir;
  std::optional<std::string> name;
  int tile = 256;
  GridMode grid = GridMode::kNative;
  std::optional<int> toEpsg;
  // Export.
  std::string definition;
  std::optional<std::string> exportOutput;
  // Both: worker threads (0: one per core).
  int jobs = 0;
};

// A command line that cannot be run; the message says what is wrong.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `arguments` without the program's name.
Options ParseOptions(const std::vector<std::string>& arguments);

const char* UsageText();

}  // namespace trailmark::mapimport
