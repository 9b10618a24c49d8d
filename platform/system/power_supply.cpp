/*
 * Collects the system batteries and the state of the adapters from the power supply class, then
 * converts the micro-units of sysfs to the record's milli-units. FillPowerSupplyRecord sorts the
 * entries, sifts them by scope and type, and hands the first battery to CurrentOf and ConsumedOf,
 * which work from charge or from energy attributes, whichever the battery offers. An attribute
 * that cannot be read becomes 0 in its field rather than an error.
 */
#include "platform/system/power_supply.h"
#include "platform/system/record_fields.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/system_root.h"

namespace trailmark::platform {
namespace {

namespace fs = std::filesystem;

struct Supply {
  fs::path directory;
  std::optional<int64_t> Number(const char* attribute) const {
    return ReadSystemNumber(directory / attribute);
  }
  // Absence and an empty line look the same here, which suits callers that only compare the text.
  std::string Line(const char* attribute) const { return ReadSystemLine(directory / attribute).value_or(""); }
};

int32_t Milli(std::optional<int64_t> micro) {
  // A negative reading counts as 0, and the division drops the rest: 12345678 becomes 12345.
  return micro ? Saturated32(std::max<int64_t>(*micro, 0) / 1000) : 0;
}

std::optional<int64_t> FirstOf(const Supply& supply, const char* first, const char* second) {
  if (auto value = supply.Number(first)) return value;
  return supply.Number(second);
}

// Milliamperes: current_now, or power_now over voltage_now for batteries that report energy.
int32_t CurrentOf(const Supply& battery) {
  if (const auto current = battery.Number("current_now")) {
    // Drivers differ in the sign they give a discharging current, so only the size counts:
    // -1500000 gives 1500. The smallest 64-bit value has no positive counterpart, and std::abs on
    // it would be undefined.
    return Saturated32((*current == INT64_MIN ? INT64_MAX : std::abs(*current)) / 1000);
  }
  const auto power = battery.Number("power_now");
  const auto voltage = battery.Number("voltage_now");
  if (!power || !voltage || *voltage <= 0) return 0;
  // Microwatts times 1000 over microvolts are milliamperes: 10000000 * 1000 / 12000000 gives 833.
  // Multiplying first keeps the digits that an early division would lose.
  return Saturated32(SaturatedProduct(std::abs(*power == INT64_MIN ? 0 : *power), 1000) / *voltage);
}

// Milliampere-seconds taken from the full battery: 1 microampere-hour is 3.6 milliampere-seconds.
int32_t ConsumedOf(const Supply& battery) {
  const auto full = battery.Number("charge_full");
  const auto now = battery.Number("charge_now");
  if (full && now) {
    // A charge above full, or a negative one, counts as nothing taken.
    const int64_t used = *full > *now && *now >= 0 ? *full - *now : 0;
    // The factor 3.6 is applied in integers as 36 / 10: 500000 microampere-hours give 1800000.
    return Saturated32(SaturatedProduct(used, 36) / 10);
  }
  const auto energyFull = battery.Number("energy_full");
  const auto energyNow = battery.Number("energy_now");
  const auto voltage = battery.Number("voltage_now");
  if (!energyFull || !energyNow || !voltage || *voltage <= 0) return 0;
  // Microwatt-hours over microvolts are ampere-hours, 3.6e6 milliampere-seconds each.
  const int64_t used = *energyFull > *energyNow && *energyNow >= 0 ? *energyFull - *energyNow : 0;
  // 6000000 microwatt-hours at 12000000 microvolts are half an ampere-hour: 6000000 * 3600000 /
  // 12000000 = 1800000.
  return Saturated32(SaturatedProduct(used, 3600000) / *voltage);
}

}  // namespace

int32_t FillPowerSupplyRecord(PowerSupplyRecord& record) {
  record = PowerSupplyRecord{};
  const fs::path classDirectory = SystemRoot::Shared().Path("/sys/class/power_supply");
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(classDirectory, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  // Directory iteration has no fixed order; sorting makes the choice of main and backup battery
  // the same on each call.
  std::sort(entries.begin(), entries.end());

  std::vector<Supply> batteries;
  bool adapterListed = false;
  bool adapterOnline = false;
  for (const fs::path& entry : entries) {
    const Supply supply{entry};
    const std::string type = supply.Line("type");
    if (supply.Line("scope") == "Device") continue;
    if (type == "Battery") {
      // An empty battery bay may still have its entry. A battery without the attribute counts as
      // present.
      if (supply.Number("present").value_or(1) == 0) continue;
      batteries.push_back(supply);
    } else if (type == "Mains" || type.starts_with("USB") || type == "Wireless") {
      // An adapter whose online state cannot be read is not counted as listed, so the battery's
      // status can still decide below.
      if (const auto online = supply.Number("online")) {
        adapterListed = true;
        adapterOnline = adapterOnline || *online != 0;
      }
    }
  }

  if (batteries.empty()) {
    record.externalPowerPresent = 1;
    return 0;
  }
  const Supply& main = batteries.front();
  record.mainBatteryVoltage = Milli(main.Number("voltage_now"));
  record.mainBatteryMaxVoltage = Milli(FirstOf(main, "voltage_max_design", "voltage_max"));
  record.currentConsumption = CurrentOf(main);
  record.mainBatteryConsumed = ConsumedOf(main);
  if (batteries.size() > 1) {
    record.backupBatteryVoltage = Milli(batteries[1].Number("voltage_now"));
    record.backupBatteryMaxVoltage = Milli(FirstOf(batteries[1], "voltage_max_design", "voltage_max"));
  }
  // Without an adapter in the list, a battery that is not discharging is fed from outside.
  record.externalPowerPresent =
      adapterListed ? (adapterOnline ? 1 : 0) : (main.Line("status") == "Discharging" ? 0 : 1);
  return 0;
}

}  // namespace trailmark::platform
