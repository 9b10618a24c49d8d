// The machstat library: facts about the machine (locale, power supply, memory, machine, sound and
// power-management settings), the shell's settings file and the system store, file and volume queries, the
// world and remote link services, and the machine state. The library keeps no state: every procedure asks
// the platform afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/extension.h"

namespace trailmark::machstat {

// Each handler pops whatever arguments it has from base_, last one first, and pushes one result; a
// procedure with nothing to return pushes the float 0.0. A failure leaves before any result is
// pushed. The number after each declaration is its row in kProcedures.
class MachstatLibrary {
 public:
  static constexpr std::string_view kName = "MACHSTAT";
  static constexpr uint16_t kVersion = 0x500;
  static constexpr uint32_t kUid = 0x10000B90;
  // Sizes kProcedures, so a new row needs a new count. Rows stay in number order because the
  // compile-time checks read kTable[21] as procedure 21.
  static constexpr int32_t kProcedureCount = 52;
  // The longest text procedures 49 to 51 pass on; longer ones are cut.
  static constexpr std::size_t kStateTextLength = 16;
  // The result of procedure 16.
  static constexpr int32_t kFixedValue = 30;

  explicit MachstatLibrary(ExtensionBase& base) : base_(base) {}

  // Only declared here, since the class is still incomplete at this point. The constexpr
  // definition after the class lets static_asserts check the numbers and shared handlers.
  static const ProcedureTable<MachstatLibrary, kProcedureCount> kProcedures;

  // Locale (system_information.cpp).
  void SysCurrency();        // 3
  void SysDateFormat();      // 4
  // The two longs that end the argument list come off the stack first, position before space, then
  // the four separators, then the format. Changing the order of the pops would store values in the
  // wrong variables.
  void SysTimeFormat();      // 5
  void SysUtcOffset();       // 6
  // Takes a day from 0 to 6 and tests bit 1 << day of the workday mask; another day leaves with
  // kBadArgument. With a mask of 0x1F, day 4 tests 0x10 and gives -1, while day 5 tests 0x20 and
  // gives 0.
  void SysIsWorkday();       // 7
  // The argument is a mask of zones, and one zone in force is enough for -1. Zero asks about the
  // home zone, using homeSummerZone together with kZoneHome.
  void SysDaylightSaving();  // 8
  void SysUnits();           // 10
  void SysFixedValue();      // 16
  // Power supply, memory, sound and power settings.
  void SysBatteryVoltages();             // 18
  // The last argument is the address of a 28-byte block that receives the insertion time as seven
  // longs. In-use times are divided by 1000000, so 90500000 is stored as 90.
  void SysPowerUsage();                  // 19
  void SysMemory();                      // 20
  // The index into the settings values is number - 21: 21 reads value 0 and 30 reads value 9.
  // Moving these rows in the table means changing that offset too.
  void SysSoundSetting(int32_t number);  // 21 to 30
  void SysSwitchOffMode();               // 31
  void SysSwitchOffTime();               // 32
  void SysBacklightMode();               // 33
  void SysBacklightTime();               // 34
  // Machine.
  void SysScreenSizes();     // 35
  // The suffixes run against the procedure numbers: 36 reads further3, 37 reads further2 and 40
  // reads further1.
  void SysMachineExtra3();   // 36
  void SysMachineExtra2();   // 37
  void SysHasKeyboard();     // 38
  void SysHasBacklight();    // 39
  void SysMachineExtra1();   // 40
  void SysProcessorClock();  // 41
  void SysSpeedFactor();     // 42
  // Texts are cut or padded to 16 characters, so a caller can find text i, counted from 0, at
  // offset 16 * i. "ABC" is followed by 13 spaces.
  void SysMachineTexts();    // 43
  // The machine state.
  void SysQueryState();        // 48
  void SysSetStateWithText();  // 49
  void SysCheckText();         // 50
  void SysReplaceText();       // 51
  // Changes bit 0 of the mask: a nonzero argument sets it, zero clears it.
  void SysSetMaskBit();        // 52

  // Files, stores and servers (files_and_servers.cpp).
  void SysShellBits(int32_t number);   // 1, 2
  void SysHomeLocation();              // 9
  // Gives 1 for a directory, not the -1 that the word-sized flags such as SysHasKeyboard use.
  void SysIsDirectory();               // 11
  void SysVolumeName();                // 12
  // Works on its own copy of the popped name, because the platform call rewrites the string in
  // place.
  void SysApparcFileName();            // 13
  // Procedure 14 gives the second text and 15 the first. Both are read either way, since the
  // second follows the first in the stream.
  void SysShellTexts(int32_t number);  // 14, 15
  // Without a store or its text stream the text stays empty and the result is just the paragraph
  // delimiter. 254 characters grow to 255 with the delimiter; a text cut at 255 gets none.
  void SysStoredText();                // 17
  void SysRemoteLinkState();           // 44
  void SysRemoteLinkOff();             // 45
  // Gives 0 as soon as one directory on the path is hidden or system, and 1 when the root is
  // reached. A directory whose attributes cannot be read makes the call leave.
  void SysPathVisible();               // 46
  void SysRemoteLinkOn();              // 47

 private:
  // Procedures 31 to 34: one setting read by `read`, pushed as it is; a failed read leaves with its code.
  void PushSetting(int32_t (*read)(int32_t&));

  // Held by reference, so the base must outlive the library object.
  ExtensionBase& base_;
};

// As machstat.oxh declares them. Numbers 1 and 2, 14 and 15, and 21 to 30 share one handler each, which is
// given the procedure number.
inline constexpr ProcedureTable<MachstatLibrary, MachstatLibrary::kProcedureCount>
    MachstatLibrary::kProcedures{{{
        {1, "SysShellBit5&", "", &MachstatLibrary::SysShellBits},
        {2, "SysShellBit4&", "", &MachstatLibrary::SysShellBits},
        {3, "SysCurrency$", "@& @& @& @& @&", &MachstatLibrary::SysCurrency},
        {4, "SysDateFormat", "@& @% @% @% @%", &MachstatLibrary::SysDateFormat},
        {5, "SysTimeFormat", "@& @% @% @% @% @& @&", &MachstatLibrary::SysTimeFormat},
        {6, "SysUtcOffset&", "", &MachstatLibrary::SysUtcOffset},
        {7, "SysIsWorkday%", "&", &MachstatLibrary::SysIsWorkday},
        {8, "SysDaylightSaving%", "&", &MachstatLibrary::SysDaylightSaving},
        {9, "SysHomeLocation$", "", &MachstatLibrary::SysHomeLocation},
        {10, "SysUnits", "@& @& @&", &MachstatLibrary::SysUnits},
        {11, "SysIsDirectory&", "$", &MachstatLibrary::SysIsDirectory},
        {12, "SysVolumeName$", "&", &MachstatLibrary::SysVolumeName},
        {13, "SysApparcFileName$", "$", &MachstatLibrary::SysApparcFileName},
        {14, "SysShellText2$", "", &MachstatLibrary::SysShellTexts},
        {15, "SysShellText1$", "", &MachstatLibrary::SysShellTexts},
        {16, "SysFixedValue&", "", &MachstatLibrary::SysFixedValue},
        {17, "SysStoredText$", "", &MachstatLibrary::SysStoredText},
        {18, "SysBatteryVoltages", "@& @& @& @&", &MachstatLibrary::SysBatteryVoltages},
        {19, "SysPowerUsage", "@& @& @& @& @& &", &MachstatLibrary::SysPowerUsage},
        {20, "SysMemory", "@& @& @& @& @&", &MachstatLibrary::SysMemory},
        {21, "SysKeyClickEnabled%", "", &MachstatLibrary::SysSoundSetting},
        {22, "SysKeyClickLoud%", "", &MachstatLibrary::SysSoundSetting},
        {23, "SysKeyClickOverridden%", "", &MachstatLibrary::SysSoundSetting},
        {24, "SysPointerClickEnabled%", "", &MachstatLibrary::SysSoundSetting},
        {25, "SysPointerClickLoud%", "", &MachstatLibrary::SysSoundSetting},
        {26, "SysBeepEnabled%", "", &MachstatLibrary::SysSoundSetting},
        {27, "SysBeepLoud%", "", &MachstatLibrary::SysSoundSetting},
        {28, "SysSoundDriverEnabled%", "", &MachstatLibrary::SysSoundSetting},
        {29, "SysSoundDriverLoud%", "", &MachstatLibrary::SysSoundSetting},
        {30, "SysSoundEnabled%", "", &MachstatLibrary::SysSoundSetting},
        {31, "SysSwitchOffMode&", "", &MachstatLibrary::SysSwitchOffMode},
        {32, "SysSwitchOffTime&", "", &MachstatLibrary::SysSwitchOffTime},
        {33, "SysBacklightMode&", "", &MachstatLibrary::SysBacklightMode},
        {34, "SysBacklightTime&", "", &MachstatLibrary::SysBacklightTime},
        {35, "SysScreenSizes", "@& @& @& @& @& @&", &MachstatLibrary::SysScreenSizes},
        {36, "SysMachineExtra3&", "", &MachstatLibrary::SysMachineExtra3},
        {37, "SysMachineExtra2&", "", &MachstatLibrary::SysMachineExtra2},
        {38, "SysHasKeyboard%", "", &MachstatLibrary::SysHasKeyboard},
        {39, "SysHasBacklight%", "", &MachstatLibrary::SysHasBacklight},
        {40, "SysMachineExtra1&", "", &MachstatLibrary::SysMachineExtra1},
        {41, "SysProcessorClock&", "", &MachstatLibrary::SysProcessorClock},
        {42, "SysSpeedFactor&", "", &MachstatLibrary::SysSpeedFactor},
        {43, "SysMachineTexts$", "", &MachstatLibrary::SysMachineTexts},
        {44, "SysRemoteLinkState&", "", &MachstatLibrary::SysRemoteLinkState},
        {45, "SysRemoteLinkOff", "", &MachstatLibrary::SysRemoteLinkOff},
        {46, "SysPathVisible&", "$", &MachstatLibrary::SysPathVisible},
        {47, "SysRemoteLinkOn", "", &MachstatLibrary::SysRemoteLinkOn},
        {48, "SysQueryState%", "", &MachstatLibrary::SysQueryState},
        {49, "SysSetStateWithText", "$ %", &MachstatLibrary::SysSetStateWithText},
        {50, "SysCheckText%", "$", &MachstatLibrary::SysCheckText},
        {51, "SysReplaceText", "$ $", &MachstatLibrary::SysReplaceText},
        {52, "SysSetMaskBit", "%", &MachstatLibrary::SysSetMaskBit},
    }}};

}  // namespace trailmark::machstat
