// The procedures that read the platform's information records and settings: locale, power supply, memory,
// sound, power management, the machine record and the machine state.
//
// Each record procedure fills a fresh record first and leaves with the platform's code before popping an
// argument, so that a failed query writes nothing; it then pops every argument before it writes any, so that
// a refused argument leaves every variable as it was.
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "frame/leave.h"
#include "machstat/machstat_library.h"
#include "platform/system/locale.h"
#include "platform/system/machine_info.h"
#include "platform/system/machine_state.h"
#include "platform/system/memory_info.h"
#include "platform/system/power_settings.h"
#include "platform/system/power_supply.h"
#include "platform/system/record_fields.h"
#include "platform/system/sound_settings.h"
#include "platform/system/system_root.h"
#include "platform/system/time_zone.h"

namespace trailmark::machstat {
namespace {

constexpr int16_t kTrue = -1;
constexpr int16_t kFalse = 0;

int16_t Flag(bool value) {
  return value ? kTrue : kFalse;
}

// A character code in a 16-bit variable: its low 16 bits.
int16_t Low16(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF));
}

platform::LocaleRecord LocaleSnapshot() {
  platform::LocaleRecord record;
  LeaveIfError(platform::TakeLocaleSnapshot(record));
  return record;
}

platform::MachineRecord MachineRecord() {
  platform::MachineRecord record;
  LeaveIfError(platform::FillMachineRecord(record));
  return record;
}

std::string_view StateText(std::string_view text) {
  return text.substr(0, MachstatLibrary::kStateTextLength);
}

// Pops `N` 32-bit references; `refs[0]` is the first argument of the OPL call.
template <std::size_t N>
std::array<std::byte*, N> PopLongRefs(ExtensionBase& base) {
  std::array<std::byte*, N> refs{};
  for (std::size_t i = N; i-- > 0;) refs[i] = base.PopLongRef();
  return refs;
}

template <std::size_t N>
std::array<int16_t*, N> PopWordRefs(ExtensionBase& base) {
  std::array<int16_t*, N> refs{};
  for (std::size_t i = N; i-- > 0;) refs[i] = base.PopWordRef();
  return refs;
}

}  // namespace

void MachstatLibrary::SysCurrency() {
  const platform::LocaleRecord locale = LocaleSnapshot();
  const std::string symbol = platform::CurrentCurrencySymbol();
  const auto refs = PopLongRefs<5>(base_);
  ExtensionBase::StoreLong(refs[0], locale.currencyDecimalPlaces);
  ExtensionBase::StoreLong(refs[1], locale.currencyNegativeInBrackets);
  ExtensionBase::StoreLong(refs[2], locale.currencySpaceBetween);
  ExtensionBase::StoreLong(refs[3], locale.currencySymbolPosition);
  ExtensionBase::StoreLong(refs[4], locale.currencyTriadsAllowed);
  base_.PushText(symbol);
}

void MachstatLibrary::SysDateFormat() {
  const platform::LocaleRecord locale = LocaleSnapshot();
  const auto separators = PopWordRefs<4>(base_);
  std::byte* format = base_.PopLongRef();
  ExtensionBase::StoreLong(format, locale.dateFormat);
  for (std::size_t i = 0; i < separators.size(); ++i) *separators[i] = Low16(locale.dateSeparators[i]);
  base_.PushFloat(0.0);
}

void MachstatLibrary::SysTimeFormat() {
  const platform::LocaleRecord locale = LocaleSnapshot();
  std::byte* amPmPosition = base_.PopLongRef();
  std::byte* amPmSpace = base_.PopLongRef();
  const auto separators = PopWordRefs<4>(base_);
  std::byte* format = base_.PopLongRef();
  ExtensionBase::StoreLong(format, locale.timeFormat);
  for (std::size_t i = 0; i < separators.size(); ++i) *separators[i] = Low16(locale.timeSeparators[i]);
  ExtensionBase::StoreLong(amPmSpace, locale.amPmSpaceBetween);
  ExtensionBase::StoreLong(amPmPosition, locale.amPmSymbolPosition);
  base_.PushFloat(0.0);
}

void MachstatLibrary::SysUtcOffset() {
  base_.PushLong(LocaleSnapshot().utcOffset);
}

void MachstatLibrary::SysIsWorkday() {
  const int32_t day = base_.PopLong();
  if (day < 0 || day > 6) LeaveWith(error::kBadArgument);
  base_.PushWord(Flag((LocaleSnapshot().workDays & (1u << day)) != 0));
}

void MachstatLibrary::SysDaylightSaving() {
  const uint32_t zones = static_cast<uint32_t>(base_.PopLong());
  const platform::LocaleRecord locale = LocaleSnapshot();
  const uint32_t asked = zones == 0 ? locale.homeSummerZone | platform::locale_code::kZoneHome : zones;
  base_.PushWord(Flag((asked & locale.summerZonesInForce) != 0));
}

void MachstatLibrary::SysUnits() {
  const platform::LocaleRecord locale = LocaleSnapshot();
  const auto refs = PopLongRefs<3>(base_);
  ExtensionBase::StoreLong(refs[0], locale.generalUnits);
  ExtensionBase::StoreLong(refs[1], locale.shortDistanceUnits);
  ExtensionBase::StoreLong(refs[2], locale.longDistanceUnits);
  base_.PushFloat(0.0);
}

void MachstatLibrary::SysFixedValue() {
  base_.PushLong(kFixedValue);
}

void MachstatLibrary::SysBatteryVoltages() {
  platform::PowerSupplyRecord power;
  LeaveIfError(platform::FillPowerSupplyRecord(power));
  const auto refs = PopLongRefs<4>(base_);
  ExtensionBase::StoreLong(refs[0], power.mainBatteryVoltage);
  ExtensionBase::StoreLong(refs[1], power.mainBatteryMaxVoltage);
  ExtensionBase::StoreLong(refs[2], power.backupBatteryVoltage);
  ExtensionBase::StoreLong(refs[3], power.backupBatteryMaxVoltage);
  base_.PushFloat(0.0);
}

// The date-time block of procedure 19: year, month, day, hour, minute, second and microsecond as 32-bit longs.
constexpr std::size_t kDateTimeFields = 7;
constexpr int32_t kDateTimeBlockBytes = 28;
static_assert(kDateTimeBlockBytes == kDateTimeFields * sizeof(int32_t));

void MachstatLibrary::SysPowerUsage() {
  platform::PowerSupplyRecord power;
  LeaveIfError(platform::FillPowerSupplyRecord(power));
  const int32_t blockAddress = base_.PopLong();
  const auto refs = PopLongRefs<5>(base_);
  // The whole block is mapped before any variable is written: a block too small for the seven longs is
  // refused with -6 and leaves every argument as it was.
  const platform::DateTime inserted = platform::BreakPlatformTime(power.mainBatteryInsertionTime);
  std::byte* block = base_.MapAddress(blockAddress, kDateTimeBlockBytes);
  ExtensionBase::StoreLong(refs[0], power.currentConsumption);
  ExtensionBase::StoreLong(refs[1], power.mainBatteryConsumed);
  // In-use times are whole seconds, truncated toward zero, saturated where they exceed the 32-bit field.
  ExtensionBase::StoreLong(refs[2], platform::Saturated32(power.mainBatteryInUse / 1000000));
  ExtensionBase::StoreLong(refs[3], platform::Saturated32(power.externalPowerInUse / 1000000));
  ExtensionBase::StoreLong(refs[4], power.externalPowerPresent != 0 ? 1 : 0);
  const std::array<int32_t, kDateTimeFields> fields = {inserted.year,   inserted.month,  inserted.day,        inserted.hour,
                                         inserted.minute, inserted.second, inserted.microsecond};
  for (std::size_t i = 0; i < fields.size(); ++i) ExtensionBase::StoreLong(block + 4 * i, fields[i]);
  base_.PushFloat(0.0);
}

void MachstatLibrary::SysMemory() {
  platform::MemoryRecord memory;
  LeaveIfError(platform::FillMemoryRecord(memory));
  const auto refs = PopLongRefs<5>(base_);
  ExtensionBase::StoreLong(refs[0], memory.totalRam);
  ExtensionBase::StoreLong(refs[1], memory.totalRom);
  ExtensionBase::StoreLong(refs[2], memory.maxFreeRam);
  ExtensionBase::StoreLong(refs[3], memory.freeRam);
  ExtensionBase::StoreLong(refs[4], memory.ramDiskSize);
  base_.PushFloat(0.0);
}

void MachstatLibrary::SysSoundSetting(int32_t number) {
  platform::SoundSettingsRecord sound;
  LeaveIfError(platform::FillSoundSettingsRecord(sound));
  base_.PushWord(Flag(sound.values[static_cast<std::size_t>(number - 21)] != 0));
}

void MachstatLibrary::PushSetting(int32_t (*read)(int32_t&)) {
  int32_t value = 0;
  LeaveIfError(read(value));
  base_.PushLong(value);
}

void MachstatLibrary::SysSwitchOffMode() {
  PushSetting(platform::ReadSwitchOffMode);
}

void MachstatLibrary::SysSwitchOffTime() {
  PushSetting(platform::ReadSwitchOffTime);
}

void MachstatLibrary::SysBacklightMode() {
  PushSetting(platform::ReadBacklightMode);
}

void MachstatLibrary::SysBacklightTime() {
  PushSetting(platform::ReadBacklightTime);
}

void MachstatLibrary::SysScreenSizes() {
  // The screen is the host's emulated one; it takes pointer input over its whole area.
  const ScreenInfo screen = base_.Runtime().Gui().Screen();
  const auto refs = PopLongRefs<6>(base_);
  ExtensionBase::StoreLong(refs[0], screen.widthPixels);
  ExtensionBase::StoreLong(refs[1], screen.heightPixels);
  ExtensionBase::StoreLong(refs[2], screen.widthPixels);
  ExtensionBase::StoreLong(refs[3], screen.heightPixels);
  ExtensionBase::StoreLong(refs[4], screen.widthTwips);
  ExtensionBase::StoreLong(refs[5], screen.heightTwips);
  base_.PushFloat(0.0);
}

void MachstatLibrary::SysMachineExtra3() {
  base_.PushLong(MachineRecord().further3);
}

void MachstatLibrary::SysMachineExtra2() {
  base_.PushLong(MachineRecord().further2);
}

void MachstatLibrary::SysHasKeyboard() {
  base_.PushWord(Flag(MachineRecord().keyboardPresent != 0));
}

void MachstatLibrary::SysHasBacklight() {
  base_.PushWord(Flag(MachineRecord().backlightPresent != 0));
}

void MachstatLibrary::SysMachineExtra1() {
  base_.PushLong(MachineRecord().further1);
}

void MachstatLibrary::SysProcessorClock() {
  base_.PushLong(MachineRecord().processorClock);
}

void MachstatLibrary::SysSpeedFactor() {
  base_.PushLong(MachineRecord().speedFactor);
}

void MachstatLibrary::SysMachineTexts() {
  const platform::MachineRecord machine = MachineRecord();
  // "%-16S" six times: each text left-aligned and padded with spaces to its field of 16.
  std::string texts;
  for (const std::string& text : machine.texts) {
    const std::string_view field = std::string_view(text).substr(0, platform::MachineRecord::kTextCapacity);
    texts.append(field);
    texts.append(platform::MachineRecord::kTextCapacity - field.size(), ' ');
  }
  base_.PushText(texts);
}

void MachstatLibrary::SysQueryState() {
  base_.PushWord(Flag(platform::MachineState::Shared().Query() != 0));
}

void MachstatLibrary::SysSetStateWithText() {
  const int16_t on = base_.PopWord();
  const std::string_view text = StateText(base_.PopText());
  platform::MachineState::Shared().SetWithText(text, on != 0);  // the result is ignored
  base_.PushFloat(0.0);
}

void MachstatLibrary::SysCheckText() {
  const std::string_view text = StateText(base_.PopText());
  base_.PushWord(Low16(platform::MachineState::Shared().CheckText(text)));
}

void MachstatLibrary::SysReplaceText() {
  const std::string_view second = StateText(base_.PopText());
  const std::string_view first = StateText(base_.PopText());
  platform::MachineState::Shared().ReplaceText(first, second);  // the result is ignored
  base_.PushFloat(0.0);
}

void MachstatLibrary::SysSetMaskBit() {
  const int16_t on = base_.PopWord();
  // (mask to clear, mask to set)
  if (on != 0) {
    platform::MachineState::Shared().ChangeMask(0, 1);
  } else {
    platform::MachineState::Shared().ChangeMask(1, 0);
  }
  base_.PushFloat(0.0);
}

}  // namespace trailmark::machstat
