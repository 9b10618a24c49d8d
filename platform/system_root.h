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

// At most `maxBytes` bytes of the file at `path` (/proc files report no size, so they are read to their
// end): 0 and the bytes, or a negative platform code (-1 or -12 for a missing file).
int32_t ReadSystemFile(const std::filesystem::path& path, std::string& bytes, std::size_t maxBytes = 1 << 20);
// The file's first line without its line end and surrounding blanks; nothing when it cannot be read.
std::optional<std::string> ReadSystemLine(const std::filesystem::path& path);
// The decimal integer that the file's first line holds (a /sys attribute); nothing when it cannot be read or
// does not start with a number. Values beyond 64 bits saturate.
std::optional<int64_t> ReadSystemNumber(const std::filesystem::path& path);

// `text` without leading and trailing blanks (space, tab, CR, LF).
std::string_view TrimBlanks(std::string_view text);
// The leading decimal integer of `text` after blanks, with an optional sign; saturates beyond 64 bits.
std::optional<int64_t> LeadingInteger(std::string_view text);

// A value for a 32-bit field of a platform record: values beyond the field's range saturate at its ends
// instead of wrapping.
constexpr int32_t Saturated32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}
// a * b, saturated at the ends of 64 bits.
constexpr int64_t SaturatedProduct(int64_t a, int64_t b) {
  int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) {
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return product;
}

// At most `maxBytes` bytes of the UTF-8 text `text`, cut before a character that would not fit whole. Bytes
// that are not UTF-8 count as one character each.
std::string_view CutUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace trailmark::platform
