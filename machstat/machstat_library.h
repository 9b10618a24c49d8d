// The machstat library: facts about the machine (locale, power supply, memory, machine, sound and
// power-management settings), the shell's settings file and the system store, file and volume queries, the
// world and remote link services, and the machine state. The library keeps no state: every procedure asks
// the platform afresh.
#pragma once

#include <cstdint>

#include "frame/extension.h"

namespace trailmark::machstat {

class MachstatLibrary {
 public:
  static constexpr uint16_t kVersion = 0x500;
  static constexpr uint32_t kUid = 0x10000B90;
  static constexpr int32_t kProcedureCount = 52;
  // The longest text procedures 49 to 51 pass on; longer ones are cut.
  static constexpr std::size_t kStateTextLength = 16;
  // The result of procedure 16.
  static constexpr int32_t kFixedValue = 30;

  explicit MachstatLibrary(ExtensionBase& base) : base_(base) {}

  static const DispatchTable<MachstatLibrary, kProcedureCount> kProcedures;

  // Locale (system_information.cpp).
  void SysCurrency();        // 3
  void SysDateFormat();      // 4
  void SysTimeFormat();      // 5
  void SysUtcOffset();       // 6
  void SysIsWorkday();       // 7
  void SysDaylightSaving();  // 8
  void SysUnits();           // 10
  void SysFixedValue();      // 16
  // Power supply, memory, sound and power settings.
  void SysBatteryVoltages();             // 18
  void SysPowerUsage();                  // 19
  void SysMemory();                      // 20
  void SysSoundSetting(int32_t number);  // 21 to 30
  void SysSwitchOffMode();               // 31
  void SysSwitchOffTime();               // 32
  void SysBacklightMode();               // 33
  void SysBacklightTime();               // 34
  // Machine.
  void SysScreenSizes();     // 35
  void SysMachineExtra3();   // 36
  void SysMachineExtra2();   // 37
  void SysHasKeyboard();     // 38
  void SysHasBacklight();    // 39
  void SysMachineExtra1();   // 40
  void SysProcessorClock();  // 41
  void SysSpeedFactor();     // 42
  void SysMachineTexts();    // 43
  // The machine state.
  void SysQueryState();        // 48
  void SysSetStateWithText();  // 49
  void SysCheckText();         // 50
  void SysReplaceText();       // 51
  void SysSetMaskBit();        // 52

  // Files, stores and servers (files_and_servers.cpp).
  void SysShellBits(int32_t number);   // 1, 2
  void SysHomeLocation();              // 9
  void SysIsDirectory();               // 11
  void SysVolumeName();                // 12
  void SysApparcFileName();            // 13
  void SysShellTexts(int32_t number);  // 14, 15
  void SysStoredText();                // 17
  void SysRemoteLinkState();           // 44
  void SysRemoteLinkOff();             // 45
  void SysPathVisible();               // 46
  void SysRemoteLinkOn();              // 47

 private:
  // Procedures 31 to 34: one setting read by `read`, pushed as it is; a failed read leaves with its code.
  void PushSetting(int32_t (*read)(int32_t&));

  ExtensionBase& base_;
};

}  // namespace trailmark::machstat
