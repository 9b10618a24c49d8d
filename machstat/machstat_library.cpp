#include "machstat/machstat_library.h"

#include <string_view>
#include <tuple>

#include "platform/system/machine_info.h"
#include "platform/system/sound_settings.h"

namespace trailmark::machstat {
namespace {

using Sound = platform::SoundSettingsRecord;

// The shared handlers tell their variants apart by number: SysShellBits by 1 (bit 5) against 2 (bit 4),
// SysShellTexts by 14 (the second text) against 15, SysSoundSetting by its distance from 21, which is the
// index of the boolean in the sound settings record.
constexpr const auto& kTable = MachstatLibrary::kProcedures;

constexpr bool SharesHandler(int32_t first, int32_t last) {
  for (int32_t n = first; n <= last; ++n) {
    if (!kTable[n].SameHandler(kTable[first])) return false;
  }
  return kTable[first].takesNumber;
}

static_assert(kTable.NumberOf("SysShellBit5&") == 1 && kTable.NumberOf("SysShellBit4&") == 2);
static_assert(SharesHandler(1, 2));
static_assert(kTable.NumberOf("SysShellText2$") == 14 && kTable.NumberOf("SysShellText1$") == 15);
static_assert(SharesHandler(14, 15));

constexpr int32_t kFirstSoundSetting = 21;
constexpr int32_t kLastSoundSetting =
    kFirstSoundSetting + static_cast<int32_t>(std::tuple_size_v<decltype(Sound::values)>) - 1;
static_assert(SharesHandler(kFirstSoundSetting, kLastSoundSetting));
static_assert(!kTable[kFirstSoundSetting - 1].SameHandler(kTable[kFirstSoundSetting]) &&
              !kTable[kLastSoundSetting + 1].SameHandler(kTable[kFirstSoundSetting]));

constexpr bool SoundSettingAt(std::string_view name, Sound::Setting setting) {
  return kTable.NumberOf(name) - kFirstSoundSetting == setting;
}
static_assert(SoundSettingAt("SysKeyClickEnabled%", Sound::kKeyClickEnabled) &&
              SoundSettingAt("SysKeyClickLoud%", Sound::kKeyClickLoud) &&
              SoundSettingAt("SysKeyClickOverridden%", Sound::kKeyClickOverridden) &&
              SoundSettingAt("SysPointerClickEnabled%", Sound::kPointerClickEnabled) &&
              SoundSettingAt("SysPointerClickLoud%", Sound::kPointerClickLoud) &&
              SoundSettingAt("SysBeepEnabled%", Sound::kBeepEnabled) &&
              SoundSettingAt("SysBeepLoud%", Sound::kBeepLoud) &&
              SoundSettingAt("SysSoundDriverEnabled%", Sound::kSoundDriverEnabled) &&
              SoundSettingAt("SysSoundDriverLoud%", Sound::kSoundDriverLoud) &&
              SoundSettingAt("SysSoundEnabled%", Sound::kSoundEnabled));

// SysMachineTexts$ gives the six machine texts, each in a field of 16: 96 characters, within an OPL string.
static_assert(std::tuple_size_v<decltype(platform::MachineRecord::texts)> *
                  platform::MachineRecord::kTextCapacity ==
              96);

}  // namespace
}  // namespace trailmark::machstat
