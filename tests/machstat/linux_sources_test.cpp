// MACHSTAT on this machine against the Linux commands that show the same values: uname, lscpu, getconf,
// free, locale and date. Values that change from moment to moment (free memory) are compared loosely.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/machstat/run_machstat.h"

namespace trailmark::machstat {
namespace {

using testing::Machine;
namespace fs = std::filesystem;

// RunFile uses an absolute root as it stands, so "/" reads the real machine instead of a folder
// below roots/.
const Machine kThisMachine{"/"};

std::string Command(const std::vector<std::string>& command, const std::vector<std::string>& extra = {}) {
  // The first of two entries of one name is the one a program sees: the case's own come first.
  std::vector<std::string> environment = extra;
  // LC_ALL=C keeps labels such as "Model name" and the decimal point in the form the tests parse.
  for (const std::string& entry : trailmark::testing::BaseEnvironment({"LC_ALL=C"}))
    environment.push_back(entry);
  const trailmark::testing::CommandResult result = trailmark::testing::RunCommand(command, environment);
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. A failed
  // command is reported and its output still goes back to the caller.
  EXPECT_EQ(result.status, 0) << command[0] << ": " << result.err;
  std::string out = result.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// "Key:   value" lines of lscpu.
std::map<std::string, std::string> Lscpu() {
  std::map<std::string, std::string> fields;
  std::istringstream lines(Command({"lscpu"}));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // A key with nothing but spaces after its colon is kept with an empty value, so count() still
    // finds it.
    const std::size_t value = line.find_first_not_of(' ', colon + 1);
    fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return fields;
}

// Builds the text a 16 character field should hold: leading and trailing spaces go, runs of spaces
// shrink to one, and the cut comes last. "#1 SMP  PREEMPT_DYNAMIC" becomes "#1 SMP PREEMPT_D".
std::string Field16(std::string text) {
  std::string collapsed;
  for (const char c : text) {
    if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed.push_back(c);
  }
  while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  return collapsed.substr(0, 16);
}

// Splits at any white space, so the spaces PRINT puts between values and the line ends drop out.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

class LinuxSources : public ::testing::Test {
 protected:
  std::string Output(std::string_view body, const Machine& machine = kThisMachine) {
    const trailmark::testing::CommandResult result = run_.Run(body, machine);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string out = result.out;
    // Just the line end goes. Trailing spaces have to stay, because the machine texts are padded
    // and their length is checked.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // drive_ is declared before run_ because members are initialised in that order and run_ takes
  // the drive's path.
  trailmark::testing::FixtureTree drive_;
  testing::MachstatRun run_{drive_.Path()};
};

TEST_F(LinuxSources, MachineTextsAreUnamesAndLscpusNames) {
  const std::string texts = Output("  PRINT SysMachineTexts$:");
  ASSERT_EQ(texts.size(), 96u);
  // Field i starts at character 16 * i, so field 5 covers characters 80 to 95. The size check
  // above keeps substr in range.
  auto field = [&](int i) {
    std::string text = texts.substr(16 * i, 16);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  EXPECT_EQ(field(0), Field16(Command({"uname", "-s"})));
  EXPECT_EQ(field(1), Field16(Command({"uname", "-n"})));
  EXPECT_EQ(field(2), Field16(Command({"uname", "-r"})));
  EXPECT_EQ(field(3), Field16(Command({"uname", "-v"})));
  EXPECT_EQ(field(4), Field16(Command({"uname", "-m"})));
  const auto cpu = Lscpu();
  // lscpu does not name the model on every processor, so the field is compared only where the line
  // exists.
  if (cpu.count("Model name") != 0) {
    EXPECT_EQ(field(5), Field16(cpu.at("Model name")));
  }
}

TEST_F(LinuxSources, ProcessorsAreGetconfsAndLscpus) {
  const std::vector<std::string> values =
      Words(Output("  PRINT SysMachineExtra1&:, SysSpeedFactor&:, SysProcessorClock&:"));
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], Command({"getconf", "_NPROCESSORS_ONLN"}));
  const auto cpu = Lscpu();
  if (cpu.count("BogoMIPS") != 0) {
    EXPECT_EQ(std::stol(values[1]), std::lround(std::stod(cpu.at("BogoMIPS"))));
  }
  if (cpu.count("CPU max MHz") != 0) {
    // lscpu gives MHz and the procedure kHz: "4000.0000" has to match 4000000.
    EXPECT_EQ(std::stol(values[2]), std::lround(std::stod(cpu.at("CPU max MHz")) * 1000));
  }
}

TEST_F(LinuxSources, MemoryIsFreeDashB) {
  // free -b: "Mem:  total used free shared buff/cache available"
  const std::vector<std::string> values = Words(Output(R"(  LOCAL a&, b&, c&, d&, e&
  SysMemory:(a&, b&, c&, d&, e&)
  PRINT a&, b&, c&, d&, e&)"));
  std::vector<std::string> mem;
  std::istringstream lines(Command({"free", "-b"}));
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 matches only at the start of the line. The label is word 0, so total
    // is mem[1], free mem[3], shared mem[4] and available mem[6].
    if (line.rfind("Mem:", 0) == 0) mem = Words(line);
  }
  ASSERT_EQ(values.size(), 5u);
  ASSERT_GE(mem.size(), 7u);
  // The procedure returns 32-bit longs, so larger amounts stop at 2147483647: with 8 GiB of memory
  // both sides of the comparison are that number.
  auto saturated = [](const std::string& bytes) {
    return std::min<long double>(std::stold(bytes), 2147483647.0L);
  };
  auto near = [&](const std::string& ours, const std::string& free, const char* what) {
    const long double expected = saturated(free);
    // Memory use moves between the two commands, so the margin is 5 percent plus 64 MiB. For 1 GiB
    // that allows a difference of about 120.8 million bytes.
    EXPECT_NEAR(std::stold(ours), expected, expected * 0.05L + 64 * 1024 * 1024) << what;
  };
  EXPECT_EQ(std::stold(values[0]), saturated(mem[1])) << "total";
  EXPECT_EQ(values[1], "0") << "no ROM";
  near(values[2], mem[6], "available");
  near(values[3], mem[3], "free");
  near(values[4], mem[4], "shared");
}

TEST_F(LinuxSources, PowerSupplyIsTheSysClass) {
  bool battery = false;
  std::error_code ec;
  // With the error code argument a machine without this folder gives an empty loop instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator("/sys/class/power_supply", ec)) {
    std::ifstream type(entry.path() / "type");
    std::ifstream scope(entry.path() / "scope");
    std::string kind, where;
    type >> kind;
    scope >> where;
    // Scope "Device" marks the battery of a peripheral such as a mouse, which does not power the
    // machine. A missing scope file leaves the word empty, and the battery counts.
    battery = battery || (kind == "Battery" && where != "Device");
  }
  if (battery) GTEST_SKIP() << "a machine with a battery: its values change while it runs";
  // The comma at the end of the first PRINT keeps both on one line: four voltages, then the five
  // values of SysPowerUsage, of which the last is 1 without a battery.
  EXPECT_EQ(Output(R"(  LOCAL a&, b&, c&, d&, e&, dt&(7)
  SysBatteryVoltages:(a&, b&, c&, d&)
  PRINT a&, b&, c&, d&,
  SysPowerUsage:(a&, b&, c&, d&, e&, ADDR(dt&()))
  PRINT a&, b&, c&, d&, e&)"),
            "0 0 0 0 0 0 0 0 1");
}

TEST_F(LinuxSources, TimeZoneIsDatesAndTheZonesName) {
  for (const char* tz : {"Europe/Prague", "America/New_York", "Asia/Kolkata"}) {
    const std::string z = Command({"date", "+%z"}, {"TZ=" + std::string(tz)});  // +0100
    ASSERT_EQ(z.size(), 5u);
    // The sign is taken apart from the hours so that it covers the minutes too: "+0530" gives 5 *
    // 3600 + 30 * 60 = 19800.
    const int sign = z[0] == '-' ? -1 : 1;
    const long seconds = sign * (std::stol(z.substr(1, 2)) * 3600 + std::stol(z.substr(3, 2)) * 60);
    // The expected home is the last part of the zone's name with underscores as spaces:
    // "America/New_York" gives "New York".
    std::string city = fs::path(tz).filename().string();
    std::replace(city.begin(), city.end(), '_', ' ');
    EXPECT_EQ(Output("  PRINT SysUtcOffset&:, SysHomeLocation$:", Machine{"/", "C", tz}),
              std::to_string(seconds) + " " + city)
        << tz;
  }
}

TEST_F(LinuxSources, CurrencyIsLocaleK) {
  // These entries come before Command's own LC_ALL=C and so win over it. LOCPATH makes locale read
  // the same compiled locales as the program under test.
  const std::string symbol = Command({"locale", "currency_symbol"},
                                     {"LOCPATH=" + testing::TestLocales().string(), "LC_ALL=de_DE.UTF-8"});
  const std::string digits = Command({"locale", "frac_digits"},
                                     {"LOCPATH=" + testing::TestLocales().string(), "LC_ALL=de_DE.UTF-8"});
  EXPECT_EQ(Output(R"(  LOCAL a&, b&, c&, d&, e&
  PRINT SysCurrency$:(a&, b&, c&, d&, e&), a&)",
                   Machine{"/", "de_DE.UTF-8"}),
            symbol + " " + digits);
}

}  // namespace
}  // namespace trailmark::machstat
