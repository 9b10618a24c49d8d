// The handheld's machine record from Linux (below the system root): the six machine texts are the kernel's
// names as `uname -s -n -r -v -m` shows them (/proc/sys/kernel/{ostype,hostname,osrelease,version,arch})
// and the processor's model name from /proc/cpuinfo, each cut to 16 bytes; a keyboard is an input device
// with the keyboard handler and key repeat (/proc/bus/input/devices); a backlight is any entry of
// /sys/class/backlight; the processor clock is cpufreq's maximum (cpuinfo_max_freq) or else /proc/cpuinfo's
// "cpu MHz"; the speed factor is the kernel's BogoMIPS; the first further value is the number of processors
// online (/sys/devices/system/cpu/online). The other two further values have no Linux equivalent and are 0.
// The screen fields come from the host's emulated screen, not from here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trailmark::platform {

struct MachineRecord {
  static constexpr std::size_t kTextCapacity = 16;
  // System name, host name, release, version, machine, processor model.
  std::array<std::string, 6> texts;
  int32_t keyboardPresent = 0;
  int32_t backlightPresent = 0;
  int32_t processorClock = 0;  // kilohertz
  int32_t speedFactor = 0;     // BogoMIPS, rounded
  int32_t further1 = 0;        // processors online
  int32_t further2 = 0;
  int32_t further3 = 0;
};

// Reads the record afresh: 0. Missing sources leave their fields empty or 0.
int32_t FillMachineRecord(MachineRecord& record);

// The number of processors in a kernel CPU list such as "0-3,8,10-11"; nothing when it is not one.
std::optional<int32_t> CountCpuList(std::string_view list);

}  // namespace trailmark::platform
