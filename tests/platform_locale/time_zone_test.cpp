// The time zone layer against the C library's own reading of the same zone files and rules.
#include "platform/system/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/system/system_root.h"
#include "tests/support/fixture_tree.h"

namespace trailmark::platform {
namespace {

struct Local {
  int32_t offset = 0;
  bool summer = false;
  bool operator==(const Local&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Local& local) {
  return out << local.offset << (local.summer ? " summer" : " standard");
}

// The C library's local time under TZ=`tz`.
class CLibraryZone {
 public:
  explicit CLibraryZone(const std::string& tz) {
    if (const char* saved = std::getenv("TZ")) saved_ = saved;
    setenv("TZ", tz.c_str(), 1);
    tzset();
  }
  ~CLibraryZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  Local At(int64_t t) const {
    const time_t when = static_cast<time_t>(t);
    std::tm tm{};
    localtime_r(&when, &tm);
    return {static_cast<int32_t>(tm.tm_gmtoff), tm.tm_isdst > 0};
  }

 private:
  std::optional<std::string> saved_;
};

Local Ours(const TimeZone& zone, int64_t t) {
  const TimeZone::Local local = zone.At(t);
  return {local.utcOffset, local.summerTime};
}

// Compares every few days from `from` to `to`, and each change of the C library's answer to the second.
void CompareWithCLibrary(const TimeZone& zone, const std::string& tz, int64_t from, int64_t to) {
  const CLibraryZone reference(tz);
  constexpr int64_t kStep = 3 * 86400 + 3607;  // drifts through the hours of the day
  Local previous = reference.At(from);
  int mismatches = 0;
  for (int64_t t = from; t < to && mismatches < 5; t += kStep) {
    const Local expected = reference.At(t);
    if (!(expected == previous)) {
      // Find the transition to the second and check both sides of it.
      int64_t low = t - kStep, high = t;
      while (high - low > 1) {
        const int64_t middle = low + (high - low) / 2;
        (reference.At(middle) == previous ? low : high) = middle;
      }
      for (const int64_t edge : {high - 1, high, high + 1}) {
        if (!(Ours(zone, edge) == reference.At(edge))) {
          ADD_FAILURE() << tz << " at " << edge << ": " << Ours(zone, edge) << " instead of "
                        << reference.At(edge);
          ++mismatches;
        }
      }
      previous = expected;
    }
    if (!(Ours(zone, t) == expected)) {
      ADD_FAILURE() << tz << " at " << t << ": " << Ours(zone, t) << " instead of " << expected;
      ++mismatches;
    }
  }
}

constexpr int64_t k1900 = -2208988800;
constexpr int64_t k1970 = 0;
constexpr int64_t k2100 = 4102444800;

TEST(TimeZoneFiles, AgreeWithTheCLibrary) {
  // Zones with two changes a year in either hemisphere, negative summer time (Dublin), summer time of two
  // hours (Troll), offsets of quarter and half hours, a zone that changed sides of the date line (Apia),
  // and zones without summer time.
  for (const char* name :
       {"Europe/Prague", "America/New_York", "Australia/Sydney", "America/Santiago", "Europe/Dublin",
        "Antarctica/Troll", "Pacific/Chatham", "America/St_Johns", "Asia/Kolkata", "Pacific/Apia",
        "Africa/Casablanca", "Asia/Tehran", "America/Sao_Paulo", "Asia/Tokyo", "Etc/UTC"}) {
    SCOPED_TRACE(name);
    const std::string bytes = testing::ReadFile(std::filesystem::path("/usr/share/zoneinfo") / name);
    ASSERT_FALSE(bytes.empty()) << "tzdata is not installed";
    const std::optional<TimeZone> zone = TimeZone::FromZoneFile(bytes, name);
    ASSERT_TRUE(zone.has_value());
    EXPECT_EQ(zone->Name(), name);
    CompareWithCLibrary(*zone, name, k1900, k2100);
  }
}

TEST(TimeZoneFiles, NegativeSummerTimeIsFlaggedAsTheCLibraryFlagsIt) {
  // Ireland's winter time and Morocco's hour back during Ramadan are the summer times of their zone files;
  // the time of the rest of the year is their standard time.
  const struct {
    const char* zone;
    int64_t at;
    bool summer;
    int32_t offset;
  } kCases[] = {
      {"Europe/Dublin", 1736899200, true, 0},          // 2025-01-15
      {"Europe/Dublin", 1752537600, false, 3600},      // 2025-07-15
      {"Africa/Casablanca", 1740787200, true, 0},      // 2025-03-01, in Ramadan
      {"Africa/Casablanca", 1752537600, false, 3600},  // 2025-07-15
      {"Europe/London", 1736899200, false, 0},         // for comparison: summer time in summer
      {"Europe/London", 1752537600, true, 3600},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.at));
    const std::optional<TimeZone> zone =
        TimeZone::FromZoneFile(testing::ReadFile(std::filesystem::path("/usr/share/zoneinfo") / c.zone));
    ASSERT_TRUE(zone.has_value());
    EXPECT_EQ(Ours(*zone, c.at), (Local{c.offset, c.summer}));
    EXPECT_EQ(Ours(*zone, c.at), CLibraryZone(c.zone).At(c.at));
  }
}

TEST(TimeZoneRules, AgreeWithTheCLibrary) {
  for (const char* rule :
       {"CET-1CEST,M3.5.0,M10.5.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3", "NZST-12NZDT,M9.5.0,M4.1.0/3",
        "<+0330>-3:30", "JST-9", "IST-1GMT0,M10.5.0,M3.5.0/1", "ABC5DEF,J60/2,J300/2",
        "GHI-5JKL-6,100/2,200/2", "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "MNO3PQR2:30,M4.1.0/1:30,M10.2.6/26"}) {
    SCOPED_TRACE(rule);
    const std::optional<TimeZone> zone = TimeZone::FromRule(rule);
    ASSERT_TRUE(zone.has_value());
    EXPECT_EQ(zone->Name(), "");
    CompareWithCLibrary(*zone, rule, k1970, k2100);
  }
}

TEST(TimeZoneRules, SummerTimeAllYear) {
  // The zone compiler's way of writing permanent summer time: from January 1st 00:00 to December 31st 25:00.
  // The C library answers "standard" for the first hours of each year in UTC here, because it takes the year
  // from universal time; the rule itself leaves no gap.
  const std::optional<TimeZone> zone = TimeZone::FromRule("EST5EDT,0/0,J365/25");
  ASSERT_TRUE(zone.has_value());
  for (int64_t t = k1970; t < k2100; t += 86400 / 3 + 11) {
    ASSERT_TRUE(zone->At(t).summerTime) << t;
    ASSERT_EQ(zone->At(t).utcOffset, -4 * 3600) << t;
  }
}

TEST(TimeZoneRules, Refused) {
  for (const char* rule :
       {"", "AB", "CET", "CET-", "CET-25", "CET-1CEST,M13.1.0,M10.5.0", "CET-1CEST,M3.5.0",
        "CET-1CEST,M3.6.0,M10.5.0", "CET-1CEST,M3.5.7,M10.5.0", "CET-1CEST,J0,J365",
        "CET-1CEST,M3.5.0/168,M10.5.0", "CET-1CEST,M3.5.0,M10.5.0x", "<AB>1", "<ABC1", "C3T-1"}) {
    EXPECT_FALSE(TimeZone::FromRule(rule).has_value()) << rule;
  }
}

TEST(TimeZoneRules, DatesLeftOutAreTheUnitedStatesRules) {
  const std::optional<TimeZone> zone = TimeZone::FromRule("ABC5DEF");
  ASSERT_TRUE(zone.has_value());
  // 2024: second Sunday of March (10th) 02:00 local to first Sunday of November (3rd) 02:00 local.
  EXPECT_FALSE(zone->At(1710054000 - 1).summerTime);
  EXPECT_TRUE(zone->At(1710054000).summerTime);
  EXPECT_EQ(zone->At(1710054000).utcOffset, -4 * 3600);
  EXPECT_EQ(zone->At(1710054000).abbreviation, "DEF");
  EXPECT_TRUE(zone->At(1730613600 - 1).summerTime);
  EXPECT_FALSE(zone->At(1730613600).summerTime);
  EXPECT_EQ(zone->City(), "ABC");
}

TEST(TimeZoneFiles, DamagedFilesAreRefusedNotTrusted) {
  const std::string bytes = testing::ReadFile("/usr/share/zoneinfo/Europe/Prague");
  ASSERT_GT(bytes.size(), 100u);
  // Every shorter piece of the file either reads as a zone or is refused; none reads outside the bytes.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    const std::optional<TimeZone> zone = TimeZone::FromZoneFile(std::string_view(bytes).substr(0, length));
    if (zone) zone->At(1700000000);
  }
  std::string wrongMagic = bytes;
  wrongMagic[0] = 'X';
  EXPECT_FALSE(TimeZone::FromZoneFile(wrongMagic).has_value());
  std::string hugeCount = bytes;
  hugeCount[32] = '\x7F';  // the v1 transition count
  EXPECT_FALSE(TimeZone::FromZoneFile(hugeCount).has_value());
}

TEST(PlatformTime, BrokenIntoTheDateTimeBlock) {
  const struct {
    const char* name;
    int64_t microseconds;
    DateTime block;
  } kCases[] = {
      {"the platform's day 0", 0, {0, 0, 0, 0, 0, 0, 0}},
      {"1970", kPlatformTimeOfUnixEpoch, {1970, 0, 0, 0, 0, 0, 0}},
      {"2.5 seconds", 2500000, {0, 0, 0, 0, 0, 2, 500000}},
      {"a leap day", kPlatformTimeOfUnixEpoch + 1709210096789012LL, {2024, 1, 28, 12, 34, 56, 789012}},
      {"year 0 is a leap year", 59LL * 86400 * 1000000, {0, 1, 28, 0, 0, 0, 0}},
      {"before day 0", -1, {-1, 11, 30, 23, 59, 59, 999999}},
  };
  for (const auto& c : kCases) EXPECT_EQ(BreakPlatformTime(c.microseconds), c.block) << c.name;
}

TEST(TimeZoneMachine, TzAndLocaltimeBelowTheRoot) {
  // Machine() is exercised through the locale and world tests; here only the fallbacks of a broken zone.
  testing::FixtureTree tree;
  tree.Write("usr/share/zoneinfo/Broken/Zone", "TZif2 but nothing after");
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  SystemRoot::Shared().Set(tree.Path());
  setenv("TZ", "Broken/Zone", 1);
  EXPECT_EQ(TimeZone::Machine().At(0).utcOffset, 0) << "a damaged zone file is UTC";
  setenv("TZ", "../../../etc/passwd", 1);
  EXPECT_EQ(TimeZone::Machine().Name(), "") << "names that climb out of the zone folder are no zones";
  SystemRoot::Shared().Set("/");
  if (old) {
    setenv("TZ", old->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
}

}  // namespace
}  // namespace trailmark::platform
