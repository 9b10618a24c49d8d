// Every MACHSTAT procedure through oplrun, on the fixture machines of roots/ (a laptop with two batteries
// and a backlight, an ARM board without either) and on drive C folders written for each case.
#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <cstdlib>
#include <ctime>

#include <functional>
#include <string>

#include "platform/storage/rich_text.h"
#include "platform/storage/settings_files.h"
#include "platform/storage/store.h"
#include "tests/machstat/run_machstat.h"

namespace trailmark::machstat {
namespace {

using testing::Machine;
namespace fs = std::filesystem;

// Held as text because the tests compare it with what PRINT ERR writes.
constexpr const char* kBadArgument = "-1412562946";

// Runs OPL snippets against a fixture machine and a temporary drive C. Tests prepare the drive
// through drive_, StoreTool or WriteStore and then compare the text that Output returns. The drive
// lasts for the whole test, so a later Output sees what earlier steps left there.
class Procedures : public ::testing::Test {
 protected:
  // The program's standard output; it must end normally and say nothing on standard error.
  std::string Output(std::string_view body, const Machine& machine = {}) {
    const trailmark::testing::CommandResult result = run_.Run(body, machine);
    EXPECT_EQ(result.status, 0) << result.err;
    // Checked apart from the status, so a program that ends normally but prints a warning fails
    // too.
    EXPECT_EQ(result.err, "");
    return result.out;
  }

  // Runs storetool with drive C mapped like the program's.
  void StoreTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {std::string(TRAILMARK_BIN_DIR) + "/storetool", "--drive",
                                        "C=" + drive_.Path().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const trailmark::testing::CommandResult result =
        trailmark::testing::RunCommand(command, trailmark::testing::BaseEnvironment());
    // ASSERT in a helper returns from the helper alone: the calling test goes on with the failure
    // recorded.
    ASSERT_EQ(result.status, 0) << result.err;
  }

  // Writes the store below drive C under a relative name and creates the folders on the way, so a
  // test needs no Folder call first.
  void WriteStore(std::string_view name, const platform::StoreWriter& store) {
    const fs::path path = drive_ / std::string(name);
    fs::create_directories(path.parent_path());
    ASSERT_EQ(store.WriteFile(path), 0) << path;
  }

  // Must stay ahead of run_, which is built from this folder's path.
  trailmark::testing::FixtureTree drive_;
  testing::MachstatRun run_{drive_.Path()};
};

// Prints the records one per line, with a leading number that tells which line of the expected
// output differs. The array dt&() is filled with 9 first, so the seven zeros expected after
// SysPowerUsage show that the call really wrote them. The variables a& to f& are reused from
// record to record.
const char* kRecords = R"(  LOCAL a&, b&, c&, d&, e&, f&, dt&(7), i%
  SysBatteryVoltages:(a&, b&, c&, d&)
  PRINT "18", a&, b&, c&, d&
  i% = 1
  WHILE i% <= 7
    dt&(i%) = 9
    i% = i% + 1
  ENDWH
  SysPowerUsage:(a&, b&, c&, d&, e&, ADDR(dt&()))
  PRINT "19", a&, b&, c&, d&, e&, dt&(1), dt&(2), dt&(3), dt&(4), dt&(5), dt&(6), dt&(7)
  SysMemory:(a&, b&, c&, d&, e&)
  PRINT "20", a&, b&, c&, d&, e&
  PRINT "21", SysKeyClickEnabled%:, SysKeyClickLoud%:, SysKeyClickOverridden%:, SysPointerClickEnabled%:, SysPointerClickLoud%:, SysBeepEnabled%:, SysBeepLoud%:, SysSoundDriverEnabled%:, SysSoundDriverLoud%:, SysSoundEnabled%:
  PRINT "31", SysSwitchOffMode&:, SysSwitchOffTime&:, SysBacklightMode&:, SysBacklightTime&:
  SysScreenSizes:(a&, b&, c&, d&, e&, f&)
  PRINT "35", a&, b&, c&, d&, e&, f&
  PRINT "36", SysMachineExtra3&:, SysMachineExtra2&:, SysHasKeyboard%:, SysHasBacklight%:, SysMachineExtra1&:, SysProcessorClock&:, SysSpeedFactor&:
  PRINT "43", LEN(SysMachineTexts$:), "[" + SysMachineTexts$: + "]"
  PRINT "16", SysFixedValue&:, SysFixedValue&:)";

TEST_F(Procedures, RecordsOfTheLaptop) {
  EXPECT_EQ(Output(kRecords, Machine{"laptop"}),
            "18 12817 13200 11100 12600\n"
            "19 1523 2822400 0 0 1 0 0 0 0 0 0 0\n"
            "20 2147483647 0 2147483647 1073741824 536870912\n"
            "21 0 0 0 0 0 -1 0 -1 0 -1\n"
            "31 2 900 2 600\n"
            "35 640 240 640 240 9600 3600\n"
            "36 0 0 -1 -1 8 4000000 4000\n"
            "43 96 [Linux           fieldbook       6.1.0-18-amd64  #1 SMP PREEMPT_Dx86_64          Intel(R) "
            "Core(TM]\n"
            "16 30 30\n");
}

TEST_F(Procedures, RecordsOfTheBoard) {
  // Without batteries the voltages and the first four power values are 0, and the fifth is 1. The
  // release "6.6.20+rpt-rpi-v" fills its 16 characters, so the next field follows without a space.
  EXPECT_EQ(Output(kRecords, Machine{"board"}),
            "18 0 0 0 0\n"
            "19 0 0 0 0 1 0 0 0 0 0 0 0\n"
            "20 2047995904 0 524288000 524288000 10485760\n"
            "21 0 0 0 0 0 0 0 0 0 0\n"
            "31 0 1800 0 0\n"
            "35 640 240 640 240 9600 3600\n"
            "36 0 0 0 0 4 0 108\n"
            "43 96 [Linux           trailpi         6.6.20+rpt-rpi-v#1 SMP PREEMPT Daarch64         "
            "Raspberry Pi 4 M]\n"
            "16 30 30\n");
}

TEST_F(Procedures, MachineTextsAreAlways96Characters) {
  trailmark::testing::FixtureTree bare;
  // This root holds one file, so the other five fields have nothing to read and must come out as
  // spaces: 5 letters and 91 spaces make 96.
  bare.Write("proc/sys/kernel/ostype", "Linux\n");
  EXPECT_EQ(Output("  PRINT LEN(SysMachineTexts$:), \"[\" + SysMachineTexts$: + \"]\"", Machine{bare.Path()}),
            "96 [Linux" + std::string(91, ' ') + "]\n");
}

TEST_F(Procedures, AFailedQueryWritesNothing) {
  trailmark::testing::FixtureTree noMemory;
  // An empty proc folder leaves SysMemory without its source. The five sevens set beforehand show
  // that the error comes before the first write to an argument.
  noMemory.Folder("proc");
  EXPECT_EQ(Output(R"(  LOCAL a&, b&, c&, d&, e&
  a& = 7
  b& = 7
  c& = 7
  d& = 7
  e& = 7
  TRAP SysMemory:(a&, b&, c&, d&, e&)
  PRINT ERR, a&, b&, c&, d&, e&)",
                   Machine{noMemory.Path()}),
            "-1 7 7 7 7 7\n");
}

TEST_F(Procedures, TheDateTimeBlockMustHoldSevenLongs) {
  // A block too small is refused before any argument is written.
  EXPECT_EQ(Output(R"(  LOCAL a&, b&, c&, d&, e&, small&(6), one&
  a& = 7
  e& = 7
  TRAP SysPowerUsage:(a&, b&, c&, d&, e&, ADDR(small&()))
  PRINT ERR, a&, e&
  TRAP SysPowerUsage:(a&, b&, c&, d&, e&, ADDR(one&))
  PRINT ERR, a&, e&
  TRAP SysPowerUsage:(a&, b&, c&, d&, e&, 0)
  PRINT ERR, a&, e&)"),
            "-6 7 7\n-6 7 7\n-6 7 7\n");
}

// s0% to s3% receive the separators as character codes, so they print as numbers: 47 is "/", 46 is
// "." and 58 is ":". The seven calls of SysIsWorkday count from Monday as 0.
const char* kLocale = R"(  LOCAL a&, b&, c&, d&, e&, f&, g&, s0%, s1%, s2%, s3%
  PRINT "3", "[" + SysCurrency$:(a&, b&, c&, d&, e&) + "]", a&, b&, c&, d&, e&
  SysDateFormat:(a&, s0%, s1%, s2%, s3%)
  PRINT "4", a&, s0%, s1%, s2%, s3%
  SysTimeFormat:(a&, s0%, s1%, s2%, s3%, f&, g&)
  PRINT "5", a&, s0%, s1%, s2%, s3%, f&, g&
  PRINT "7", SysIsWorkday%:(0), SysIsWorkday%:(1), SysIsWorkday%:(2), SysIsWorkday%:(3), SysIsWorkday%:(4), SysIsWorkday%:(5), SysIsWorkday%:(6)
  SysUnits:(a&, b&, c&)
  PRINT "10", a&, b&, c&)";

TEST_F(Procedures, LocaleUnderCompiledLocales) {
  // The cases differ on purpose. The date order is 0 for month first, 1 for day first and 2 for
  // year first. Japanese separators are characters such as 24180, the sign for year, which need 16
  // bits. In Israel days 4 and 5, Friday and Saturday, are free and Sunday is a workday.
  const struct {
    const char* locale;
    const char* output;
  } kCases[] = {
      {"C", "3 [] 0 0 0 0 0\n4 0 0 47 47 0\n5 1 0 58 58 0 1 1\n7 -1 -1 -1 -1 -1 0 0\n10 1 1 1\n"},
      {"de_DE.UTF-8",
       "3 [\xE2\x82\xAC] 2 0 1 1 1\n4 1 0 46 46 0\n5 1 0 58 58 0 1 1\n7 -1 -1 -1 -1 -1 0 0\n10 1 1 1\n"},
      {"en_US.UTF-8", "3 [$] 2 0 0 0 1\n4 0 0 47 47 0\n5 0 0 58 58 0 1 1\n7 -1 -1 -1 -1 -1 0 0\n10 0 0 0\n"},
      {"ja_JP.UTF-8",
       "3 [\xEF\xBF\xA5] 0 0 0 0 1\n4 2 0 24180 26376 26085\n5 1 0 26178 20998 31186 0 0\n7 -1 -1 -1 -1 -1 0 "
       "0\n10 1 1 1\n"},
      {"he_IL.UTF-8",
       "3 [\xE2\x82\xAA] 2 0 1 0 1\n4 1 0 47 47 0\n5 1 0 58 58 0 1 1\n7 -1 -1 -1 -1 0 0 -1\n10 1 1 1\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Output(kLocale, Machine{"laptop", c.locale}), c.output) << c.locale;
  }
}

TEST_F(Procedures, WorkDayOutOfRangeIsABadArgument) {
  // Covers both sides of the range 0 to 6 and the smallest long, &80000000, which is negative as
  // well.
  EXPECT_EQ(Output("  TRAP SysIsWorkday%:(7)\n  PRINT ERR\n  TRAP SysIsWorkday%:(-1)\n  PRINT ERR\n"
                   "  TRAP SysIsWorkday%:(&80000000)\n  PRINT ERR"),
            std::string(kBadArgument) + "\n" + kBadArgument + "\n" + kBadArgument + "\n");
}

// The C library's offset and summer time now under TZ=`tz`.
void CLibraryNow(const char* tz, long& offset, bool& summer) {
  const char* saved = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string old = saved != nullptr ? saved : "";
  setenv("TZ", tz, 1);
  // localtime_r need not read TZ again by itself, so the change takes effect through tzset.
  tzset();
  const time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  offset = tm.tm_gmtoff;
  summer = tm.tm_isdst > 0;
  // An empty TZ is not the same as none, since it means UTC. A variable that was not set is
  // therefore removed instead of being set to "".
  if (saved != nullptr) {
    setenv("TZ", old.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(Procedures, UtcOffsetSummerTimeAndHomeFollowTheTimeZone) {
  const struct {
    const char* tz;
    const char* home;
    const char* homeBits;  // the home zone's summer time zone: European, northern, southern (1, 2, 4)
  } kCases[] = {
      {"Europe/Prague", "Prague", "1"},    {"Europe/Dublin", "Dublin", "1"},  // its summer time is the winter
      {"Australia/Sydney", "Sydney", "4"}, {"America/Argentina/Buenos_Aires", "Buenos Aires", "0"},
      {"Asia/Tokyo", "Tokyo", "0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tz);
    long offset = 0;
    bool summer = false;
    // The offset and summer time depend on the day the test runs, so they are worked out here
    // instead of being written into the table.
    CLibraryNow(c.tz, offset, summer);
    const std::string bit = c.homeBits;
    auto flag = [&](bool value) { return std::string(value ? "-1" : "0"); };
    // The order follows the arguments 0, 1, 2, 4 and &40000000. Argument 0 and the last ask about
    // the home zone, the others about one group of zones. Sydney in its summer gives "39600 Sydney
    // -1 0 0 -1 -1", and in its winter "36000 Sydney 0 0 0 0 0".
    const std::string expected = std::to_string(offset) + " " + c.home + " " + flag(summer) + " " +
                                 flag(summer && bit == "1") + " " + flag(summer && bit == "2") + " " +
                                 flag(summer && bit == "4") + " " + flag(summer) + "\n";
    EXPECT_EQ(
        Output("  PRINT SysUtcOffset&:, SysHomeLocation$:, SysDaylightSaving%:(0), SysDaylightSaving%:(1), "
               "SysDaylightSaving%:(2), SysDaylightSaving%:(4), SysDaylightSaving%:(&40000000)",
               Machine{"/", "C", c.tz}),
        expected);
  }
  // Without TZ, the machine's /etc/localtime below the root.
  EXPECT_EQ(Output("  PRINT SysHomeLocation$:", Machine{"laptop"}), "Prague\n");
  // The offset comes from the fixture's zone as well and not from the host: three hours behind UTC
  // is -10800.
  EXPECT_EQ(Output("  PRINT SysHomeLocation$:, SysUtcOffset&:", Machine{"board"}), "Buenos Aires -10800\n");
}

// When a procedure fails under TRAP, its PRINT writes nothing and only ERR appears. Success thus
// reads "1 0" and failure "-5" alone. The text t$ is emptied between the two calls because a
// failed assignment leaves the old text in it.
const char* kShell = R"(  LOCAL t$(255)
  TRAP PRINT SysShellBit5&:,
  PRINT ERR,
  TRAP PRINT SysShellBit4&:,
  PRINT ERR,
  TRAP t$ = SysShellText1$:
  PRINT ERR, "[" + t$ + "]",
  t$ = ""
  TRAP t$ = SysShellText2$:
  PRINT ERR, "[" + t$ + "]")";

TEST_F(Procedures, ShellSettingsFlags) {
  // 0x20 is bit 5 and 0x10 is bit 4. The case -1 sets all bits and still has to give 1, so the
  // procedures return the single bit and not the masked number.
  const struct {
    const char* flags;
    const char* output;
  } kCases[] = {
      {"0x30", "1 0 1 0 0 [] 0 []\n"}, {"0x20", "1 0 0 0 0 [] 0 []\n"}, {"0x10", "0 0 1 0 0 [] 0 []\n"},
      {"0", "0 0 0 0 0 [] 0 []\n"},    {"-1", "1 0 1 0 0 [] 0 []\n"},
  };
  for (const auto& c : kCases) {
    StoreTool({"shell", "--flags", c.flags});
    EXPECT_EQ(Output(kShell), c.output) << c.flags;
  }
}

TEST_F(Procedures, ShellSettingsStreams) {
  StoreTool({"shell", "--flags", "0x20", "--text1", "Stored first", "--text2", "Stored second"});
  EXPECT_EQ(Output(kShell), "1 0 0 0 0 [Stored first] 0 [Stored second]\n") << "text 1 is the first stored";

  // This replaces the settings of the step above. If the newer stream had stayed in the file, the
  // output would still show "Stored first".
  StoreTool({"shell", "--older", "--flags", "0x10", "--text1", "Old first", "--text2", "Old second"});
  EXPECT_EQ(Output(kShell), "0 0 1 0 0 [Old first] 0 [Old second]\n") << "only the older stream";

  namespace shell = platform::shell_settings;
  // Writes a stream in the order it is read: flags, first text, second text. The flags and the
  // first text vary between calls, so the output tells which stream was used.
  auto settings = [](platform::StreamWriter& stream, int32_t flags, const std::string& first) {
    stream.WriteInt32(flags);
    EXPECT_EQ(stream.WriteText(first), 0);
    EXPECT_EQ(stream.WriteText("2nd"), 0);
  };
  {
    platform::StoreWriter both(shell::kStoreUid);
    settings(both.Stream(shell::kStreamUid), 0x20, "new");
    settings(both.Stream(shell::kOlderStreamUid), 0x10, "old");
    WriteStore("system/apps/shell/shell.ini", both);
    EXPECT_EQ(Output(kShell), "1 0 0 0 0 [new] 0 [2nd]\n") << "both: the newer";
  }
  {
    platform::StoreWriter emptyNewer(shell::kStoreUid);
    // Asking for the stream without writing to it puts an empty one into the store. The expected
    // output then comes from the older stream.
    emptyNewer.Stream(shell::kStreamUid);
    settings(emptyNewer.Stream(shell::kOlderStreamUid), 0x30, "old");
    WriteStore("system/apps/shell/shell.ini", emptyNewer);
    EXPECT_EQ(Output(kShell), "1 0 1 0 0 [old] 0 [2nd]\n") << "a newer stream that holds nothing";
  }
  {
    platform::StoreWriter neither(shell::kStoreUid);
    // The settings themselves are complete, but they lie under an id that the procedures do not
    // look for, so all four calls give -5.
    settings(neither.Stream(0x12345678), 0x30, "elsewhere");
    WriteStore("system/apps/shell/shell.ini", neither);
    EXPECT_EQ(Output(kShell), "-5 -5 -5 [] -5 []\n") << "neither stream";
  }
  {
    platform::StoreWriter flagsOnly(shell::kStoreUid);
    // The flags can be read even though the stream ends after them. Only the two text procedures
    // run into the end and give -25.
    flagsOnly.Stream(shell::kStreamUid).WriteInt32(0x20);
    WriteStore("system/apps/shell/shell.ini", flagsOnly);
    EXPECT_EQ(Output(kShell), "1 0 0 0 -25 [] -25 []\n") << "flags without texts";
  }
  {
    platform::StoreWriter longText(shell::kStoreUid);
    platform::StreamWriter& stream = longText.Stream(shell::kStreamUid);
    stream.WriteInt32(0x30);
    // The second text is empty and would fit, yet the long first text makes SysShellText2$: fail
    // with -9 too. The flags before them are unaffected.
    EXPECT_EQ(stream.WriteText(std::string(300, 'x')), 0);
    EXPECT_EQ(stream.WriteText(""), 0);
    WriteStore("system/apps/shell/shell.ini", longText);
    EXPECT_EQ(Output(kShell), "1 0 1 0 -9 [] -9 []\n") << "a text beyond 255 characters";
  }
}

TEST_F(Procedures, ShellSettingsFileFailures) {
  // The steps build on each other and their order matters: first no folder gives -12, then an
  // empty folder -1, then a file that is no store -20.
  EXPECT_EQ(Output(kShell), "-12 -12 -12 [] -12 []\n") << "no folder";
  drive_.Folder("system/apps/shell");
  EXPECT_EQ(Output(kShell), "-1 -1 -1 [] -1 []\n") << "no file";
  drive_.Write("system/apps/shell/shell.ini", "[Shell]\nFlags=48\n");
  EXPECT_EQ(Output(kShell), "-20 -20 -20 [] -20 []\n") << "not a store";
  // The stream id and its content are right here, so the store's own id is what gets the file
  // refused.
  platform::StoreWriter other(platform::system_store::kStoreUid);
  other.Stream(platform::shell_settings::kStreamUid).WriteInt32(0x30);
  WriteStore("system/apps/shell/shell.ini", other);
  EXPECT_EQ(Output(kShell), "-20 -20 -20 [] -20 []\n") << "a store of another kind";
}

// The code of the last character shows whether the text ends with the paragraph delimiter, 6.
// After a failure t$ is empty and both its length and that code are 0.
const char* kStoredText = R"(  LOCAL t$(255)
  TRAP t$ = SysStoredText$:
  PRINT ERR, LEN(t$), ASC(RIGHT$(t$, 1)), "[";
  PRINT t$;
  PRINT "]")";

TEST_F(Procedures, StoredText) {
  EXPECT_EQ(Output(kStoredText), "0 1 6 [\x06]\n") << "a machine without a system store";

  // A delimiter follows each paragraph, the last one included: 5 + 1 + 5 + 1 = 12 characters.
  StoreTool({"system-text", "Hello", "World"});
  EXPECT_EQ(Output(kStoredText), "0 12 6 [Hello\x06World\x06]\n");

  // Three different letters show where the cut falls: 100 a, 100 b and 55 c make 255, so the last
  // code is 99. The delimiter would be character 301 and is lost.
  const std::string long300 = std::string(100, 'a') + std::string(100, 'b') + std::string(100, 'c');
  StoreTool({"system-text", long300});
  EXPECT_EQ(Output(kStoredText), "0 255 99 [" + long300.substr(0, 255) + "]\n")
      << "255 characters, no delimiter";

  // The two sides of the limit: after 255 characters there is no room for the delimiter and the
  // last code is 120, while 254 leave exactly one place for it.
  StoreTool({"system-text", std::string(255, 'x')});
  EXPECT_EQ(Output(kStoredText), "0 255 120 [" + std::string(255, 'x') + "]\n");
  StoreTool({"system-text", std::string(254, 'x')});
  EXPECT_EQ(Output(kStoredText), "0 255 6 [" + std::string(254, 'x') + "\x06]\n");
}

TEST_F(Procedures, StoredTextFromDamagedStores) {
  namespace system = platform::system_store;
  platform::StoreWriter withoutText(system::kStoreUid);
  ASSERT_EQ(withoutText.Stream(0x100000EC).WriteText("other"), 0);
  // The first three characters, the drive part, are dropped because WriteStore wants a name
  // relative to the drive's folder.
  WriteStore(system::kFileName.substr(3), withoutText);
  EXPECT_EQ(Output(kStoredText), "0 1 6 [\x06]\n") << "no text stream: an empty text";

  platform::StoreWriter notEmbedded(system::kStoreUid);
  // The stream is there, but its bytes are no embedded store. That is an error, unlike the missing
  // stream above, which counts as an empty text.
  notEmbedded.Stream(system::kTextStreamUid).WriteBytes("plain bytes");
  WriteStore("system/system.ini", notEmbedded);
  EXPECT_EQ(Output(kStoredText), "-20 0 0 []\n");

  platform::StoreWriter rootless(0);
  platform::RichText text;
  ASSERT_EQ(platform::RichText::FromParagraphs({"text"}, text), 0);
  ASSERT_EQ(text.Store(rootless.Stream(1)), 0);
  std::string rootlessBytes;
  ASSERT_EQ(rootless.Serialize(rootlessBytes), 0);
  platform::StoreWriter noRoot(system::kStoreUid);
  // The inner store goes in as plain bytes, so the outer store and its text stream are well formed
  // and the fault lies in the inner one alone.
  noRoot.Stream(system::kTextStreamUid).WriteBytes(rootlessBytes);
  WriteStore("system/system.ini", noRoot);
  EXPECT_EQ(Output(kStoredText), "-20 0 0 []\n") << "an embedded store without its root";

  drive_.Write("system/system.ini", "garbage");
  EXPECT_EQ(Output(kStoredText), "-20 0 0 []\n");
}

TEST_F(Procedures, DirectoriesAndPathVisibility) {
  // The names are written in mixed case and asked for in lower case, so the test also covers
  // lookup without regard to case.
  drive_.Write("Visible/Sub/file.txt", "x");
  drive_.Write("Visible/.hidden-file", "x");
  drive_.Write(".Hidden/Deeper/file.txt", "x");
  drive_.Write("Visible/.cache/Deeper/file.txt", "x");
  drive_.Write("root-file.txt", "x");
  const std::string body = R"(
  PRINT "11", SysIsDirectory&:("c:\visible"), SysIsDirectory&:("c:\visible\sub\file.txt"),
  TRAP SysIsDirectory&:("c:\missing")
  PRINT ERR,
  TRAP SysIsDirectory&:("c:\missing\file")
  PRINT ERR
  PRINT "46", SysPathVisible&:("c:\root-file.txt"), SysPathVisible&:("c:\not-there.txt"), SysPathVisible&:("c:\visible\sub\file.txt"), SysPathVisible&:("c:\visible\.hidden-file"), SysPathVisible&:("c:\.hidden\deeper\file.txt"), SysPathVisible&:("c:\visible\.cache\deeper\file.txt"), SysPathVisible&:("c:\visible\sub\"),
  TRAP SysPathVisible&:("c:\missing\file.txt")
  PRINT ERR)";
  // A missing last part gives -1, a missing folder before it -12. For visibility only the folders
  // on the way count: ".hidden-file" and a file that does not exist give 1, while files below
  // ".Hidden" or ".cache" give 0.
  EXPECT_EQ(Output(body), "11 1 0 -1 -12\n46 1 1 1 1 0 0 1 -1\n");
}

TEST_F(Procedures, SymbolicLinksInADriveAreFollowed) {
  // A link may lead out of the drive's folder; only the name's own ".." stays inside it.
  trailmark::testing::FixtureTree outside;
  outside.Write("Card/file.txt", "x");
  outside.Write(".secret/file.txt", "x");
  drive_.Write("root-file.txt", "x");
  // The three links separate the name of a link from the name of its target. "Plain" leads to a
  // hidden folder and counts as visible, whereas ".Link" leads to a plain one and counts as
  // hidden.
  drive_.Link("Out", outside / "Card");
  drive_.Link("Plain", outside / ".secret");
  drive_.Link(".Link", outside / "Card");
  const std::string body = R"(
  PRINT SysIsDirectory&:("c:\out"), SysIsDirectory&:("c:\out\file.txt"), SysApparcFileName$:("c:\out\file.txt")
  PRINT SysPathVisible&:("c:\out\file.txt"), SysPathVisible&:("c:\plain\file.txt"), SysPathVisible&:("c:\.link\file.txt")
  PRINT SysApparcFileName$:("c:\out\..\root-file.txt"))";
  // The "(01)" in the last line proves where ".." leads. It goes back to the root of C, where
  // root-file.txt exists. Taken from the link's target it would reach the outside folder, which
  // has no such file, and the name would come back unchanged.
  EXPECT_EQ(Output(body), "1 0 c:\\out\\file(01).txt\n1 1 0\nc:\\out\\..\\root-file(01).txt\n");
}

TEST_F(Procedures, SystemFoldersHideTheirContents) {
  drive_.Write("System/Apps/file.txt", "x");
  const fs::path folder = drive_ / "System";
  // Samba keeps DOS attributes in this extended attribute, and 0x4 is the system bit.
  const std::string value = "0x4";
  // Not every file system takes user attributes, so the test is skipped where the mark cannot be
  // set.
  if (::setxattr(folder.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) != 0) {
    GTEST_SKIP() << "no user extended attributes on " << drive_.Path();
  }
  // The mark hides files directly in the folder and those deeper down, but the folder itself is
  // still reported as a directory.
  EXPECT_EQ(
      Output(
          R"(  PRINT SysPathVisible&:("c:\system\apps\file.txt"), SysPathVisible&:("c:\system\file.txt"), SysIsDirectory&:("c:\system"))"),
      "0 0 1\n");
}

TEST_F(Procedures, VolumesAndFileNames) {
  drive_.Write("Report.txt", "x");
  // Volumes are numbered from 0 for A to 25 for Z, so 2 is C, and 26 and -1 are bad arguments. A
  // free file name comes back as it is, a taken one gets "(01)" before its extension. A path
  // without a file name gives -28, and one that goes through a file instead of a folder -12.
  EXPECT_EQ(
      Output(
          R"(  PRINT "[" + SysVolumeName$:(2) + "]", "[" + SysVolumeName$:(3) + "]", "[" + SysVolumeName$:(0) + "]"
  TRAP SysVolumeName$:(26)
  PRINT ERR,
  TRAP SysVolumeName$:(-1)
  PRINT ERR
  PRINT SysApparcFileName$:("c:\new.txt"), SysApparcFileName$:("c:\report.txt")
  TRAP SysApparcFileName$:("c:")
  PRINT ERR,
  TRAP SysApparcFileName$:("c:\")
  PRINT ERR,
  TRAP SysApparcFileName$:("c:\report.txt\new.txt")
  PRINT ERR)"),
      std::string("[] [] []\n") + kBadArgument + " " + kBadArgument +
          "\nc:\\new.txt c:\\report(01).txt\n-28 -28 -12\n");
}

TEST_F(Procedures, RemoteLinkAndMachineState) {
  // One program makes all the calls, since each line builds on the state left by the one before.
  // SysCheckText%: gives 0 when the first 16 characters match: "Survey of the no" is exactly 16
  // long, so it and "Survey of the northern valley" both match, while "Survey" differs and gives
  // -1. Replacing "not the text" changes nothing, because that is not the current text.
  EXPECT_EQ(Output(R"(  PRINT "44", SysRemoteLinkState&:,
  SysRemoteLinkOn:
  PRINT SysRemoteLinkState&:,
  SysRemoteLinkOff:
  PRINT SysRemoteLinkState&:
  PRINT "48", SysQueryState%:, SysCheckText%:("")
  SysSetStateWithText:("Survey of the northern ridge", 1)
  PRINT "49", SysQueryState%:, SysCheckText%:("Survey of the no"), SysCheckText%:("Survey of the northern valley"), SysCheckText%:("Survey")
  SysReplaceText:("Survey of the northern ridge", "Second survey")
  PRINT "51", SysCheckText%:("Second survey"),
  SysReplaceText:("not the text", "Third")
  PRINT SysCheckText%:("Second survey")
  SysSetMaskBit:(0)
  PRINT "52", SysQueryState%:,
  SysSetMaskBit:(1)
  PRINT SysQueryState%:,
  SysSetStateWithText:("Second survey", 0)
  PRINT SysQueryState%:)"),
            "44 0 1 0\n48 0 0\n49 -1 0 0 -1\n51 0 0\n52 0 -1 0\n");
}

}  // namespace
}  // namespace trailmark::machstat

namespace trailmark::machstat {
namespace {

TEST(SystemRootOption, MustNameAFolder) {
  trailmark::testing::FixtureTree tree;
  const fs::path file = tree.Write("file", "x");
  // The two ways to be no folder: a path that does not exist and one that is a file.
  for (const fs::path& root : {tree / "missing", file}) {
    // The test writes no program.opl, so the message has to come from the check of the root.
    const trailmark::testing::CommandResult result = trailmark::testing::RunCommand(
        {std::string(TRAILMARK_BIN_DIR) + "/oplrun", "--system-root", root.string(), "program.opl"},
        trailmark::testing::BaseEnvironment());
    EXPECT_EQ(result.status, 2) << root;
    EXPECT_NE(result.err.find("is not a directory"), std::string::npos) << result.err;
  }
  const trailmark::testing::CommandResult help = trailmark::testing::RunCommand(
      {std::string(TRAILMARK_BIN_DIR) + "/oplrun", "--help"}, trailmark::testing::BaseEnvironment());
  EXPECT_NE(help.out.find("--system-root DIR"), std::string::npos);
}

}  // namespace
}  // namespace trailmark::machstat
