// Reads OPL source (and the files it INCLUDEs) and compiles it to a Program, checking names, types and
// block structure before anything runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/oplrun/program.h"

namespace trailmark::oplrun {

// A fault found before the program runs, reported as file:line:column: message.
struct SyntaxError {
  std::string file;
  int32_t line = 0;
  int32_t column = 0;
  std::string message;

  std::string Describe() const;
};

struct ParseOptions {
  // Where INCLUDE looks, after the including file's own directory.
  std::vector<std::filesystem::path> includePath;
  // Off: INCLUDE is a syntax error (for text from untrusted sources).
  bool allowInclude = true;
};

// Throw SyntaxError.
std::unique_ptr<Program> ParseProgramFile(const std::filesystem::path& file, const ParseOptions& options);
std::unique_ptr<Program> ParseProgramText(std::string_view text, const std::string& displayName,
                                          const ParseOptions& options);
// A file of declarations (an .oxh): CONST and DECLARE OPX, procedures allowed but none needed.
std::unique_ptr<Program> ParseDeclarationFile(const std::filesystem::path& file, const ParseOptions& options);

}  // namespace trailmark::oplrun
