/*
 * Fills a MachineRecord from the kernel's text files under /proc and /sys. Each source is read
 * through the shared SystemRoot, reduced by a small parser to a text or a number, and stored; a
 * source that can't be read or parsed leaves its field empty or 0 and doesn't stop the rest.
 * /proc/cpuinfo is read once and searched for the model name, the BogoMIPS and, when cpufreq has
 * no answer, the clock.
 */
#include "platform/system/machine_info.h"
#include "platform/system/record_fields.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <vector>

#include "frame/leave.h"
#include "platform/system/system_root.h"

namespace trailmark::platform {
namespace {

namespace fs = std::filesystem;

// Trims the ends and turns each inner run of spaces and tabs into one space: "a \t b" becomes "a
// b".
std::string Collapsed(std::string_view text) {
  std::string out;
  for (const char c : TrimBlanks(text)) {
    const bool blank = c == ' ' || c == '\t';
    if (blank && !out.empty() && out.back() == ' ') continue;
    out.push_back(blank ? ' ' : c);
  }
  return out;
}

// Collapsing comes before cutting, so that padding doesn't use up the 16 bytes.
std::string FieldText(std::string_view text) {
  return std::string(CutUtf8(Collapsed(text), MachineRecord::kTextCapacity));
}

// The value of the first "key : value" line of /proc/cpuinfo whose key is one of `keys` (compared without
// case), trying the keys in order.
std::optional<std::string> CpuInfoValue(std::string_view cpuinfo,
                                        std::initializer_list<std::string_view> keys) {
  // The keys form the outer loop, so an earlier key wins even if a later one stands higher in the
  // file. That matters for "model name" and "Model": without regard to case the latter also
  // matches the numeric "model" line of x86.
  for (const std::string_view key : keys) {
    std::size_t at = 0;
    while (at < cpuinfo.size()) {
      std::size_t end = cpuinfo.find('\n', at);
      if (end == std::string_view::npos) end = cpuinfo.size();
      const std::string_view line = cpuinfo.substr(at, end - at);
      // Moving on before the tests lets each `continue` go to the next line instead of looping on
      // this one.
      at = end + 1;
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view name = TrimBlanks(line.substr(0, colon));
      if (name.size() != key.size() || !std::equal(name.begin(), name.end(), key.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          })) {
        continue;
      }
      return std::string(TrimBlanks(line.substr(colon + 1)));
    }
  }
  return std::nullopt;
}

std::optional<double> Decimal(std::string_view text) {
  text = TrimBlanks(text);
  double value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text after the number is allowed, so "2400.5 MHz" gives 2400.5; infinities, NaN and negative
  // values are refused, which Rounded depends on.
  if (failure != std::errc() || end == text.data() || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

int32_t Rounded(double value) {
  // The limit is tested before the conversion, because a larger value would not fit the 32-bit
  // result.
  return value >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(std::lround(value));
}

// A keyboard: an input device served by the keyboard handler whose events include keys (bit 1) and key
// repeat (bit 20); power buttons and lid switches have the handler but not the repeat.
bool HasKeyboard(std::string_view devices) {
  bool keyboardHandler = false;
  uint64_t events = 0;
  // For EV=120013 both 0x2 and 0x100000 are set, a keyboard; EV=3 has keys but no repeat.
  auto isKeyboard = [&] { return keyboardHandler && (events & 0x2) != 0 && (events & 0x100000) != 0; };
  std::size_t at = 0;
  // `<=` allows one last empty line when the text ends in a newline, which closes the last device.
  // Without a final newline the return after the loop judges it.
  while (at <= devices.size()) {
    std::size_t end = devices.find('\n', at);
    if (end == std::string_view::npos) end = devices.size();
    const std::string_view line = TrimBlanks(devices.substr(at, end - at));
    at = end + 1;
    // A blank line ends a device. Its state must be cleared, or the handler of one device could
    // combine with the events of the next.
    if (line.empty()) {
      if (isKeyboard()) return true;
      keyboardHandler = false;
      events = 0;
      continue;
    }
    if (line.starts_with("H: Handlers=")) {
      std::string_view handlers = line.substr(12);
      while (!handlers.empty()) {
        const std::size_t space = handlers.find(' ');
        // Whole words are compared, and a match found earlier in the list is kept.
        keyboardHandler = keyboardHandler || handlers.substr(0, space) == "kbd";
        handlers = space == std::string_view::npos ? std::string_view() : handlers.substr(space + 1);
      }
    } else if (line.starts_with("B: EV=")) {
      const std::string_view hex = line.substr(6);
      const auto [end2, failure] = std::from_chars(hex.data(), hex.data() + hex.size(), events, 16);
      if (failure != std::errc()) events = 0;
    }
  }
  return isKeyboard();
}

std::string KernelText(const SystemRoot& root, const char* file, const char* utsField) {
  if (const auto line = ReadSystemLine(root.Path(std::string("/proc/sys/kernel/") + file)))
    return FieldText(*line);
  // Kernels before 6.1 have no /proc/sys/kernel/arch; the running machine answers through uname.
  if (!root.IsMachineRoot()) return {};
  utsname names{};
  if (uname(&names) != 0) return {};
  // Any `utsField` other than "machine" selects the system name.
  const std::string_view field = std::string_view(utsField) == "machine" ? names.machine : names.sysname;
  return FieldText(field);
}

}  // namespace

std::optional<int32_t> CountCpuList(std::string_view list) {
  list = TrimBlanks(list);
  if (list.empty()) return std::nullopt;
  int64_t count = 0;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view range = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    const std::size_t dash = range.find('-');
    uint32_t first = 0, last = 0;
    const std::string_view low = range.substr(0, dash);
    // The number must reach the end of its part, so "3x" is refused; an empty part would pass that
    // test and needs its own.
    if (std::from_chars(low.data(), low.data() + low.size(), first).ptr != low.data() + low.size() ||
        low.empty()) {
      return std::nullopt;
    }
    last = first;
    if (dash != std::string_view::npos) {
      const std::string_view high = range.substr(dash + 1);
      if (high.empty() ||
          std::from_chars(high.data(), high.data() + high.size(), last).ptr != high.data() + high.size()) {
        return std::nullopt;
      }
    }
    if (last < first) return std::nullopt;
    // Widening to 64 bits first keeps the range "0-4294967295" from overflowing. For "0-3,8,10-11"
    // the sum is 4 + 1 + 2 = 7.
    count += int64_t{last} - first + 1;
  }
  return Saturated32(count);
}

int32_t FillMachineRecord(MachineRecord& record) {
  record = MachineRecord{};
  const SystemRoot& root = SystemRoot::Shared();
  std::string cpuinfo;
  // After a failed read the text is emptied, so the searches below find nothing instead of using a
  // partial file.
  if (ReadFileUpTo(root.Path("/proc/cpuinfo"), cpuinfo, 4 << 20) != error::kNone) cpuinfo.clear();

  record.texts[0] = KernelText(root, "ostype", "sysname");
  record.texts[1] = FieldText(ReadSystemLine(root.Path("/proc/sys/kernel/hostname")).value_or(""));
  record.texts[2] = FieldText(ReadSystemLine(root.Path("/proc/sys/kernel/osrelease")).value_or(""));
  record.texts[3] = FieldText(ReadSystemLine(root.Path("/proc/sys/kernel/version")).value_or(""));
  record.texts[4] = KernelText(root, "arch", "machine");
  record.texts[5] =
      FieldText(CpuInfoValue(cpuinfo, {"model name", "Model", "Hardware", "cpu model", "cpu"}).value_or(""));

  std::string devices;
  if (ReadFileUpTo(root.Path("/proc/bus/input/devices"), devices, 1 << 20) == error::kNone) {
    record.keyboardPresent = HasKeyboard(devices) ? 1 : 0;
  }
  std::error_code ec;
  // With `ec` a missing directory is reported instead of thrown, and counts as no backlight.
  const fs::directory_iterator backlights(root.Path("/sys/class/backlight"), ec);
  record.backlightPresent = !ec && backlights != fs::directory_iterator() ? 1 : 0;

  if (const auto maxKhz =
          ReadSystemNumber(root.Path("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"));
      maxKhz && *maxKhz > 0) {
    // This source is already in kilohertz, while "cpu MHz" must be multiplied: 2400.5 becomes
    // 2400500. A zero or negative maximum also falls through to that second source.
    record.processorClock = Saturated32(*maxKhz);
  } else if (const auto mhz = CpuInfoValue(cpuinfo, {"cpu MHz"})) {
    if (const auto value = Decimal(*mhz)) record.processorClock = Rounded(*value * 1000.0);
  }
  if (const auto bogomips = CpuInfoValue(cpuinfo, {"bogomips"})) {
    if (const auto value = Decimal(*bogomips)) record.speedFactor = Rounded(*value);
  }
  if (const auto online = ReadSystemLine(root.Path("/sys/devices/system/cpu/online"))) {
    record.further1 = CountCpuList(*online).value_or(0);
  }
  return 0;
}

}  // namespace trailmark::platform
