/*
 * Checks how FillPowerSupplyRecord condenses the supplies under /sys/class/power_supply into one
 * record. Each case lists attribute files in a map, built from the shared adapter and battery sets
 * with Join, and the record expected from them, built with Expect. The single test writes a case's
 * files into the fixture tree, fills a record and compares it field by field. The sys folder is
 * removed before each case, so no supply carries over into the next.
 */
#include "platform/system/power_supply.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/platform_machine/root_fixture.h"

namespace trailmark::platform {
namespace {

using PowerSupply = SystemRootTest;

// Attribute files of /sys/class/power_supply, by "SUPPLY/attribute".
using Supplies = std::map<std::string, std::string>;

// The type attribute, not the folder's name, tells an adapter from a battery; online says whether
// it delivers power.
const Supplies kAdapterOnline = {{"AC/type", "Mains"}, {"AC/online", "1"}};
const Supplies kAdapterOffline = {{"AC/type", "Mains"}, {"AC/online", "0"}};
// The attributes are in millionths of a unit and the record in thousandths: 12817000 uV become
// 12817 mV and 1523000 uA become 1523 mA.
const Supplies kChargeBattery = {{"BAT0/type", "Battery"},
                                 {"BAT0/present", "1"},
                                 {"BAT0/status", "Charging"},
                                 {"BAT0/voltage_now", "12817000"},
                                 {"BAT0/voltage_max_design", "13200000"},
                                 {"BAT0/current_now", "1523000"},
                                 {"BAT0/charge_full", "3912000"},
                                 {"BAT0/charge_now", "3128000"}};
// Energy instead of charge, power instead of current, the maximum only as voltage_max.
const Supplies kEnergyBattery = {{"BAT0/type", "Battery"},         {"BAT0/status", "Discharging"},
                                 {"BAT0/voltage_now", "11100000"}, {"BAT0/voltage_max", "12600000"},
                                 {"BAT0/power_now", "9990000"},    {"BAT0/energy_full", "57720000"},
                                 {"BAT0/energy_now", "46176000"}};

// Later parts win where an attribute repeats, so a case can take a whole battery and change single
// values by listing them last. With insert instead of insert_or_assign the first value would stay
// and those changes would be lost.
Supplies Join(std::initializer_list<Supplies> parts) {
  Supplies all;
  for (const Supplies& part : parts) {
    for (const auto& [attribute, value] : part) all.insert_or_assign(attribute, value);
  }
  return all;
}

struct PowerCase {
  const char* name;
  Supplies supplies;
  PowerSupplyRecord expected;
};

// Sets the fields that differ between cases; the insertion and in-use times are checked against 0
// directly in the test.
PowerSupplyRecord Expect(int32_t voltage, int32_t maxVoltage, int32_t current, int32_t consumed,
                         int32_t external, int32_t backup = 0, int32_t backupMax = 0) {
  PowerSupplyRecord record;
  record.mainBatteryVoltage = voltage;
  record.mainBatteryMaxVoltage = maxVoltage;
  record.currentConsumption = current;
  record.mainBatteryConsumed = consumed;
  record.externalPowerPresent = external;
  record.backupBatteryVoltage = backup;
  record.backupBatteryMaxVoltage = backupMax;
  return record;
}

TEST_F(PowerSupply, RecordFromThePowerSupplyClass) {
  // The rows also fix the rule for external power. An online adapter means 1. With an offline or
  // unlisted adapter, a discharging battery means 0, while no usable battery or one that is not
  // discharging means 1. Device batteries and bays with present at 0 do not count as batteries. A
  // negative current is reported by its size, so -2000000 uA are 2000 mA, and the most negative
  // 64-bit number, whose size does not fit 64 bits, saturates. Power without a readable voltage
  // gives no current.
  const PowerCase kCases[] = {
      {"a machine without supplies runs on external power", {}, Expect(0, 0, 0, 0, 1)},
      {"an adapter without a battery", kAdapterOnline, Expect(0, 0, 0, 0, 1)},
      // 784000 uAh taken out of the full battery are 2822400 mAs.
      {"charging from the adapter", Join({kAdapterOnline, kChargeBattery}),
       Expect(12817, 13200, 1523, 2822400, 1)},
      // 9.99 W at 11.1 V is 900 mA; 11.544 Wh at 11.1 V are 1.04 Ah, 3744000 mAs.
      {"on battery, energy and power", Join({kAdapterOffline, kEnergyBattery}),
       Expect(11100, 12600, 900, 3744000, 0)},
      {"no adapter listed: discharging means no external power", kEnergyBattery,
       Expect(11100, 12600, 900, 3744000, 0)},
      {"no adapter listed: charging means external power", kChargeBattery,
       Expect(12817, 13200, 1523, 2822400, 1)},
      {"the second battery is the backup",
       Join({kChargeBattery,
             {{"BAT1/type", "Battery"},
              {"BAT1/voltage_now", "11100000"},
              {"BAT1/voltage_max_design", "12600000"}}}),
       Expect(12817, 13200, 1523, 2822400, 1, 11100, 12600)},
      {"batteries of devices are not the machine's",
       Join({kAdapterOnline,
             {{"00mouse/type", "Battery"}, {"00mouse/scope", "Device"}, {"00mouse/voltage_now", "3900000"}}}),
       Expect(0, 0, 0, 0, 1)},
      {"an empty battery bay",
       Join({kAdapterOffline, {{"BAT0/type", "Battery"}, {"BAT0/present", "0"}, {"BAT0/voltage_now", "1"}}}),
       Expect(0, 0, 0, 0, 1)},
      {"discharge reported as a negative current",
       Join({kChargeBattery, {{"BAT0/current_now", "-2000000"}, {"BAT0/status", "Discharging"}}}),
       Expect(12817, 13200, 2000, 2822400, 0)},
      {"values beyond 32 bits saturate",
       {{"BAT0/type", "Battery"},
        {"BAT0/voltage_now", "99999999999999999"},
        {"BAT0/current_now", "-9223372036854775808"},
        {"BAT0/charge_full", "9223372036854775807"},
        {"BAT0/charge_now", "0"}},
       Expect(2147483647, 0, 2147483647, 2147483647, 1)},
      {"a battery fuller than full has used nothing",
       Join({kChargeBattery, {{"BAT0/charge_now", "4000000"}}}), Expect(12817, 13200, 1523, 0, 1)},
      {"unreadable attributes count as absent",
       {{"BAT0/type", "Battery"},
        {"BAT0/voltage_now", "n/a"},
        {"BAT0/power_now", "5"},
        {"BAT0/voltage_max", ""}},
       Expect(0, 0, 0, 0, 1)},
  };
  for (const PowerCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Files left from the case before would add supplies; the first case needs the class folder to
    // be absent altogether.
    tree_.Remove("sys");
    for (const auto& [attribute, value] : c.supplies)
      tree_.Write("sys/class/power_supply/" + attribute, value + "\n");
    PowerSupplyRecord record;
    // A leftover value proves that the fill resets this field.
    record.mainBatteryInsertionTime = 5;
    // A failed fill ends the whole test here, so the cases after it do not run.
    ASSERT_EQ(FillPowerSupplyRecord(record), 0);
    EXPECT_EQ(record.mainBatteryVoltage, c.expected.mainBatteryVoltage);
    EXPECT_EQ(record.mainBatteryMaxVoltage, c.expected.mainBatteryMaxVoltage);
    EXPECT_EQ(record.currentConsumption, c.expected.currentConsumption);
    EXPECT_EQ(record.mainBatteryConsumed, c.expected.mainBatteryConsumed);
    EXPECT_EQ(record.externalPowerPresent, c.expected.externalPowerPresent);
    EXPECT_EQ(record.backupBatteryVoltage, c.expected.backupBatteryVoltage);
    EXPECT_EQ(record.backupBatteryMaxVoltage, c.expected.backupBatteryMaxVoltage);
    // Linux keeps no insertion or in-use times.
    EXPECT_EQ(record.mainBatteryInsertionTime, 0);
    EXPECT_EQ(record.mainBatteryInUse, 0);
    EXPECT_EQ(record.externalPowerInUse, 0);
  }
}

}  // namespace
}  // namespace trailmark::platform
