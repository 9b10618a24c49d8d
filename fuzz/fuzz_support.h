// Shared by the fuzz targets: the check that makes libFuzzer keep an input, and an input read as the lines of
// a file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace trailmark::fuzzing {

// Aborts when `condition` fails, so that libFuzzer reports the input and keeps it.
inline void Check(bool condition) {
  if (!condition) std::abort();
}

// Calls `each` with every line of `input` (split at '\n'), each cut to the 256 characters that the file
// server's line reader gives of a line.
template <class Each>
void ForEachLine(std::string_view input, Each&& each) {
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    each(input.substr(0, std::min<std::size_t>(end, 256)));
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
  }
}

}  // namespace trailmark::fuzzing
