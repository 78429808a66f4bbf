// The backup run both front ends share: a failure counts 0, keeps the engine's message and
// leaves the engine cleared; an update rebuilds an existing single-disk archive.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/engine_setup.h"
#include "platform/paths.h"
#include "support/sandbox.h"

namespace kolvane {
namespace {

class EngineSetupTest : public testing::Sandbox {};

TEST_F(EngineSetupTest, ABackupRunCountsWritesAndFailures) {
  WriteHostFile("C/Data/a.txt", "alpha");
  WriteHiddenHostFile("C/Data/.hidden", "no");
  WriteHostFile("C/Backups/.keep", "");
  TZipWriter zip;
  ConfigureBackupWriter(zip);
  zip.OnStartZip = SkipHiddenFile;

  TBackupRun run = RunBackup(zip, "C:\\Backups\\Set.zip", {"C:\\Data\\*.*", "C:\\Data\\.hidden"}, false);
  ASSERT_TRUE(run.Written) << run.Error;
  EXPECT_EQ(run.Count, 1);  // a.txt (Data's entry, for its mode and time, is not counted)
  const std::string first = ReadHostFile("C/Backups/Set.zip");

  // An update of the archive just written (single disk, while the design says spanning).
  WriteHostFile("C/Data/b.txt", "beta");
  run = RunBackup(zip, "C:\\Backups\\Set.zip", {"C:\\Data\\*.*"}, false);
  ASSERT_TRUE(run.Written) << run.Error;
  EXPECT_EQ(run.Count, 1);  // only the new file is written; a.txt is carried over
  EXPECT_EQ(zip.Count(), 3);

  // A destination that does not exist: nothing written, 0 counted, the engine's reason kept.
  run = RunBackup(zip, "C:\\Missing\\Set.zip", {"C:\\Data\\a.txt"}, true);
  EXPECT_FALSE(run.Written);
  EXPECT_EQ(run.Count, 0);
  EXPECT_FALSE(run.Error.empty());
  EXPECT_EQ(zip.MultiZipInfo().MultiMode, mmNone);  // ClearZip after a failure
  EXPECT_NE(ReadHostFile("C/Backups/Set.zip"), first);
}

// The hidden-file rule reads each file's own flag: a hidden file's case twin, which a search
// of the folder for the name also matched, is an ordinary file and is stored.
TEST_F(EngineSetupTest, OnlyTheFileCarryingTheHiddenFlagIsLeftOut) {
  WriteHiddenHostFile("C/Data/Notes.txt", "hidden");
  WriteHostFile("C/Data/notes.txt", "plain");
  WriteHostFile("C/Data/other.txt", "plain too");
  TZipWriter zip;
  ConfigureBackupWriter(zip);
  zip.OnStartZip = SkipHiddenFile;
  const TBackupRun run = RunBackup(zip, "C:\\Data\\Set.zip", {"C:\\Data\\*.txt"}, false);
  ASSERT_TRUE(run.Written) << run.Error;
  EXPECT_EQ(run.Count, 2);
  ASSERT_EQ(run.LeftOut.size(), 1u);
  EXPECT_EQ(platform::ExtractFileName(run.LeftOut[0].Name), "Notes.txt");
  EXPECT_TRUE(run.LeftOut[0].ByRule);
}

// Step 2 of a backup in both front ends: an unreachable destination is refused with the
// floppy's own text for A:, and the current folder is the home folder again in every case.
TEST_F(EngineSetupTest, ABackupDestinationMustBeReachable) {
  WriteHostFile("C/Backups/.keep", "");
  WriteHostFile("C/Kolvane/.keep", "");
  struct TRow {
    const char* Destination;
    const char* Text;  // nullptr: reachable
  } const rows[] = {
      {"C:\\Backups", nullptr},
      {"C:\\Missing", ""},  // "" : the missing folder named as the host knows it
      {"Q:\\", ""},
      {"A:\\", "Please insert floppy disk in drive A:\\."},  // the sandbox's A: is a folder not there
  };
  std::filesystem::remove_all(HostPath("A"));
  for (const TRow& row : rows) {
    const auto refusal = CheckBackupDestination(row.Destination, "C:\\Kolvane\\");
    ASSERT_EQ(refusal.has_value(), row.Text != nullptr) << row.Destination;
    if (refusal) {
      EXPECT_EQ(refusal->Title, "Backup Directory Not Found");
      EXPECT_EQ(refusal->Text, *row.Text ? std::string(row.Text)
                                         : "Unable to access backup directory " + platform::ShownPath(row.Destination) + ".");
      EXPECT_TRUE(refusal->IsError);
    }
    EXPECT_EQ(platform::IncludeTrailingBackslash(platform::GetCurrentDir()), "C:\\Kolvane\\") << row.Destination;
  }
}

TEST_F(EngineSetupTest, ARunCollectsItsLeftOutFilesAndKeepsTheCallersListener) {
  WriteHostFile("C/Data/a.txt", "alpha");
  TZipWriter zip;
  ConfigureBackupWriter(zip);
  int heard = 0;
  zip.OnFileLeftOut = [&](TObject*, const std::string&, TLeftOutReason, const std::string&) { ++heard; };
  const TBackupRun run = RunBackup(zip, "C:\\Set.zip", {"C:\\Data\\a.txt", "C:\\Data\\gone.txt"}, false);
  ASSERT_TRUE(run.Written) << run.Error;
  ASSERT_EQ(run.LeftOut.size(), 1u);
  EXPECT_EQ(run.LeftOut[0].Name, "C:\\Data\\gone.txt");
  EXPECT_EQ(run.LeftOut[0].Reason, "no such file (it may have been removed)");
  EXPECT_FALSE(run.LeftOut[0].ByRule);
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(static_cast<bool>(zip.OnFileLeftOut));
}

TEST(BackupResultMessageTest, ACountOfZeroSaysWhy) {
  const TLeftOutFile failed{"C:\\a", "cannot be read: permission denied", false};
  const TLeftOutFile hidden{"C:\\b", kHiddenLeftOut, true};
  auto run = [](int32_t count, bool written, bool updated, bool halted, std::string error,
                std::vector<TLeftOutFile> leftOut) {
    TBackupRun r;
    r.Count = count;
    r.Written = written;
    r.Updated = updated;
    r.Halted = halted;
    r.Error = std::move(error);
    r.LeftOut = std::move(leftOut);
    return r;
  };
  struct TRow {
    TBackupRun Run;
    const char* Text;
  } rows[] = {
      {run(3, true, true, false, "", {failed}), "3 file(s) backed up."},
      {run(0, true, true, false, "", {}), "0 file(s) backed up. Nothing changed since the last backup."},
      {run(0, true, true, false, "", {hidden}), "0 file(s) backed up. Nothing changed since the last backup."},
      {run(0, true, true, false, "", {hidden, failed}),
       "0 file(s) backed up. Nothing new could be stored; the list of files left out says why."},
      {run(0, true, false, false, "", {hidden}),
       "0 file(s) backed up. Every file the set names was left out; the list says why."},
      {run(0, true, false, false, "", {}), "0 file(s) backed up. No file matches the set's entries."},
      {run(0, false, true, true, "User Aborted Operation", {}),
       "0 file(s) backed up. The backup was stopped before it was complete."},
      {run(0, false, false, false, "disk full", {}), "0 file(s) backed up. The backup failed: disk full"},
  };
  for (const TRow& row : rows) EXPECT_EQ(BackupResultMessage(row.Run), row.Text);
  // A damaged archive is told in its own box; the count stands alone.
  TBackupRun unreadable = run(0, false, false, false, "The archive ... is damaged", {});
  unreadable.Unreadable = true;
  EXPECT_EQ(BackupResultMessage(unreadable), "0 file(s) backed up.");
}

}  // namespace
}  // namespace kolvane
