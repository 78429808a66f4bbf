#include "app/core/locale_text.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "app/core/history.h"

namespace kolvane {
namespace {

// The environment's locale; "C" when it names one the system does not have. Building it
// reads the system's locale data (about a millisecond), so the locale the environment names
// now is built once and kept until the environment names another (a history of 2,000 runs
// printed in 0.03 s instead of 1.5 s).
std::locale UserLocale() {
  std::string key;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "LC_", 3) == 0 || std::strncmp(*e, "LANG=", 5) == 0) (key += *e) += '\n';
  thread_local std::string builtFor;
  thread_local std::optional<std::locale> built;
  if (!built || key != builtFor) {
    try {
      built = std::locale("");
    } catch (const std::runtime_error&) {
      built = std::locale::classic();
    }
    builtFor = key;
  }
  return *built;
}

std::tm ToTm(const platform::DateParts& when) {
  std::tm tm = platform::DatePartsToTm(when);
  // When the parts do not encode as a date, the weekday stays as DatePartsToTm left it.
  platform::TDateTime value = 0;
  // The day of the week is the one field strftime needs that the parts do not carry.
  if (platform::TryEncodeDateTime(when, value)) tm.tm_wday = platform::DayOfWeek(value) - 1;
  return tm;
}

std::string Put(const std::locale& locale, const std::tm& tm, const char* format) {
  std::ostringstream out;
  out.imbue(locale);
  out << std::put_time(&tm, format);
  return out.str();
}

}  // namespace

std::string FormatThousands(int64_t value) {
  const std::locale locale = UserLocale();  // the facet lives as long as its locale
  const auto& punct = std::use_facet<std::numpunct<char>>(locale);
  return GroupDigits(value, punct.thousands_sep(), punct.grouping());
}

std::string GroupDigits(int64_t value, char separator, const std::string& grouping) {
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also covers the smallest int64_t, whose magnitude no int64_t
  // can hold.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  size_t index = 0;
  size_t pos = digits.size();
  while (!grouping.empty()) {
    // With sizes 3 and 2, 1234567 becomes 1234,567 and then 12,34,567; the last size repeats, but
    // with pos at 2 the loop stops before a separator would lead the number.
    const int size = grouping[std::min(index, grouping.size() - 1)];
    if (size <= 0 || size == CHAR_MAX || pos <= static_cast<size_t>(size)) break;
    pos -= static_cast<size_t>(size);
    digits.insert(pos, 1, separator);
    ++index;
  }
  return (negative ? "-" : "") + digits;
}

std::string HistoryDateText(const platform::DateParts& when) {
  return Put(UserLocale(), ToTm(when), "%A, %B %d, %Y");
}

std::string HistoryTimeText(const platform::DateParts& when) {
  const std::locale locale = UserLocale();
  // Minutes and seconds stay zero, so a 13 in the probe can only come from the hour.
  std::tm afternoon{};
  afternoon.tm_hour = 13;
  // A locale whose time of 13:00 shows no "13" writes a twelve-hour clock.
  const bool twelveHour = Put(locale, afternoon, "%X").find("13") == std::string::npos;
  const std::tm tm = ToTm(when);
  if (!twelveHour) return Put(locale, tm, "%H:%M");
  // Hours 0 and 12 both show as 12, and 15 shows as 3.
  const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  std::string marker = Put(locale, tm, "%p");
  return std::to_string(hour12) + Put(locale, tm, ":%M") + (marker.empty() ? "" : " " + marker);
}

std::string HistoryLineAt(const std::string& setName, const platform::DateParts& when) {
  return HistoryLine(setName, HistoryDateText(when), HistoryTimeText(when));
}

std::string HistoryLineNow(const std::string& setName) {
  return HistoryLineAt(setName, platform::DecodeDateTime(platform::Now()));
}

}  // namespace kolvane
