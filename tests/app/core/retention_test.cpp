// Which versions a policy keeps, and why; the policy as the set's options hold it.
#include "app/core/retention.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace kolvane {
namespace {

// "2027-01-04 03:00" in UTC, as seconds.
int64_t Utc(const char* text) {
  // Starts from a zeroed tm, so the seconds, which the format does not carry, stay 0.
  std::tm tm{};
  if (!strptime(text, "%Y-%m-%d %H:%M", &tm)) ADD_FAILURE() << "bad time " << text;
  // timegm reads the fields as UTC whatever TZ says, so the test times do not move inside a
  // ZoneScope.
  return static_cast<int64_t>(timegm(&tm));
}

// Sets the process's time zone for one scope and puts the former one back on leaving it, also when
// a failed ASSERT returns early. TZ belongs to the whole process, so scopes must nest and not
// overlap across threads.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    // localtime_r need not look at TZ by itself, so each change of the variable is followed by
    // tzset.
    tzset();
  }
  ~ZoneScope() {
    if (old_.empty())
      unsetenv("TZ");
    else
      setenv("TZ", old_.c_str(), 1);
    tzset();
  }

 private:
  std::string old_;
};

// One row of the selection table. Times and Expected run in parallel: the reasons at index i
// belong to the version at index i.
struct TSelectionCase {
  const char* What;
  std::vector<const char*> Times;  // oldest first
  TRetentionPolicy Policy;
  const char* Now;
  // Compared as whole text, so the order of the reasons counts too: "newest, last" does not match
  // "last, newest".
  std::vector<const char*> Expected;  // the reasons of each version, "" for one that goes
};

// Times are UTC and the zone is UTC here; the zone case below shifts the days.
const TSelectionCase kCases[] = {
    {"the newest is kept by no rule at all",
     {"2027-01-01 03:00", "2027-01-02 03:00"},
     TRetentionPolicy{},
     "2027-01-02 04:00",
     {"", "newest"}},
    {"last N counts from the newest",
     {"2027-01-01 03:00", "2027-01-02 03:00", "2027-01-03 03:00", "2027-01-04 03:00"},
     TRetentionPolicy{.Last = 2},
     "2027-01-04 04:00",
     {"", "", "last", "newest, last"}},
    {"daily keeps the newest version of each day, latest days first",
     {"2027-01-01 03:00", "2027-01-01 20:00", "2027-01-02 03:00", "2027-01-02 12:00", "2027-01-03 09:00"},
     TRetentionPolicy{.Daily = 2},
     "2027-01-03 10:00",
     {"", "", "", "daily", "newest, daily"}},
    {"daily counts days that have versions, not calendar days",
     {"2026-11-01 03:00", "2026-12-01 03:00", "2027-01-01 03:00"},
     TRetentionPolicy{.Daily = 2},
     "2027-01-10 00:00",
     {"", "daily", "newest, daily"}},
    {"within keeps every version of the last days before now, not before the newest",
     {"2026-12-20 03:00", "2026-12-28 03:00", "2027-01-02 03:00", "2027-01-03 03:00"},
     TRetentionPolicy{.WithinDays = 7},
     "2027-01-08 02:30",
     {"", "", "within", "newest, within"}},
    {"within's edge: exactly N days old is kept, a second more is not",
     {"2026-12-28 03:29", "2026-12-28 03:30", "2027-01-04 03:00"},
     TRetentionPolicy{.WithinDays = 7},
     "2027-01-04 03:30",
     {"", "within", "newest, within"}},
    {"weeks are ISO weeks: Monday to Sunday, and 2027-01-01 is in 2026's week 53",
     {"2026-12-27 12:00", "2026-12-28 12:00", "2027-01-01 12:00", "2027-01-03 23:00", "2027-01-04 00:30"},
     TRetentionPolicy{.Weekly = 3},
     "2027-01-05 00:00",
     {"weekly", "", "", "weekly", "newest, weekly"}},
    {"monthly and yearly, newest of each",
     {"2025-06-01 00:00", "2025-12-31 23:00", "2026-01-15 00:00", "2026-11-30 00:00", "2026-12-01 00:00",
      "2026-12-24 00:00", "2027-01-02 00:00"},
     TRetentionPolicy{.Monthly = 3, .Yearly = 3},
     "2027-01-03 00:00",
     {"", "yearly", "", "monthly", "", "monthly, yearly", "newest, monthly, yearly"}},
    {"a rule with more periods than there are keeps every period",
     {"2027-01-01 03:00", "2027-01-02 03:00"},
     TRetentionPolicy{.Daily = 30},
     "2027-01-02 04:00",
     {"daily", "newest, daily"}},
    {"two versions in one second: the later (by id) counts for the day",
     {"2027-01-01 03:00", "2027-01-02 03:00", "2027-01-02 03:00"},
     TRetentionPolicy{.Daily = 2},
     "2027-01-02 04:00",
     {"daily", "", "newest, daily"}},
    {"rules add up",
     {"2026-10-01 00:00", "2026-12-01 00:00", "2026-12-31 00:00", "2027-01-01 00:00", "2027-01-02 00:00",
      "2027-01-03 00:00"},
     TRetentionPolicy{.Last = 1, .WithinDays = 1, .Daily = 2, .Monthly = 2},
     "2027-01-03 12:00",
     {"", "", "monthly", "", "daily", "newest, last, within, daily, monthly"}},
};

TEST(RetentionTest, SelectionTable) {
  // Days, weeks and months are cut in the local zone; without this the host's zone would decide
  // which versions share a day.
  ZoneScope utc("UTC");
  for (const TSelectionCase& c : kCases) {
    SCOPED_TRACE(c.What);
    std::vector<int64_t> times;
    for (const char* t : c.Times) times.push_back(Utc(t));
    // One decision comes back for each time, in the same order. For the edge row, now is
    // 2027-01-04 03:30 and 7 days earlier is 2026-12-28 03:30: the version of that minute is kept,
    // the one of 03:29 goes.
    const auto decisions = SelectVersionsToKeep(times, c.Policy, Utc(c.Now));
    // Must be an ASSERT: the loop below indexes Expected and Times by the position in decisions.
    ASSERT_EQ(decisions.size(), c.Expected.size());
    for (size_t i = 0; i < decisions.size(); ++i) {
      EXPECT_EQ(KeepReasonsText(decisions[i].Reasons), c.Expected[i]) << "version " << i << " " << c.Times[i];
      // Keep and the reason bits must agree, so an empty text in a row also proves that the
      // version goes.
      EXPECT_EQ(decisions[i].Keep, decisions[i].Reasons != 0);
    }
  }
}

// KeepAll gives its reason to both versions, however old, and the newest still carries its own. An
// empty list yields an empty result and not an error.
TEST(RetentionTest, KeepAllAndNoVersions) {
  TRetentionPolicy all;
  all.KeepAll = true;
  const auto d = SelectVersionsToKeep({Utc("2020-01-01 00:00"), Utc("2027-01-01 00:00")}, all, Utc("2027-01-01 00:00"));
  EXPECT_EQ(KeepReasonsText(d[0].Reasons), "all");
  EXPECT_EQ(KeepReasonsText(d[1].Reasons), "newest, all");
  EXPECT_TRUE(SelectVersionsToKeep({}, DefaultRetentionPolicy(), 0).empty());
}

// Days are the user's days: a version made at 23:30 UTC is made on the next day in Berlin.
TEST(RetentionTest, DaysAreLocalDays) {
  // In UTC these fall on Jan 1st, 1st and 2nd; one hour further east they are 23:00 on the 1st,
  // then 00:30 and 11:00 on the 2nd. Both zones give two days, so Daily = 2 covers them all and
  // only the middle version's day decides.
  const std::vector<int64_t> times = {Utc("2027-01-01 22:00"), Utc("2027-01-01 23:30"), Utc("2027-01-02 10:00")};
  const TRetentionPolicy daily{.Daily = 2};
  {
    ZoneScope utc("UTC");
    const auto d = SelectVersionsToKeep(times, daily, times.back());
    EXPECT_TRUE(d[1].Keep);  // the newest of Jan 1st
    EXPECT_FALSE(d[0].Keep);
  }
  {
    // POSIX counts offsets westward, so "CET-1" is one hour ahead of UTC.
    ZoneScope berlin("CET-1");  // Berlin in winter, without the zone database
    const auto d = SelectVersionsToKeep(times, daily, times.back());
    EXPECT_TRUE(d[0].Keep);   // 23:00 on Jan 1st, the only one of that day
    EXPECT_FALSE(d[1].Keep);  // 00:30 on Jan 2nd, before the newest of that day
  }
}

// Nightly backups for three years under the default policy: what a user is promised.
TEST(RetentionTest, DefaultPolicyOverThreeYearsOfNights) {
  ZoneScope utc("UTC");
  std::vector<int64_t> times;
  const int64_t first = Utc("2024-01-01 02:00");
  // UTC has no clock changes, so steps of 86400 seconds give exactly one version a day, at 02:00,
  // from 2024-01-01 to 2026-12-30.
  for (int day = 0; day < 3 * 365; ++day) times.push_back(first + day * 86400LL);
  const int64_t now = times.back() + 3600;
  const auto d = SelectVersionsToKeep(times, DefaultRetentionPolicy(), now);
  const size_t n = times.size();
  for (size_t i = n - 30; i < n; ++i) EXPECT_TRUE(d[i].Keep) << "the last 30 nights all stay";
  size_t kept = 0, oldestKept = n;
  for (size_t i = 0; i < n; ++i)
    if (d[i].Keep) {
      ++kept;
      oldestKept = std::min(oldestKept, i);
    }
  // 30 days, then about 26 weeks and 24 months, counted among them: well under 80 versions,
  // and the oldest one about two years back.
  EXPECT_LT(kept, 80u);
  // Traced by hand: 30 days reach back to Dec 1st, 21 of the 26 weeks add a Sunday before that,
  // and 23 of the 24 months add a month's last night, none of them a Sunday already counted: 30 +
  // 21 + 23 = 74.
  EXPECT_GT(kept, 60u);
  const int64_t span = now - times[oldestKept];
  // The oldest kept is the last night of the 24th month, 2025-01-31, which is 698 days and one
  // hour before now.
  EXPECT_GT(span, 650 * 86400LL);
  EXPECT_LT(span, 760 * 86400LL);
  // Now is an hour after the last night, so the seventh newest is 6 days and one hour old and
  // inside the 7 days; the eighth would be an hour too old.
  for (size_t i = n - 7; i < n; ++i) EXPECT_TRUE(d[i].Reasons & krWithin);
}

TEST(RetentionTest, PolicyInTheSetOptions) {
  TSetOptions o = TSetOptions::FromLines({"versions=on", "exclude=*.o"});
  EXPECT_FALSE(HasOwnRetentionPolicy(o));
  // With no keep keys among the options the default policy applies.
  EXPECT_EQ(RetentionPolicyOf(o), DefaultRetentionPolicy());

  const TRetentionPolicy mine{.Last = 3, .Daily = 7, .Weekly = 4, .Monthly = 12};
  // Rules left at zero, here WithinDays and Yearly, write no line; the others are appended after
  // the lines already there.
  StoreRetentionPolicy(o, mine);
  EXPECT_EQ(o.Lines(), (std::vector<std::string>{"versions=on", "exclude=*.o", "keep-last=3", "keep-daily=7",
                                                 "keep-weekly=4", "keep-monthly=12"}));
  EXPECT_EQ(RetentionPolicyOf(o), mine);

  TRetentionPolicy all;
  all.KeepAll = true;
  // Storing replaces the former policy as a whole: keep-daily must not linger beside keep-all.
  StoreRetentionPolicy(o, all);
  EXPECT_EQ(o.Get(kKeepAllKey), "yes");
  EXPECT_FALSE(o.Has(kKeepDailyKey));
  EXPECT_EQ(RetentionPolicyOf(o), all);

  // Storing no policy takes out the keep keys and leaves the other lines as they were.
  StoreRetentionPolicy(o, std::nullopt);
  EXPECT_EQ(o.Lines(), (std::vector<std::string>{"versions=on", "exclude=*.o"}));
}

// A value that is not a count is never read as a smaller policy, and keys that keep
// nothing are not read as "thin to one version".
TEST(RetentionTest, DamagedPolicyIsRefused) {
  for (const char* line : {"keep-daily=abc", "keep-daily=-1", "keep-daily=", "keep-weekly=4x", "keep-all=maybe",
                           "keep-monthly=99999999", "keep-last=0", "keep-all=no"}) {
    SCOPED_TRACE(line);
    const TSetOptions o = TSetOptions::FromLines({line});
    // The key's presence alone makes the policy the set's own, so a bad value throws and does not
    // fall back to the default.
    EXPECT_TRUE(HasOwnRetentionPolicy(o));
    EXPECT_THROW(RetentionPolicyOf(o), Exception);
  }
  // Zero is a valid count here, distinct from the empty result for bad text; "keep-last=0" is
  // refused above because the policy as a whole keeps nothing.
  EXPECT_EQ(ParseKeepCount("0"), 0);
  EXPECT_EQ(ParseKeepCount("36500"), 36500);
  // 36500 is the largest count accepted, and blanks are not trimmed.
  EXPECT_FALSE(ParseKeepCount("36501"));
  EXPECT_FALSE(ParseKeepCount(" 3"));
}

// Parts are joined by "; ", rules at zero are left out, and a count of 1 takes the singular.
TEST(RetentionTest, Descriptions) {
  EXPECT_EQ(DescribeRetentionPolicy(DefaultRetentionPolicy()),
            "every version of the last 7 days; the newest of each of 30 days, 26 weeks, 24 months");
  EXPECT_EQ(DescribeRetentionPolicy(TRetentionPolicy{.Last = 1, .WithinDays = 1, .Weekly = 1, .Yearly = 2}),
            "the newest version; every version of the last 1 day; the newest of each of 1 week, 2 years");
  EXPECT_EQ(DescribeRetentionPolicy(TRetentionPolicy{.Last = 5}), "the 5 newest versions");
  TRetentionPolicy all;
  all.KeepAll = true;
  EXPECT_EQ(DescribeRetentionPolicy(all), "every version");
}

}  // namespace
}  // namespace kolvane
