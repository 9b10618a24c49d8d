// The directory the machine's Linux sources are read from: /proc, /sys, /etc, /dev and /usr/share/zoneinfo
// are taken below it. It is "/" on a real machine; `oplrun --system-root DIR` and the tests point it at a
// fixture tree, so that batteries, memory and processors can be tested without that hardware.
//
// Also the small readers those layers share: system files are short texts that may vanish or fail to read at
// any moment (a battery removed, a driver that refuses an attribute), so every reader reports absence instead
// of leaving.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/storage/files.h"

namespace trailmark::platform {

class SystemRoot {
 public:
  // The process's root: the host sets it once, every library reads it through the one shared platform.
  static SystemRoot& Shared();

  // An empty directory means "/". A relative one is made absolute against the current directory.
  void Set(const std::filesystem::path& directory);
  std::filesystem::path Directory() const;
  // The host path of the Linux path `absolute` (for example "/proc/meminfo") below the root.
  std::filesystem::path Path(std::string_view absolute) const;
  // Whether the root is the machine's own "/" (so that system calls describe the same machine).
  bool IsMachineRoot() const;

 private:
  mutable std::mutex mutex_;
  std::filesystem::path directory_ = "/";
};

// The file's first line without its line end and surrounding blanks; nothing when it cannot be read.
std::optional<std::string> ReadSystemLine(const std::filesystem::path& path);
// The decimal integer that the file's first line holds (a /sys attribute); nothing when it cannot be read or
// does not start with a number. Values beyond 64 bits saturate.
std::optional<int64_t> ReadSystemNumber(const std::filesystem::path& path);

// `text` without leading and trailing blanks (space, tab, CR, LF).
std::string_view TrimBlanks(std::string_view text);
// The leading decimal integer of `text` after blanks, with an optional sign; saturates beyond 64 bits.
std::optional<int64_t> LeadingInteger(std::string_view text);

}  // namespace trailmark::platform
