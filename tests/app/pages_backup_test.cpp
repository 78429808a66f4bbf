// The "Backup" page at work: checks before writing, the archive on a folder and over
// floppy disks, update and overwrite, the history line, "Halt".
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <chrono>
#include <filesystem>

#include "app/core/history.h"
#include "app/pages_fixture.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/volumes.h"

namespace kolvane {
namespace {

using testing::DiskFull;
using testing::Error;
using testing::Info;
using testing::NextDisk;
using testing::Plain;
using testing::TBox;
using Boxes = std::vector<TBox>;

// A backup that Halt or a refused disk ended says so after its count.
constexpr const char* kStopped = "0 file(s) backed up. The backup was stopped before it was complete.";

// Presses the buttons of the backup page on a sandboxed drive C: and simulated floppies in A:,
// then compares the boxes shown, the archive, the history and the disks. A test writes a set,
// opens the form, chooses the set, queues its dialog answers and clicks OK, which returns when the
// run is over. To act in the middle of a run, tests wrap the engine's event handlers or react to a
// dialog as it is recorded.
class BackupPageTest : public testing::PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    WriteHostFile("C/Data/a.txt", "alpha alpha alpha alpha");
    WriteHostFile("C/Data/b.doc", "bravo");
    WriteHostFile("C/Data/c.doc", std::string(5000, 'c'));
    WriteHiddenHostFile("C/Data/.secret.doc", "hidden, matched by the wildcard");
    WriteHiddenHostFile("C/Data/.hidden.txt", "hidden, named in the set");
    // The destination has to exist beforehand, because a backup to a missing folder is refused and
    // the folder is not created.
    std::filesystem::create_directories(HostPath("C/Backups"));
  }
  // Of these entries only three files reach the archive: a.txt by name, b.doc and c.doc by the
  // wildcard. The hidden files stay out whether named or matched, and missing.txt does not exist.
  void WriteDocsSet(const std::string& destination) {
    WriteSet("Docs", destination,
             {"C:\\Data\\a.txt", "C:\\Data\\*.doc", "C:\\Data\\.hidden.txt", "C:\\Data\\missing.txt"});
  }
  // A floppy in A: whose folder is below the root; `capacity` bytes in all.
  void InsertDisk(const std::string& folder, int64_t capacity) {
    // Mapping A: again swaps the disk. The earlier folder stays in the sandbox, so disks already
    // taken out can still be examined.
    MapDrive('A', folder, platform::DriveType::Removable, capacity);
  }
  // The label is read from a file in the disk's folder; line ends are stripped so that it can be
  // compared exactly.
  std::string Label(const std::string& folder) {
    std::string label = ReadHostFile(folder + "/" + platform::kLabelFileName);
    while (!label.empty() && (label.back() == '\n' || label.back() == '\r')) label.pop_back();
    return label;
  }
};

// A set that takes a private folder whole: the Restore page gives the folder back its mode
// and time after its file, as the backup found them.
TEST_F(BackupPageTest, AFolderTakenWholeComesBackWithItsModeAndTime) {
  namespace fs = std::filesystem;
  WriteHostFile("C/Home/.ssh/id_ed25519", "key");
  fs::permissions(HostPath("C/Home/.ssh/id_ed25519"), fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(HostPath("C/Home/.ssh"), fs::perms::owner_all);
  const auto when = fs::last_write_time(HostPath("C/Home/.ssh")) - std::chrono::hours(24 * 400);
  fs::last_write_time(HostPath("C/Home/.ssh"), when);
  WriteSet("Keys", "C:\\Backups", {">C:\\Home\\.ssh\\*.*"});
  auto form = Open();
  Choose(*form, "Keys");
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("1 file(s) backed up.")});

  fs::remove_all(HostPath("C/Home/.ssh"));
  form->PageControl1->setCurrentIndex(TFormMain::pgRestore);
  QApplication::processEvents();
  Choose(*form, "Keys");
  form->BtnRestore->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("2 file(s) restored.")});  // a restore counts every entry
  EXPECT_EQ(ReadHostFile("C/Home/.ssh/id_ed25519"), "key");
  ASSERT_TRUE(HostExists("C/Home/.ssh"));
  EXPECT_EQ(fs::status(HostPath("C/Home/.ssh")).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(HostPath("C/Home/.ssh/id_ed25519")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(fs::last_write_time(HostPath("C/Home/.ssh"))),
            std::chrono::floor<std::chrono::seconds>(when));
}

// A fixed drive that fills up is not a floppy: no next disk is asked for, the run ends as a
// full disk, and nothing is left under the archive's name.
TEST_F(BackupPageTest, AFullFixedDriveEndsTheRunWithoutAskingForADisk) {
  MapDrive('D', "D", platform::DriveType::Fixed, 30000);
  WriteHostFile("C/Data/noise.bin", testing::RandomBytes(100000, 3));
  WriteSet("Docs", "D:\\", {"C:\\Data\\noise.bin"});
  auto form = Open();
  Choose(*form, "Docs");
  form->BtnOK->click();
  const Boxes boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.rfind("0 file(s) backed up. The backup failed: Disk full", 0), 0u) << boxes[0].Text;
  EXPECT_FALSE(HostExists("D/Docs.zip"));
}

// The archive the last backup wrote is gone from its folder (an unplugged disk, its mount
// point left empty): the user is asked, and only "Yes" starts a new archive there.
TEST_F(BackupPageTest, AMissingArchiveIsADiskNotConnectedUnlessANewOneIsWanted) {
  WriteDocsSet("C:\\Backups");
  auto form = Open();
  Choose(*form, "Docs");
  form->BtnOK->click();
  TakeBoxes();
  ASSERT_TRUE(HostExists("C/Backups/Docs.zip"));
  std::filesystem::remove(HostPath("C/Backups/Docs.zip"));
  const std::string question = "The last backup of this set wrote its archive " + HostPath("C/Backups/Docs.zip") +
                               ", and " + HostPath("C/Backups") +
                               " no longer holds it. Is the backup disk connected?\n\nStart a new archive there?";
  Dialogs.Answer(TModalResult::mrNo);
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), (Boxes{{question, "Backup Disk Not Found", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0}}));
  EXPECT_FALSE(HostExists("C/Backups/Docs.zip"));
  Dialogs.Answer(TModalResult::mrYes);
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), (Boxes{{question, "Backup Disk Not Found", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0},
                                Plain("3 file(s) backed up.")}));
  EXPECT_TRUE(HostExists("C/Backups/Docs.zip"));
}

TEST_F(BackupPageTest, WritesListedAndMatchingFilesButNoHiddenOrMissingOnes) {
  WriteDocsSet("C:\\Backups");
  auto form = Open();
  Choose(*form, "Docs");
  form->BtnHalt->click();  // "Halt" with nothing running stops nothing later
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("3 file(s) backed up.")});
  EXPECT_EQ(StoredNames("C/Backups/Docs.zip"),
            (std::vector<std::string>{"Data/a.txt", "Data/b.doc", "Data/c.doc"}));
  EXPECT_EQ(StoredText("C/Backups/Docs.zip", "Data/c.doc"), std::string(5000, 'c'));
  EXPECT_EQ(Shell("unzip -tqq C/Backups/Docs.zip"), 0);
  // The archive holds the user's files: no other user may read it.
  EXPECT_EQ(std::filesystem::status(HostPath("C/Backups/Docs.zip")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(platform::GetCurrentDir(), "C:\\Kolvane");
  EXPECT_EQ(form->ProgressBar1->value(), 0);
  const std::vector<std::string> history = History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].rfind("  Docs   -   ", 0), 0u) << history[0];
}

// The set list re-read while the backup runs (the editor saved a set) takes the highlight
// away; the history line still names the set that was backed up.
TEST_F(BackupPageTest, HistoryNamesTheSetEvenWhenTheListIsReReadDuringTheRun) {
  WriteDocsSet("C:\\Backups");
  auto form = Open();
  Choose(*form, "Docs");
  auto startZip = form->Zip1.OnStartZip;
  // The wrapper re-reads the list and then calls the form's own handler, so the run otherwise goes
  // on as usual.
  form->Zip1.OnStartZip = [&form, startZip](TObject* s, const std::string& f, TZipHeaderInfo& h, bool& k) {
    form->FileListBox1->Update();
    startZip(s, f, h, k);
  };
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("3 file(s) backed up.")});
  // Confirms that the highlight is really gone; without that the history check would prove
  // nothing.
  ASSERT_LT(form->ListBackupSets->ItemIndex(), 0);
  const std::vector<std::string> history = History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].rfind("  Docs   -   ", 0), 0u) << history[0];
}

TEST_F(BackupPageTest, UpdateReplacesChangedFilesAndOverwriteReplacesAll) {
  WriteDocsSet("C:\\Backups");
  auto form = Open();
  Choose(*form, "Docs");
  form->BtnOK->click();
  ASSERT_EQ(TakeBoxes(), Boxes{Plain("3 file(s) backed up.")});

  WriteHostFile("C/Data/b.doc", "bravo, changed");
  AgeHostFile("C/Data/b.doc", 60);
  form->BtnOK->click();
  EXPECT_EQ(form->Zip1.ZipAction, zaUpdate);
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("1 file(s) backed up.")});
  EXPECT_EQ(StoredText("C/Backups/Docs.zip", "Data/b.doc"), "bravo, changed");
  EXPECT_EQ(StoredText("C/Backups/Docs.zip", "Data/a.txt"), "alpha alpha alpha alpha");
  EXPECT_EQ(StoredNames("C/Backups/Docs.zip").size(), 3u);

  form->CheckBox1->setChecked(true);
  form->BtnOK->click();
  EXPECT_EQ(form->Zip1.ZipAction, zaReplace);
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("3 file(s) backed up.")});
  EXPECT_EQ(Shell("unzip -tqq C/Backups/Docs.zip"), 0);
  EXPECT_EQ(History().size(), 3u);
}

TEST_F(BackupPageTest, FilesLeftOutAreListedInOneBoxAfterTheCount) {
  // A listed file is gone, a wildcard's folder is missing; a pipe is no file to store and is
  // passed over without a word.
  ASSERT_EQ(Shell("mkfifo C/Data/pipe"), 0);
  WriteSet("Mixed", "C:\\Backups", {"C:\\Data\\a.txt", "C:\\Data\\pipe", "C:\\Data\\gone.txt", "C:\\Nowhere\\*.doc"});
  auto form = Open();
  Choose(*form, "Mixed");
  TakeBoxes();
  form->BtnOK->click();
  const auto lists = Dialogs.Of("list");
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("1 file(s) backed up.")});
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].Title, "Files Left Out");
  EXPECT_EQ(lists[0].Text, "2 file(s) were not backed up:");
  ASSERT_EQ(Dialogs.Lists.size(), 1u);
  EXPECT_EQ(Dialogs.Lists[0], (std::vector<std::string>{
                                HostPath("C/Data/gone.txt") + " - no such file (it may have been removed)",
                                HostPath("C/Nowhere") + "/*.doc - no such folder",
                            }));
  EXPECT_EQ(StoredNames("C/Backups/Mixed.zip"), std::vector<std::string>{"Data/a.txt"});
  // The history line keeps its one format.
  ASSERT_EQ(History().size(), 1u);
  EXPECT_NE(History()[0].find("Mixed"), std::string::npos) << History()[0];
}

TEST_F(BackupPageTest, ABackupWithNothingNewSaysWhyItStoredNothing) {
  // Both entries exist, so nothing is left out and the second run has only its zero count to
  // explain.
  WriteSet("Docs", "C:\\Backups", {"C:\\Data\\a.txt", "C:\\Data\\b.doc"});
  auto form = Open();
  Choose(*form, "Docs");
  TakeBoxes();
  form->BtnOK->click();
  ASSERT_EQ(TakeBoxes(), Boxes{Plain("2 file(s) backed up.")});
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("0 file(s) backed up. Nothing changed since the last backup.")});
  EXPECT_TRUE(Dialogs.Of("list").empty());
}

// One situation in which OK must refuse to start, with the single box it has to show.
struct RefusalCase {
  const char* Name;
  const char* Destination;  // "" leaves the list empty (no set chosen)
  // When true, the folder behind A: is removed, which stands for an empty drive.
  bool NoFloppy;
  TBox Expected;
};

TEST_F(BackupPageTest, RefusesWithoutASetOrAReachableDestination) {
  const RefusalCase cases[] = {
      {"no set", "", false, Info("Please select backup set.", "Nothing To Backup")},
      {"missing folder", "C:\\Nowhere", false,
       Error("Unable to access backup directory " + HostPath("C/Nowhere") + ".", "Backup Directory Not Found")},
      {"no floppy", "A:\\", true, Error("Please insert floppy disk in drive A:\\.", "Backup Directory Not Found")},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (*c.Destination) WriteDocsSet(c.Destination);
    if (c.NoFloppy) std::filesystem::remove_all(HostPath("A"));
    auto form = Open();
    if (*c.Destination) Choose(*form, "Docs");
    form->BtnOK->click();
    EXPECT_EQ(TakeBoxes(), Boxes{c.Expected});
    EXPECT_EQ(platform::GetCurrentDir(), "C:\\Kolvane");
    EXPECT_FALSE(HostExists("C/Kolvane/backup.mru"));
    EXPECT_FALSE(HostExists("C/Nowhere"));
  }
}

// After the editor saved a set the set list is re-read: the entries stay listed, but no set
// is highlighted, so there is no archive path to write to.
TEST_F(BackupPageTest, EntriesListedWithoutAHighlightedSetWriteNothing) {
  WriteDocsSet("C:\\Backups");
  auto form = Open();
  Choose(*form, "Docs");
  form->FileListBox1->Update();
  // Both conditions matter: files are listed, yet the index is negative. A check that looked only
  // at the file list would let this run start.
  ASSERT_GT(form->ListFiles->count(), 0);
  ASSERT_LT(form->ListBackupSets->ItemIndex(), 0);
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Info("Please select backup set.", "Nothing To Backup")});
  EXPECT_TRUE(std::filesystem::is_empty(HostPath("C/Backups")));
  EXPECT_FALSE(HostExists("C/Kolvane/backup.mru"));
}

// The limit is 20 * 1024 = 20480 bytes: one byte less brings up the question, exactly 20480 does
// not.
TEST_F(BackupPageTest, FloppyNeedsTwentyKilobytesFree) {
  WriteSet("Small", "A:\\", {"C:\\Data\\b.doc"});
  const int64_t filler = 1000;
  struct {
    int64_t Free;
    bool Asked;
  } const cases[] = {{20479, true}, {20480, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Free);
    const std::string disk = "Floppy" + std::to_string(c.Free);
    // The old file uses up the filler, leaving the wanted space: a capacity of 1000 + 20479 =
    // 21479 less 1000 gives 20479 free.
    InsertDisk(disk, filler + c.Free);
    WriteHostFile(disk + "/old.txt", std::string(filler, 'o'));
    // Drives are numbered from 1, so 1 means A:. The check makes sure the simulated disk really
    // sits at the limit.
    ASSERT_EQ(platform::DiskFree(1), c.Free);
    auto form = Open();
    Choose(*form, "Small");
    Dialogs.Answer(TModalResult::mrNo);
    form->BtnOK->click();
    if (c.Asked) {
      // No: the disk is untouched, nothing is written and no history line is added.
      EXPECT_EQ(TakeBoxes(), Boxes{DiskFull()});
      EXPECT_TRUE(HostExists(disk + "/old.txt"));
      EXPECT_FALSE(HostExists(disk + "/Small.zip"));
      EXPECT_FALSE(HostExists("C/Kolvane/backup.mru"));
    } else {
      // Nothing was asked in this case, so the queued No is still waiting and is dropped before it
      // can answer another dialog.
      Dialogs.Answers.clear();
      EXPECT_EQ(TakeBoxes(), Boxes{Plain("1 file(s) backed up.")});
      EXPECT_TRUE(HostExists(disk + "/Small.zip"));
      EXPECT_TRUE(HostExists(disk + "/old.txt"));
    }
  }
}

TEST_F(BackupPageTest, YesClearsTheFloppysRootAndTellsEachEntryItCouldNotDelete) {
  WriteSet("Small", "A:\\", {"C:\\Data\\b.doc"});
  InsertDisk("Floppy", 30000);
  WriteHostFile("Floppy/old.txt", std::string(10000, 'o'));
  WriteHostFile("Floppy/locked.txt", "locked");
  WriteHostFile("Floppy/Sub/keep.txt", "kept");
  ASSERT_TRUE(platform::FileSetAttr("A:\\locked.txt", platform::faReadOnly));
  auto form = Open();
  Choose(*form, "Small");
  Dialogs.Answer(TModalResult::mrYes);
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), (Boxes{DiskFull(), Plain("File delete failed."), Plain("File delete failed."),
                                Plain("1 file(s) backed up.")}));
  EXPECT_FALSE(HostExists("Floppy/old.txt"));
  EXPECT_TRUE(HostExists("Floppy/locked.txt"));
  EXPECT_TRUE(HostExists("Floppy/Sub/keep.txt"));
  EXPECT_EQ(StoredNames("Floppy/Small.zip"), std::vector<std::string>{"Data/b.doc"});
}

class SpannedBackupTest : public BackupPageTest {
 protected:
  static constexpr int64_t kDisk = 40000;
  void SetUp() override {
    BackupPageTest::SetUp();
    for (int i = 1; i <= 3; ++i) WriteHostFile("C/Big/f" + std::to_string(i) + ".bin", testing::RandomBytes(30000, i));
    WriteSet("Big", "A:\\", {"C:\\Big\\*.bin"});
    InsertDisk("Disk1", kDisk);
    SwapIn("Disk");
  }
  // Each time the next disk is asked for, the next empty disk (PREFIX2, PREFIX3, ...) goes
  // into the drive.
  void SwapIn(const std::string& disks) {
    swap_ = true;
    Dialogs.OnRecord = [this, disks](const testing::TDialogRecord& r) {
      const std::string prefix = "Please insert disk ";
      if (r.Text.rfind(prefix, 0) == 0 && swap_)
        InsertDisk(disks + std::to_string(std::stoi(r.Text.substr(prefix.size()))), kDisk);
    };
  }
  bool swap_ = true;
};

TEST_F(SpannedBackupTest, FillsThreeLabelledFloppies) {
  auto form = Open();
  Choose(*form, "Big");
  Dialogs.Answer(TModalResult::mrOk);
  Dialogs.Answer(TModalResult::mrOk);
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), (Boxes{NextDisk(2), NextDisk(3), Plain("3 file(s) backed up.")}));
  for (int i = 1; i <= 3; ++i) {
    const std::string disk = "Disk" + std::to_string(i);
    EXPECT_TRUE(HostExists(disk + "/Big.zip")) << disk;
    EXPECT_EQ(Label(disk), "PKBACK# 00" + std::to_string(i)) << disk;
    EXPECT_LE(static_cast<int64_t>(std::filesystem::file_size(HostPath(disk + "/Big.zip"))), kDisk) << disk;
  }
  // Info-ZIP joins the pieces (disk files named as its split archives) into a sound archive.
  std::filesystem::create_directories(HostPath("Join"));
  std::filesystem::copy_file(HostPath("Disk1/Big.zip"), HostPath("Join/Big.z01"));
  std::filesystem::copy_file(HostPath("Disk2/Big.zip"), HostPath("Join/Big.z02"));
  std::filesystem::copy_file(HostPath("Disk3/Big.zip"), HostPath("Join/Big.zip"));
  EXPECT_EQ(Shell("zip -qs 0 Join/Big.zip --out Join/Whole.zip && unzip -tqq Join/Whole.zip"), 0);
  EXPECT_EQ(StoredText("Join/Whole.zip", "Big/f2.bin"), testing::RandomBytes(30000, 2));
  EXPECT_EQ(History().size(), 1u);
}

TEST_F(SpannedBackupTest, RefusingDiskTwoBacksUpNothingAndLeavesNoSpanning) {
  auto form = Open();
  Choose(*form, "Big");
  Dialogs.Answer(TModalResult::mrCancel);
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), (Boxes{NextDisk(2), Plain(kStopped)}));
  EXPECT_EQ(History().size(), 1u);
  EXPECT_EQ(form->Zip1.MultiZipInfo().MultiMode, mmNone);
  EXPECT_EQ(form->ProgressBar1->value(), 0);

  // The stopped run left nothing behind: the next backup spans again, asking for each disk.
  SwapIn("Fresh");
  InsertDisk("Fresh1", kDisk);
  Dialogs.Answer(TModalResult::mrOk);
  Dialogs.Answer(TModalResult::mrOk);
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), (Boxes{NextDisk(2), NextDisk(3), Plain("3 file(s) backed up.")}));
  EXPECT_EQ(Label("Fresh3"), "PKBACK# 003");
  EXPECT_EQ(History().size(), 2u);
}

TEST_F(SpannedBackupTest, NextDiskThatIsNearlyFullAsksToClearIt) {
  swap_ = false;
  auto form = Open();
  Choose(*form, "Big");
  // Disk 2 is a disk with little room; the user will not let its files go.
  Dialogs.OnRecord = [this](const testing::TDialogRecord& r) {
    if (r.Text.rfind("Please insert disk 2 of the multi-disk set.", 0) == 0) {
      InsertDisk("Crowded", 12000);
      WriteHostFile("Crowded/keep.txt", "keep");
    }
  };
  Dialogs.Answer(TModalResult::mrOk);
  Dialogs.Answer(TModalResult::mrNo);
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), (Boxes{NextDisk(2), DiskFull(), Plain(kStopped)}));
  EXPECT_TRUE(HostExists("Crowded/keep.txt"));
  EXPECT_FALSE(HostExists("Crowded/Big.zip"));

  // The stop left nothing behind: the next backup spans as usual (it once failed at once).
  SwapIn("Again");
  InsertDisk("Again1", kDisk);
  Dialogs.Answer(TModalResult::mrOk);
  Dialogs.Answer(TModalResult::mrOk);
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), (Boxes{NextDisk(2), NextDisk(3), Plain("3 file(s) backed up.")}));
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(HostExists("Again" + std::to_string(i) + "/Big.zip")) << i;
}

TEST_F(BackupPageTest, HaltDuringABackupLeavesTheOldArchive) {
  WriteSet("Docs", "C:\\Backups", {"C:\\Data\\a.txt"});
  auto form = Open();
  Choose(*form, "Docs");
  form->BtnOK->click();
  ASSERT_EQ(TakeBoxes(), Boxes{Plain("1 file(s) backed up.")});
  // Kept to show later that the halted run did not change a byte of the existing archive.
  const std::string before = ReadHostFile("C/Backups/Docs.zip");

  // 3 << 20 is 3145728 random bytes, enough work for progress events to arrive before the file is
  // finished.
  WriteHostFile("C/Data/large.bin", testing::RandomBytes(3 << 20, 7));
  WriteSet("Docs", "C:\\Backups", {"C:\\Data\\a.txt", "C:\\Data\\large.bin"});
  Choose(*form, "Docs");
  // The set was rewritten on disk, so choosing it again reports the change; that box is taken here
  // to keep it out of the later comparison.
  ASSERT_EQ(TakeBoxes(), Boxes{Plain("Backup set changed, rewriting synchronized files list.")});
  int pressed = 0;
  // Either event may come first, so both are wrapped. Each wrapper keeps its own copy of the
  // handler it replaces, because *event is overwritten by the assignment.
  for (TPercentDoneEvent* event : {&form->Zip1.OnFilePercentDone, &form->Zip1.OnTotalPercentDone}) {
    *event = [&, shown = *event](TObject* sender, int32_t percent) {
      shown(sender, percent);
      // The shared counter lets only the first event press Halt.
      if (pressed++ == 0) form->BtnHalt->click();
    };
  }
  form->BtnOK->click();
  // Without at least one event Halt was never pressed and the checks below would mean nothing.
  EXPECT_GT(pressed, 0);
  EXPECT_EQ(TakeBoxes(), Boxes{Plain(kStopped)});
  EXPECT_EQ(ReadHostFile("C/Backups/Docs.zip"), before);
  EXPECT_EQ(form->ProgressBar1->value(), 0);
  EXPECT_EQ(History().size(), 2u);
  // Nothing of the halted run is left behind in the temporary folder or beside the archive.
  EXPECT_TRUE(std::filesystem::is_empty(HostPath("C/Temp")));
  for (const auto& e : std::filesystem::directory_iterator(HostPath("C/Backups")))
    EXPECT_NE(e.path().filename().string().rfind("kolvane-", 0), 0u) << e.path();
}

// A damaged archive under the set's name: the backup says what is wrong and how to go on,
// leaves the file alone, and with "Overwrite" replaces it.
TEST_F(BackupPageTest, ADamagedArchiveIsNamedAndReplacedWithOverwrite) {
  WriteSet("Docs", "C:\\Backups", {"C:\\Data\\a.txt"});
  auto form = Open();
  Choose(*form, "Docs");
  form->BtnOK->click();
  ASSERT_EQ(TakeBoxes(), Boxes{Plain("1 file(s) backed up.")});
  const std::string whole = ReadHostFile("C/Backups/Docs.zip");
  // A ZIP file ends with a record of at least 22 bytes that leads to its directory; cutting off 10
  // bytes leaves that record incomplete.
  const std::string cut = whole.substr(0, whole.size() - 10);
  WriteHostFile("C/Backups/Docs.zip", cut);

  form->BtnOK->click();
  const Boxes boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Icon, TMsgDlgType::mtError);
  EXPECT_NE(boxes[0].Text.find("is damaged or incomplete"), std::string::npos) << boxes[0].Text;
  EXPECT_NE(boxes[0].Text.find("\"Overwrite\""), std::string::npos) << boxes[0].Text;
  // The count stands without a reason here, because the error box before it has already given one.
  EXPECT_EQ(boxes[1], Plain("0 file(s) backed up."));
  // Comparing inside EXPECT_TRUE keeps the binary content of the archive out of a failure message.
  EXPECT_TRUE(ReadHostFile("C/Backups/Docs.zip") == cut);

  form->CheckBox1->setChecked(true);
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("1 file(s) backed up.")});
  // The source file has not changed, so the archive written anew must match the first one byte for
  // byte.
  EXPECT_TRUE(ReadHostFile("C/Backups/Docs.zip") == whole);
}

// The window's controls stay usable while the engine runs; pressing "&OK" again or choosing
// another set must not start a second run on the busy engine or re-point it.
TEST_F(BackupPageTest, OperationsStartedDuringABackupAreIgnored) {
  WriteHostFile("C/Data/large.bin", testing::RandomBytes(1 << 20, 3));
  WriteSet("Docs", "C:\\Backups", {"C:\\Data\\a.txt", "C:\\Data\\large.bin"});
  WriteSet("Other", "C:\\Backups", {"C:\\Data\\b.doc"});
  auto form = Open();
  Choose(*form, "Docs");
  int events = 0;
  const TPercentDoneEvent shown = form->Zip1.OnTotalPercentDone;
  form->Zip1.OnTotalPercentDone = [&](TObject* sender, int32_t percent) {
    shown(sender, percent);
    EXPECT_EQ(form->ProgressBar1->value(), percent);
    if (events++ == 0) {
      EXPECT_TRUE(form->OperationRunning());
      form->BtnOK->click();
      Choose(*form, "Other");
    }
  };
  form->BtnOK->click();
  EXPECT_GT(events, 0);
  EXPECT_FALSE(form->OperationRunning());
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("2 file(s) backed up.")});
  EXPECT_EQ(StoredNames("C/Backups/Docs.zip"), (std::vector<std::string>{"Data/a.txt", "Data/large.bin"}));
  EXPECT_FALSE(HostExists("C/Backups/Other.zip"));
  EXPECT_EQ(form->ListBackupSets->String(form->ListBackupSets->ItemIndex()), "Docs");
  EXPECT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].rfind("  Docs   -   ", 0), 0u);
}

// Closing the window during a backup once hid it without a word while the run went on and
// its result was never shown. Now the user is asked; "Keep Running" goes on, "Stop and
// Close" halts the run, shows its result and then closes (settings saved).
TEST_F(BackupPageTest, ClosingDuringABackupAsksAndClosesOnlyAfterTheResult) {
  WriteHostFile("C/Data/large.bin", testing::RandomBytes(3 << 20, 4));
  WriteSet("Docs", "C:\\Backups", {"C:\\Data\\a.txt", "C:\\Data\\large.bin"});
  const TBox question{"A backup is running. Stop it and close Kolvane?", "Kolvane", TMsgDlgType::mtConfirmation,
                      mbYes | mbNo, 0};
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop);
    std::filesystem::remove_all(HostPath("C/Backups"));
    std::filesystem::create_directories(HostPath("C/Backups"));
    std::filesystem::remove(HostPath("C/Kolvane/Docs.opt"));  // no record of an archive written
    auto form = Open();
    Choose(*form, "Docs");
    TakeBoxes();
    int events = 0;
    const TPercentDoneEvent shown = form->Zip1.OnTotalPercentDone;
    form->Zip1.OnTotalPercentDone = [&](TObject* sender, int32_t percent) {
      shown(sender, percent);
      if (events++ == 0) {
        Dialogs.Answer(stop ? TModalResult::mrYes : TModalResult::mrNo);
        form->close();
        EXPECT_TRUE(form->isVisible());  // never hidden under a running backup
      }
    };
    form->BtnOK->click();
    ASSERT_GT(events, 0);
    ASSERT_EQ(Dialogs.Messages.size(), 2u);
    EXPECT_EQ(Dialogs.Messages[0].DefaultButton, mbNo);  // Enter keeps it running
    Dialogs.Messages.clear();
    if (stop) {
      EXPECT_EQ(TakeBoxes(), (Boxes{question, Plain(kStopped)}));
      EXPECT_FALSE(form->isVisible());
      EXPECT_TRUE(HostExists("config/registry.reg"));
      EXPECT_FALSE(HostExists("C/Backups/Docs.zip"));
    } else {
      EXPECT_EQ(TakeBoxes(), (Boxes{question, Plain("2 file(s) backed up.")}));
      EXPECT_TRUE(form->isVisible());
      EXPECT_TRUE(HostExists("C/Backups/Docs.zip"));
    }
  }
}

// The bar once showed no figure, and nothing said which file was being written.
TEST_F(BackupPageTest, ProgressShowsThePercentageAndTheCurrentFile) {
  WriteHostFile("C/Data/large.bin", testing::RandomBytes(1 << 20, 5));
  WriteSet("Docs", "C:\\Backups", {"C:\\Data\\a.txt", "C:\\Data\\large.bin"});
  auto form = Open();
  Choose(*form, "Docs");
  EXPECT_TRUE(form->ProgressBar1->isTextVisible());
  std::vector<std::string> lines;
  const TPercentDoneEvent shown = form->Zip1.OnTotalPercentDone;
  form->Zip1.OnTotalPercentDone = [&](TObject* sender, int32_t percent) {
    shown(sender, percent);
    EXPECT_EQ(form->ProgressBar1->text().toStdString(), std::to_string(percent) + "%");
    lines.push_back(form->ProgressStatus->text().toStdString());
  };
  form->BtnOK->click();
  ASSERT_FALSE(lines.empty());
  bool named = false;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("Backup: ", 0), 0u) << line;
    named = named || line.find(HostPath("C/Data/large.bin")) != std::string::npos;
  }
  EXPECT_TRUE(named) << lines.back();
  EXPECT_TRUE(form->ProgressStatus->text().isEmpty());  // nothing left once the run is over
}

// Calls the handler directly. Outside spanning, the disk number becomes a three-digit extension: 2
// gives .002 and 12 gives .012.
TEST_F(BackupPageTest, NextVolumeWithoutSpanningIsNamedNotAsked) {
  auto form = Open();
  form->Zip1.MultiZipInfo().MultiMode = mmBlocks;
  const struct {
    int Disk;
    const char* Name;
  } cases[] = {{2, "C:\\Backups\\Docs.002"}, {12, "C:\\Backups\\Docs.012"}};
  for (const auto& c : cases) {
    // The handler changes the name in place, so each case starts again from the .zip name.
    std::string name = "C:\\Backups\\Docs.zip";
    form->Zip1GetNextDisk(&form->Zip1, c.Disk, name);
    EXPECT_EQ(name, c.Name);
  }
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(BackupPageTest, ReadingASpannedArchiveOnlyAsksForTheDisk) {
  auto form = Open();
  ShowPage(*form, TFormMain::pgRestore);
  // With 100 bytes in all this disk is far below the limit for writing, so a check for free space
  // would show up as an extra box.
  InsertDisk("Crowded", 100);
  Dialogs.Answer(TModalResult::mrOk);
  std::string name = "A:\\Docs.zip";
  form->Zip1GetNextDisk(&form->Zip1, 2, name);
  // The name stays as it was: when reading, the next piece is looked for under the same name on
  // the new disk.
  EXPECT_EQ(name, "A:\\Docs.zip");
  EXPECT_EQ(TakeBoxes(), Boxes{NextDisk(2)});
}

}  // namespace
}  // namespace kolvane
