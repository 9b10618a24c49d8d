// The handheld's sound settings record from Linux (below the system root): the sound driver and sound are
// enabled when ALSA lists a sound card (/proc/asound/cards), the beep when a PC speaker is there (an input
// device named "PC Speaker" in /proc/bus/input/devices, or the pcspkr or snd_pcsp module in /sys/module).
// Key and pointer clicks and the "loud" settings have no Linux equivalent and are 0.
#pragma once

#include <array>
#include <cstdint>

namespace trailmark::platform {

struct SoundSettingsRecord {
  enum Setting {
    kKeyClickEnabled,
    kKeyClickLoud,
    kKeyClickOverridden,
    kPointerClickEnabled,
    kPointerClickLoud,
    kBeepEnabled,
    kBeepLoud,
    kSoundDriverEnabled,
    kSoundDriverLoud,
    kSoundEnabled,
  };
  std::array<int32_t, 10> values{};  // booleans, in the order above
};

// Reads the record afresh: 0.
int32_t FillSoundSettingsRecord(SoundSettingsRecord& record);

}  // namespace trailmark::platform
