// Texts that follow the user's locale without a window toolkit: the totals' byte count with
// thousands separators ("%0.n"), and the date and time of a history line. The locale is the
// one the environment names (LC_ALL, LC_NUMERIC / LC_TIME, LANG), read afresh each call; a
// locale that is not installed counts as "C".
#pragma once

#include <cstdint>
#include <string>

#include "platform/datetime.h"

namespace kolvane {

// A whole number with the locale's thousands separator and grouping ("1,234,567").
std::string FormatThousands(int64_t value);
// The same with a given separator and grouping (numpunct's rule: sizes from the right, the
// last one repeating, 0 or CHAR_MAX ending the grouping).
std::string GroupDigits(int64_t value, char separator, const std::string& grouping);
// "dddd, mmmm dd, yyyy": full day name, full month name, two-digit day, four-digit year.
std::string HistoryDateText(const platform::DateParts& when);
// The locale's short time: hours and minutes; a locale that writes times with AM/PM gives
// the hour without a leading zero and the marker after a blank ("3:45 PM"), others "15:45".
std::string HistoryTimeText(const platform::DateParts& when);
// The history line of a run of `setName` at `when` (by default now).
std::string HistoryLineAt(const std::string& setName, const platform::DateParts& when);
std::string HistoryLineNow(const std::string& setName);

}  // namespace kolvane
