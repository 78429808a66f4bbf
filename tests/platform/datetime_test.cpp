// Date-time values and MS-DOS date-times, also of files, in local time.
#include "platform/datetime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "platform/files.h"
#include "support/sandbox.h"

namespace kolvane::platform {
namespace {

// Checks the conversions between calendar parts, a double that counts days, packed 32-bit DOS
// values and Unix seconds, then the file calls that carry them. Expected DOS values are built by
// packing the fields by hand here, with the year counted from 1980 and the seconds halved, so they
// do not rest on the code under test. This packing checks no ranges, which lets the failure table
// start from a good value and OR a bad field into it. The tests of local time share the
// process-wide TZ setting, which their fixture saves before and restores after each one.
constexpr uint32_t Dos(int y, int mo, int d, int h, int mi, int s) {
  return (static_cast<uint32_t>(y - 1980) << 25) | (static_cast<uint32_t>(mo) << 21) | (static_cast<uint32_t>(d) << 16) |
         (static_cast<uint32_t>(h) << 11) | (static_cast<uint32_t>(mi) << 5) | static_cast<uint32_t>(s / 2);
}

TEST(DateTime, EncodeDecodeTable) {
  struct Row {
    DateParts parts;
    double value;
  };
  const Row rows[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
      {{1899, 12, 31, 0, 0, 0, 0}, 1.0},
      {{1900, 1, 1, 12, 0, 0, 0}, 2.5},
      {{1970, 1, 1, 0, 0, 0, 0}, 25569.0},
      {{2000, 2, 29, 18, 0, 0, 0}, 36585.75},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},  // before day 0 the time stays a positive fraction
  };
  for (const Row& r : rows) {
    // Starts at a value no row expects, so the 0.0 row passes only if the encoder really writes
    // its result.
    TDateTime v = -999;
    ASSERT_TRUE(TryEncodeDateTime(r.parts, v));
    EXPECT_DOUBLE_EQ(v, r.value);
    DateParts back = DecodeDateTime(r.value);
    EXPECT_EQ(back.Year, r.parts.Year);
    EXPECT_EQ(back.Month, r.parts.Month);
    EXPECT_EQ(back.Day, r.parts.Day);
    EXPECT_EQ(back.Hour, r.parts.Hour);
  }
  // 1.5004 seconds past 18:00. The spare 0.4 ms keeps a floating-point error from dropping the
  // result to 499, and is too small to round up to 501.
  DateParts p = DecodeDateTime(36585.75 + 1.5 / 86400.0 + 0.0004 / 86400.0);
  EXPECT_EQ(p.Second, 1);
  EXPECT_EQ(p.MilliSecond, 500);
}

TEST(DateTime, OutOfRangePartsFail) {
  const DateParts bad[] = {
      {2001, 2, 29, 0, 0, 0, 0}, {2000, 13, 1, 0, 0, 0, 0}, {2000, 0, 1, 0, 0, 0, 0},
      {2000, 1, 1, 24, 0, 0, 0}, {2000, 1, 1, 0, 60, 0, 0}, {2000, 1, 1, 0, 0, 60, 0},
      {0, 1, 1, 0, 0, 0, 0},     {2000, 4, 31, 0, 0, 0, 0}, {2000, 1, 1, 0, 0, 0, 1000},
  };
  for (const DateParts& p : bad) {
    TDateTime v = 0;
    EXPECT_FALSE(TryEncodeDateTime(p, v)) << p.Year << "-" << p.Month << "-" << p.Day;
  }
}

TEST(DateTime, DayOfWeek) {
  EXPECT_EQ(DayOfWeek(0.0), 7);       // 1899-12-30, a Saturday
  EXPECT_EQ(DayOfWeek(1.0), 1);       // Sunday
  EXPECT_EQ(DayOfWeek(36585.75), 3);  // 2000-02-29, a Tuesday
  // The day is the whole part cut toward zero: -1.25 is day -1, the day before Saturday. Rounding
  // down would give -2, a Thursday.
  EXPECT_EQ(DayOfWeek(-1.25), 6);     // 1899-12-29, a Friday
}

TEST(DosDateTime, ConversionsTable) {
  struct Row {
    uint32_t dos;
    DateParts parts;
  };
  const Row rows[] = {
      {Dos(1980, 1, 1, 0, 0, 0), {1980, 1, 1, 0, 0, 0, 0}},
      {Dos(2024, 2, 29, 23, 59, 58), {2024, 2, 29, 23, 59, 58, 0}},
      {Dos(2107, 12, 31, 23, 59, 58), {2107, 12, 31, 23, 59, 58, 0}},
  };
  for (const Row& r : rows) {
    TDateTime v = 0;
    ASSERT_TRUE(TryDosDateTimeToDateTime(r.dos, v));
    TDateTime expect = 0;
    ASSERT_TRUE(TryEncodeDateTime(r.parts, expect));
    EXPECT_DOUBLE_EQ(v, expect);
    // The table holds even seconds and no milliseconds, so the way back loses nothing; 2107 is
    // 1980 + 127, the last year seven bits can hold.
    EXPECT_EQ(DateTimeToDosDateTime(v), r.dos);
  }
  // Odd seconds round down to even; years before 1980 give the first DOS day.
  TDateTime odd = 0;
  // 9.999 seconds is nearer to 10, but the fields are cut, not rounded: 9 / 2 is 4, stored as 8
  // seconds.
  ASSERT_TRUE(TryEncodeDateTime({2001, 5, 6, 7, 8, 9, 999}, odd));
  EXPECT_EQ(DateTimeToDosDateTime(odd), Dos(2001, 5, 6, 7, 8, 8));
  EXPECT_EQ(DateTimeToDosDateTime(100.0), Dos(1980, 1, 1, 0, 0, 0));
}

TEST(DosDateTime, InvalidFieldsFail) {
  const uint32_t bad[] = {
      0,                                        // month 0, day 0
      Dos(2000, 1, 1, 0, 0, 0) & ~(0x1Fu << 16),  // day 0
      (20u << 25) | (13u << 21) | (1u << 16),   // month 13
      Dos(2001, 2, 29, 0, 0, 0),                // no such day
      Dos(2000, 1, 1, 0, 0, 0) | (24u << 11),   // hour 24
      Dos(2000, 1, 1, 0, 0, 0) | (60u << 5),    // minute 60
      Dos(2000, 1, 1, 0, 0, 0) | 30u,           // second 60
  };
  for (uint32_t d : bad) {
    TDateTime v = 0;
    EXPECT_FALSE(TryDosDateTimeToDateTime(d, v)) << std::hex << d;
    EXPECT_EQ(DosDateTimeToUnix(d), -1) << std::hex << d;
  }
}

// Sets TZ for one test and puts the old value back.
class LocalTimeTest : public testing::Sandbox {
 protected:
  // POSIX zone strings count hours west of UTC, so JST-9 is nine hours ahead. tzset makes the C
  // library take up the new value; setenv alone only changes the environment.
  void SetTz(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  void SetUp() override {
    Sandbox::SetUp();
    // An unset TZ and an empty one mean different things to the C library, so absence is kept as
    // an empty optional, not as an empty string.
    if (const char* tz = std::getenv("TZ")) oldTz_ = tz;
  }
  void TearDown() override {
    if (oldTz_) ::setenv("TZ", oldTz_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    Sandbox::TearDown();
  }
  std::optional<std::string> oldTz_;
};

TEST_F(LocalTimeTest, FileTimesAreLocalAndEvenSeconds) {
  WriteHostFile("C/t.txt", "t");
  // 2021-07-01 12:00:01 UTC, with a fraction.
  struct timespec t[2] = {{0, UTIME_OMIT}, {1625140801, 700000000}};
  // Only the modification time is set. 12:00:01.7 must come out as 12:00:00, since a DOS time
  // holds two-second steps.
  ASSERT_EQ(::utimensat(AT_FDCWD, HostPath("C/t.txt").c_str(), t, 0), 0);
  SetTz("UTC0");
  EXPECT_EQ(FileAge("C:\\t.txt"), Dos(2021, 7, 1, 12, 0, 0));
  SetTz("EST5EDT,M3.2.0,M11.1.0");  // summer time: UTC-4
  EXPECT_EQ(FileAge("C:\\t.txt"), Dos(2021, 7, 1, 8, 0, 0));
  SetTz("JST-9");
  EXPECT_EQ(FileAge("C:\\t.txt"), Dos(2021, 7, 1, 21, 0, 0));

  // Setting writes the local time back: 10:30:06 in Tokyo is 01:30:06 UTC.
  ASSERT_TRUE(FileSetDate("C:\\t.txt", Dos(2022, 1, 2, 10, 30, 6)));
  struct stat st {};
  ASSERT_EQ(::stat(HostPath("C/t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1641087006);
  EXPECT_EQ(st.st_mtim.tv_nsec, 0);
  EXPECT_EQ(FileAge("C:\\t.txt"), Dos(2022, 1, 2, 10, 30, 6));
  EXPECT_EQ(UnixToDosDateTime(1641087006), Dos(2022, 1, 2, 10, 30, 6));
  EXPECT_EQ(DosDateTimeToUnix(Dos(2022, 1, 2, 10, 30, 6)), 1641087006);
  EXPECT_EQ(UnixToDosDateTime(0), Dos(1980, 1, 1, 0, 0, 0));  // before 1980

  File f;
  ASSERT_TRUE(f.Open("C:\\t.txt", fmOpenWrite | fmShareDenyNone));
  ASSERT_TRUE(f.SetDate(Dos(2023, 3, 4, 5, 6, 8)));
  EXPECT_EQ(f.GetDate(), Dos(2023, 3, 4, 5, 6, 8));
  f.Close();
  EXPECT_EQ(FileAge("C:\\t.txt"), Dos(2023, 3, 4, 5, 6, 8));

  EXPECT_EQ(FileAge("C:\\missing.txt"), -1);
  EXPECT_FALSE(FileSetDate("C:\\missing.txt", Dos(2023, 3, 4, 5, 6, 8)));
  EXPECT_FALSE(FileSetDate("C:\\t.txt", 0));
}

// The local time of an MS-DOS date-time is read without mktime (which reads the zone again
// each call); it must give mktime's answer for every half hour of a year, across the changes
// to and from summer time (a skipped and a repeated hour) in zones on both sides of UTC.
TEST_F(LocalTimeTest, DosTimesGiveMktimesAnswerAllYear) {
  for (const char* tz : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0",
                         "AEST-10AEDT,M10.1.0,M4.1.0/3", "NPT-5:45"}) {
    SCOPED_TRACE(tz);
    SetTz(tz);
    int wrong = 0;
    static constexpr int kDays2024[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= kDays2024[month - 1]; ++day) {
        for (int half = 0; half < 48; ++half) {
          std::tm local{};
          local.tm_year = 2024 - 1900;
          local.tm_mon = month - 1;
          local.tm_mday = day;
          local.tm_hour = half / 2;
          local.tm_min = half % 2 * 30;
          // Lets mktime itself decide whether summer time applies. The struct is built anew each
          // round because mktime writes its normalised result back into it.
          local.tm_isdst = -1;
          const int64_t got = DosDateTimeToUnix(Dos(2024, month, day, half / 2, half % 2 * 30, 0));
          const int64_t want = static_cast<int64_t>(std::mktime(&local));
          // ++wrong runs only on a mismatch, so every mismatch is counted but just the first three
          // are printed; otherwise one bad zone could print thousands.
          if (got != want && ++wrong <= 3) ADD_FAILURE() << month << "-" << day << " half hour " << half << ": " << got << " vs " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(LocalTimeTest, NowIsLocal) {
  SetTz("UTC0");
  TDateTime utc = Now();
  SetTz("JST-9");
  TDateTime tokyo = Now();
  // 9 / 24 is 0.375 day; the one-minute tolerance covers the time between the two calls.
  EXPECT_NEAR(tokyo - utc, 9.0 / 24.0, 1.0 / 1440.0);
}

}  // namespace
}  // namespace kolvane::platform
