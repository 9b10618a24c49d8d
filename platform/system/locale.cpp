/*
 * Turns the C library's locale data and the machine's time zone into the numeric codes of a
 * LocaleRecord. A format text is split into tokens, Separate picks out its fields and the
 * characters between them, and DateFormatOf and TimeFormatOf read their codes from that; AmPmOf
 * works on the tokens directly. TakeLocaleSnapshot drives this with one CategoryLocale per
 * category, which must outlive the views taken from it. Summer time is found by asking the zone
 * about two fixed days of the year.
 */
#include "platform/system/locale.h"
#include "platform/system/record_fields.h"

#include <langinfo.h>
#include <locale.h>

#include <climits>
#include <ctime>
#include <vector>

#include "platform/system/system_root.h"
#include "platform/system/time_zone.h"

namespace trailmark::platform {
namespace {

using namespace locale_code;

// One category of the environment's locale (LC_ALL, LC_<category>, LANG), or "C" when that is not installed.
class CategoryLocale {
 public:
  // If even "C" can't be had, the handle stays null, which is why the readers below test it and
  // give a neutral value.
  explicit CategoryLocale(int mask) {
    locale_ = newlocale(mask, "", static_cast<locale_t>(nullptr));
    if (locale_ == static_cast<locale_t>(nullptr))
      locale_ = newlocale(mask, "C", static_cast<locale_t>(nullptr));
  }
  ~CategoryLocale() {
    if (locale_ != static_cast<locale_t>(nullptr)) freelocale(locale_);
  }
  // A copy would free the same handle a second time.
  CategoryLocale(const CategoryLocale&) = delete;
  CategoryLocale& operator=(const CategoryLocale&) = delete;

  // The view points into the locale's own storage, so a caller that keeps the text beyond this
  // object's life must copy it.
  std::string_view Text(nl_item item) const {
    if (locale_ == static_cast<locale_t>(nullptr)) return {};
    const char* text = nl_langinfo_l(item, locale_);
    return text == nullptr ? std::string_view() : std::string_view(text);
  }
  // A one-byte item (frac_digits and the like); -1 where the locale leaves it unspecified.
  int Byte(nl_item item) const {
    if (locale_ == static_cast<locale_t>(nullptr)) return -1;
    const char* text = nl_langinfo_l(item, locale_);
    // Reading the byte as signed gives -1 for 0xFF even where plain char is unsigned.
    return text == nullptr ? -1 : static_cast<signed char>(text[0]);
  }
  // A word item (week-1stday), which the C library hands out in the pointer itself.
  uint32_t Word(nl_item item) const {
    if (locale_ == static_cast<locale_t>(nullptr)) return 0;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(nl_langinfo_l(item, locale_)));
  }

 private:
  locale_t locale_;
};

struct Token {
  bool literal = true;
  char conversion = 0;
  std::string text;
};

// Joins neighbouring literals, so the text between two conversions is a single token. AmPmOf
// relies on that when it looks at one neighbour of %p.
void AppendLiteral(std::vector<Token>& tokens, std::string_view text) {
  if (tokens.empty() || !tokens.back().literal) tokens.push_back(Token{});
  tokens.back().text.append(text);
}

// The strftime format as literals and conversions, with %D, %F, %T, %R and %r spelled out.
void Tokenize(std::string_view format, std::string_view amPmFormat, int depth, std::vector<Token>& tokens) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      AppendLiteral(tokens, format.substr(i, 1));
      continue;
    }
    // Flags, widths and the E and O modifiers don't change which field is meant, so "%-d" and
    // "%Ey" give d and y. A format that ends here, such as "%H:%", loses the unfinished
    // conversion.
    ++i;
    while (i < format.size() &&
           std::string_view("-_0^#123456789EO").find(format[i]) != std::string_view::npos)
      ++i;
    if (i >= format.size()) break;
    const char conversion = format[i];
    auto expand = [&](std::string_view text) {
      // The am/pm format may itself contain %r, which would recurse without end. Two levels are
      // enough for a %r whose text holds %T.
      if (depth < 2) Tokenize(text, amPmFormat, depth + 1, tokens);
    };
    switch (conversion) {
      case '%':
        AppendLiteral(tokens, "%");
        break;
      case 'n':
        AppendLiteral(tokens, "\n");
        break;
      case 't':
        AppendLiteral(tokens, "\t");
        break;
      case 'D':
        expand("%m/%d/%y");
        break;
      case 'F':
        expand("%Y-%m-%d");
        break;
      case 'T':
        expand("%H:%M:%S");
        break;
      case 'R':
        expand("%H:%M");
        break;
      case 'r':
        expand(amPmFormat.empty() ? std::string_view("%I:%M:%S %p") : amPmFormat);
        break;
      default:
        // Other conversions stay as tokens, since Separate must see them to drop the text beside
        // them.
        tokens.push_back(Token{false, conversion, {}});
    }
  }
}

std::vector<Token> Tokens(std::string_view format, std::string_view amPmFormat = {}) {
  std::vector<Token> tokens;
  Tokenize(format, amPmFormat, 0, tokens);
  return tokens;
}

// The character code of the first character of `text`: its Unicode value when it is UTF-8, else the byte.
int32_t FirstCharacter(std::string_view text) {
  if (text.empty()) return 0;
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
  if (lead < 0x80 || length == 1 || text.size() < length) return lead;
  // The mask keeps the lead byte's payload: 5 bits for two bytes, 4 for three, 3 for four. For E5
  // B9 B4 the code goes from 5 to 0x179 to 0x5E74.
  int32_t code = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[i]);
    // A byte that doesn't continue the character shows that the text isn't UTF-8, so the lead byte
    // stands for itself.
    if ((next & 0xC0) != 0x80) return lead;
    code = code << 6 | (next & 0x3F);
  }
  return code;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

enum class Field { kNone, kDay, kMonth, kYear, kHour24, kHour12, kMinute, kSecond, kAmPm };

// Month names count as the month, and the century and the ISO week year as the year. A weekday
// gives kNone.
Field DateField(char conversion) {
  switch (conversion) {
    case 'd':
    case 'e':
      return Field::kDay;
    case 'm':
    case 'b':
    case 'B':
    case 'h':
      return Field::kMonth;
    case 'y':
    case 'Y':
    case 'C':
    case 'G':
    case 'g':
      return Field::kYear;
    default:
      return Field::kNone;
  }
}

Field TimeField(char conversion) {
  switch (conversion) {
    case 'H':
    case 'k':
      return Field::kHour24;
    case 'I':
    case 'l':
      return Field::kHour12;
    case 'M':
      return Field::kMinute;
    case 'S':
      return Field::kSecond;
    case 'p':
    case 'P':
      return Field::kAmPm;
    default:
      return Field::kNone;
  }
}

// The separators around the first three fields; other conversions (a weekday, a zone) and the am/pm symbol
// with the blanks beside it are no separators.
template <class Classify>
std::array<Field, 3> Separate(const std::vector<Token>& tokens, Classify classify,
                              std::array<int32_t, 4>& separators) {
  // Slot i gets the character before field i, and the slot after the last field gets what follows
  // it, so three fields fill all four. `pending` gathers the literal text since the last field.
  std::array<Field, 3> fields{Field::kNone, Field::kNone, Field::kNone};
  std::size_t count = 0;
  std::string pending;
  bool dropLeadingBlanks = false;
  for (const Token& token : tokens) {
    if (token.literal) {
      std::string_view text = token.text;
      if (dropLeadingBlanks) {
        while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
        dropLeadingBlanks = false;
      }
      pending.append(text);
      continue;
    }
    const Field field = classify(token.conversion);
    // In "%I:%M:%S %p" the blank before %p is removed here, so the separator after the seconds is
    // 0. The flag does the same for blanks after the symbol.
    if (field == Field::kAmPm) {
      while (!pending.empty() && IsBlank(pending.back())) pending.pop_back();
      dropLeadingBlanks = true;
      continue;
    }
    if (field == Field::kNone || count == 3) {
      // Another conversion (a weekday, a zone name) takes the blanks around it with it.
      pending.clear();
      // In "%a %d.%m.%Y" this flag skips the blank after %a, giving 0, '.', '.', 0; without it the
      // first separator would be a space.
      dropLeadingBlanks = true;
      continue;
    }
    separators[count] = FirstCharacter(pending);
    fields[count++] = field;
    pending.clear();
  }
  // `count` is at most 3, so the index stays within the four slots.
  if (count > 0) separators[count] = FirstCharacter(pending);
  return fields;
}

}  // namespace

FieldOrder DateFormatOf(std::string_view dateFormat) {
  FieldOrder order;
  const std::array<Field, 3> fields = Separate(Tokens(dateFormat), DateField, order.separators);
  auto position = [&](Field field) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i] == field) return static_cast<int>(i);
    }
    // An absent field sorts behind the three real positions. With an empty format all three are
    // equal and the result is American.
    return 3;
  };
  const int day = position(Field::kDay), month = position(Field::kMonth), year = position(Field::kYear);
  // "%Y-%m-%d" puts the year at 0, ahead of both others; "%d.%m.%Y" has day 0 before month 1 and
  // is European.
  if (year < day && year < month) {
    order.format = kDateJapanese;
  } else if (day < month) {
    order.format = kDateEuropean;
  } else {
    order.format = kDateAmerican;
  }
  return order;
}

FieldOrder TimeFormatOf(std::string_view timeFormat, std::string_view amPmFormat) {
  FieldOrder order;
  order.format = kTime24;
  const std::array<Field, 3> fields = Separate(Tokens(timeFormat, amPmFormat), TimeField, order.separators);
  // The first hour conversion decides; a format without one keeps the 24-hour code.
  for (const Field field : fields) {
    if (field == Field::kHour12) order.format = kTime12;
    if (field == Field::kHour12 || field == Field::kHour24) break;
  }
  return order;
}

void AmPmOf(std::string_view amPmFormat, int32_t& position, int32_t& spaceBetween) {
  // These values stand when the format is empty or has no am/pm conversion.
  position = kAfter;
  spaceBetween = 1;
  const std::vector<Token> tokens = Tokens(amPmFormat);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].literal || TimeField(tokens[i].conversion) != Field::kAmPm) continue;
    bool timeBefore = false;
    for (std::size_t j = 0; j < i; ++j) {
      const Field field = tokens[j].literal ? Field::kNone : TimeField(tokens[j].conversion);
      timeBefore = timeBefore || (field != Field::kNone && field != Field::kAmPm);
    }
    position = timeBefore ? kAfter : kBefore;
    // `i - 1` can't wrap, because a time field before %p means that i is at least 1; `i + 1` may
    // pass the end and is checked next. For "%p %I:%M" the neighbour is token 1, a blank, so the
    // result is kBefore with a space.
    const std::size_t beside = timeBefore ? i - 1 : i + 1;
    const bool blank = beside < tokens.size() && tokens[beside].literal && !tokens[beside].text.empty() &&
                       IsBlank(timeBefore ? tokens[beside].text.back() : tokens[beside].text.front());
    spaceBetween = blank ? 1 : 0;
    return;
  }
}

uint32_t WorkDaysOf(uint32_t week1stDay, int firstWorkday) {
  int64_t year = week1stDay / 10000;
  int month = static_cast<int>(week1stDay / 100 % 100);
  int day = static_cast<int>(week1stDay % 100);
  if (month < 1 || month > 12 || day < 1 || day > 31) {
    year = 1997, month = 11, day = 30;  // the C library's own default, a Sunday
  }
  // An unspecified item, -1 from Byte, becomes the second listed day: Monday when the list starts
  // on a Sunday.
  if (firstWorkday < 1 || firstWorkday > 7) firstWorkday = 2;
  const int64_t days = DaysFromCivil(year, month, day);
  // Adding 7 keeps the remainder from going negative before 1970. For 19971130 the day number is
  // 10195, remainder 3, and 13 % 7 = 6 is Sunday; with `firstWorkday` 2, `first` is 7 % 7 = 0 and
  // the mask 0x1F.
  const int listStart = static_cast<int>(((days % 7) + 7 + 3) % 7);  // Monday 0; 1970-01-01 was a Thursday
  const int first = (listStart + firstWorkday - 1) % 7;
  uint32_t mask = 0;
  // The modulo wraps past Sunday: a work week starting there (6) sets bits 6, 0, 1, 2 and 3, or
  // 0x4F.
  for (int i = 0; i < 5; ++i) mask |= 1u << ((first + i) % 7);
  return mask;
}

int32_t TakeLocaleSnapshot(LocaleRecord& record) {
  // The two summer time fields are written further down under conditions, so a reused record would
  // keep old values without this.
  record = LocaleRecord{};

  const CategoryLocale time(LC_TIME_MASK);
  const std::string_view amPmFormat = time.Text(T_FMT_AMPM);
  const FieldOrder date = DateFormatOf(time.Text(D_FMT));
  record.dateFormat = date.format;
  record.dateSeparators = date.separators;
  const FieldOrder clock = TimeFormatOf(time.Text(T_FMT), amPmFormat);
  record.timeFormat = clock.format;
  record.timeSeparators = clock.separators;
  AmPmOf(amPmFormat, record.amPmSymbolPosition, record.amPmSpaceBetween);
  // The first item is a number in place of a pointer, so it must go through Word; Byte or Text
  // would follow it as an address.
  record.workDays = WorkDaysOf(time.Word(_NL_TIME_WEEK_1STDAY), time.Byte(_NL_TIME_FIRST_WORKDAY));

  const CategoryLocale money(LC_MONETARY_MASK);
  // Unspecified items (the "C" locale's -1) count as "before", no space, no decimals, no brackets, no triads.
  record.currencySymbolPosition = money.Byte(__P_CS_PRECEDES) == 0 ? kAfter : kBefore;
  // 1: a space parts symbol and amount (2 puts it between symbol and sign instead).
  record.currencySpaceBetween = money.Byte(__P_SEP_BY_SPACE) == 1 ? 1 : 0;
  const int decimals = money.Byte(__FRAC_DIGITS);
  record.currencyDecimalPlaces = decimals >= 0 ? decimals : 0;
  record.currencyNegativeInBrackets = money.Byte(__N_SIGN_POSN) == 0 ? 1 : 0;
  const std::string_view grouping = money.Text(__MON_GROUPING);
  record.currencyTriadsAllowed = !grouping.empty() && grouping[0] > 0 && grouping[0] != CHAR_MAX ? 1 : 0;

  const CategoryLocale measurement(LC_MEASUREMENT_MASK);
  const int32_t units = measurement.Byte(_NL_MEASUREMENT_MEASUREMENT) == 2 ? kUnitsImperial : kUnitsMetric;
  record.generalUnits = record.shortDistanceUnits = record.longDistanceUnits = units;

  const TimeZone zone = TimeZone::Machine();
  // One moment serves the offset, the year and the summer time flag, so they agree with each
  // other.
  const int64_t now = std::time(nullptr);
  const TimeZone::Local local = zone.At(now);
  record.utcOffset = local.utcOffset;
  // The home zone's summer time rule: European for the zones of Europe, else northern or southern by the half
  // of the year it falls in.
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(now / 86400, year, month, day);
  const bool summerInJanuary = zone.At(DaysFromCivil(year, 1, 15) * 86400).summerTime;
  const bool summerInJuly = zone.At(DaysFromCivil(year, 7, 15) * 86400).summerTime;
  // `local.summerTime` covers a zone whose present summer time touches neither sample day, and
  // ensures that a rule is set before the last step uses it. Outside Europe, summer time in
  // January gives 0x4, and 0x40000004 in force while it lasts.
  if (summerInJanuary || summerInJuly || local.summerTime) {
    record.homeSummerZone = zone.Name().starts_with("Europe/") ? kZoneEuropean
                            : summerInJanuary                  ? kZoneSouthern
                                                               : kZoneNorthern;
  }
  if (local.summerTime) record.summerZonesInForce = record.homeSummerZone | kZoneHome;
  return 0;
}

std::string CurrentCurrencySymbol() {
  const CategoryLocale money(LC_MONETARY_MASK);
  // The string is built before `money` is destroyed, which frees the text it is taken from.
  return std::string(CutUtf8(money.Text(__CURRENCY_SYMBOL), 8));
}

}  // namespace trailmark::platform
