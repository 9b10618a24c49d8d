/*
 * Derives the switch-off and backlight answers from configuration text and a kernel parameter.
 * ReadIdleSettings starts from the defaults in IdleSettings and runs the main file and then the
 * drop-ins through ApplyConfiguration, so a later assignment overwrites an earlier one.
 * ReadSwitchOffMode and ReadSwitchOffTime each take one field of that result, while the backlight
 * mode is computed from the backlight time. Nothing is cached, so two calls in a row can see
 * different files.
 */
#include "platform/system/power_settings.h"
#include "platform/system/record_fields.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "frame/leave.h"
#include "platform/system/system_root.h"

namespace trailmark::platform {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kDefaultIdleSeconds = 30 * 60;

struct IdleSettings {
  std::string action = "ignore";
  int32_t seconds = kDefaultIdleSeconds;
};

// Changes only the settings that the text assigns and leaves the others as the caller passed them,
// which lets several files be applied on top of one another.
void ApplyConfiguration(std::string_view text, IdleSettings& settings) {
  bool inLogin = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimBlanks(text.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // Every header decides anew, so keys stop counting at the next section; the name is compared
      // exactly, including case.
      inLogin = line == "[Login]";
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!inLogin || equals == std::string_view::npos) continue;
    const std::string_view key = TrimBlanks(line.substr(0, equals));
    const std::string_view value = TrimBlanks(line.substr(equals + 1));
    if (key == "IdleAction") {
      // An empty assignment puts the default back, so a drop-in can undo the action of an earlier
      // file.
      settings.action = value.empty() ? "ignore" : std::string(value);
    } else if (key == "IdleActionSec") {
      // An empty or unreadable value is ignored, as logind does.
      if (const auto seconds = ParseTimeSpan(value)) settings.seconds = *seconds;
    }
  }
}

void ApplyFile(const fs::path& path, IdleSettings& settings) {
  std::string text;
  // A file that is missing or cannot be read leaves the settings untouched.
  if (ReadFileUpTo(path, text, 256 * 1024) == error::kNone) ApplyConfiguration(text, settings);
}

IdleSettings ReadIdleSettings() {
  const SystemRoot& root = SystemRoot::Shared();
  IdleSettings settings;
  ApplyFile(root.Path("/etc/systemd/logind.conf"), settings);
  // Drop-ins in file name order; of two with one name, the one in the later directory of this list wins.
  static constexpr std::array<const char*, 4> kDropInDirectories = {
      "/usr/lib/systemd/logind.conf.d", "/usr/local/lib/systemd/logind.conf.d", "/run/systemd/logind.conf.d",
      "/etc/systemd/logind.conf.d"};
  // Keyed by file name, the map sorts the files for the loop below and lets a later directory
  // replace the path of an equal name, so the replaced file is not read at all.
  std::map<std::string, fs::path> dropIns;
  for (const char* directory : kDropInDirectories) {
    std::error_code ec;
    // A directory that is missing or fails midway sets ec, which ends only its own loop.
    for (fs::directory_iterator it(root.Path(directory), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() > 5 && name.ends_with(".conf")) dropIns[name] = it->path();
    }
  }
  for (const auto& [name, path] : dropIns) ApplyFile(path, settings);
  return settings;
}

}  // namespace

std::optional<int32_t> ParseTimeSpan(std::string_view text) {
  text = TrimBlanks(text);
  if (text == "infinity") return INT32_MAX;
  if (text.empty()) return std::nullopt;
  struct Unit {
    std::string_view name;
    double seconds;
  };
  // Longest names first, so that "min" is not read as "m" followed by "in".
  static constexpr std::array<Unit, 29> kUnits{
      {{"seconds", 1},      {"second", 1},      {"minutes", 60}, {"minute", 60},     {"months", 2629800},
       {"month", 2629800},  {"hours", 3600},    {"hour", 3600},  {"weeks", 604800},  {"week", 604800},
       {"years", 31557600}, {"year", 31557600}, {"days", 86400}, {"day", 86400},     {"msec", 0.001},
       {"usec", 0.000001},  {"sec", 1},         {"min", 60},     {"hr", 3600},       {"ms", 0.001},
       {"us", 0.000001},    {"s", 1},           {"m", 60},       {"h", 3600},        {"d", 86400},
       {"w", 604800},       {"M", 2629800},     {"y", 31557600}, {"ns", 0.000000001}}};
  // Sums pairs of number and unit: "1h 30min" gives 3600 + 1800 = 5400. A number without a unit
  // counts as seconds.
  double total = 0;
  while (!text.empty()) {
    double value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also accepts "inf" and "nan", so the finite test is needed besides the error
    // code.
    if (failure != std::errc() || !std::isfinite(value) || value < 0) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    double unit = 1;
    for (const Unit& candidate : kUnits) {
      // A unit must not run on into another letter: in "5mx" the candidate "m" is refused, and the
      // leftover letter then fails the whole text below.
      if (text.starts_with(candidate.name) &&
          (text.size() == candidate.name.size() ||
           !std::isalpha(static_cast<unsigned char>(text[candidate.name.size()])))) {
        unit = candidate.seconds;
        text.remove_prefix(candidate.name.size());
        break;
      }
    }
    if (!text.empty() && std::isalpha(static_cast<unsigned char>(text.front()))) return std::nullopt;
    total += value * unit;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  // The comparison comes before the cast because a double outside the int32_t range must not be
  // converted. Fractions are dropped: "2.5s" gives 2.
  return total >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

int32_t ReadSwitchOffMode(int32_t& mode) {
  const std::string action = ReadIdleSettings().action;
  // Any action other than these two, even an unknown word, counts as switching off.
  mode = action == "ignore" || action == "lock" ? switch_off_mode::kNever : switch_off_mode::kAlways;
  return 0;
}

int32_t ReadSwitchOffTime(int32_t& seconds) {
  seconds = ReadIdleSettings().seconds;
  return 0;
}

int32_t ReadBacklightMode(int32_t& mode) {
  int32_t seconds = 0;
  ReadBacklightTime(seconds);
  mode = seconds > 0 ? switch_off_mode::kAlways : switch_off_mode::kNever;
  return 0;
}

int32_t ReadBacklightTime(int32_t& seconds) {
  const auto blank =
      ReadSystemNumber(SystemRoot::Shared().Path("/sys/module/kernel/parameters/consoleblank"));
  seconds = blank && *blank > 0 ? Saturated32(*blank) : 0;
  return 0;
}

}  // namespace trailmark::platform
