// The update rule: a file whose size, times, inode or device differ from what the archive
// recorded of it is stored again, whichever way its time moved; an unchanged one is kept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <algorithm>

#include "platform/file_status.h"
#include "zip/write/change_check.h"
#include "zip/write/writer_support.h"

namespace kolvane::testing {
namespace {

namespace fs = std::filesystem;

class ChangeCheckTest : public WriterTest {
 protected:
  // An update of C:\t.zip from C:\src\a.txt; the number of files it stored.
  int32_t Update(TChangeTest test = ctRecorded) {
    TZipWriter w;
    w.SetZipName("C:\\t.zip");
    w.ChangeTest = test;
    w.FilesList() = {"C:\\src\\a.txt"};
    return w.Zip();
  }
  // Info-ZIP's archive of the file, which carries no record.
  int InfoZip() {
    std::string command = "cd ";
    command += Q("C/src");
    command += " && zip -q -X ../t.zip a.txt";
    return RunCommand(command);
  }
  // The bytes the archive holds for its one entry.
  std::string Stored() {
    std::string command = "unzip -p ";
    command += Q("C/t.zip");
    command += " a.txt > ";
    command += Q("C/got");
    EXPECT_EQ(RunCommand(command), 0);
    return ReadHostFile("C/got");
  }
  // The modification time to the nanosecond, and setting it back exactly.
  fs::file_time_type MTime(const std::string& rel) { return fs::last_write_time(HostPath(rel)); }
  void SetMTime(const std::string& rel, fs::file_time_type t) { fs::last_write_time(HostPath(rel), t); }
};

TEST_F(ChangeCheckTest, EveryKindOfChangeIsStoredAndNothingElse) {
  struct Row {
    const char* what;
    std::function<void()> change;  // leaves C/src/a.txt holding "new" bytes
    const char* want;
  };
  const Row rows[] = {
      {"replaced by an older file of another size (mv)",
       [this] {
         WriteHostFile("C/dl.txt", "downloaded, older");
         SetMTime("C/dl.txt", MTime("C/src/a.txt") - std::chrono::hours(24 * 30));
         fs::rename(HostPath("C/dl.txt"), HostPath("C/src/a.txt"));
       },
       "downloaded, older"},
      {"replaced by a file of the same size and the same time (cp -p, tar x)",
       [this] {
         const auto when = MTime("C/src/a.txt");
         WriteHostFile("C/dl.txt", "ORIGINAL");
         SetMTime("C/dl.txt", when);
         fs::rename(HostPath("C/dl.txt"), HostPath("C/src/a.txt"));
       },
       "ORIGINAL"},
      {"edited in place, same size, time put back to the nanosecond",
       [this] {
         const auto when = MTime("C/src/a.txt");
         WriteHostFile("C/src/a.txt", "EDITED!!");
         SetMTime("C/src/a.txt", when);
       },
       "EDITED!!"},
      {"edited in the same second as the last backup",
       [this] {
         const auto when = MTime("C/src/a.txt");
         WriteHostFile("C/src/a.txt", "same sec");
         // Whatever the clock says now, the time lands in the second of the old one.
         const auto second = std::chrono::floor<std::chrono::seconds>(when);
         SetMTime("C/src/a.txt", second + (when - second == std::chrono::nanoseconds(0)
                                                 ? std::chrono::nanoseconds(1)
                                                 : std::chrono::nanoseconds(0)));
       },
       "same sec"},
      {"only its time moved back", [this] { SetMTime("C/src/a.txt", MTime("C/src/a.txt") - std::chrono::hours(1)); },
       "original"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(HostPath("C/t.zip"));
    MakeFile("C/src/a.txt", "original");
    ASSERT_EQ(Update(), 1);
    EXPECT_EQ(Update(), 0) << "an unchanged file is kept";
    row.change();
    EXPECT_EQ(Update(), 1);
    EXPECT_EQ(Stored(), row.want);
    EXPECT_EQ(Update(), 0) << "and kept after that";
  }
}

TEST_F(ChangeCheckTest, AFileChangedRightAfterItsBackupIsComparedByContents) {
  // Recorded a moment after it was written, the file's times could stay the same through a
  // second edit within the file system's time step: its contents decide the next time.
  MakeFile("C/src/a.txt", "original");
  ASSERT_EQ(Update(), 1);
  EXPECT_EQ(Update(), 0) << "same bytes: kept";

  // A record that matches the status exactly, over an entry whose CRC no longer matches the
  // file: the contents decide when the file changed less than a time step of its file system
  // before its archive was written; a record made long after its file's last change is trusted.
  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  w.ReadZip();
  TZipHeaderInfo entry = w.Entry(0);
  const auto status = platform::FileStatus("C:\\src\\a.txt", false);
  ASSERT_TRUE(status);
  const TChangeRecord record = ChangeRecordOf(*status);
  entry.CentralExtra = WithChangeRecord(entry.CentralExtra, record);
  entry.CRC32 ^= 1;
  const int64_t changedAt = std::max(record.ModifiedNs, record.ChangedNs);
  for (bool racy : {true, false}) {
    TChangeContext context;
    context.ArchiveWrittenNs = changedAt + (racy ? RacyWindowNs(record) / 2 : kRacyWindowNs * 5);
    EXPECT_EQ(FileChangedSinceEntry("C:\\src\\a.txt", entry, context).Changed, racy);
    // Asked to compare contents, it always does.
    context.Test = ctContents;
    EXPECT_TRUE(FileChangedSinceEntry("C:\\src\\a.txt", entry, context).Changed);
    // A guess never reads the file.
    context.Test = ctStatusOnly;
    EXPECT_FALSE(FileChangedSinceEntry("C:\\src\\a.txt", entry, context).Changed);
  }
}

TEST_F(ChangeCheckTest, TimesInWholeSecondsMakeTheRacyWindowTwoSeconds) {
  TChangeRecord fine{1, 0, 0, 1'700'000'000'123'456'789, 1'700'000'000'123'456'789};
  TChangeRecord coarse{1, 0, 0, 1'700'000'000'000'000'000, 1'700'000'001'000'000'000};
  EXPECT_EQ(RacyWindowNs(fine), kFineRacyWindowNs);
  EXPECT_EQ(RacyWindowNs(coarse), kRacyWindowNs);
  EXPECT_TRUE(IsRacyRecord(coarse, coarse.ChangedNs + kRacyWindowNs - 1));
  EXPECT_FALSE(IsRacyRecord(coarse, coarse.ChangedNs + kRacyWindowNs));
  EXPECT_TRUE(IsRacyRecord(fine, fine.ChangedNs + kFineRacyWindowNs - 1));
  EXPECT_FALSE(IsRacyRecord(fine, fine.ChangedNs + kFineRacyWindowNs));
}

TEST_F(ChangeCheckTest, CheckContentsKeepsAnUnchangedFile) {
  MakeFile("C/src/a.txt", TextBytes(100000));
  ASSERT_EQ(Update(), 1);
  EXPECT_EQ(Update(ctContents), 0);
  EXPECT_EQ(Update(), 0);
}

TEST_F(ChangeCheckTest, AnArchiveWithoutRecordsIsComparedBySizeTimeAndContents) {
  // Info-ZIP's archive has no record: the first update compares size and time (either way)
  // and, where they agree, the contents; then it records what it saw.
  MakeFile("C/src/a.txt", "original");
  ASSERT_EQ(InfoZip(), 0);
  EXPECT_EQ(Update(), 0);
  {
    TZipWriter r;
    r.SetZipName("C:\\t.zip");
    r.ReadZip();
    ASSERT_EQ(r.Count(), 1);
    EXPECT_TRUE(FindChangeRecord(r.Entry(0).CentralExtra).has_value()) << "the kept entry got its record";
  }
  std::string test = "unzip -tq ";
  test += Q("C/t.zip");
  EXPECT_EQ(RunCommand(test), 0) << "other programs pass the record over";

  // Same size and time, other bytes, in an archive without a record: the contents tell.
  fs::remove(HostPath("C/t.zip"));
  ASSERT_EQ(InfoZip(), 0);
  const auto when = MTime("C/src/a.txt");
  WriteHostFile("C/src/a.txt", "ORIGINAL");
  SetMTime("C/src/a.txt", when);
  EXPECT_EQ(Update(), 1);
  EXPECT_EQ(Stored(), "ORIGINAL");

  // An older file than its entry is stored too.
  fs::remove(HostPath("C/t.zip"));
  ASSERT_EQ(InfoZip(), 0);
  WriteHostFile("C/src/a.txt", "older");
  SetMTime("C/src/a.txt", when - std::chrono::hours(48));
  EXPECT_EQ(Update(), 1);
  EXPECT_EQ(Stored(), "older");
}

TEST_F(ChangeCheckTest, FreshenGoesByTheSameRule) {
  MakeFile("C/src/a.txt", "original");
  ASSERT_EQ(Update(), 1);
  const auto when = MTime("C/src/a.txt");
  WriteHostFile("C/src/a.txt", "ORIGINAL");
  SetMTime("C/src/a.txt", when - std::chrono::hours(1));
  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  w.ZipAction = zaFreshen;
  w.ReadZip();
  w.FilesList() = {"C:\\src\\a.txt"};
  EXPECT_EQ(w.Zip(), 1);
  EXPECT_EQ(Stored(), "ORIGINAL");
}

}  // namespace
}  // namespace kolvane::testing
