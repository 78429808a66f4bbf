// The same times, the same rules: what Kolvane's retention keeps, and why, beside what
// restic's `forget --keep-*` keeps of snapshots made at those times. restic is the peer whose
// rules the options are named after; any difference is a fault here (or a documented one:
// restic's --keep-within counts back from the newest snapshot, ours from now, so now is the
// newest time here). Needs restic (Debian package restic); a minute of restic runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/retention.h"
#include "support/sandbox.h"
#include "zip/read/reader_support.h"

namespace kolvane {
namespace {

using testing::CaptureCommand;
using testing::ShellQuote;

std::string ResticTime(int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

class RetentionResticTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    if (std::system("restic version >/dev/null 2>&1") != 0) GTEST_SKIP() << "restic is not installed";
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
    Sandbox::TearDown();
  }
  std::string Env() const {
    return "TZ=UTC RESTIC_PASSWORD=test RESTIC_CACHE_DIR=" + ShellQuote(HostPath("cache")) +
           " RESTIC_REPOSITORY=" + ShellQuote(HostPath("repo")) + " ";
  }
};

TEST_F(RetentionResticTest, SameTimesSameVersionsKept) {
  // Two and a half years of backups: sparse at first, then nightly, then several a day,
  // across month, ISO-week and year ends. A fixed seed: the same times every run.
  std::vector<int64_t> times;
  std::srand(24);
  // In the past: restic 0.14 keeps every snapshot "within" a span when they lie in the future.
  int64_t t = 1672531200;  // 2023-01-01 00:00 UTC
  const int64_t end = t + 915 * 86400LL;
  while (t < end) {
    const int64_t left = end - t;
    const int64_t step = left > 400 * 86400LL  ? 86400LL * (3 + std::rand() % 20)
                         : left > 40 * 86400LL ? 86400LL * (1 + std::rand() % 4)
                                               : 3600LL * (2 + std::rand() % 30);
    t += step + std::rand() % 3600;
    times.push_back(t);
  }
  ASSERT_GT(times.size(), 80u);

  WriteHostFile("tree/file.txt", "one file");
  ASSERT_EQ(std::system((Env() + "restic init -q >/dev/null").c_str()), 0);
  {
    std::string lines;
    for (int64_t s : times) lines += ResticTime(s) + "\n";
    WriteHostFile("times.txt", lines);
    // Backups take a shared lock, so two run at once.
    const std::string cmd = "xargs -d '\\n' -P 2 -I{} env " + Env() + "restic backup -q --host h --time '{}' " +
                            ShellQuote(HostPath("tree")) + " < " + ShellQuote(HostPath("times.txt")) +
                            " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  const std::string reader = HostPath("kept.py");
  WriteHostFile("kept.py",
                "import json, sys\n"
                "for group in json.load(sys.stdin):\n"
                "    for r in group['reasons']:\n"
                "        print(r['snapshot']['time'][:19].replace('T', ' '), ','.join(sorted(r['matches'])))\n");

  struct TRow {
    const char* Restic;
    TRetentionPolicy Policy;
  };
  const TRow rows[] = {
      {"--keep-within 7d --keep-daily 30 --keep-weekly 26 --keep-monthly 24", DefaultRetentionPolicy()},
      {"--keep-last 3 --keep-daily 7 --keep-weekly 4 --keep-monthly 12",
       TRetentionPolicy{.Last = 3, .Daily = 7, .Weekly = 4, .Monthly = 12}},
      {"--keep-daily 5 --keep-yearly 3", TRetentionPolicy{.Daily = 5, .Yearly = 3}},
      {"--keep-weekly 60", TRetentionPolicy{.Weekly = 60}},
      {"--keep-last 10 --keep-within 40d", TRetentionPolicy{.Last = 10, .WithinDays = 40}},
  };
  const std::map<std::string, unsigned> reasonOf = {
      {"last snapshot", krLast},       {"daily snapshot", krDaily},   {"weekly snapshot", krWeekly},
      {"monthly snapshot", krMonthly}, {"yearly snapshot", krYearly},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Restic);
    int status = -1;
    const std::string out = CaptureCommand(
        Env() + "restic forget --dry-run --json " + row.Restic + " 2>/dev/null | python3 " + ShellQuote(reader),
        &status);
    ASSERT_EQ(status, 0) << out;
    std::map<std::string, unsigned> restic;
    std::stringstream ss(out);
    for (std::string line; std::getline(ss, line);) {
      const std::string when = line.substr(0, 19);
      unsigned reasons = 0;
      std::stringstream ms(line.substr(20));
      for (std::string m; std::getline(ms, m, ',');) reasons |= m.rfind("within ", 0) == 0 ? krWithin : reasonOf.at(m);
      restic[when] |= reasons;
    }
    const auto decisions = SelectVersionsToKeep(times, row.Policy, times.back());
    std::map<std::string, unsigned> ours;
    for (size_t i = 0; i < times.size(); ++i)
      if (decisions[i].Keep) ours[ResticTime(times[i])] |= decisions[i].Reasons & ~static_cast<unsigned>(krNewest);
    EXPECT_EQ(ours.size(), restic.size());
    for (const auto& [when, reasons] : restic) {
      ASSERT_TRUE(ours.count(when)) << "restic keeps " << when << ", we drop it";
      EXPECT_EQ(KeepReasonsText(ours[when]), KeepReasonsText(reasons)) << when;
    }
    for (const auto& [when, reasons] : ours)
      EXPECT_TRUE(restic.count(when)) << "we keep " << when << ", restic drops it";
    std::printf("%-72s restic and Kolvane keep %zu of %zu\n", row.Restic, restic.size(), times.size());
  }
}

}  // namespace
}  // namespace kolvane
