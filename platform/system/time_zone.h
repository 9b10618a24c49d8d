// The machine's time zone as the C library finds it: the TZ variable, else /etc/localtime, both below the
// system root. Zone files are read in the time zone database's binary format (versions 1 to 4), with the
// POSIX rule at their end for times after the last transition; TZ may also hold such a rule itself.
// A zone that cannot be found or read is UTC, as in the C library. A zone name with a ".." component is
// refused, so that TZ cannot lead out of the zone folder.
//
// The zone's name, which the zone file itself does not hold, is TZ's, else the first name in the zone
// folder that the links from /etc/localtime pass through, else the one /etc/timezone, /etc/sysconfig/clock
// or /etc/conf.d/clock gives for a copied /etc/localtime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trailmark::platform {

class TimeZone {
 public:
  struct Local {
    int32_t utcOffset = 0;  // seconds east of Greenwich, summer time included
    bool summerTime = false;
    std::string abbreviation = "UTC";
  };

  // UTC.
  TimeZone();

  // The machine's zone, read afresh.
  static TimeZone Machine();
  // The zone in the bytes of a zone file; nothing when they are not one.
  static std::optional<TimeZone> FromZoneFile(std::string_view bytes, std::string name = {});
  // The zone of a POSIX rule such as "CET-1CEST,M3.5.0,M10.5.0/3"; nothing when the text is not one.
  static std::optional<TimeZone> FromRule(std::string_view rule);

  // Local time at `unixSeconds` (seconds since 1970-01-01 00:00 UTC).
  Local At(int64_t unixSeconds) const;

  // The zone's name in the time zone database ("Europe/Prague"), empty for a rule or an unknown zone.
  const std::string& Name() const { return name_; }
  // The city the zone is named after: the last part of its name with '_' as spaces ("Europe/Prague" gives
  // "Prague", "America/Argentina/Buenos_Aires" "Buenos Aires"); for a zone without a name, the abbreviation
  // of its standard time now ("CET" for a copy of Prague's file), or "Unknown" when that is none ("LMT",
  // "-00").
  std::string City() const;
  // The abbreviation of the standard time of the zone's rule or of its last transitions.
  std::string StandardAbbreviation() const;

 private:
  struct Type {
    int32_t offset = 0;
    bool summer = false;
    std::string abbreviation;
  };
  // A day of a POSIX rule: Jn (1-365, never February 29), n (0-365) or Mm.w.d, with a time of day that may
  // lie outside 0-24 hours.
  struct RuleDay {
    enum class Kind { kJulianNoLeap, kZeroBased, kMonthWeekDay } kind = Kind::kMonthWeekDay;
    int number = 0;  // Jn, n
    int month = 0, week = 0, weekday = 0;
    int32_t time = 2 * 3600;
  };
  struct Rule {
    Type standard;
    std::optional<Type> summer;
    RuleDay start, end;
  };

  static std::optional<Rule> ParseRule(std::string_view text);
  static int64_t RuleDayStart(const RuleDay& day, int64_t year);  // seconds since 1970, local midnight based
  static Local FromType(const Type& type);
  static Local RuleAt(const Rule& rule, int64_t unixSeconds);

  std::vector<int64_t> transitions_;
  std::vector<uint8_t> transitionTypes_;
  std::vector<Type> types_;
  std::optional<Rule> rule_;
  std::string name_;
};

// The handheld's date-time block: month and day count from 0 (0 is January, 0 the first of the month).
struct DateTime {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
  bool operator==(const DateTime&) const = default;
};
// The platform's 64-bit time (microseconds since 0000-01-01 00:00, proleptic Gregorian calendar) as a
// date-time block.
DateTime BreakPlatformTime(int64_t microseconds);
// The platform time of 1970-01-01 00:00 UTC.
constexpr int64_t kPlatformTimeOfUnixEpoch = 62167219200LL * 1000000;  // 719528 days

// Days from 1970-01-01 to the proleptic Gregorian date (month 1-12, day 1-31); and back.
int64_t DaysFromCivil(int64_t year, int month, int day);
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day);

}  // namespace trailmark::platform
