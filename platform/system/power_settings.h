// The handheld's automatic switch-off and backlight settings from Linux (below the system root).
//
// Switch-off: systemd-logind's idle settings, IdleAction and IdleActionSec of the [Login] section in
// /etc/systemd/logind.conf and its drop-ins (logind.conf.d directories under /usr/lib, /usr/local/lib, /run
// and /etc, in file name order, a file in /etc hiding one of the same name below it); logind's defaults
// are "ignore" and 30 minutes. Backlight: the kernel's console blanking (/sys/module/kernel/parameters/
// consoleblank, seconds, 0 for never), the Linux setting that switches an idle screen dark.
//
// Modes use the handheld's enumeration: 0 never, 1 only on battery power, 2 always. Linux gives 0 or 2:
// neither logind nor the console tells battery from mains for these settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace trailmark::platform {

namespace switch_off_mode {
inline constexpr int32_t kNever = 0;
inline constexpr int32_t kOnBattery = 1;
inline constexpr int32_t kAlways = 2;
}  // namespace switch_off_mode

// Each reads its setting afresh: 0 and the value (times in whole seconds).
int32_t ReadSwitchOffMode(int32_t& mode);
int32_t ReadSwitchOffTime(int32_t& seconds);
int32_t ReadBacklightMode(int32_t& mode);
int32_t ReadBacklightTime(int32_t& seconds);

// A systemd time span ("30min", "1h 30min", "90", "2.5s", "infinity") in whole seconds, saturated at the
// largest 32-bit value; nothing when the text is not one.
std::optional<int32_t> ParseTimeSpan(std::string_view text);

}  // namespace trailmark::platform
