/*
 * Maps absolute Linux paths to host paths below one process-wide directory and reads short system
 * files from there. The directory is guarded by a mutex, and Path takes a copy of it through
 * Directory, so a later Set does not affect paths already built. ReadSystemNumber builds on
 * ReadSystemLine and LeadingInteger, each passing absence on as nullopt.
 */
#include "platform/system/system_root.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "frame/leave.h"
#include "platform/storage/files.h"

namespace trailmark::platform {

namespace fs = std::filesystem;

SystemRoot& SystemRoot::Shared() {
  static SystemRoot root;
  return root;
}

void SystemRoot::Set(const fs::path& directory) {
  fs::path chosen = directory.empty() ? fs::path("/") : directory;
  std::error_code ec;
  const fs::path absolute = fs::absolute(chosen, ec);
  // If the path cannot be made absolute, the given one is used as it is.
  if (!ec) chosen = absolute;
  chosen = chosen.lexically_normal();
  std::lock_guard lock(mutex_);
  directory_ = std::move(chosen);
}

fs::path SystemRoot::Directory() const {
  std::lock_guard lock(mutex_);
  return directory_;
}

// The leading slashes must go: joining a filesystem path with an absolute one would drop the root
// and yield the absolute path alone.
fs::path SystemRoot::Path(std::string_view absolute) const {
  while (!absolute.empty() && absolute.front() == '/') absolute.remove_prefix(1);
  return Directory() / std::string(absolute);
}

bool SystemRoot::IsMachineRoot() const {
  std::lock_guard lock(mutex_);
  return directory_ == fs::path("/");
}

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::optional<int64_t> LeadingInteger(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  int64_t value = 0;
  bool saturated = false;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    // After an overflow the value is no longer meaningful, so the remaining digits are passed over
    // without arithmetic. "-9223372036854775808" also takes this way, since its digits exceed the
    // positive range, and still ends at its exact value.
    if (!saturated &&
        (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value))) {
      saturated = true;
    }
  }
  if (saturated) return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return negative ? -value : value;
}

std::optional<std::string> ReadSystemLine(const fs::path& path) {
  std::string bytes;
  if (ReadFileUpTo(path, bytes, 64 * 1024) != error::kNone) return std::nullopt;
  const std::string_view text(bytes);
  // Without a newline, find gives npos and substr takes the whole text. An empty file yields an
  // empty string, not nullopt.
  return std::string(TrimBlanks(text.substr(0, text.find('\n'))));
}

std::optional<int64_t> ReadSystemNumber(const fs::path& path) {
  const std::optional<std::string> line = ReadSystemLine(path);
  if (!line) return std::nullopt;
  return LeadingInteger(*line);
}

}  // namespace trailmark::platform
