/*
 * Checks what FillMachineRecord and CountCpuList make of Linux's proc and sys files. Most tests
 * write such files into the fixture's private tree, which the fixture installs as the system root,
 * then call Fill and compare fields of the record it returns. Because the root is process-wide and
 * each fill reads the files afresh, a test can rewrite a file and fill again to see the next
 * state. The last test uses no fixture and so reads the machine it runs on, where only loose
 * bounds can be expected.
 */
#include "platform/system/machine_info.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "tests/platform_machine/root_fixture.h"

namespace trailmark::platform {
namespace {

using MachineInfo = SystemRootTest;

// The expectation is non-fatal, so a failing fill is reported and the record still returned for
// the caller's own checks.
MachineRecord Fill() {
  MachineRecord record;
  EXPECT_EQ(FillMachineRecord(record), 0);
  return record;
}

TEST_F(MachineInfo, TextsAreTheKernelsNamesAndTheProcessorModelCutTo16) {
  tree_.Write("proc/sys/kernel/ostype", "Linux\n");
  tree_.Write("proc/sys/kernel/hostname", "a-host-name-longer-than-sixteen\n");
  tree_.Write("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
  tree_.Write("proc/sys/kernel/version", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)\n");
  tree_.Write("proc/sys/kernel/arch", "x86_64\n");
  tree_.Write("proc/cpuinfo",
              "processor\t: 0\nmodel\t\t: 142\nmodel name\t: Intel(R)   Core(TM) i7-8550U CPU @ 1.80GHz\n"
              "cpu MHz\t\t: 800.012\nbogomips\t: 3999.93\n\nprocessor\t: 1\nmodel name\t: other\n");
  // Nothing here provides cpufreq or an online list, so the clock has to come from cpuinfo.
  const MachineRecord record = Fill();
  const std::array<std::string, 6> expected = {
      "Linux", "a-host-name-long", "6.1.0-18-amd64", "#1 SMP PREEMPT_D", "x86_64", "Intel(R) Core(TM"};
  EXPECT_EQ(record.texts, expected) << "blanks inside the model are collapsed, the first processor counts";
  // The clock is kept in kHz: 800.012 MHz becomes 800012.
  EXPECT_EQ(record.processorClock, 800012) << "cpu MHz without cpufreq";
  // BogoMIPS is rounded rather than cut, as 3999.93 gives 4000.
  EXPECT_EQ(record.speedFactor, 4000);
}

TEST_F(MachineInfo, ProcessorsWithoutAModelName) {
  // An ARM board: the model is the board's, the speed factor BogoMIPS, and there is no clock to read.
  tree_.Write("proc/cpuinfo",
              "processor\t: 0\nBogoMIPS\t: 108.00\nCPU part\t: 0xd08\n\nHardware\t: BCM2835\n"
              "Model\t\t: Raspberry Pi 4 Model B Rev 1.4\n");
  const MachineRecord record = Fill();
  // The board's Model line stands in a block of its own, after the processor's, and is cut to 16
  // characters like the other texts.
  EXPECT_EQ(record.texts[5], "Raspberry Pi 4 M");
  EXPECT_EQ(record.speedFactor, 108);
  EXPECT_EQ(record.processorClock, 0);
}

TEST_F(MachineInfo, TheClockIsCpufreqsMaximumWhereThereIsOne) {
  tree_.Write("proc/cpuinfo", "processor : 0\ncpu MHz : 800.000\n");
  tree_.Write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "4000000\n");
  // cpuinfo_max_freq is already in kHz, so it is taken unscaled and wins over the 800 MHz in
  // cpuinfo.
  EXPECT_EQ(Fill().processorClock, 4000000);
  tree_.Write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "0\n");
  EXPECT_EQ(Fill().processorClock, 800000) << "a zero maximum is no maximum";
  // The zero maximum from the step before is still in the tree, so cpuinfo is consulted; 1e400 is
  // beyond a double and must yield 0, not a saturated clock.
  tree_.Write("proc/cpuinfo", "processor : 0\ncpu MHz : 1e400\n");
  EXPECT_EQ(Fill().processorClock, 0) << "a clock that is no number";
}

TEST_F(MachineInfo, KeyboardsAreDevicesOfTheKeyboardHandlerWithKeyRepeat) {
  const char* kPowerButton = "N: Name=\"Power Button\"\nH: Handlers=kbd event0 \nB: EV=3\n\n";
  // EV is a hexadecimal mask of event types in which bit 20 stands for key repeat: 120013 has it,
  // the power button's 3 does not, although both list the kbd handler.
  const char* kAtKeyboard =
      "N: Name=\"AT Translated Set 2 keyboard\"\nH: Handlers=sysrq kbd leds event3 \nB: EV=120013\n\n";
  // No blank line ends this block, so a parser that judges a device only at a blank line would
  // miss it.
  const char* kUsbKeyboard = "N: Name=\"USB Keyboard\"\nH: Handlers=sysrq kbd event5 leds\nB: EV=12001f\n";
  const char* kMouse = "N: Name=\"Mouse\"\nH: Handlers=mouse0 event4 \nB: EV=120017\n\n";
  const char* kLookalike = "N: Name=\"Not a keyboard\"\nH: Handlers=kbdx event9\nB: EV=120013\n\n";
  const struct {
    const char* name;
    std::string devices;
    int32_t keyboard;
  } kCases[] = {
      {"power button only", kPowerButton, 0},
      {"laptop keyboard", std::string(kPowerButton) + kAtKeyboard, 1},
      {"last block without a blank line", std::string(kMouse) + kUsbKeyboard, 1},
      {"repeating device without the handler", kMouse, 0},
      {"handler names are whole words", kLookalike, 0},
      {"empty", "", 0},
  };
  for (const auto& c : kCases) {
    tree_.Write("proc/bus/input/devices", c.devices);
    EXPECT_EQ(Fill().keyboardPresent, c.keyboard) << c.name;
  }
  // A missing device list means no keyboard; the fill itself still succeeds, which Fill checks.
  tree_.Remove("proc/bus/input/devices");
  EXPECT_EQ(Fill().keyboardPresent, 0);
}

TEST_F(MachineInfo, BacklightAndProcessorsOnline) {
  EXPECT_EQ(Fill().backlightPresent, 0);
  tree_.Folder("sys/class/backlight");
  EXPECT_EQ(Fill().backlightPresent, 0) << "an empty class";
  tree_.Write("sys/class/backlight/intel_backlight/brightness", "100\n");
  EXPECT_EQ(Fill().backlightPresent, 1);

  // Ranges include both ends: 0-3 gives 4, 8 gives 1 and 10-11 gives 2, together 7.
  tree_.Write("sys/devices/system/cpu/online", "0-3,8,10-11\n");
  const MachineRecord record = Fill();
  EXPECT_EQ(record.further1, 7);
  EXPECT_EQ(record.further2, 0);
  EXPECT_EQ(record.further3, 0);
}

// Malformed lists, the empty one included, give no value instead of a partial count. A count too
// large for 32 bits is well formed and saturates: 0-4294967295 names 4294967296 processors and
// yields 2147483647.
TEST(MachineInfoCpuList, Counts) {
  const struct {
    const char* list;
    std::optional<int32_t> count;
  } kCases[] = {
      {"0", 1},
      {"0-7", 8},
      {"0,2-3", 3},
      {"0-3,8,10-11\n", 7},
      {"", std::nullopt},
      {"3-1", std::nullopt},
      {"a", std::nullopt},
      {"0-", std::nullopt},
      {"1,,2", std::nullopt},
      {"0-4294967295", 2147483647},
  };
  for (const auto& c : kCases) EXPECT_EQ(CountCpuList(c.list), c.count) << c.list;
}

TEST(MachineInfoOnThisMachine, TextsMatchUname) {
  MachineRecord record;
  ASSERT_EQ(FillMachineRecord(record), 0);
  EXPECT_EQ(record.texts[0], "Linux");
  for (const std::string& text : record.texts) EXPECT_LE(text.size(), MachineRecord::kTextCapacity);
  EXPECT_GT(record.further1, 0);
}

}  // namespace
}  // namespace trailmark::platform
