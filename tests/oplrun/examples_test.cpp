// Every example program under examples/ compiles with the declaration files of examples/include: no example
// may fall behind the interpreter or the declaration files.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/oplrun/parser.h"

namespace trailmark::oplrun {
namespace {

namespace fs = std::filesystem;

TEST(ExampleProgramsTest, EveryExampleCompiles) {
  const fs::path examples = fs::path(TRAILMARK_SOURCE_DIR) / "examples";
  ParseOptions options;
  options.includePath = {examples / "include"};
  for (const auto& entry : fs::recursive_directory_iterator(examples)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".opl") continue;
    SCOPED_TRACE(entry.path().string());
    try {
      ParseProgramFile(entry.path(), options);
    } catch (const SyntaxError& error) {
      ADD_FAILURE() << error.Describe();
    }
  }
}

}  // namespace
}  // namespace trailmark::oplrun
