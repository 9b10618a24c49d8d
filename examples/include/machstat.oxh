REM MACHSTAT: facts about the machine, its locale and settings, and a few platform actions.
REM Flag results (%) are -1 or 0; the & results of SysShellBit5, SysShellBit4, SysIsDirectory and
REM SysPathVisible are 1 or 0. Procedures with nothing to return give 0.0.
REM Procedures 21 to 30 share one handler: each gives one boolean of the sound settings record.

CONST KUidOpxMachstat& = &10000B90
CONST KOpxMachstatVersion% = $500

DECLARE OPX MACHSTAT, KUidOpxMachstat&, KOpxMachstatVersion%
  SysShellBit5&: : 1
  SysShellBit4&: : 2
  SysCurrency$:(BYREF decimalPlaces&, BYREF negativeInBrackets&, BYREF spaceBetween&, BYREF symbolPosition&, BYREF triadsAllowed&) : 3
  SysDateFormat:(BYREF dateFormat&, BYREF separator0%, BYREF separator1%, BYREF separator2%, BYREF separator3%) : 4
  SysTimeFormat:(BYREF timeFormat&, BYREF separator0%, BYREF separator1%, BYREF separator2%, BYREF separator3%, BYREF amPmSpaceBetween&, BYREF amPmPosition&) : 5
  SysUtcOffset&: : 6
  SysIsWorkday%:(day&) : 7
  SysDaylightSaving%:(zones&) : 8
  SysHomeLocation$: : 9
  SysUnits:(BYREF general&, BYREF shortDistance&, BYREF longDistance&) : 10
  SysIsDirectory&:(name$) : 11
  SysVolumeName$:(drive&) : 12
  SysApparcFileName$:(name$) : 13
  SysShellText2$: : 14
  SysShellText1$: : 15
  SysFixedValue&: : 16
  SysStoredText$: : 17
  SysBatteryVoltages:(BYREF mainMv&, BYREF mainMaxMv&, BYREF backupMv&, BYREF backupMaxMv&) : 18
  REM dateTimeAddr&: ADDR of the first element of a 7-element long array (year, month, day, hour, minute, second, microsecond)
  SysPowerUsage:(BYREF currentMa&, BYREF consumedMas&, BYREF batteryInUseSeconds&, BYREF externalInUseSeconds&, BYREF externalPower&, dateTimeAddr&) : 19
  SysMemory:(BYREF totalRam&, BYREF totalRom&, BYREF maxFreeRam&, BYREF freeRam&, BYREF ramDiskSize&) : 20
  SysKeyClickEnabled%: : 21
  SysKeyClickLoud%: : 22
  SysKeyClickOverridden%: : 23
  SysPointerClickEnabled%: : 24
  SysPointerClickLoud%: : 25
  SysBeepEnabled%: : 26
  SysBeepLoud%: : 27
  SysSoundDriverEnabled%: : 28
  SysSoundDriverLoud%: : 29
  SysSoundEnabled%: : 30
  SysSwitchOffMode&: : 31
  SysSwitchOffTime&: : 32
  SysBacklightMode&: : 33
  SysBacklightTime&: : 34
  SysScreenSizes:(BYREF displayWidth&, BYREF displayHeight&, BYREF pointerWidth&, BYREF pointerHeight&, BYREF physicalWidth&, BYREF physicalHeight&) : 35
  SysMachineExtra3&: : 36
  SysMachineExtra2&: : 37
  SysHasKeyboard%: : 38
  SysHasBacklight%: : 39
  SysMachineExtra1&: : 40
  SysProcessorClock&: : 41
  SysSpeedFactor&: : 42
  SysMachineTexts$: : 43
  SysRemoteLinkState&: : 44
  SysRemoteLinkOff: : 45
  SysPathVisible&:(path$) : 46
  SysRemoteLinkOn: : 47
  SysQueryState%: : 48
  SysSetStateWithText:(text$, on%) : 49
  SysCheckText%:(text$) : 50
  SysReplaceText:(first$, second$) : 51
  SysSetMaskBit:(on%) : 52
END DECLARE
