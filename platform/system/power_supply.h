// The handheld's power supply record from Linux's power supply class (/sys/class/power_supply below the
// system root).
//
// The main battery is the first system battery by name (BAT0 before BAT1; batteries of attached devices,
// scope "Device", are not the machine's), the backup battery the second one. External power is present when
// an adapter (Mains, USB) is online; a machine without a battery runs on external power and reports zeros
// for every battery field. Linux keeps no insertion time and no in-use times: those fields are 0.
#pragma once

#include <cstdint>

namespace trailmark::platform {

struct PowerSupplyRecord {
  int64_t mainBatteryInsertionTime = 0;  // platform time, microseconds since 0000-01-01 (no Linux source: 0)
  int64_t mainBatteryInUse = 0;          // microseconds (no Linux source: 0)
  int32_t currentConsumption = 0;        // milliamperes drawn from the main battery
  int32_t mainBatteryConsumed = 0;       // milliampere-seconds taken from the full main battery
  int32_t mainBatteryVoltage = 0;        // millivolts
  int32_t mainBatteryMaxVoltage = 0;     // millivolts (design maximum)
  int32_t backupBatteryVoltage = 0;
  int32_t backupBatteryMaxVoltage = 0;
  int32_t externalPowerPresent = 0;  // boolean
  int64_t externalPowerInUse = 0;    // microseconds (no Linux source: 0)
};

// Reads the record afresh: 0. Fields beyond 32 bits saturate.
int32_t FillPowerSupplyRecord(PowerSupplyRecord& record);

}  // namespace trailmark::platform
