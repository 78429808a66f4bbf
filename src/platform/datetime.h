// Date-time values and MS-DOS date-times.
//
// A date-time value (TDateTime) counts days since 1899-12-30 00:00 local time, the fraction
// being the time of day, as the Windows toolkit does. An MS-DOS date-time packs a local time
// into 32 bits: date in the high half (year-1980:7, month:4, day:5), time in the low half
// (hour:5, minute:6, second/2:5).
#pragma once

#include <cstdint>
#include <ctime>

namespace kolvane::platform {

using TDateTime = double;

struct DateParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

// The parts' date and time of day as a std::tm; the day of the week, the day of the year
// and summer time are left at 0 for the caller.
std::tm DatePartsToTm(const DateParts& parts);

// The current local time.
TDateTime Now();
// A date-time value from its parts, and back. false when the parts are out of range.
bool TryEncodeDateTime(const DateParts& parts, TDateTime& value);
DateParts DecodeDateTime(TDateTime value);
// Day of the week of a date-time value, 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);

// An MS-DOS date-time to a date-time value; false when a field is out of range (month 0, ...).
bool TryDosDateTimeToDateTime(uint32_t dos, TDateTime& value);
// A date-time value to an MS-DOS date-time (seconds rounded down to even; years before
// 1980 give 1980-01-01 00:00, years after 2107 its last second).
uint32_t DateTimeToDosDateTime(TDateTime value);

// Host time (seconds since the Unix epoch) to and from a local MS-DOS date-time (TZ is
// read again on every call); DosDateTimeToUnix gives -1 for an invalid date-time.
uint32_t UnixToDosDateTime(int64_t unixSeconds);
int64_t DosDateTimeToUnix(uint32_t dos);

}  // namespace kolvane::platform
