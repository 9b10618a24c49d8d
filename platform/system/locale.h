// The handheld's locale settings from the C library's locale and the machine's time zone.
//
// The locale is the one the environment names, as for the `locale` command: LC_ALL, else LC_<category>, else
// LANG, per category; a locale that is not installed counts as "C". Codes follow the handheld's enumerations:
// see the constants below and docs/machstat.md.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace trailmark::platform {

namespace locale_code {
inline constexpr int32_t kDateAmerican = 0;  // month, day, year
inline constexpr int32_t kDateEuropean = 1;  // day, month, year
inline constexpr int32_t kDateJapanese = 2;  // year, month, day
inline constexpr int32_t kTime12 = 0;
inline constexpr int32_t kTime24 = 1;
inline constexpr int32_t kBefore = 0;  // currency symbol or am/pm before the amount or time
inline constexpr int32_t kAfter = 1;
inline constexpr int32_t kUnitsImperial = 0;
inline constexpr int32_t kUnitsMetric = 1;
// Summer time zones.
inline constexpr uint32_t kZoneEuropean = 0x1;
inline constexpr uint32_t kZoneNorthern = 0x2;
inline constexpr uint32_t kZoneSouthern = 0x4;
inline constexpr uint32_t kZoneHome = 0x40000000;
}  // namespace locale_code

struct LocaleRecord {
  int32_t utcOffset = 0;  // seconds east of Greenwich, summer time included
  int32_t dateFormat = locale_code::kDateAmerican;
  int32_t timeFormat = locale_code::kTime24;
  int32_t currencySymbolPosition = locale_code::kBefore;
  int32_t currencySpaceBetween = 0;
  int32_t currencyDecimalPlaces = 0;
  int32_t currencyNegativeInBrackets = 0;
  int32_t currencyTriadsAllowed = 0;
  std::array<int32_t, 4> dateSeparators{};  // character codes; 0 for none
  std::array<int32_t, 4> timeSeparators{};
  int32_t amPmSymbolPosition = locale_code::kAfter;
  int32_t amPmSpaceBetween = 1;
  uint32_t summerZonesInForce = 0;
  uint32_t homeSummerZone = 0;
  uint32_t workDays = 0x1F;  // bit d for day d, day 0 Monday
  int32_t generalUnits = locale_code::kUnitsMetric;
  int32_t shortDistanceUnits = locale_code::kUnitsMetric;
  int32_t longDistanceUnits = locale_code::kUnitsMetric;
};

// A fresh snapshot of the environment's locale and the machine's time zone at this moment: 0.
int32_t TakeLocaleSnapshot(LocaleRecord& record);
// The environment's currency symbol (LC_MONETARY), at most 8 bytes, cut before a character that does not fit.
std::string CurrentCurrencySymbol();

// How the C library's format texts become the record's codes (exposed for the tests).
struct FieldOrder {
  int32_t format = 0;
  std::array<int32_t, 4> separators{};  // the first character before, between and after the three fields
};
// From D_FMT ("%d.%m.%Y"): the date format code and the four separators.
FieldOrder DateFormatOf(std::string_view dateFormat);
// From T_FMT ("%H:%M:%S"): the time format code and the separators; `amPmFormat` stands for %r.
FieldOrder TimeFormatOf(std::string_view timeFormat, std::string_view amPmFormat);
// From T_FMT_AMPM ("%I:%M:%S %p"): the am/pm position code and whether a space parts it from the time.
void AmPmOf(std::string_view amPmFormat, int32_t& position, int32_t& spaceBetween);
// The work days (bit 0 Monday) of a locale whose week is listed from the date `week1stDay` (YYYYMMDD) and
// whose first work day is the `firstWorkday`-th of that list: five days in a row from it.
uint32_t WorkDaysOf(uint32_t week1stDay, int firstWorkday);

}  // namespace trailmark::platform
