/*
 * Finds the machine's time zone and answers which offset, summer flag and abbreviation hold at a
 * Unix time. Machine chooses a source from TZ or /etc/localtime and passes it to FromZoneFile,
 * which decodes a TZif file, or to FromRule, which takes a POSIX rule; if neither works, the zone
 * is UTC. The result holds a sorted table of transitions, the types they switch to and an optional
 * rule, and At consults the rule only from the last transition on. The calendar functions between
 * days and dates serve both the rules and the breaking down of platform times.
 */
#include "platform/system/time_zone.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "frame/leave.h"
#include "platform/system/system_root.h"

namespace trailmark::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxZoneFileBytes = 1 << 20;
constexpr int64_t kSecondsPerDay = 86400;

bool IsLeap(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// C++ division truncates towards zero, while times before an epoch must fall into the earlier day:
// FloorDiv(-1, 86400) is -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Big-endian reader over the zone file; every read is checked against the end.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  // The reading methods advance without a test of their own, so a caller has to ask for the full
  // size of a block first. The count is compared with what is left, instead of being added to the
  // position, so a huge count cannot overflow.
  bool Has(uint64_t count) const { return count <= data_.size() - position_; }
  uint32_t U32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(data_[position_++]);
    return value;
  }
  int64_t Signed(int size) {
    // The cast to int32_t makes the widening to 64 bits keep the sign: four bytes of 0xFF give -1.
    if (size == 4) return static_cast<int32_t>(U32());
    // The high half is read in a statement of its own, because the order of two reads within one
    // expression would not be fixed.
    const uint64_t high = U32();
    return static_cast<int64_t>(high << 32 | U32());
  }
  uint8_t U8() { return static_cast<unsigned char>(data_[position_++]); }
  std::string_view Take(std::size_t count) {
    const std::string_view part = data_.substr(position_, count);
    position_ += count;
    return part;
  }
  void Skip(uint64_t count) { position_ += count; }
  std::string_view Rest() const { return data_.substr(position_); }

 private:
  std::string_view data_;
  std::size_t position_ = 0;
};

struct Counts {
  uint32_t isUt = 0, isStd = 0, leap = 0, time = 0, type = 0, chars = 0;
  // The size of the data after a header: each transition has a time and a one-byte type index,
  // each type takes 6 bytes, each leap second a time and 4 bytes. Two transitions, two types and 8
  // name bytes with 4-byte times give 8 + 2 + 12 + 8 = 30.
  uint64_t BlockSize(int timeSize) const {
    return uint64_t{time} * timeSize + time + uint64_t{type} * 6 + chars + uint64_t{leap} * (timeSize + 4) +
           isStd + isUt;
  }
};

bool ReadHeader(Bytes& in, char& version, Counts& counts) {
  // 44 is the whole header: 4 bytes of magic, 1 of version, 15 reserved and six counts of 4. This
  // one test covers the reads below.
  if (!in.Has(44)) return false;
  if (in.Take(4) != "TZif") return false;
  version = static_cast<char>(in.U8());
  in.Skip(15);
  counts.isUt = in.U32();
  counts.isStd = in.U32();
  counts.leap = in.U32();
  counts.time = in.U32();
  counts.type = in.U32();
  counts.chars = in.U32();
  // Limits far above every real zone keep a damaged header from asking for absurd amounts of memory.
  return counts.type >= 1 && counts.type <= 256 && counts.chars >= 1 && counts.chars <= 65536 &&
         counts.time <= 1000000 && counts.leap <= 100000 &&
         (counts.isUt == 0 || counts.isUt == counts.type) &&
         (counts.isStd == 0 || counts.isStd == counts.type);
}

// Parses [+-]hh[:mm[:ss]] with hours up to `maxHours`; the sign's meaning is the caller's.
bool ParseClock(std::string_view& text, int maxHours, int32_t& seconds) {
  int sign = 1;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  // Takes digits off the front of the shared text. The digit limit also keeps the value far from
  // overflowing an int.
  auto number = [&](int maxDigits, int& value) {
    int digits = 0;
    value = 0;
    while (!text.empty() && text.front() >= '0' && text.front() <= '9' && digits < maxDigits) {
      value = value * 10 + (text.front() - '0');
      text.remove_prefix(1);
      ++digits;
    }
    return digits > 0;
  };
  int hours = 0, minutes = 0, secs = 0;
  if (!number(3, hours) || hours > maxHours) return false;
  if (!text.empty() && text.front() == ':') {
    text.remove_prefix(1);
    if (!number(2, minutes) || minutes > 59) return false;
    if (!text.empty() && text.front() == ':') {
      text.remove_prefix(1);
      if (!number(2, secs) || secs > 59) return false;
    }
  }
  // The sign covers the whole time, not just the hours: "-3:30" gives -12600.
  seconds = sign * (hours * 3600 + minutes * 60 + secs);
  return true;
}

// Takes a name of at least three characters off the front, plain or in angle brackets. "CET-1CEST"
// yields "CET" and leaves "-1CEST"; "<+03>-3" yields "+03" and leaves "-3", as the brackets allow
// digits and signs.
bool ParseAbbreviation(std::string_view& text, std::string& name) {
  std::size_t length = 0;
  if (!text.empty() && text.front() == '<') {
    const std::size_t close = text.find('>');
    if (close == std::string_view::npos) return false;
    name = std::string(text.substr(1, close - 1));
    for (const char c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') return false;
    }
    text.remove_prefix(close + 1);
    return name.size() >= 3;
  }
  while (length < text.size() && std::isalpha(static_cast<unsigned char>(text[length]))) ++length;
  if (length < 3) return false;
  name = std::string(text.substr(0, length));
  text.remove_prefix(length);
  return true;
}

// Stops after four digits, so a longer number leaves its remaining digits in the text, where the
// caller's next check meets them.
bool ParseNumber(std::string_view& text, int low, int high, int& value) {
  int digits = 0;
  value = 0;
  while (!text.empty() && text.front() >= '0' && text.front() <= '9' && digits < 4) {
    value = value * 10 + (text.front() - '0');
    text.remove_prefix(1);
    ++digits;
  }
  return digits > 0 && value >= low && value <= high;
}

// "Europe/Prague" from ".../zoneinfo/Europe/Prague" (also the "posix/" and "right/" variants).
std::string NameAfterZoneinfo(std::string_view path) {
  const std::size_t at = path.rfind("zoneinfo/");
  if (at == std::string_view::npos) return {};
  std::string_view name = path.substr(at + 9);
  for (const std::string_view prefix : {"posix/", "right/"}) {
    if (name.starts_with(prefix)) name.remove_prefix(prefix.size());
  }
  return std::string(name);
}

// The name is going to be joined to a folder, so an absolute name or a ".." component is refused.
// Two dots inside a longer component, as in "a..b", pass.
bool SafeZoneName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  return name != ".." && !name.starts_with("../") && name.find("/../") == std::string_view::npos &&
         !name.ends_with("/..");
}

// A name of the time zone database ("Europe/Prague", "Etc/GMT+5"), not one of the entries of the zone folder
// that are no zones of their own: "localtime" (a link back to /etc/localtime) and "posixrules".
bool IsZoneName(std::string_view name) {
  if (!SafeZoneName(name) || name == "localtime" || name == "posixrules") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '+' ||
           c == '.';
  });
}

// The zone file that the Linux path `linuxPath` leads to, following symbolic links below the root (absolute
// targets name files of the machine the root describes), and in `name` the first zone name met on the way:
// the one the user chose, so that Europe/Bratislava stays Bratislava where it is a link to Europe/Prague.
std::optional<fs::path> FollowZoneLinks(fs::path linuxPath, std::string& name) {
  const SystemRoot& root = SystemRoot::Shared();
  linuxPath = linuxPath.lexically_normal();
  // The path itself is tried before any link is followed; as name is filled only while empty, the
  // earliest match stays.
  if (const std::string own = NameAfterZoneinfo(linuxPath.string()); name.empty() && IsZoneName(own))
    name = own;
  for (int depth = 0; depth < 40; ++depth) {  // the kernel's own limit of links in a path
    const fs::path host = root.Path(linuxPath.string());
    std::error_code ec;
    // A path that does not exist is no link either and is returned too; the caller notices when
    // reading the file fails.
    if (!fs::is_symlink(fs::symlink_status(host, ec))) return host;
    const fs::path target = fs::read_symlink(host, ec);
    if (ec) return std::nullopt;
    // Resolved lexically against the link's folder, so that no ".." leads out of the root.
    linuxPath = (target.is_absolute() ? target : linuxPath.parent_path() / target).lexically_normal();
    if (const std::string found = NameAfterZoneinfo(linuxPath.string()); name.empty() && IsZoneName(found))
      name = found;
  }
  // Reached after 40 links, which is how a cycle of links ends.
  return std::nullopt;
}

// The zone's name where the distribution keeps it beside a copied /etc/localtime: /etc/timezone (Debian and
// its derivatives, Gentoo), ZONE= or TIMEZONE= in /etc/sysconfig/clock (Red Hat, SUSE) or /etc/conf.d/clock
// (older Gentoo and OpenRC systems).
std::string NameFromSettingFiles() {
  const SystemRoot& root = SystemRoot::Shared();
  if (const auto line = ReadSystemLine(root.Path("/etc/timezone")); line && IsZoneName(*line)) return *line;
  for (const char* file : {"/etc/sysconfig/clock", "/etc/conf.d/clock"}) {
    std::string text;
    if (ReadFileUpTo(root.Path(file), text, 64 * 1024) != error::kNone) continue;
    std::string_view rest(text);
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = TrimBlanks(rest.substr(0, end));
      // An end of npos means the last line had no newline; the empty view then ends the loop.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view key = TrimBlanks(line.substr(0, equals));
      if (key != "ZONE" && key != "TIMEZONE") continue;
      std::string_view value = TrimBlanks(line.substr(equals + 1));
      // Quotes go only as a matching pair. The size test keeps a lone quote character from
      // counting as both ends.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      // A value that is no zone name does not end the search: later lines and the second file
      // still get their turn.
      if (IsZoneName(value)) return std::string(value);
    }
  }
  return {};
}

std::optional<TimeZone> LoadZoneFile(const fs::path& path, std::string name) {
  std::string bytes;
  if (ReadFileUpTo(path, bytes, kMaxZoneFileBytes) != error::kNone) return std::nullopt;
  return TimeZone::FromZoneFile(bytes, std::move(name));
}

}  // namespace

// Counts days from 1970-01-01, with month from 1 to 12 and day from 1. January and February are
// counted with the year before, which puts the leap day at the end of a year that starts in March.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Howard Hinnant's days_from_civil, exact for the whole proleptic Gregorian calendar.
  year -= month <= 2 ? 1 : 0;
  // For 1970-01-01 the year becomes 1969, so era is 4, yoe 369, doy 306 and doe 135080; 4 * 146097
  // + 135080 - 719468 = 0.
  const int64_t era = FloorDiv(year, 400);
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil: it splits the days into 400-year eras of 146097 days and works in
// years that start in March.
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  days += 719468;
  const int64_t era = FloorDiv(days, 146097);
  const int64_t doe = days - era * 146097;
  // The divisions take out the leap days so that 365 divides evenly into years: for day 0, doe is
  // 135080 and (135080 - 92 + 3 - 0) / 365 gives 369.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March as 0, so 10 and 11 are January and February, which belong to the
  // next calendar year.
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

DateTime BreakPlatformTime(int64_t microseconds) {
  constexpr int64_t kMicrosecondsPerDay = kSecondsPerDay * 1000000;
  // Rounding down keeps the time of day from going negative: -1 microsecond is day -1 at
  // 23:59:59.999999.
  const int64_t days = FloorDiv(microseconds, kMicrosecondsPerDay);
  const int64_t ofDay = microseconds - days * kMicrosecondsPerDay;
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days - 719528, year, month, day);  // day 0 of the platform is 719528 days before 1970
  DateTime block;
  block.year = static_cast<int32_t>(year);
  // Month and day are counted from 0 in the block, from 1 in the calendar functions.
  block.month = month - 1;
  block.day = day - 1;
  block.hour = static_cast<int32_t>(ofDay / 3600000000LL);
  block.minute = static_cast<int32_t>(ofDay / 60000000LL % 60);
  block.second = static_cast<int32_t>(ofDay / 1000000 % 60);
  block.microsecond = static_cast<int32_t>(ofDay % 1000000);
  return block;
}

// One type is always needed, since At and StandardAbbreviation fall back to the first; this is
// what makes a default zone UTC.
TimeZone::TimeZone() : types_{Type{0, false, "UTC"}} {}

// Decodes the blocks in file order, as each read starts where the last one ended. Truncated data
// or an index out of range gives nullopt, so At can use the stored indices without checking them.
std::optional<TimeZone> TimeZone::FromZoneFile(std::string_view data, std::string name) {
  Bytes in(data);
  char version = 0;
  Counts counts;
  if (!ReadHeader(in, version, counts)) return std::nullopt;
  int timeSize = 4;
  if (version >= '2') {
    // The 64-bit block follows the 32-bit one, with a header of its own.
    const uint64_t skip = counts.BlockSize(4);
    if (!in.Has(skip)) return std::nullopt;
    in.Skip(skip);
    if (!ReadHeader(in, version, counts)) return std::nullopt;
    timeSize = 8;
  }
  // This test covers the whole data block, so the loops below read without further checks.
  if (!in.Has(counts.BlockSize(timeSize))) return std::nullopt;

  TimeZone zone;
  // The default constructor has put UTC into the list; left there, it would shift every type index
  // by one.
  zone.types_.clear();
  zone.name_ = std::move(name);
  zone.transitions_.reserve(counts.time);
  for (uint32_t i = 0; i < counts.time; ++i) {
    const int64_t at = in.Signed(timeSize);
    // At searches this list by bisection, which needs strictly ascending times.
    if (!zone.transitions_.empty() && at <= zone.transitions_.back()) return std::nullopt;
    zone.transitions_.push_back(at);
  }
  zone.transitionTypes_.reserve(counts.time);
  for (uint32_t i = 0; i < counts.time; ++i) {
    const uint8_t type = in.U8();
    if (type >= counts.type) return std::nullopt;
    zone.transitionTypes_.push_back(type);
  }
  struct RawType {
    int32_t offset;
    bool summer;
    uint8_t designation;
  };
  // The types come before the characters they refer to, so their name positions are held here
  // until the names have been read.
  std::vector<RawType> raw;
  for (uint32_t i = 0; i < counts.type; ++i) {
    const int32_t offset = static_cast<int32_t>(in.U32());
    const uint8_t summer = in.U8();
    const uint8_t designation = in.U8();
    // Offsets beyond a day are not local times (RFC 8536 allows -89999 to 93599 seconds).
    if (offset < -89999 || offset > 93599 || summer > 1 || designation >= counts.chars) return std::nullopt;
    raw.push_back({offset, summer == 1, designation});
  }
  const std::string_view chars = in.Take(counts.chars);
  for (const RawType& type : raw) {
    // A name runs from its position to the next zero byte: in "LMT\0CET\0" position 4 gives "CET".
    // Several types may point into the same characters.
    const std::size_t end = chars.find('\0', type.designation);
    if (end == std::string_view::npos) return std::nullopt;
    zone.types_.push_back(
        {type.offset, type.summer, std::string(chars.substr(type.designation, end - type.designation))});
  }
  // Leap seconds and the two flag lists are not used, but must be passed over to reach the footer.
  in.Skip(uint64_t{counts.leap} * (timeSize + 4) + counts.isStd + counts.isUt);
  if (timeSize == 8) {
    // The footer: a newline, a POSIX rule (possibly empty), a newline. A damaged footer is ignored.
    const std::string_view rest = in.Rest();
    if (rest.size() >= 2 && rest.front() == '\n') {
      const std::size_t close = rest.find('\n', 1);
      if (close != std::string_view::npos && close > 1) zone.rule_ = ParseRule(rest.substr(1, close - 1));
    }
  }
  return zone;
}

std::optional<TimeZone> TimeZone::FromRule(std::string_view text) {
  std::optional<Rule> rule = ParseRule(text);
  if (!rule) return std::nullopt;
  TimeZone zone;
  // With no transitions, At goes straight to the rule; the type list still gets its entry so that
  // it is not empty.
  zone.types_ = {rule->standard};
  zone.rule_ = std::move(rule);
  return zone;
}

// Parses from left to right, each helper taking its part off the text.
// "CET-1CEST,M3.5.0,M10.5.0/3" gives CET at 3600, CEST at 7200, a start on the last Sunday of
// March at 02:00 and an end on the last Sunday of October at 03:00.
std::optional<TimeZone::Rule> TimeZone::ParseRule(std::string_view text) {
  Rule rule;
  int32_t clock = 0;
  if (!ParseAbbreviation(text, rule.standard.abbreviation) || !ParseClock(text, 24, clock))
    return std::nullopt;
  rule.standard.offset = -clock;  // POSIX offsets count west of Greenwich
  if (text.empty()) return rule;

  Type summer;
  summer.summer = true;
  if (!ParseAbbreviation(text, summer.abbreviation)) return std::nullopt;
  // Summer time is one hour ahead unless the rule gives an offset of its own, which replaces this
  // value.
  summer.offset = rule.standard.offset + 3600;
  if (!text.empty() && text.front() != ',') {
    if (!ParseClock(text, 24, clock)) return std::nullopt;
    summer.offset = -clock;
  }
  rule.summer = summer;
  auto parseDay = [&](RuleDay& day) {
    if (text.empty() || text.front() != ',') return false;
    text.remove_prefix(1);
    if (!text.empty() && text.front() == 'J') {
      text.remove_prefix(1);
      day.kind = RuleDay::Kind::kJulianNoLeap;
      if (!ParseNumber(text, 1, 365, day.number)) return false;
    } else if (!text.empty() && text.front() == 'M') {
      text.remove_prefix(1);
      day.kind = RuleDay::Kind::kMonthWeekDay;
      if (!ParseNumber(text, 1, 12, day.month) || text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
      if (!ParseNumber(text, 1, 5, day.week) || text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
      if (!ParseNumber(text, 0, 6, day.weekday)) return false;
    } else {
      day.kind = RuleDay::Kind::kZeroBased;
      if (!ParseNumber(text, 0, 365, day.number)) return false;
    }
    // The change happens at 02:00 unless a time follows. That time may be negative or exceed a
    // day, so "/-1" means 23:00 on the day before.
    day.time = 2 * 3600;
    if (!text.empty() && text.front() == '/') {
      text.remove_prefix(1);
      if (!ParseClock(text, 167, day.time)) return false;
    }
    return true;
  };
  if (text.empty()) {
    // No dates: the C library's default, the United States rules.
    rule.start = RuleDay{RuleDay::Kind::kMonthWeekDay, 0, 3, 2, 0, 2 * 3600};
    rule.end = RuleDay{RuleDay::Kind::kMonthWeekDay, 0, 11, 1, 0, 2 * 3600};
    return rule;
  }
  // Both dates are required once one is given, and anything left over makes the whole rule
  // invalid.
  if (!parseDay(rule.start) || !parseDay(rule.end) || !text.empty()) return std::nullopt;
  return rule;
}

// Returns seconds since 1970 on the local clock; the caller subtracts the offset in force before
// the change to get Unix time.
int64_t TimeZone::RuleDayStart(const RuleDay& day, int64_t year) {
  const int64_t january1 = DaysFromCivil(year, 1, 1);
  int64_t days = january1;
  switch (day.kind) {
    case RuleDay::Kind::kJulianNoLeap:
      // This form skips February 29, so day 60 is March 1 in every year: 59 days after January 1
      // in a common year, 60 in a leap year.
      days += day.number - 1 + (IsLeap(year) && day.number >= 60 ? 1 : 0);
      break;
    case RuleDay::Kind::kZeroBased:
      days += day.number;
      break;
    case RuleDay::Kind::kMonthWeekDay: {
      const int64_t first = DaysFromCivil(year, day.month, 1);
      // Sunday is 0, as in the rules. Adding 7 keeps the remainder from being negative before
      // 1970.
      const int firstWeekday = static_cast<int>(((first % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
      // Week 5 means the last such weekday, so the date may overshoot and is pulled back by weeks.
      // For M10.5.0 in 2024, October 1 is a Tuesday: 1 + 5 + 28 = 34, which becomes 27.
      int date = 1 + (day.weekday - firstWeekday + 7) % 7 + (day.week - 1) * 7;
      while (date > DaysInMonth(year, day.month)) date -= 7;
      days = first + date - 1;
      break;
    }
  }
  return days * kSecondsPerDay + day.time;
}

TimeZone::Local TimeZone::FromType(const Type& type) {
  return Local{type.offset, type.summer, type.abbreviation};
}

TimeZone::Local TimeZone::RuleAt(const Rule& rule, int64_t unixSeconds) {
  // Without a summer type the rule has no dates to compare, and standard time holds all year.
  if (!rule.summer) return FromType(rule.standard);
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(FloorDiv(unixSeconds + rule.standard.offset, kSecondsPerDay), year, month, day);
  // The start is given in standard time, the end in summer time.
  const int64_t start = RuleDayStart(rule.start, year) - rule.standard.offset;
  // For central Europe, 02:00 less 3600 seconds and 03:00 less 7200 seconds both give 01:00 UTC.
  const int64_t end = RuleDayStart(rule.end, year) - rule.summer->offset;
  // Where the start falls later in the year than the end, summer spans the new year, so the test
  // asks whether the time lies outside the winter between them.
  const bool summer = start < end ? (unixSeconds >= start && unixSeconds < end)
                                  : !(unixSeconds >= end && unixSeconds < start);  // southern hemisphere
  return FromType(summer ? *rule.summer : rule.standard);
}

TimeZone::Local TimeZone::At(int64_t unixSeconds) const {
  // The rule describes only the time after the table, so earlier times must come from the
  // transitions. Without a rule, the last transition's type stays in force.
  if (transitions_.empty() || unixSeconds >= transitions_.back()) {
    if (rule_) return RuleAt(*rule_, unixSeconds);
    if (transitions_.empty()) return FromType(types_.front());
  }
  // Also guarantees that the search below finds at least one transition at or before the time, so
  // subtracting 1 stays within the list.
  if (unixSeconds < transitions_.front()) return FromType(types_.front());
  // Finds the first transition after the time; the one before it is in force. A time equal to a
  // transition already has the new type.
  const auto after = std::upper_bound(transitions_.begin(), transitions_.end(), unixSeconds);
  return FromType(types_[transitionTypes_[static_cast<std::size_t>(after - transitions_.begin()) - 1]]);
}

// Prefers the rule, then the most recent transition to a type that is not summer time, so an
// abbreviation given up long ago is not returned; the first type is the last resort.
std::string TimeZone::StandardAbbreviation() const {
  if (rule_) return rule_->standard.abbreviation;
  for (auto type = transitionTypes_.rbegin(); type != transitionTypes_.rend(); ++type) {
    if (!types_[*type].summer) return types_[*type].abbreviation;
  }
  return types_.front().abbreviation;
}

std::string TimeZone::City() const {
  if (name_.empty()) {
    // A zone file's first type is usually the local mean time of the zone's city, "LMT", which names no
    // zone; "-00" is the database's mark for a zone whose local time is unknown.
    std::string abbreviation = StandardAbbreviation();
    if (abbreviation.empty() || abbreviation == "LMT" || abbreviation == "-00") return "Unknown";
    return abbreviation;
  }
  // "America/New_York" becomes "New York". Without a slash, npos + 1 wraps to 0 and the whole name
  // is kept.
  std::string city = name_.substr(name_.rfind('/') + 1);
  std::replace(city.begin(), city.end(), '_', ' ');
  return city;
}

TimeZone TimeZone::Machine() {
  const SystemRoot& root = SystemRoot::Shared();
  const char* variable = std::getenv("TZ");
  std::string_view setting = variable != nullptr ? variable : "";
  // POSIX allows a colon before an implementation-defined setting; it is no part of the name.
  if (!setting.empty() && setting.front() == ':') setting.remove_prefix(1);
  // Without TZ, and with TZ naming the default file itself (as containers and systemd units often set it),
  // the C library reads /etc/localtime.
  if (variable == nullptr || setting == "/etc/localtime") {
    std::string name;
    const std::optional<fs::path> file = FollowZoneLinks("/etc/localtime", name);
    // The name from the links wins; the setting files matter where /etc/localtime is a plain copy.
    if (name.empty()) name = NameFromSettingFiles();
    if (file) {
      if (auto zone = LoadZoneFile(*file, name)) return std::move(*zone);
    }
    return TimeZone();
  }
  // A TZ that is set but empty means UTC, unlike an unset one, which was handled above.
  if (setting.empty()) return TimeZone();
  if (setting.front() == '/') {
    std::string name;
    if (const std::optional<fs::path> file = FollowZoneLinks(std::string(setting), name)) {
      if (auto zone = LoadZoneFile(*file, name)) return std::move(*zone);
    }
  } else if (SafeZoneName(setting)) {
    std::string directory = "/usr/share/zoneinfo";
    // Only an absolute TZDIR is accepted, and it is still taken below the system root.
    if (const char* tzdir = std::getenv("TZDIR"); tzdir != nullptr && *tzdir == '/') directory = tzdir;
    if (auto zone = LoadZoneFile(root.Path(directory) / std::string(setting), std::string(setting)))
      return std::move(*zone);
  }
  // Reached when no zone file could be loaded, so a file named like a rule takes precedence.
  // "CET-1CEST" normally names no file and is parsed here.
  if (auto zone = FromRule(setting)) return std::move(*zone);
  return TimeZone();
}

}  // namespace trailmark::platform
