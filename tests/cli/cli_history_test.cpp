// The history of runs from kolvane-cli: every run of a set, refused ones included, leaves a
// record with its outcome and first reason; `history` shows and filters them, `--json`
// parses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "zip/read/reader_support.h"

#include "app/core/backup_set.h"
#include "app/core/history.h"
#include "app/core/versions.h"
#include "platform/paths.h"
#include "support/cli_fixture.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::CaptureCommand;
using testing::Incompressible;
using testing::ShellQuote;

class CliHistoryTest : public testing::CliSandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    WriteHostFile("C/Data/a.txt", "alpha\n");
    WriteHostFile("C/Data/b.txt", "bravo\n");
    fs::create_directories(HostPath("C/Backups"));
  }
  void SaveSet(const std::string& name, const std::string& destination, const std::vector<std::string>& entries) {
    WriteBackupSet("C:\\Kolvane\\" + name + ".bus", destination, entries);
  }
  std::vector<THistoryRecord> Records() { return ReadHistoryRecords(RecordFilePath("C:\\Kolvane\\")); }
};

TEST_F(CliHistoryTest, EachRunLeavesItsOutcomeAndFirstReason) {
  SaveSet("Home", "C:\\Backups", {"C:\\Data\\a.txt", "C:\\Data\\b.txt"});
  ASSERT_EQ(Cli("backup Home").Status, 0);
  // A file the set names is gone: the archive is written, the run has warnings.
  SaveSet("Home", "C:\\Backups", {"C:\\Data\\a.txt", "C:\\Data\\b.txt", "C:\\Data\\gone.txt"});
  EXPECT_EQ(Cli("backup Home").Status, 1);
  // The destination's disk is full: nothing written, the run failed with the disk's reason.
  MapDrive('E', "E", platform::DriveType::Fixed, 30000);
  ASSERT_TRUE(platform::SaveDriveMap());
  WriteHostFile("C/Data/big.dat", Incompressible(60000));
  SaveSet("Full", "E:\\", {"C:\\Data\\big.dat"});
  EXPECT_EQ(Cli("backup Full").Status, 2);
  // Refused before it started: the destination is missing.
  SaveSet("Lost", "C:\\Nowhere", {"C:\\Data\\a.txt"});
  EXPECT_EQ(Cli("backup Lost").Status, 2);
  // Restore, test and synchronize are recorded too; a restore of a set never backed up is
  // refused and recorded.
  EXPECT_EQ(Cli("test --set Home").Status, 0);
  EXPECT_EQ(Cli("restore Home --to " + ShellQuote(HostPath("C/Restored"))).Status, 0);
  EXPECT_EQ(Cli("restore Lost --to " + ShellQuote(HostPath("C/Restored"))).Status, 2);

  const std::vector<THistoryRecord> records = Records();
  ASSERT_EQ(records.size(), 7u);
  const struct {
    const char* Set;
    TRunKind Kind;
    TRunOutcome Outcome;
    int64_t Stored;
    const char* Error;  // a piece of the first error
  } expected[] = {
      {"Home", rkBackup, roOk, 2, ""},
      {"Home", rkBackup, roWarnings, 0, "gone.txt"},
      {"Full", rkBackup, roFailed, 0, ""},
      {"Lost", rkBackup, roFailed, 0, "Unable to access backup directory " /* and the folder */},
      {"Home", rkTest, roOk, 2, ""},
      {"Home", rkRestore, roOk, 2, ""},
      {"Lost", rkRestore, roFailed, 0, "Backup file not found"},
  };
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const THistoryRecord& r = records[i];
    EXPECT_EQ(r.Set, expected[i].Set);
    EXPECT_EQ(r.Kind, expected[i].Kind);
    EXPECT_EQ(r.Outcome, expected[i].Outcome) << r.Error;
    EXPECT_EQ(r.Stored, expected[i].Stored);
    if (*expected[i].Error) {
      EXPECT_NE(r.Error.find(expected[i].Error), std::string::npos) << r.Error;
    } else if (r.Outcome == roOk) {
      EXPECT_EQ(r.Error, "");
    }
    EXPECT_GE(r.Duration, 0);
    EXPECT_LE(std::abs(r.Start - static_cast<int64_t>(std::time(nullptr))), 120);
  }
  EXPECT_EQ(records[0].Bytes, static_cast<int64_t>(fs::file_size(HostPath("C/Backups/Home.zip"))) ) ;
  EXPECT_EQ(records[1].LeftOut, 1);
  // A backup onto a fixed drive keeps versions: its record names the version it made.
  EXPECT_TRUE(IsVersionId(records[0].Version)) << records[0].Version;
  EXPECT_EQ(records[2].Version, "");  // nothing made
  EXPECT_GT(records[4].Bytes, 0);  // the bytes tested
  // The full disk is the reason: said as the disk being full, or (where a fixed drive still
  // spans) as the second disk that could not be asked for.
  EXPECT_TRUE(records[2].Error.find("Disk full") != std::string::npos ||
              records[2].Error.find("disk 2") != std::string::npos)
      << records[2].Error;

  // `history --failed Full` shows that one run; --json parses and says the same.
  testing::TCliRun r = Cli("history Full --failed");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << r.Out;
  EXPECT_NE(r.Out.find("backup failed"), std::string::npos) << r.Out;
  const std::string py =
      "import json,sys; h=json.load(sys.stdin)['history']; "
      "print(len(h), h[0]['kind'], h[0]['outcome'], h[-1]['set'], h[-1]['stored'], "
      "sorted(h[0].keys())==sorted(['set','kind','start','duration','outcome','stored','left_out','failed',"
      "'excluded','bytes','version','error','date','time']))";
  int status = -1;
  const std::string parsed = CaptureCommand(
      "cd " + ShellQuote(HostPath("C")) + " && " + ShellQuote(std::string(KOLVANE_BIN_DIR) + "/kolvane-cli") +
          " history --json | python3 -c " + ShellQuote(py),
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(parsed, "7 restore failed Home 2 True\n");
  r = Cli("history --failed --json");
  EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '{'), 1 + 4) << r.Out;
  EXPECT_EQ(Cli("history --bogus").Status, 2);
}

// `sets` says when each set last backed up with success, and its schedule.
TEST_F(CliHistoryTest, SetsShowTheLastSuccessfulBackupAndTheSchedule) {
  SaveSet("Home", "C:\\Backups", {"C:\\Data\\a.txt"});
  SaveSet("Lost", "C:\\Nowhere", {"C:\\Data\\a.txt"});
  ASSERT_EQ(Cli("backup Home").Status, 0);
  EXPECT_EQ(Cli("backup Lost").Status, 2);  // a failure is no success
  // A success three days ago, written as an older run would have left it.
  THistoryRecord old;
  old.Set = "Lost";
  old.Start = static_cast<int64_t>(std::time(nullptr)) - 3 * 86400 - 60;
  old.Stored = 1;
  AddHistoryRecord(RecordFilePath("C:\\Kolvane\\"), old);
  ASSERT_EQ(Cli("schedule -q Home 02:30").Status, 0);
  const testing::TCliRun r = Cli("sets");
  EXPECT_NE(r.Out.find("Home\n  Backup To: "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  Last backup: just now ("), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  Schedule: 02:30\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  Last backup: 3 days ago ("), std::string::npos) << r.Out;
  int status = -1;
  const std::string parsed = CaptureCommand(
      "cd " + ShellQuote(HostPath("C")) + " && " + ShellQuote(std::string(KOLVANE_BIN_DIR) + "/kolvane-cli") +
          " sets --json | python3 -c " +
          ShellQuote("import json,sys; s={x['name']: x for x in json.load(sys.stdin)['sets']}; "
                     "print(s['Home']['schedule'], s['Lost']['schedule'], bool(s['Home']['last_backup']))"),
      &status);
  EXPECT_EQ(parsed, "02:30 None True\n");
}

// forget, the retention run, is recorded with the versions it kept and dropped; a dry run,
// which changes nothing, is not.
TEST_F(CliHistoryTest, ARetentionRunIsRecorded) {
  SaveSet("Home", "C:\\Backups", {"C:\\Data\\*.txt"});
  for (int i = 0; i < 3; ++i) {
    WriteHostFile("C/Data/n" + std::to_string(i) + ".txt", "new " + std::to_string(i));
    ASSERT_EQ(Cli("backup Home").Status, 0);
  }
  ASSERT_EQ(Cli("set keep Home --last 1").Status, 0);
  ASSERT_EQ(Cli("forget Home --dry-run").Status, 0);
  const testing::TCliRun r = Cli("forget Home");
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<THistoryRecord> records = Records();
  ASSERT_EQ(records.size(), 4u);
  const THistoryRecord& forget = records.back();
  EXPECT_EQ(forget.Kind, rkRetention);
  EXPECT_EQ(forget.Outcome, roOk);
  EXPECT_EQ(forget.Stored, 1);  // kept
  EXPECT_GE(forget.Excluded, 1);  // dropped
  EXPECT_NE(Cli("history Home").Out.find("retention ok: 1 kept, "), std::string::npos);
}

TEST_F(CliHistoryTest, OlderHistoryLinesAreShownWhenThereAreNoRecords) {
  AddHistoryLine("C:\\Kolvane\\backup.mru", HistoryLine("Home", "Monday, March 02, 1998", "3:45 PM"));
  testing::TCliRun r = Cli("history");
  EXPECT_EQ(r.Out, "  Home   -   Monday, March 02, 1998  3:45 PM\n");
  EXPECT_EQ(Cli("history Other").Out, "");
  EXPECT_EQ(Cli("history --failed").Out, "");  // a line of an older copy says no outcome
}

}  // namespace
}  // namespace kolvane
