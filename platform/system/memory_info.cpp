/*
 * Takes one snapshot of /proc/meminfo as text and picks single fields out of it by key, so the
 * figures in a record come from the same read. FillMemoryRecord resets the record first, then
 * calls Bytes for each key and saturates the result to 32 bits. A failed read returns its code and
 * leaves the record zeroed.
 */
#include "platform/system/memory_info.h"
#include "platform/system/record_fields.h"

#include <optional>
#include <string>
#include <string_view>

#include "frame/leave.h"
#include "platform/system/system_root.h"

namespace trailmark::platform {
namespace {

// The bytes of "Key:   value kB" in /proc/meminfo; nothing when the key is absent.
std::optional<int64_t> Bytes(std::string_view meminfo, std::string_view key) {
  std::size_t at = 0;
  while (at < meminfo.size()) {
    std::size_t end = meminfo.find('\n', at);
    if (end == std::string_view::npos) end = meminfo.size();
    const std::string_view line = meminfo.substr(at, end - at);
    at = end + 1;
    // The colon must follow the key directly: "Shmem" therefore skips "ShmemHugePages:", where an
    // "H" stands in that place.
    if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != ':') continue;
    const std::string_view rest = line.substr(key.size() + 1);
    const std::optional<int64_t> value = LeadingInteger(rest);
    if (!value || *value < 0) return std::nullopt;
    const bool kilobytes = TrimBlanks(rest).ends_with("kB");
    // "16384 kB" gives 16777216; a value without the suffix is taken as it stands.
    return kilobytes ? SaturatedProduct(*value, 1024) : *value;
  }
  return std::nullopt;
}

}  // namespace

int32_t FillMemoryRecord(MemoryRecord& record) {
  record = MemoryRecord{};
  std::string meminfo;
  if (const int32_t result = ReadFileUpTo(SystemRoot::Shared().Path("/proc/meminfo"), meminfo, 256 * 1024);
      result != error::kNone) {
    return result;
  }
  const std::optional<int64_t> total = Bytes(meminfo, "MemTotal");
  const std::optional<int64_t> free = Bytes(meminfo, "MemFree");
  record.totalRam = Saturated32(total.value_or(0));
  record.freeRam = Saturated32(free.value_or(0));
  record.maxFreeRam = Saturated32(Bytes(meminfo, "MemAvailable").value_or(free.value_or(0)));
  record.ramDiskSize = Saturated32(Bytes(meminfo, "Shmem").value_or(0));
  return 0;
}

}  // namespace trailmark::platform
