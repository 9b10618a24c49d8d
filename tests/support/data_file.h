// Data files that tests read (tests/data/...): a file that is missing or unreadable fails the test with a
// message naming it, instead of an empty input that makes the test's own checks fail obscurely.
//
//   const std::string bytes = trailmark::testing::ReadDataFile(kCaptures + "/bu353s4.log");
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace trailmark::testing {

// `path` itself, after checking that it names a readable regular file; throws std::runtime_error otherwise.
inline const std::string& RequireDataFile(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || !std::ifstream(path, std::ios::binary)) {
    throw std::runtime_error("test data file missing or unreadable: " + path);
  }
  return path;
}

// The whole content of the data file `path`; throws std::runtime_error naming it when it cannot be read.
inline std::string ReadDataFile(const std::string& path) {
  std::ifstream in(RequireDataFile(path), std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("test data file unreadable: " + path);
  return content;
}

}  // namespace trailmark::testing
