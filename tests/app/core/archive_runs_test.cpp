// The runs that read a set's archive back, as the window and kolvane-cli both call them: the
// checks before them and their texts, restore, test and synchronize, and the overwrite mode
// that is Prompt again after each, however it ended.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/core/engine_setup.h"
#include "app/core/operations.h"
#include "app/core/restore_run.h"
#include "app/core/set_encryption.h"
#include "app/core/synch_run.h"
#include "app/core/test_run.h"
#include "support/sandbox.h"
#include "zip/zip_errors.h"

namespace kolvane {
namespace {

class ArchiveRunsTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    WriteHostFile("C/Data/a.txt", "alpha alpha alpha");
    WriteHostFile("C/Data/b.doc", "bravo bravo bravo");
    WriteHostFile("C/Data/Old/c.doc", "charlie charlie");
    std::filesystem::create_directories(HostPath("C/Backups"));
    std::filesystem::create_directories(HostPath("C/Out"));
  }
  // Backs the entries up into C:\Backups\Set.zip, stored (so a test can damage a byte).
  void BackUp(const std::vector<std::string>& entries) {
    TZipWriter zip;
    ConfigureBackupWriter(zip);
    zip.PackLevel = 0;
    const TBackupRun run = RunBackup(zip, kArchive, entries, true);
    ASSERT_TRUE(run.Written) << run.Error;
  }
  // Changes the first byte of `text` inside the archive.
  void Damage(const std::string& text) {
    std::string bytes = ReadHostFile("C/Backups/Set.zip");
    const size_t at = bytes.find(text);
    ASSERT_NE(at, std::string::npos);
    bytes[at] ^= 0x20;
    WriteHostFile("C/Backups/Set.zip", bytes);
  }
  static constexpr const char* kArchive = "C:\\Backups\\Set.zip";
};

TEST_F(ArchiveRunsTest, TheChecksBeforeARunRefuseWithTheirRunsTitles) {
  BackUp({"C:\\Data\\a.txt"});
  // A file that holds no end of directory: on a floppy, a disk other than the last.
  const std::string whole = ReadHostFile("C/Backups/Set.zip");
  WriteHostFile("C/Backups/First.zip", whole.substr(0, whole.size() / 2));
  struct TRow {
    TArchiveRun Run;
    const char* Nothing;
    const char* Error;
    const char* LastDisk;
  } const rows[] = {
      {arRestore, "Nothing To Restore", "Restore Error", "Unable to restore, last disk required."},
      {arTest, "Nothing To Test", "Test Error", "Unable to test, last disk required."},
      {arSynchronize, "Nothing To Restore", "Restore Error", "Unable to restore, last disk required."},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Error);
    const TRefusal nothing = NothingListed(row.Run);
    EXPECT_EQ(nothing.Title, row.Nothing);
    EXPECT_EQ(nothing.Text, "Please select backup set.");
    EXPECT_FALSE(nothing.IsError);

    TZipWriter check;
    ConfigureBackupWriter(check);
    const auto missing = CheckArchive(check, "C:\\Backups\\Gone.zip", row.Run);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->Title, row.Error);
    EXPECT_EQ(missing->Text, "Backup file not found");
    EXPECT_TRUE(missing->IsError);

    const auto first = CheckArchive(check, "C:\\Backups\\First.zip", row.Run);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->Title, row.LastDisk);
    EXPECT_EQ(first->Text, "Please place last disk of multi-disk backup in Drive A:, and try again.");
    EXPECT_TRUE(first->IsError);

    EXPECT_FALSE(CheckArchive(check, kArchive, row.Run).has_value());
  }
}

TEST_F(ArchiveRunsTest, ARestoreWritesTheListedEntriesAndLeavesThePromptModeAtRest) {
  BackUp({"C:\\Data\\*.*", "C:\\Data\\Old\\c.doc"});
  TZipWriter zip;
  ConfigureBackupWriter(zip);
  TRestoreRequest request;
  request.Archive = kArchive;
  request.DestDir = "C:\\Out";
  request.Entries = {"c:\\data\\B.DOC", "C:\\Data\\Old\\c.doc"};  // letter case ignored
  EXPECT_EQ(RunRestore(zip, request), 2);
  EXPECT_EQ(ReadHostFile("C/Out/Data/b.doc"), "bravo bravo bravo");
  EXPECT_EQ(ReadHostFile("C/Out/Data/Old/c.doc"), "charlie charlie");
  EXPECT_FALSE(HostExists("C/Out/Data/a.txt"));

  // Every entry, straight into the folder; the question's "All" holds for the rest of the
  // run only.
  request.Entries.clear();
  request.RecreateDirs = false;
  WriteHostFile("C/Out/a.txt", "old");
  WriteHostFile("C/Out/b.doc", "old");
  int asked = 0;
  zip.OnPromptForOverwrite = [&](TObject*, bool& overwriteIt, int32_t, std::string&) {
    ++asked;
    ApplyOverwriteAnswer(zip, oaAll, overwriteIt);
  };
  EXPECT_EQ(RunRestore(zip, request), 3);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ReadHostFile("C/Out/a.txt"), "alpha alpha alpha");
  EXPECT_EQ(ReadHostFile("C/Out/b.doc"), "bravo bravo bravo");
  EXPECT_EQ(zip.OverwriteMode, Prompt);

  // A run that fails part-way (a question answered by stopping) leaves Prompt too.
  zip.OnPromptForOverwrite = [&](TObject*, bool&, int32_t, std::string&) { throw EUserCanceled("stopped"); };
  request.Overwrite = Never;  // Never asks nothing: the run must say Prompt itself
  EXPECT_EQ(RunRestore(zip, request), 0);
  EXPECT_EQ(zip.OverwriteMode, Prompt);
  request.Overwrite = Prompt;
  EXPECT_THROW(RunRestore(zip, request), EUserCanceled);
  EXPECT_EQ(zip.OverwriteMode, Prompt);
}

TEST_F(ArchiveRunsTest, TheOverwriteAnswers) {
  struct TRow {
    TOverwriteAnswer Answer;
    bool OverwriteIt;
    TUZOverwriteMode Mode;
  } const rows[] = {{oaYes, true, Prompt}, {oaNo, false, Prompt}, {oaAll, true, Always}, {oaCancel, false, Never}};
  for (const TRow& row : rows) {
    TZipReader zip;
    bool overwriteIt = false;
    ApplyOverwriteAnswer(zip, row.Answer, overwriteIt);
    EXPECT_EQ(overwriteIt, row.OverwriteIt) << row.Answer;
    EXPECT_EQ(zip.OverwriteMode, row.Mode) << row.Answer;
  }
}

TEST_F(ArchiveRunsTest, ATestTellsEachFailureOnceAndGoesOn) {
  BackUp({"C:\\Data\\*.*", "C:\\Data\\Old\\c.doc"});
  Damage("bravo");
  TZipWriter zip;
  ConfigureBackupWriter(zip);
  int crcEvents = 0;
  zip.OnBadCRC = [&](TObject*, int32_t, int32_t, int32_t) { ++crcEvents; };
  std::vector<std::string> told;
  TTestEvents events;
  events.OnTesting = [&](int32_t i, int32_t count) { told.push_back(TestingLine(zip.FullName(i)) + " of " + std::to_string(count)); };
  events.OnPassed = [&](int32_t i) { told.push_back("ok " + zip.FullName(i)); };
  events.OnFailed = [&](int32_t i, const std::string& reason) { told.push_back(FailedEntryText(zip.FullName(i), reason)); };
  const TTestRun run = RunTest(zip, kArchive, "", events);
  // The folder the set takes whole has its entry too.
  EXPECT_EQ(run.Count, 4);
  EXPECT_EQ(run.Failed, 1);
  EXPECT_FALSE(run.AllOK());
  EXPECT_EQ(told, (std::vector<std::string>{
                      "Testing - Data\\ of 4", "ok Data\\",
                      "Testing - Data\\a.txt of 4", "ok Data\\a.txt",
                      "Testing - Data\\b.doc of 4", "Data\\b.doc failed: bad CRC.",
                      "Testing - Data\\Old\\c.doc of 4", "ok Data\\Old\\c.doc"}));
  EXPECT_EQ(crcEvents, 0);
  EXPECT_TRUE(static_cast<bool>(zip.OnBadCRC));  // the caller's handler is back
  EXPECT_STREQ(TestResultMessage(run), "Test complete,  integrity test failed.");

  // The archive made afresh passes, with the closing text of a good test.
  BackUp({"C:\\Data\\*.*", "C:\\Data\\Old\\c.doc"});
  const TTestRun again = RunTest(zip, kArchive, "", {});
  EXPECT_TRUE(again.AllOK());
  EXPECT_STREQ(TestResultMessage(again), "All files check OK.");
}

// A folder the set takes whole gives its mode and time to the folder it is synchronized
// into, once its files are there.
TEST_F(ArchiveRunsTest, ASynchGivesTheFolderItWritesTheModeAndTimeOfItsOwn) {
  namespace fs = std::filesystem;
  WriteHostFile("C/Private/key.txt", "secret");
  fs::permissions(HostPath("C/Private"), fs::perms::owner_all);
  const auto when = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1500000000)));
  fs::last_write_time(HostPath("C/Private"), when);
  BackUp({"C:\\Private\\*.*"});
  fs::create_directories(HostPath("C/Copy"));
  TZipWriter zip;
  ConfigureBackupWriter(zip);
  TSynchRequest request;
  request.Archive = kArchive;
  request.Primary = {"C:\\Private\\*.*"};
  request.Secondary = {"C:\\Copy\\*.*"};
  request.Overwrite = Always;
  EXPECT_EQ(RunSynch(zip, request).Count, 1);
  EXPECT_EQ(ReadHostFile("C/Copy/key.txt"), "secret");
  EXPECT_EQ(fs::status(HostPath("C/Copy")).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::last_write_time(HostPath("C/Copy")), when);
}

TEST_F(ArchiveRunsTest, ASynchWritesEachEntryIntoItsFolderAndNamesAFolderEntry) {
  WriteHostFile("C/Tree/Sub/d.doc", "delta delta");
  const std::vector<std::string> entries = {"C:\\Data\\a.txt", ">C:\\Tree\\*.doc", "C:\\Data\\b.doc"};
  BackUp(entries);
  std::filesystem::create_directories(HostPath("C/Out/Docs"));
  TZipWriter zip;
  ConfigureBackupWriter(zip);
  TSynchRequest request;
  request.Archive = kArchive;
  request.Primary = entries;
  request.Secondary = {"C:\\Out\\a.txt", "C:\\Out\\*.doc", "C:\\Out\\Docs\\b.doc"};
  request.Overwrite = Always;
  std::vector<std::string> heard;
  const TSynchRun run = RunSynch(zip, request, [&](const TSynchLeftOut& e) { heard.push_back(e.Entry); });
  EXPECT_EQ(run.Count, 2);
  EXPECT_EQ(ReadHostFile("C/Out/a.txt"), "alpha alpha alpha");
  EXPECT_EQ(ReadHostFile("C/Out/Docs/b.doc"), "bravo bravo bravo");
  // The tree of the folder entry is not poured into C:\Out; the entry after it is written.
  EXPECT_FALSE(HostExists("C/Out/d.doc"));
  ASSERT_EQ(run.LeftOut.size(), 1u);
  EXPECT_EQ(run.LeftOut[0].Entry, ">C:\\Tree\\*.doc");
  EXPECT_EQ(run.LeftOut[0].Reason, kFolderEntryNotSynchronized);
  EXPECT_EQ(heard, std::vector<std::string>{">C:\\Tree\\*.doc"});
  EXPECT_EQ(zip.OverwriteMode, Prompt);

  // Fewer locations than entries: only the pairs are written.
  request.Secondary.resize(1);
  EXPECT_EQ(RunSynch(zip, request).Count, 1);
}

// An encrypted set: each run reads with the set's password, and the engine holds it only
// while the run lasts.
TEST_F(ArchiveRunsTest, TheSetsPasswordLivesInTheEngineForTheRunOnly) {
  {
    TZipWriter zip;
    ConfigureBackupWriter(zip);
    TSetPasswordScope key(zip, "s3cret");
    ASSERT_TRUE(RunBackup(zip, kArchive, {"C:\\Data\\a.txt"}, true).Written);
  }
  TZipWriter zip;
  ConfigureBackupWriter(zip);
  std::string heldDuring;
  zip.OnEndUnZip = [&](TObject*, int32_t, const std::string&) { heldDuring = zip.Password; };
  TRestoreRequest restore;
  restore.Archive = kArchive;
  restore.Password = "s3cret";
  restore.DestDir = "C:\\Out";
  EXPECT_EQ(RunRestore(zip, restore), 1);
  EXPECT_EQ(ReadHostFile("C/Out/Data/a.txt"), "alpha alpha alpha");
  EXPECT_EQ(heldDuring, "s3cret");
  EXPECT_TRUE(zip.Password.empty());

  EXPECT_TRUE(RunTest(zip, kArchive, "s3cret", {}).AllOK());
  EXPECT_TRUE(zip.Password.empty());
  const TTestRun without = RunTest(zip, kArchive, "", {});
  EXPECT_EQ(without.Failed, 1);

  TSynchRequest synch;
  synch.Archive = kArchive;
  synch.Password = "s3cret";
  synch.Primary = {"C:\\Data\\a.txt"};
  synch.Secondary = {"C:\\Out\\a.txt"};
  synch.Overwrite = Always;
  EXPECT_EQ(RunSynch(zip, synch).Count, 1);
  EXPECT_TRUE(zip.Password.empty());
}

}  // namespace
}  // namespace kolvane
