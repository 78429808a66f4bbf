// Date-time values and MS-DOS date-times.
//
// Days are counted with the proleptic Gregorian calendar. A value before 1899-12-30 keeps
// its time of day as a positive fraction behind a negative day number (-1.25 is 1899-12-29
// 06:00), as the Windows toolkit does.
#include "platform/datetime.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

namespace kolvane::platform {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Days since 1970-01-01 of a civil date (the well-known era algorithm).
constexpr int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 1970-01-01
}
constexpr int64_t kEpochDelta = DaysFromCivil(1970, 1, 1) - DaysFromCivil(1899, 12, 30);
static_assert(kEpochDelta == 25569, "1970-01-01 is day 25569 of the toolkit's calendar");

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Day number (toolkit calendar) and milliseconds of the day of a value.
void Split(TDateTime value, int64_t& day, int64_t& ms) {
  double whole = std::trunc(value);
  double frac = std::fabs(value - whole);
  day = static_cast<int64_t>(whole);
  ms = std::llround(frac * kMsPerDay);
  if (ms >= kMsPerDay) {  // rounding carried into the next day
    ms -= kMsPerDay;
    day += value < 0 ? -1 : 1;
  }
}

constexpr uint32_t kDos1980 = (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00

uint32_t PackDos(int y, int mo, int d, int h, int mi, int s) {
  if (y < 1980) return kDos1980;
  if (y > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  return (static_cast<uint32_t>(y - 1980) << 25) | (static_cast<uint32_t>(mo) << 21) |
         (static_cast<uint32_t>(d) << 16) | (static_cast<uint32_t>(h) << 11) |
         (static_cast<uint32_t>(mi) << 5) | static_cast<uint32_t>(s / 2);
}

bool UnpackDos(uint32_t dos, DateParts& p) {
  p.Year = static_cast<int>(dos >> 25) + 1980;
  p.Month = static_cast<int>((dos >> 21) & 0x0F);
  p.Day = static_cast<int>((dos >> 16) & 0x1F);
  p.Hour = static_cast<int>((dos >> 11) & 0x1F);
  p.Minute = static_cast<int>((dos >> 5) & 0x3F);
  p.Second = static_cast<int>(dos & 0x1F) * 2;
  p.MilliSecond = 0;
  return p.Month >= 1 && p.Month <= 12 && p.Day >= 1 && p.Day <= DaysInMonth(p.Year, p.Month) &&
         p.Hour <= 23 && p.Minute <= 59 && p.Second <= 58;
}

// Brings the time zone up to date with TZ. tzset with TZ unset looks at /etc/localtime
// on every call (a stat a file when many are stamped), so it runs only when TZ has changed
// since the last call; localtime_r itself does not read the zone again.
void CurrentTimeZone() {
  static std::mutex mu;
  static bool known = false;
  static std::optional<std::string> last;
  const char* tz = std::getenv("TZ");
  std::lock_guard lock(mu);
  if (known && (tz ? last && *last == tz : !last)) return;
  ::tzset();
  known = true;
  last = tz ? std::optional<std::string>(tz) : std::nullopt;
}

int64_t LocalOffsetAt(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  tm lt{};
  return ::localtime_r(&t, &lt) ? lt.tm_gmtoff : 0;
}

}  // namespace

TDateTime Now() {
  CurrentTimeZone();
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  ::localtime_r(&ts.tv_sec, &t);
  DateParts p{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
              static_cast<int>(ts.tv_nsec / 1000000)};
  if (p.Second > 59) p.Second = 59;  // a leap second
  TDateTime v = 0;
  TryEncodeDateTime(p, v);
  return v;
}

bool TryEncodeDateTime(const DateParts& p, TDateTime& value) {
  if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1 ||
      p.Day > DaysInMonth(p.Year, p.Month) || p.Hour < 0 || p.Hour > 23 || p.Minute < 0 ||
      p.Minute > 59 || p.Second < 0 || p.Second > 59 || p.MilliSecond < 0 || p.MilliSecond > 999)
    return false;
  int64_t day = DaysFromCivil(p.Year, p.Month, p.Day) + kEpochDelta;
  double frac = ((p.Hour * 60.0 + p.Minute) * 60.0 + p.Second + p.MilliSecond / 1000.0) / 86400.0;
  value = day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac;
  return true;
}

DateParts DecodeDateTime(TDateTime value) {
  int64_t day = 0, ms = 0;
  Split(value, day, ms);
  DateParts p;
  CivilFromDays(day - kEpochDelta, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.MilliSecond = static_cast<int>(ms % 1000);
  return p;
}

int DayOfWeek(TDateTime value) {
  int64_t day = 0, ms = 0;
  Split(value, day, ms);
  // Day 0, 1899-12-30, was a Saturday.
  return static_cast<int>(((day % 7 + 7) % 7 + 6) % 7) + 1;
}

bool TryDosDateTimeToDateTime(uint32_t dos, TDateTime& value) {
  DateParts p;
  return UnpackDos(dos, p) && TryEncodeDateTime(p, value);
}

uint32_t DateTimeToDosDateTime(TDateTime value) {
  DateParts p = DecodeDateTime(value);
  return PackDos(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second);
}

uint32_t UnixToDosDateTime(int64_t unixSeconds) {
  CurrentTimeZone();  // a changed TZ takes effect at once
  time_t t = static_cast<time_t>(unixSeconds);
  tm lt{};
  if (!::localtime_r(&t, &lt)) return kDos1980;
  return PackDos(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
                 lt.tm_sec > 59 ? 59 : lt.tm_sec);
}

std::tm DatePartsToTm(const DateParts& parts) {
  std::tm tm{};
  tm.tm_year = parts.Year - 1900;
  tm.tm_mon = parts.Month - 1;
  tm.tm_mday = parts.Day;
  tm.tm_hour = parts.Hour;
  tm.tm_min = parts.Minute;
  tm.tm_sec = parts.Second;
  return tm;
}

int64_t DosDateTimeToUnix(uint32_t dos) {
  DateParts p;
  if (!UnpackDos(dos, p)) return -1;
  CurrentTimeZone();
  // Away from a change of the zone's offset (all but a few hours a year) a local time has
  // one reading, the same offset a day before and after. Near a change, mktime decides
  // (its rules for a time skipped or repeated), at the price of reading the zone again.
  const int64_t asUtc = (DaysFromCivil(p.Year, p.Month, p.Day) * 24 + p.Hour) * 3600 + p.Minute * 60 + p.Second;
  const int64_t before = LocalOffsetAt(asUtc - 86400);
  if (before == LocalOffsetAt(asUtc + 86400)) return asUtc - before;
  tm lt = DatePartsToTm(p);
  lt.tm_isdst = -1;  // the local rules decide
  time_t t = ::mktime(&lt);
  return t == static_cast<time_t>(-1) ? -1 : static_cast<int64_t>(t);
}

}  // namespace kolvane::platform
