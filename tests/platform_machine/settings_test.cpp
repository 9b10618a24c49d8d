// Sound, switch-off and backlight settings from their Linux sources.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "platform/system/power_settings.h"
#include "platform/system/sound_settings.h"
#include "tests/platform_machine/root_fixture.h"

namespace trailmark::platform {
namespace {

using Settings = SystemRootTest;
using Sound = SoundSettingsRecord;

// A fill that fails is reported without ending the test, and the record is returned all the same.
SoundSettingsRecord FillSound() {
  SoundSettingsRecord record;
  EXPECT_EQ(FillSoundSettingsRecord(record), 0);
  return record;
}

TEST_F(Settings, SoundFromAlsaAndThePcSpeaker) {
  EXPECT_EQ(FillSound().values, (std::array<int32_t, 10>{})) << "nothing there: every setting 0";

  // The file exists on a machine without cards too, so its presence alone must not enable the
  // driver.
  tree_.Write("proc/asound/cards", "--- no soundcards ---\n");
  EXPECT_EQ(FillSound().values[Sound::kSoundDriverEnabled], 0);
  tree_.Write(
      "proc/asound/cards",
      " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n                      HDA Intel PCH at 0xb1228000\n");
  // One listed card turns on both the driver and the sound, while the beep depends on a PC speaker
  // and stays 0.
  SoundSettingsRecord record = FillSound();
  EXPECT_EQ(record.values[Sound::kSoundDriverEnabled], 1);
  EXPECT_EQ(record.values[Sound::kSoundEnabled], 1);
  EXPECT_EQ(record.values[Sound::kBeepEnabled], 0);

  // Each of the three sources is enough by itself to report a beep.
  const struct {
    const char* name;
    const char* file;
    const char* content;
  } kSpeakers[] = {
      {"input device", "proc/bus/input/devices", "N: Name=\"PC Speaker\"\nH: Handlers=kbd event7\n\n"},
      {"pcspkr module", "sys/module/pcspkr/initstate", "live\n"},
      {"ALSA's PC speaker module", "sys/module/snd_pcsp/initstate", "live\n"},
  };
  for (const auto& speaker : kSpeakers) {
    // The sources of the previous round are removed so that the beep can come only from this one.
    // The card list stays in place, since only asound shares the proc folder with it.
    tree_.Remove("proc/bus");
    tree_.Remove("sys");
    tree_.Write(speaker.file, speaker.content);
    record = FillSound();
    EXPECT_EQ(record.values[Sound::kBeepEnabled], 1) << speaker.name;
    // No Linux equivalent for clicks and loudness.
    for (const int setting :
         {Sound::kKeyClickEnabled, Sound::kKeyClickLoud, Sound::kKeyClickOverridden,
          Sound::kPointerClickEnabled, Sound::kPointerClickLoud, Sound::kBeepLoud, Sound::kSoundDriverLoud}) {
      EXPECT_EQ(record.values[setting], 0) << setting;
    }
  }
}

TEST(TimeSpans, SystemdSpelling) {
  const struct {
    const char* text;
    std::optional<int32_t> seconds;
  } kCases[] = {
      {"90", 90},
      {"30min", 1800},
      {"1h 30min", 5400},
      {"1h30min", 5400},
      {"2.5s", 2},
      {"20 min", 1200},
      {"1d", 86400},
      {"1w", 604800},
      {"2 hours", 7200},
      {"500ms", 0},
      {"1M", 2629800},
      {"1y", 31557600},
      {"infinity", INT32_MAX},
      {"100y", INT32_MAX},
      {"", std::nullopt},
      {"min", std::nullopt},
      {"5 parsecs", std::nullopt},
      {"-5s", std::nullopt},
      {"nan", std::nullopt},
      {"1e999", std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(ParseTimeSpan(c.text), c.seconds) << c.text;
}

// Takes any of the four readers, which share one signature. The -99 is no expected result, so a
// reader that returns 0 without writing its value is noticed.
int32_t Read(int32_t (*reader)(int32_t&)) {
  int32_t value = -99;
  EXPECT_EQ(reader(value), 0);
  return value;
}

TEST_F(Settings, SwitchOffFromLogindsIdleSettings) {
  // The tree is still empty here, so these are the values used without any logind configuration.
  EXPECT_EQ(Read(ReadSwitchOffMode), switch_off_mode::kNever) << "logind's default action is ignore";
  EXPECT_EQ(Read(ReadSwitchOffTime), 1800) << "and its default time 30 minutes";

  // Suspend and hibernate count as switching off, lock and ignore do not. Settings merge key by
  // key: in the case of file name order, 10-early sets hibernate and 3600 seconds, then 20-late
  // replaces only the time with 300. Where two folders hold the same file name, the one in /etc is
  // read instead of the other, not after it.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    int32_t mode, seconds;
  } kCases[] = {
      {"main file",
       {{"etc/systemd/logind.conf", "[Login]\nIdleAction=suspend\nIdleActionSec=20min\n"}},
       switch_off_mode::kAlways,
       1200},
      {"comments and other sections do not count",
       {{"etc/systemd/logind.conf",
         "[Login]\n#IdleAction=poweroff\n; IdleActionSec=1\n[Other]\nIdleAction=suspend\n"}},
       switch_off_mode::kNever,
       1800},
      {"locking does not switch off",
       {{"etc/systemd/logind.conf", "[Login]\nIdleAction=lock\n"}},
       switch_off_mode::kNever,
       1800},
      {"drop-ins override the main file",
       {{"etc/systemd/logind.conf", "[Login]\nIdleAction=suspend\nIdleActionSec=20min\n"},
        {"usr/lib/systemd/logind.conf.d/10-vendor.conf", "[Login]\nIdleActionSec=10min\n"}},
       switch_off_mode::kAlways,
       600},
      {"drop-ins apply in file name order across folders",
       {{"etc/systemd/logind.conf.d/20-late.conf", "[Login]\nIdleActionSec=5min\n"},
        {"usr/lib/systemd/logind.conf.d/10-early.conf", "[Login]\nIdleAction=hibernate\nIdleActionSec=1h\n"}},
       switch_off_mode::kAlways,
       300},
      {"a drop-in in /etc hides one of the same name below it",
       {{"usr/lib/systemd/logind.conf.d/50-idle.conf", "[Login]\nIdleAction=poweroff\n"},
        {"etc/systemd/logind.conf.d/50-idle.conf", "[Login]\nIdleAction=ignore\n"}},
       switch_off_mode::kNever,
       1800},
      {"files without .conf are not drop-ins",
       {{"etc/systemd/logind.conf.d/50-idle.conf.disabled", "[Login]\nIdleAction=poweroff\n"}},
       switch_off_mode::kNever,
       1800},
      {"an unreadable time keeps the one before",
       {{"etc/systemd/logind.conf", "[Login]\nIdleAction=suspend\nIdleActionSec=7min\nIdleActionSec=soon\n"}},
       switch_off_mode::kAlways,
       420},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both folders can hold logind files, so both are emptied before a case writes its own.
    tree_.Remove("etc");
    tree_.Remove("usr");
    for (const auto& [file, content] : c.files) tree_.Write(file, content);
    EXPECT_EQ(Read(ReadSwitchOffMode), c.mode);
    EXPECT_EQ(Read(ReadSwitchOffTime), c.seconds);
  }
}

// The kernel's consoleblank is in seconds and serves both readers: it is the time itself, and the
// mode is on when it is above 0. A missing file reads the same as 0.
TEST_F(Settings, BacklightFromConsoleBlanking) {
  EXPECT_EQ(Read(ReadBacklightMode), switch_off_mode::kNever);
  EXPECT_EQ(Read(ReadBacklightTime), 0);
  tree_.Write("sys/module/kernel/parameters/consoleblank", "600\n");
  EXPECT_EQ(Read(ReadBacklightMode), switch_off_mode::kAlways);
  EXPECT_EQ(Read(ReadBacklightTime), 600);
  // Writing 0 after 600 shows that the readers look at the file on every call.
  tree_.Write("sys/module/kernel/parameters/consoleblank", "0\n");
  EXPECT_EQ(Read(ReadBacklightMode), switch_off_mode::kNever);
  EXPECT_EQ(Read(ReadBacklightTime), 0);
}

}  // namespace
}  // namespace trailmark::platform
