#include "machstat/machstat_library.h"

namespace trailmark::machstat {

// Numbers 1 and 2, 14 and 15, and 21 to 30 share one handler each, which is given the procedure number.
const DispatchTable<MachstatLibrary, MachstatLibrary::kProcedureCount> MachstatLibrary::kProcedures{{{
    &MachstatLibrary::SysShellBits,         // 1 SysShellBit5
    &MachstatLibrary::SysShellBits,         // 2 SysShellBit4
    &MachstatLibrary::SysCurrency,          // 3
    &MachstatLibrary::SysDateFormat,        // 4
    &MachstatLibrary::SysTimeFormat,        // 5
    &MachstatLibrary::SysUtcOffset,         // 6
    &MachstatLibrary::SysIsWorkday,         // 7
    &MachstatLibrary::SysDaylightSaving,    // 8
    &MachstatLibrary::SysHomeLocation,      // 9
    &MachstatLibrary::SysUnits,             // 10
    &MachstatLibrary::SysIsDirectory,       // 11
    &MachstatLibrary::SysVolumeName,        // 12
    &MachstatLibrary::SysApparcFileName,    // 13
    &MachstatLibrary::SysShellTexts,        // 14 SysShellText2
    &MachstatLibrary::SysShellTexts,        // 15 SysShellText1
    &MachstatLibrary::SysFixedValue,        // 16
    &MachstatLibrary::SysStoredText,        // 17
    &MachstatLibrary::SysBatteryVoltages,   // 18
    &MachstatLibrary::SysPowerUsage,        // 19
    &MachstatLibrary::SysMemory,            // 20
    &MachstatLibrary::SysSoundSetting,      // 21
    &MachstatLibrary::SysSoundSetting,      // 22
    &MachstatLibrary::SysSoundSetting,      // 23
    &MachstatLibrary::SysSoundSetting,      // 24
    &MachstatLibrary::SysSoundSetting,      // 25
    &MachstatLibrary::SysSoundSetting,      // 26
    &MachstatLibrary::SysSoundSetting,      // 27
    &MachstatLibrary::SysSoundSetting,      // 28
    &MachstatLibrary::SysSoundSetting,      // 29
    &MachstatLibrary::SysSoundSetting,      // 30
    &MachstatLibrary::SysSwitchOffMode,     // 31
    &MachstatLibrary::SysSwitchOffTime,     // 32
    &MachstatLibrary::SysBacklightMode,     // 33
    &MachstatLibrary::SysBacklightTime,     // 34
    &MachstatLibrary::SysScreenSizes,       // 35
    &MachstatLibrary::SysMachineExtra3,     // 36
    &MachstatLibrary::SysMachineExtra2,     // 37
    &MachstatLibrary::SysHasKeyboard,       // 38
    &MachstatLibrary::SysHasBacklight,      // 39
    &MachstatLibrary::SysMachineExtra1,     // 40
    &MachstatLibrary::SysProcessorClock,    // 41
    &MachstatLibrary::SysSpeedFactor,       // 42
    &MachstatLibrary::SysMachineTexts,      // 43
    &MachstatLibrary::SysRemoteLinkState,   // 44
    &MachstatLibrary::SysRemoteLinkOff,     // 45
    &MachstatLibrary::SysPathVisible,       // 46
    &MachstatLibrary::SysRemoteLinkOn,      // 47
    &MachstatLibrary::SysQueryState,        // 48
    &MachstatLibrary::SysSetStateWithText,  // 49
    &MachstatLibrary::SysCheckText,         // 50
    &MachstatLibrary::SysReplaceText,       // 51
    &MachstatLibrary::SysSetMaskBit,        // 52
}}};

}  // namespace trailmark::machstat
