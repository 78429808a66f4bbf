// The locale texts of the totals and history lines that need no window toolkit.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/core/locale_text.h"

namespace kolvane {
namespace {

// Sets LC_ALL for one test and puts it back.
class LocaleTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("LC_ALL")) saved_ = v;
  }
  void TearDown() override {
    if (saved_) ::setenv("LC_ALL", saved_->c_str(), 1);
    else ::unsetenv("LC_ALL");
  }
  std::optional<std::string> saved_;
};

TEST_F(LocaleTextTest, DigitsAreGroupedByTheLocalesRule) {
  struct {
    int64_t Value;
    const char* Grouping;
    const char* Expected;
  } rows[] = {
      {1234567, "\3", "1,234,567"},     {123, "\3", "123"},         {1000, "\3", "1,000"},
      {999, "\3", "999"},               {0, "\3", "0"},             {-1234567, "\3", "-1,234,567"},
      {1234567, "", "1234567"},         {1234567, "\3\2", "12,34,567"},  // the last size repeats
      {1234567, "\3\177", "1234,567"},  // CHAR_MAX ends the grouping
      {INT64_MIN, "\3", "-9,223,372,036,854,775,808"},
  };
  for (const auto& row : rows) EXPECT_EQ(GroupDigits(row.Value, ',', row.Grouping), row.Expected) << row.Value;
  EXPECT_EQ(GroupDigits(1234567, '.', "\3"), "1.234.567");
}

TEST_F(LocaleTextTest, HistoryLineInTheCLocale) {
  ::setenv("LC_ALL", "C", 1);
  const platform::DateParts when{1998, 3, 2, 15, 45, 10, 0};
  EXPECT_EQ(HistoryDateText(when), "Monday, March 02, 1998");  // the day keeps its leading zero
  EXPECT_EQ(HistoryTimeText(when), "15:45");
  EXPECT_EQ(HistoryLineAt("Weekly Backup", when), "  Weekly Backup   -   Monday, March 02, 1998  15:45");
  EXPECT_EQ(HistoryTimeText({2001, 12, 31, 9, 5, 0, 0}), "09:05");
  EXPECT_EQ(FormatThousands(1234567), "1234567");  // "C" groups nothing
}

TEST_F(LocaleTextTest, ALocaleThatIsNotInstalledCountsAsC) {
  ::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  EXPECT_EQ(HistoryDateText({2026, 12, 22, 0, 5, 0, 0}), "Tuesday, December 22, 2026");
  EXPECT_EQ(HistoryTimeText({2026, 12, 22, 0, 5, 0, 0}), "00:05");
}

}  // namespace
}  // namespace kolvane
