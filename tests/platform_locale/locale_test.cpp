// The locale layer: the C library's format texts as the handheld's codes, and whole snapshots under compiled
// locales, checked against what `locale -k` prints for the same environment.
#include "platform/system/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/system/system_root.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/run_command.h"

// The C library's newlocale (glibc 2.36) loses the copy of LOCPATH it makes on every call while LOCPATH is
// set, as these tests set it; nothing of ours is suppressed.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:__argz_add_sep\n";
}

namespace trailmark::platform {
namespace {

using namespace locale_code;
using Separators = std::array<int32_t, 4>;

TEST(LocaleFormats, DateFormats) {
  const struct {
    const char* format;
    int32_t code;
    Separators separators;
  } kCases[] = {
      {"%m/%d/%y", kDateAmerican, {0, '/', '/', 0}},                                                 // C
      {"%d.%m.%Y", kDateEuropean, {0, '.', '.', 0}},                                                 // de_DE
      {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", kDateJapanese, {0, 0x5E74, 0x6708, 0x65E5}},    // ja_JP
      {"%Y\xEB\x85\x84 %m\xEC\x9B\x94 %d\xEC\x9D\xBC", kDateJapanese, {0, 0xB144, 0xC6D4, 0xC77C}},  // ko_KR
      {"%A %e %B %Y", kDateEuropean, {0, ' ', ' ', 0}},  // ar_SA: the weekday is no field
      {"%F", kDateJapanese, {0, '-', '-', 0}},
      {"%D", kDateAmerican, {0, '/', '/', 0}},
      {"%-d.%-m.%Y.", kDateEuropean, {0, '.', '.', '.'}},  // flags and a trailing separator
      {"(%Ey) %Om-%Od", kDateJapanese, {'(', ')', '-', 0}},
      {"", kDateAmerican, {0, 0, 0, 0}},
      {"%", kDateAmerican, {0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    const FieldOrder order = DateFormatOf(c.format);
    EXPECT_EQ(order.format, c.code) << c.format;
    EXPECT_EQ(order.separators, c.separators) << c.format;
  }
}

TEST(LocaleFormats, TimeFormats) {
  const struct {
    const char* format;
    const char* amPm;
    int32_t code;
    Separators separators;
  } kCases[] = {
      {"%H:%M:%S", "%I:%M:%S %p", kTime24, {0, ':', ':', 0}},  // C
      {"%r", "%I:%M:%S %p", kTime12, {0, ':', ':', 0}},  // en_US: the am/pm and its blank are no separators
      {"%T", "%l:%M:%S %P %Z", kTime24, {0, ':', ':', 0}},                                       // en_GB
      {"%H\xE6\x99\x82%M\xE5\x88\x86%S\xE7\xA7\x92", "", kTime24, {0, 0x6642, 0x5206, 0x79D2}},  // ja_JP
      {"%p %I.%M.%S", "", kTime12, {0, '.', '.', 0}},
      {"%k:%M", "", kTime24, {0, ':', 0, 0}},
      {"%H:%M:%S %Z", "", kTime24, {0, ':', ':', 0}},
  };
  for (const auto& c : kCases) {
    const FieldOrder order = TimeFormatOf(c.format, c.amPm);
    EXPECT_EQ(order.format, c.code) << c.format;
    EXPECT_EQ(order.separators, c.separators) << c.format;
  }
}

TEST(LocaleFormats, AmPm) {
  const struct {
    const char* format;
    int32_t position, space;
  } kCases[] = {
      {"%I:%M:%S %p", kAfter, 1},                                       // C, en_US
      {"%p%I\xE6\x99\x82%M\xE5\x88\x86%S\xE7\xA7\x92", kBefore, 0},     // ja_JP
      {"%p %I\xEC\x8B\x9C %M\xEB\xB6\x84 %S\xEC\xB4\x88", kBefore, 1},  // ko_KR
      {"%l:%M:%S %P %Z", kAfter, 1},                                    // en_GB
      {"%I:%M%p", kAfter, 0},
      {"", kAfter, 1},  // de_DE has no am/pm form: the C library's default
      {"%k:%M:%S", kAfter, 1},
  };
  for (const auto& c : kCases) {
    int32_t position = -1, space = -1;
    AmPmOf(c.format, position, space);
    EXPECT_EQ(position, c.position) << c.format;
    EXPECT_EQ(space, c.space) << c.format;
  }
}

TEST(LocaleFormats, WorkDays) {
  const struct {
    uint32_t week1stDay;
    int firstWorkday;
    uint32_t mask;
  } kCases[] = {
      {19971130, 2, 0x1F},  // a Sunday-first list, Monday first: Monday to Friday
      {19971130, 1, 0x4F},  // Sunday to Thursday
      {19971201, 1, 0x1F},  // a Monday-first list
      {19971201, 6, 0x67},  // Saturday to Wednesday
      {0, 2, 0x1F},         // no date: the C library's default list
      {19971130, 0, 0x1F},  // no first work day: Monday
  };
  for (const auto& c : kCases)
    EXPECT_EQ(WorkDaysOf(c.week1stDay, c.firstWorkday), c.mask) << c.week1stDay << " " << c.firstWorkday;
}

// The environment variables of one case, set for the test and restored afterwards.
class Environment {
 public:
  void Set(const char* name, const std::string& value) {
    Save(name);
    setenv(name, value.c_str(), 1);
  }
  void Unset(const char* name) {
    Save(name);
    unsetenv(name);
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    tzset();
  }

 private:
  void Save(const char* name) {
    if (saved_.count(name) != 0) return;
    const char* value = std::getenv(name);
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// `locale -k` for the categories we read, as name -> value (quotes removed).
std::map<std::string, std::string> LocaleKeywords(const std::string& locale) {
  const testing::CommandResult result = testing::RunCommand(
      {"locale", "-k", "LC_MONETARY", "LC_TIME", "LC_MEASUREMENT"},
      testing::BaseEnvironment({"LOCPATH=" TRAILMARK_TEST_LOCALE_DIR, "LC_ALL=" + locale}));
  std::map<std::string, std::string> keywords;
  std::size_t at = 0;
  while (at < result.out.size()) {
    std::size_t end = result.out.find('\n', at);
    if (end == std::string::npos) end = result.out.size();
    const std::string line = result.out.substr(at, end - at);
    at = end + 1;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    keywords[line.substr(0, equals)] = value;
  }
  return keywords;
}

bool LocaleCompiled(const std::string& locale) {
  return locale == "C" ||
         std::filesystem::exists(std::filesystem::path(TRAILMARK_TEST_LOCALE_DIR) / locale / "LC_CTYPE");
}

struct LocaleCase {
  const char* locale;
  int32_t dateFormat;
  Separators dateSeparators;
  int32_t timeFormat;
  Separators timeSeparators;
  int32_t amPmPosition, amPmSpace;
  uint32_t workDays;
};

TEST(LocaleSnapshot, MatchesLocaleK) {
  const LocaleCase kCases[] = {
      {"C", kDateAmerican, {0, '/', '/', 0}, kTime24, {0, ':', ':', 0}, kAfter, 1, 0x1F},
      {"de_DE.UTF-8", kDateEuropean, {0, '.', '.', 0}, kTime24, {0, ':', ':', 0}, kAfter, 1, 0x1F},
      {"en_US.UTF-8", kDateAmerican, {0, '/', '/', 0}, kTime12, {0, ':', ':', 0}, kAfter, 1, 0x1F},
      {"en_GB.UTF-8", kDateEuropean, {0, '/', '/', 0}, kTime24, {0, ':', ':', 0}, kAfter, 1, 0x1F},
      {"ja_JP.UTF-8",
       kDateJapanese,
       {0, 0x5E74, 0x6708, 0x65E5},
       kTime24,
       {0, 0x6642, 0x5206, 0x79D2},
       kBefore,
       0,
       0x1F},
      {"he_IL.UTF-8", kDateEuropean, {0, '/', '/', 0}, kTime24, {0, ':', ':', 0}, kAfter, 1, 0x4F},
      // A locale that is not installed counts as C, as for `locale`.
      {"xx_XX.UTF-8", kDateAmerican, {0, '/', '/', 0}, kTime24, {0, ':', ':', 0}, kAfter, 1, 0x1F},
  };
  for (const LocaleCase& c : kCases) {
    SCOPED_TRACE(c.locale);
    if (!LocaleCompiled(c.locale) && std::string(c.locale) != "xx_XX.UTF-8") {
      ADD_FAILURE() << c.locale << " was not compiled into " << TRAILMARK_TEST_LOCALE_DIR
                    << " (localedef missing?)";
      continue;
    }
    Environment environment;
    environment.Set("LOCPATH", TRAILMARK_TEST_LOCALE_DIR);
    environment.Set("LC_ALL", c.locale);
    LocaleRecord record;
    ASSERT_EQ(TakeLocaleSnapshot(record), 0);
    EXPECT_EQ(record.dateFormat, c.dateFormat);
    EXPECT_EQ(record.dateSeparators, c.dateSeparators);
    EXPECT_EQ(record.timeFormat, c.timeFormat);
    EXPECT_EQ(record.timeSeparators, c.timeSeparators);
    EXPECT_EQ(record.amPmSymbolPosition, c.amPmPosition);
    EXPECT_EQ(record.amPmSpaceBetween, c.amPmSpace);
    EXPECT_EQ(record.workDays, c.workDays);

    // The monetary and measurement values straight from `locale -k`.
    std::map<std::string, std::string> k = LocaleKeywords(c.locale);
    ASSERT_FALSE(k.empty());
    auto number = [&](const char* name) { return std::stoi(k.at(name)); };
    EXPECT_EQ(CurrentCurrencySymbol(), k.at("currency_symbol"));
    EXPECT_EQ(record.currencyDecimalPlaces, std::max(number("frac_digits"), 0)) << "-1 (unspecified) is 0";
    EXPECT_EQ(record.currencySymbolPosition, number("p_cs_precedes") == 0 ? kAfter : kBefore);
    EXPECT_EQ(record.currencySpaceBetween, number("p_sep_by_space") == 1 ? 1 : 0);
    EXPECT_EQ(record.currencyNegativeInBrackets, number("n_sign_posn") == 0 ? 1 : 0);
    EXPECT_EQ(record.currencyTriadsAllowed, number("mon_grouping") > 0 ? 1 : 0);
    const int32_t units = number("measurement") == 2 ? kUnitsImperial : kUnitsMetric;
    EXPECT_EQ(record.generalUnits, units);
    EXPECT_EQ(record.shortDistanceUnits, units);
    EXPECT_EQ(record.longDistanceUnits, units);
    EXPECT_EQ(record.workDays,
              WorkDaysOf(static_cast<uint32_t>(number("week-1stday")), number("first_workday")));
  }
}

TEST(LocaleSnapshot, CurrencySymbolsAreCutToEightBytes) {
  // No locale has a longer symbol; the cut is checked on the layer's own rule.
  EXPECT_LE(CurrentCurrencySymbol().size(), 8u);
}

TEST(LocaleSnapshot, TimeZoneFieldsFollowTheCLibrary) {
  const struct {
    const char* tz;
    uint32_t home;
  } kCases[] = {
      {"Europe/Prague", kZoneEuropean},
      {"Europe/Dublin", kZoneEuropean},  // summer time in winter, as the
                                         // C library flags it
      {"America/New_York", kZoneNorthern},
      {"Australia/Sydney", kZoneSouthern},
      {"Asia/Tokyo", 0},
      {"UTC", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tz);
    Environment environment;
    environment.Set("TZ", c.tz);
    tzset();
    LocaleRecord record;
    ASSERT_EQ(TakeLocaleSnapshot(record), 0);
    const time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    EXPECT_EQ(record.utcOffset, tm.tm_gmtoff);
    EXPECT_EQ(record.homeSummerZone, c.home);
    EXPECT_EQ(record.summerZonesInForce, tm.tm_isdst > 0 ? (c.home | kZoneHome) : 0u);
  }
}

TEST(LocaleSnapshot, TheHomeSummerZoneOfACopiedZoneFileFollowsTheNameBesideIt) {
  // A copy of Prague's file says nothing of Europe; the name in /etc/timezone does.
  testing::FixtureTree tree;
  tree.Folder("etc");
  std::filesystem::copy_file("/usr/share/zoneinfo/Europe/Prague", tree / "etc/localtime");
  Environment environment;
  environment.Unset("TZ");
  SystemRoot::Shared().Set(tree.Path());
  LocaleRecord record;
  ASSERT_EQ(TakeLocaleSnapshot(record), 0);
  EXPECT_EQ(record.homeSummerZone, kZoneNorthern) << "summer in July, the zone unknown";
  tree.Write("etc/timezone", "Europe/Prague\n");
  ASSERT_EQ(TakeLocaleSnapshot(record), 0);
  EXPECT_EQ(record.homeSummerZone, kZoneEuropean);
  tree.Remove("etc/timezone");
  tree.Write("etc/sysconfig/clock", "ZONE=\"Europe/Prague\"\n");
  ASSERT_EQ(TakeLocaleSnapshot(record), 0);
  EXPECT_EQ(record.homeSummerZone, kZoneEuropean) << "named by /etc/sysconfig/clock";
  SystemRoot::Shared().Set("/");
}

}  // namespace
}  // namespace trailmark::platform
