// The texts of the error codes an OPL program meets: the platform's codes, the extension frame's and the
// libraries' code blocks. ERR$ and oplrun's error line give them, so no error reaches a programmer as a bare
// number. The host knows the libraries only through their exports, so it keeps its own copy of their texts
// (a test compares it with the gps library's own table).
#pragma once

#include <cstdint>
#include <string_view>

namespace trailmark::host {

// The text of `code`: "" for 0 (no error), "Unknown error" for a code that no part of the system raises.
std::string_view ErrorText(int32_t code) noexcept;

// True when `code` has a text of its own (0 and the unknown codes have none).
bool HasErrorText(int32_t code) noexcept;

}  // namespace trailmark::host
