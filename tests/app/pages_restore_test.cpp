// The "Restore" page at work: the archive's listing and recount, restoring to the listed
// places or a new folder, the overwrite question, the last-disk check, the test.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>

#include "app/core/restore_run.h"
#include "app/core/settings.h"
#include "app/core/versions.h"
#include "app/pages_fixture.h"
#include "ui/panel.h"
#include "platform/files.h"

namespace kolvane {
namespace {

using testing::Error;
using testing::ErrorBox;
using testing::Info;
using testing::NextDisk;
using testing::Overwrite;
using testing::Plain;
using testing::TBox;
using Boxes = std::vector<TBox>;

// RandomBytes gives the same bytes for the same seed, so a restored c.bin can be compared exactly.
// The length matters to later checks: 5 + 11 + 3000 bytes make the 3,016 of the totals line, and
// the damage test flips the byte at offset 1500.
const std::string kRandom = testing::RandomBytes(3000, 11);

class RestorePageTest : public testing::PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    WriteOriginals();
    std::filesystem::create_directories(HostPath("C/Backups"));
    WriteSet("Docs", "C:\\Backups", {"C:\\Data\\b.doc", "C:\\Data\\a.txt", "C:\\Data\\Sub\\c.bin"});
    form_ = Open();
    Choose(*form_, "Docs");
    form_->BtnOK->click();
    EXPECT_EQ(TakeBoxes(), Boxes{Plain("3 file(s) backed up.")});
    ShowPage(*form_, TFormMain::pgRestore);
  }
  void WriteOriginals() {
    WriteHostFile("C/Data/a.txt", "alpha");
    WriteHostFile("C/Data/b.doc", "bravo bravo");
    WriteHostFile("C/Data/Sub/c.bin", kRandom);
  }
  // The files as a user left them after the backup: each one changed.
  void ChangeFiles() {
    WriteHostFile("C/Data/a.txt", "changed a");
    WriteHostFile("C/Data/b.doc", "changed b");
    WriteHostFile("C/Data/Sub/c.bin", "changed c");
  }
  // The set again with a second a.txt from a sub-folder; the Restore page shown.
  void BackUpTwoFilesOfOneName() {
    WriteHostFile("C/Data/Sub/a.txt", "sub alpha");
    WriteSet("Docs", "C:\\Backups", {"C:\\Data\\a.txt", "C:\\Data\\Sub\\a.txt", "C:\\Data\\b.doc"});
    // With versions the archive would drop c.bin, which the set no longer names; the tests
    // that come here count on it staying.
    WriteHostFile("C/Kolvane/Docs.opt", "versions=off\n");
    ShowPage(Form(), TFormMain::pgBackup);
    Choose(Form(), "Docs");
    Form().CheckBox1->setChecked(true);
    Form().BtnOK->click();
    ASSERT_EQ(TakeBoxes(), Boxes{Plain("3 file(s) backed up.")});
    ShowPage(Form(), TFormMain::pgRestore);
  }
  TFormMain& Form() { return *form_; }
  std::unique_ptr<TFormMain> form_;
};

// The archive's stored names (without a drive) are shown where a restore puts them.
TEST_F(RestorePageTest, ListedEntriesShowWhereTheyAreRestored) {
  Choose(Form(), "Docs");
  ASSERT_EQ(Form().ListFiles->count(), 3);
  EXPECT_EQ(Form().ListFiles->item(0)->text().toStdString(), HostPath("C/Data/a.txt"));
  EXPECT_EQ(Form().ListFiles->item(2)->text().toStdString(), HostPath("C/Data/Sub/c.bin"));
  // The Backup page lists the set's own entries, full paths, the same way.
  ShowPage(Form(), TFormMain::pgBackup);
  Choose(Form(), "Docs");
  EXPECT_EQ(Form().ListFiles->item(0)->text().toStdString(), HostPath("C/Data/b.doc"));
}

TEST_F(RestorePageTest, ListsTheArchiveByFileNameAndRecountsAfterARemoval) {
  Choose(Form(), "Docs");
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_EQ(Form().ListFiles->Strings(),
            (std::vector<std::string>{"Data\\a.txt", "Data\\b.doc", "Data\\Sub\\c.bin"}));
  EXPECT_EQ(Form().Label4->text(), "Files To Restore - 3    Bytes - 3,016");
  EXPECT_TRUE(Form().CheckBox2->isChecked());
  Form().ListFiles->ClickItem(2);
  EXPECT_EQ(Form().Label4->text(), "Files To Restore - 2    Bytes - 16");
  EXPECT_FALSE(Form().CheckBox2->isChecked());

  // By file name, not by folder: C:\Zed\a.txt comes before C:\Data\b.doc.
  WriteHostFile("C/Zed/a.txt", "zed");
  WriteSet("Order", "C:\\Backups", {"C:\\Data\\b.doc", "C:\\Zed\\a.txt"});
  Form().FileListBox1->Update();
  ShowPage(Form(), TFormMain::pgBackup);
  Choose(Form(), "Order");
  Form().BtnOK->click();
  ASSERT_EQ(TakeBoxes(), Boxes{Plain("2 file(s) backed up.")});
  ShowPage(Form(), TFormMain::pgRestore);
  Choose(Form(), "Order");
  EXPECT_EQ(Form().ListFiles->Strings(), (std::vector<std::string>{"Zed\\a.txt", "Data\\b.doc"}));
}

TEST_F(RestorePageTest, ListedPutsEachFileBackWhereItCameFrom) {
  // With the whole folder gone there is nothing to overwrite, so no question comes up, and the
  // restore has to create both Data and Data\Sub again.
  std::filesystem::remove_all(HostPath("C/Data"));
  Choose(Form(), "Docs");
  Form().BtnRestore->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("3 file(s) restored.")});
  EXPECT_EQ(ReadHostFile("C/Data/a.txt"), "alpha");
  EXPECT_EQ(ReadHostFile("C/Data/b.doc"), "bravo bravo");
  EXPECT_EQ(ReadHostFile("C/Data/Sub/c.bin"), kRandom);
  EXPECT_EQ(Form().PnlRestoreTo->text(), "Listed");
  EXPECT_EQ(Form().Zip1.OverwriteMode, Prompt);
  EXPECT_EQ(Form().ListFiles->count(), 3);  // listed again
}

// One row of the overwrite test: the answers queued before the restore, the exact boxes expected,
// and the contents of a.txt, b.doc and c.bin afterwards. The text "<random>" in C means kRandom,
// whose bytes may include zeros that would cut a C string short.
struct OverwriteCase {
  const char* Name;
  std::vector<TModalResult> Answers;
  bool RemoveC;  // c.bin is not at its place: it is restored without a question
  Boxes Expected;
  const char* A;
  const char* B;
  const char* C;
};

// The cases share one window and run in order, so a mode left behind by one would show in the
// next: "cancel" expects a question again right after "all". Cancel does not end the restore. It
// keeps the existing a.txt and b.doc with no second question, yet still writes the absent c.bin,
// hence "1 file(s) restored."
TEST_F(RestorePageTest, OverwriteQuestionAnsweredYesNoAllCancel) {
  const std::string kRandomC = kRandom;
  const OverwriteCase cases[] = {
      {"yes no yes",
       {TModalResult::mrYes, TModalResult::mrNo, TModalResult::mrYes},
       false,
       {Overwrite("C:\\Data\\a.txt"), Overwrite("C:\\Data\\b.doc"), Overwrite("C:\\Data\\Sub\\c.bin"),
        Plain("2 file(s) restored.")},
       "alpha", "changed b", "<random>"},
      {"all", {TModalResult::mrAll}, false, {Overwrite("C:\\Data\\a.txt"), Plain("3 file(s) restored.")}, "alpha",
       "bravo bravo", "<random>"},
      {"cancel", {TModalResult::mrCancel}, true, {Overwrite("C:\\Data\\a.txt"), Plain("1 file(s) restored.")},
       "changed a", "changed b", "<random>"},
  };
  for (const OverwriteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ChangeFiles();
    // This has to follow ChangeFiles, which would otherwise put c.bin back and leave the cancel
    // case with nothing to restore.
    if (c.RemoveC) std::filesystem::remove(HostPath("C/Data/Sub/c.bin"));
    Choose(Form(), "Docs");
    // The answers are queued before the click because the restore runs to its end inside click(),
    // questions included.
    for (TModalResult a : c.Answers) Dialogs.Answer(a);
    Form().BtnRestore->click();
    EXPECT_EQ(TakeBoxes(), c.Expected);
    EXPECT_EQ(ReadHostFile("C/Data/a.txt"), c.A);
    EXPECT_EQ(ReadHostFile("C/Data/b.doc"), c.B);
    EXPECT_EQ(ReadHostFile("C/Data/Sub/c.bin"), std::string(c.C) == "<random>" ? kRandomC : c.C);
    // "All" holds for one restore only: the mode must be back at Prompt once the restore is over.
    EXPECT_EQ(Form().Zip1.OverwriteMode, Prompt);
  }
  // "Overwrite" checked replaces without asking.
  ChangeFiles();
  Choose(Form(), "Docs");
  Form().CheckBox4->setChecked(true);
  Form().BtnRestore->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("3 file(s) restored.")});
  EXPECT_EQ(ReadHostFile("C/Data/b.doc"), "bravo bravo");
}

TEST_F(RestorePageTest, NewFolderTakesEveryFileAndIsRememberedAsTheNextStart) {
  BackUpTwoFilesOfOneName();
  Choose(Form(), "Docs");
  std::filesystem::create_directories(HostPath("C/Old"));
  EXPECT_FALSE(Form().CheckFlat->isEnabled());  // "Flat" is for a new folder only

  Dialogs.Answer(TModalResult::mrCancel);  // a cancelled chooser changes nothing
  Form().BtnNewDir->click();
  EXPECT_EQ(Form().PnlRestoreTo->text(), "Listed");
  Dialogs.Answer(TModalResult::mrOk, "C:\\Old");
  Form().BtnNewDir->click();
  const auto folders = Dialogs.Of("folder");
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[1].Title, "Select new destination folder and click OK");
  EXPECT_EQ(folders[1].Text, "C:\\Temp");  // the "New Folder" setting's default
  EXPECT_TRUE(Form().PnlRestoreTo->text().endsWith("/C/Old")) << Form().PnlRestoreTo->text().toStdString();
  EXPECT_EQ(ReadNewFolder(), "C:\\Old");
  EXPECT_TRUE(Form().CheckFlat->isEnabled());
  EXPECT_FALSE(Form().CheckFlat->isChecked());
  TakeBoxes();

  // The archive also keeps c.bin of the first backup: four entries, each below the folder
  // under its own folders, so the two a.txt stay two files.
  Form().BtnRestore->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("4 file(s) restored.")});
  EXPECT_EQ(ReadHostFile("C/Old/Data/a.txt"), "alpha");
  EXPECT_EQ(ReadHostFile("C/Old/Data/Sub/a.txt"), "sub alpha");
  EXPECT_EQ(ReadHostFile("C/Old/Data/b.doc"), "bravo bravo");
  EXPECT_EQ(ReadHostFile("C/Old/Data/Sub/c.bin"), kRandom);
  EXPECT_EQ(Form().PnlRestoreTo->text(), "Listed");
  EXPECT_EQ(Form().Zip1.DestDir(), "");
  EXPECT_FALSE(Form().CheckFlat->isEnabled());

  Dialogs.Answer(TModalResult::mrCancel);
  Form().BtnNewDir->click();
  EXPECT_EQ(Dialogs.Of("folder").back().Text, "C:\\Old");
}

// "Flat" puts every file straight into the folder; of two files of one name the first is
// written and the other named, never written over it (with "Overwrite" it once was, silently).
TEST_F(RestorePageTest, FlatWritesTheFirstOfTwoNamesAndNamesTheOther) {
  BackUpTwoFilesOfOneName();
  for (bool overwrite : {true, false}) {
    SCOPED_TRACE(overwrite);
    std::filesystem::remove_all(HostPath("C/Flat"));
    std::filesystem::create_directories(HostPath("C/Flat"));
    Choose(Form(), "Docs");
    Dialogs.Answer(TModalResult::mrOk, "C:\\Flat");
    Form().BtnNewDir->click();
    Form().CheckFlat->setChecked(true);
    Form().CheckBox4->setChecked(overwrite);
    TakeBoxes();
    Dialogs.Lists.clear();
    Dialogs.Records.clear();
    Form().BtnRestore->click();
    const auto lists = Dialogs.Of("list");
    EXPECT_EQ(TakeBoxes(), Boxes{Plain("3 file(s) restored.")});  // no question about a.txt
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].Title, "Files Not Written");
    ASSERT_EQ(Dialogs.Lists.size(), 1u);
    ASSERT_EQ(Dialogs.Lists[0].size(), 1u);
    EXPECT_NE(Dialogs.Lists[0][0].find("a.txt"), std::string::npos) << Dialogs.Lists[0][0];
    EXPECT_NE(Dialogs.Lists[0][0].find(kFlatNameTaken), std::string::npos) << Dialogs.Lists[0][0];
    // The first in the listing's order is written, the other one named.
    const std::string kept = ReadHostFile("C/Flat/a.txt");
    EXPECT_TRUE(kept == "alpha" || kept == "sub alpha") << kept;
    // Named by its stored name, as the archive holds it.
    const std::string other = kept == "alpha" ? "Data\\Sub\\a.txt" : "Data\\a.txt";
    EXPECT_NE(Dialogs.Lists[0][0].find(other), std::string::npos) << Dialogs.Lists[0][0];
    EXPECT_EQ(ReadHostFile("C/Flat/b.doc"), "bravo bravo");
    EXPECT_EQ(ReadHostFile("C/Flat/c.bin"), kRandom);
    EXPECT_FALSE(HostExists("C/Flat/Data"));
  }
}

TEST_F(RestorePageTest, AFileThatCannotBeWrittenIsListedAndTheRestGoesOn) {
  // A folder of the same name stands where b.doc would go in the chosen folder.
  std::filesystem::create_directories(HostPath("C/Old/b.doc"));
  Choose(Form(), "Docs");
  Dialogs.Answer(TModalResult::mrOk, "C:\\Old");
  Form().BtnNewDir->click();
  Form().CheckFlat->setChecked(true);
  TakeBoxes();
  Form().BtnRestore->click();
  const auto lists = Dialogs.Of("list");
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("2 file(s) restored.")});
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].Title, "Files Not Written");
  EXPECT_EQ(lists[0].Text, "1 file(s) could not be written:");
  ASSERT_EQ(Dialogs.Lists.size(), 1u);
  EXPECT_EQ(Dialogs.Lists[0], std::vector<std::string>{testing::Shown("C:\\Old\\b.doc") + " - a folder of that name is in the way"});
  EXPECT_EQ(ReadHostFile("C/Old/a.txt"), "alpha");
  EXPECT_EQ(ReadHostFile("C/Old/c.bin"), kRandom);
  // The next restore starts with an empty list.
  std::filesystem::remove(HostPath("C/Old/b.doc"));
  Form().CheckBox4->setChecked(true);
  Form().BtnRestore->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("3 file(s) restored.")});
  EXPECT_EQ(Dialogs.Lists.size(), 1u);
}

// Halted, a restore keeps its target and mode until the next page change or restore; a
// page change while it runs leaves the running extraction's folder alone.
TEST_F(RestorePageTest, HaltAndPageChangeDuringARestore) {
  WriteHostFile("C/Data/big.bin", testing::RandomBytes(2 << 20, 9));
  WriteSet("Docs", "C:\\Backups", {"C:\\Data\\a.txt", "C:\\Data\\big.bin", "C:\\Data\\b.doc"});
  // With versions the archive would drop what the set no longer names; this counts on it staying.
  WriteHostFile("C/Kolvane/Docs.opt", "versions=off\n");
  ShowPage(Form(), TFormMain::pgBackup);
  Choose(Form(), "Docs");
  Form().BtnOK->click();
  TakeBoxes();
  std::filesystem::create_directories(HostPath("C/Old"));
  const TPercentDoneEvent shown = Form().Zip1.OnTotalPercentDone;
  const struct {
    const char* Name;
    bool Halt;
  } cases[] = {{"halt", true}, {"page change", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(HostPath("C/Old"));
    std::filesystem::create_directories(HostPath("C/Old"));
    ShowPage(Form(), TFormMain::pgRestore);
    Choose(Form(), "Docs");
    Dialogs.Answer(TModalResult::mrOk, "C:\\Old");
    Form().BtnNewDir->click();
    Form().CheckFlat->setChecked(true);
    TakeBoxes();
    int events = 0;
    Form().Zip1.OnTotalPercentDone = [&](TObject* sender, int32_t percent) {
      shown(sender, percent);
      if (events++ != 0) return;
      if (c.Halt)
        Form().BtnHalt2->click();
      else
        ShowPage(Form(), TFormMain::pgBackup);
    };
    Form().BtnRestore->click();
    Form().Zip1.OnTotalPercentDone = shown;
    EXPECT_GT(events, 0);
    const Boxes boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    if (c.Halt) {
      EXPECT_EQ(boxes[0].Icon, TMsgDlgType::mtError);  // the engine's message in the error box
      EXPECT_TRUE(Form().PnlRestoreTo->text().endsWith("/C/Old")) << Form().PnlRestoreTo->text().toStdString();
      EXPECT_EQ(Form().Zip1.DestDir(), "C:\\Old");
    } else {
      EXPECT_EQ(boxes[0], Plain("4 file(s) restored."));
      EXPECT_EQ(ReadHostFile("C/Old/big.bin"), testing::RandomBytes(2 << 20, 9));
      EXPECT_TRUE(HostExists("C/Old/b.doc"));
      EXPECT_EQ(Form().Zip1.DestDir(), "");
    }
    EXPECT_FALSE(HostExists("C/Kolvane/b.doc"));
  }
}

// Halt in the middle of a file that already exists in its listed place: the file stays as
// it was, whole, and nothing of the halted entry is left beside it.
TEST_F(RestorePageTest, HaltDuringARestoreKeepsTheWholeOldFile) {
  WriteHostFile("C/Data/big.bin", testing::RandomBytes(2 << 20, 5));
  WriteSet("Docs", "C:\\Backups", {"C:\\Data\\a.txt", "C:\\Data\\big.bin"});
  ShowPage(Form(), TFormMain::pgBackup);
  Choose(Form(), "Docs");
  Form().BtnOK->click();
  TakeBoxes();
  // The old file differs from the archived one in length, 1 MiB against 2 MiB, as well as in
  // content, so a partial or complete replacement is noticed.
  const std::string old = testing::RandomBytes(1 << 20, 6);
  WriteHostFile("C/Data/big.bin", old);
  ShowPage(Form(), TFormMain::pgRestore);
  Choose(Form(), "Docs");
  Form().CheckBox4->setChecked(true);  // "Overwrite": no question in the way
  const TPercentDoneEvent shown = Form().Zip1.OnTotalPercentDone;
  bool halted = false;
  Form().Zip1.OnTotalPercentDone = [&](TObject* sender, int32_t percent) {
    shown(sender, percent);
    // Inside big.bin (a.txt is a few bytes at the start of the total).
    if (!halted && percent >= 30) {
      halted = true;
      Form().BtnHalt2->click();
    }
  };
  Form().BtnRestore->click();
  Form().Zip1.OnTotalPercentDone = shown;
  // If the threshold were never reached, the restore would simply finish and the checks below
  // would say nothing about halting.
  ASSERT_TRUE(halted);
  const Boxes boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "User Aborted Operation");
  // Compared inside EXPECT_TRUE so that a failure prints the short message and not a megabyte of
  // raw bytes.
  EXPECT_TRUE(ReadHostFile("C/Data/big.bin") == old) << "the old file changed";
  // rfind with position 0 matches only at the start of the name, so a result of 0 would mean a
  // temporary file was left beside big.bin.
  for (const auto& e : std::filesystem::directory_iterator(HostPath("C/Data")))
    EXPECT_NE(e.path().filename().string().rfind(platform::kTempFilePrefix, 0), 0u) << e.path();
}

// "New" and deleting the set are ignored while the restore runs: the extraction keeps the
// folder it started with and the set file it came from.
TEST_F(RestorePageTest, NewFolderAndDeleteWaitForTheRunningRestore) {
  WriteHostFile("C/Data/big.bin", testing::RandomBytes(2 << 20, 7));
  WriteSet("Docs", "C:\\Backups", {"C:\\Data\\a.txt", "C:\\Data\\big.bin"});
  // With versions the archive would drop what the set no longer names; this counts on it staying.
  WriteHostFile("C/Kolvane/Docs.opt", "versions=off\n");
  ShowPage(Form(), TFormMain::pgBackup);
  Choose(Form(), "Docs");
  Form().BtnOK->click();
  TakeBoxes();
  std::filesystem::create_directories(HostPath("C/Old"));
  ShowPage(Form(), TFormMain::pgRestore);
  Choose(Form(), "Docs");
  Dialogs.Answer(TModalResult::mrOk, "C:\\Old");
  Form().BtnNewDir->click();
  Form().CheckFlat->setChecked(true);
  TakeBoxes();
  const TPercentDoneEvent shown = Form().Zip1.OnTotalPercentDone;
  int events = 0;
  Form().Zip1.OnTotalPercentDone = [&](TObject* sender, int32_t percent) {
    shown(sender, percent);
    if (events++ != 0) return;
    Form().BtnNewDir->click();
    Form().BtnDel->click();
  };
  Form().BtnRestore->click();
  Form().Zip1.OnTotalPercentDone = shown;
  EXPECT_GT(events, 0);
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("4 file(s) restored.")});  // no folder dialog, no confirmation
  EXPECT_EQ(ReadHostFile("C/Old/big.bin"), testing::RandomBytes(2 << 20, 7));
  EXPECT_TRUE(HostExists("C/Kolvane/Docs.bus"));
}

TEST_F(RestorePageTest, OnlyTheEntriesStillListedAreRestored) {
  std::filesystem::remove_all(HostPath("C/Data"));
  Choose(Form(), "Docs");
  // Row 0 leaves the list but stays in the archive, which is why the listing after the restore
  // shows three entries again.
  Form().ListFiles->ClickItem(0);  // a.txt
  Form().BtnRestore->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("2 file(s) restored.")});
  EXPECT_FALSE(HostExists("C/Data/a.txt"));
  EXPECT_TRUE(HostExists("C/Data/b.doc"));
  EXPECT_TRUE(HostExists("C/Data/Sub/c.bin"));
  // Listed again: every entry, "Select All Files" checked.
  EXPECT_EQ(Form().ListFiles->count(), 3);
  EXPECT_TRUE(Form().CheckBox2->isChecked());
}

TEST_F(RestorePageTest, RefusesWithoutAListOrAnArchive) {
  // SetUp chose the set on the Backup page only, so here all three buttons find no set selected.
  Form().BtnRestore->click();
  Form().BtnTest->click();
  Form().BtnNewDir->click();
  EXPECT_EQ(TakeBoxes(), (Boxes{Info("Please select backup set.", "Nothing To Restore"),
                                Info("Please select backup set.", "Nothing To Test"),
                                Info("Please select backup set.", "Nothing To Restore")}));
  Choose(Form(), "Docs");
  // The archive disappears after it was listed. The list is still full, so the buttons get past
  // the selection check and report the missing file instead.
  std::filesystem::remove(HostPath("C/Backups/Docs.zip"));
  Form().BtnRestore->click();
  Form().BtnTest->click();
  EXPECT_EQ(TakeBoxes(), (Boxes{Error("Backup file not found", "Restore Error"),
                                Error("Backup file not found", "Test Error")}));
  // Listing a set whose archive is gone reaches the error box with the engine's message.
  Choose(Form(), "Docs");
  const Boxes boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Title, "Kolvane");
  EXPECT_EQ(boxes[0].Icon, TMsgDlgType::mtError);
}

TEST_F(RestorePageTest, NoHighlightedSetRestoresAndTestsNothing) {
  std::filesystem::remove_all(HostPath("C/Data"));
  Choose(Form(), "Docs");
  // The re-read drops the highlight while the three listed files stay. Restore and Test must go by
  // the highlighted set, not by a list that happens to be filled.
  Form().FileListBox1->Update();  // the editor saved a set: the list is re-read
  ASSERT_EQ(Form().ListFiles->count(), 3);
  Form().BtnRestore->click();
  Form().BtnTest->click();
  EXPECT_EQ(TakeBoxes(), (Boxes{Info("Please select backup set.", "Nothing To Restore"),
                                Info("Please select backup set.", "Nothing To Test")}));
  EXPECT_FALSE(HostExists("C/Data"));
}

TEST_F(RestorePageTest, TestChecksEveryEntryAndKeepsTheTotalsLine) {
  Choose(Form(), "Docs");
  Form().ListFiles->ClickItem(0);
  const QString totals = Form().Label4->text();
  Form().BtnTest->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Info("All files check OK.", "Kolvane")});
  EXPECT_EQ(Form().Label4->text(), totals);

  // Damage the stored (incompressible) entry's data in the middle.
  ASSERT_EQ(Shell("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); i=z.getinfo('Data/Sub/c.bin');"
                  " f=open(sys.argv[1],'r+b'); f.seek(i.header_offset+26); n=int.from_bytes(f.read(2),'little');"
                  " e=int.from_bytes(f.read(2),'little'); p=i.header_offset+30+n+e+1500; f.seek(p); b=f.read(1);"
                  " f.seek(p); f.write(bytes([b[0]^0xFF]))\" C/Backups/Docs.zip"),
            0);
  Form().BtnTest->click();
  // One closing box with the count, then one list of the bad entries (once a box each).
  const auto lists = Dialogs.Of("list");
  EXPECT_EQ(TakeBoxes(), Boxes{Error("Test complete,  integrity test failed. 1 of 3 file(s) failed.", "Kolvane")});
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].Text, "1 of 3 file(s) failed the test:");
  ASSERT_EQ(Dialogs.Lists.size(), 1u);
  EXPECT_EQ(Dialogs.Lists[0], std::vector<std::string>{"Data\\Sub\\c.bin failed: bad CRC."});
  EXPECT_EQ(Form().Label4->text(), totals);
  EXPECT_EQ(Form().ProgressBar1->value(), 0);
}

// Starts each test with a set spread over three disks and the last of them in drive A:. Tests
// change disks with InsertDisk, or let the recorded disk question do it.
class SpannedRestoreTest : public testing::PagesTest {
 protected:
  // The three files make 90,000 bytes that do not compress. Two disks hold 80,000, so the backup
  // needs a third.
  static constexpr int64_t kDisk = 40000;
  void SetUp() override {
    PagesTest::SetUp();
    for (int i = 1; i <= 3; ++i) WriteHostFile("C/Big/f" + std::to_string(i) + ".bin", testing::RandomBytes(30000, i));
    WriteSet("Big", "A:\\", {"C:\\Big\\*.bin"});
    InsertDisk(1);
    // Plays the user who changes disks: when a disk question is recorded, the number after the
    // prefix is parsed and that disk is mapped. For "Please insert disk 2 of the..." stoi reads 2
    // and stops at the space. It must be set before the backup starts.
    Dialogs.OnRecord = [this](const testing::TDialogRecord& r) {
      const std::string prefix = "Please insert disk ";
      if (r.Text.rfind(prefix, 0) == 0) InsertDisk(std::stoi(r.Text.substr(prefix.size())));
    };
    form_ = Open();
    Choose(*form_, "Big");
    // Two answers, one for each change, to disk 2 and to disk 3.
    Dialogs.Answer(TModalResult::mrOk);
    Dialogs.Answer(TModalResult::mrOk);
    form_->BtnOK->click();
    EXPECT_EQ(TakeBoxes(), (Boxes{NextDisk(2), NextDisk(3), Plain("3 file(s) backed up.")}));
    ShowPage(*form_, TFormMain::pgRestore);
  }
  // Each number has its own folder, so a disk put back in the drive still holds what was written
  // to it.
  void InsertDisk(int n) {
    MapDrive('A', "Disk" + std::to_string(n), platform::DriveType::Removable, kDisk);
  }
  std::unique_ptr<TFormMain> form_;
};

TEST_F(SpannedRestoreTest, FirstDiskInTheDriveIsRefusedByRestoreAndTest) {
  Choose(*form_, "Big");  // the last disk is in the drive: the listing reads it
  ASSERT_EQ(form_->ListFiles->count(), 3);
  InsertDisk(1);
  form_->BtnRestore->click();
  form_->BtnTest->click();
  const std::string text = "Please place last disk of multi-disk backup in Drive A:, and try again.";
  EXPECT_EQ(TakeBoxes(), (Boxes{Error(text, "Unable to restore, last disk required."),
                                Error(text, "Unable to test, last disk required.")}));
  EXPECT_FALSE(HostExists("C/Big.restored"));
}

TEST_F(SpannedRestoreTest, FirstDiskInTheDriveIsRefusedBySynch) {
  ShowPage(*form_, TFormMain::pgSynchronize);
  Choose(*form_, "Big");
  ASSERT_EQ(form_->ListS2->count(), 1);
  TakeBoxes();
  // Removed after the listing, so that any C:\Big found at the end must have been written by the
  // button.
  std::filesystem::remove_all(HostPath("C/Big"));
  InsertDisk(1);
  form_->BtnSynch->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Error("Please place last disk of multi-disk backup in Drive A:, and try again.",
                                     "Unable to restore, last disk required.")});
  EXPECT_FALSE(HostExists("C/Big"));  // nothing written at the secondary location
}

TEST_F(SpannedRestoreTest, RestoreAsksForEachDiskWithoutTheFreeSpaceCheck) {
  Choose(*form_, "Big");
  std::filesystem::create_directories(HostPath("C/Back"));
  Dialogs.Answer(TModalResult::mrOk, "C:\\Back");
  form_->BtnNewDir->click();
  form_->CheckFlat->setChecked(true);
  Dialogs.Records.clear();
  for (int i = 0; i < 6; ++i) Dialogs.Answer(TModalResult::mrOk);
  form_->BtnRestore->click();
  const Boxes boxes = TakeBoxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), Plain("3 file(s) restored."));
  for (size_t i = 0; i + 1 < boxes.size(); ++i) EXPECT_EQ(boxes[i].Title, "Confirm") << boxes[i];
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(ReadHostFile("C/Back/f" + std::to_string(i) + ".bin"), testing::RandomBytes(30000, i)) << i;
}

// The disk questions once said neither which backup they were for nor, asked again after a
// wrong disk, which disk had been put in.
TEST_F(SpannedRestoreTest, DiskQuestionsNameTheBackupAndAWrongDisk) {
  Choose(*form_, "Big");
  std::filesystem::create_directories(HostPath("C/Back"));
  Dialogs.Answer(TModalResult::mrOk, "C:\\Back");
  form_->BtnNewDir->click();
  form_->CheckFlat->setChecked(true);
  int asked = 0;
  Dialogs.OnRecord = [&](const testing::TDialogRecord& r) {
    const std::string prefix = "Please insert disk ";
    if (r.Text.rfind(prefix, 0) != 0) return;
    const int disk = std::stoi(r.Text.substr(prefix.size()));
    InsertDisk(disk == 1 && asked++ == 0 ? 2 : disk);  // disk 2 in place of disk 1, once
  };
  Dialogs.Records.clear();
  Dialogs.Messages.clear();
  for (int i = 0; i < 8; ++i) Dialogs.Answer(TModalResult::mrOk);
  form_->BtnRestore->click();
  EXPECT_EQ(TakeBoxes().back(), Plain("3 file(s) restored."));
  std::vector<std::string> questions;
  for (const TMessageRequest& m : Dialogs.Messages)
    if (m.Text.rfind("Please insert disk ", 0) == 0) questions.push_back(m.Text);
  ASSERT_GE(questions.size(), 2u);
  for (const std::string& q : questions)
    EXPECT_NE(q.find("\n\nBackup: \"Big\" (" + HostPath("Disk"), 0), std::string::npos) << q;
  bool told = false;
  for (const std::string& q : questions)
    told = told || q.find("The disk in the drive is disk 2 of a backup (label \"PKBACK# 002\"), not disk 1.") != std::string::npos;
  EXPECT_TRUE(told) << questions[1];
  EXPECT_NE(questions[0].find("The disk in the drive"), 0u);
}


// The version choice: "Latest" first, then each version newest first; the list, its totals
// and the restore follow the version chosen, also for a file deleted since; the choice
// stays through the restore's re-listing and goes back to "Latest" with the page.
TEST_F(RestorePageTest, AVersionChosenIsListedAndRestored) {
  ChangeFiles();
  std::filesystem::remove(HostPath("C/Data/b.doc"));
  ShowPage(Form(), TFormMain::pgBackup);
  Choose(Form(), "Docs");
  Form().BtnOK->click();
  TakeBoxes();
  ShowPage(Form(), TFormMain::pgRestore);
  EXPECT_FALSE(Form().ComboVersion->isEnabled());  // no set chosen yet
  Choose(Form(), "Docs");
  QComboBox* choice = Form().ComboVersion;
  ASSERT_EQ(choice->count(), 3);
  EXPECT_TRUE(choice->isEnabled());
  EXPECT_EQ(choice->itemText(0), "Latest");
  EXPECT_EQ(choice->currentIndex(), 0);
  EXPECT_EQ(Form().ListFiles->Strings(), (std::vector<std::string>{"Data\\a.txt", "Data\\Sub\\c.bin"}));
  const std::vector<TVersion> versions = ListVersions("C:\\Backups\\Docs.zip");
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(choice->itemData(1).toString().toStdString(), versions[1].Record.Id);
  EXPECT_EQ(choice->itemData(2).toString().toStdString(), versions[0].Record.Id);
  // Both made within a minute: each item shows its second too.
  EXPECT_TRUE(choice->itemText(2).endsWith(QDateTime::fromSecsSinceEpoch(versions[0].Record.Time).toString("HH:mm:ss")))
      << choice->itemText(2).toStdString();
  EXPECT_NE(choice->itemText(1), choice->itemText(2));

  choice->setCurrentIndex(2);
  emit choice->activated(2);
  EXPECT_EQ(Form().ListFiles->Strings(),
            (std::vector<std::string>{"Data\\a.txt", "Data\\b.doc", "Data\\Sub\\c.bin"}));
  EXPECT_EQ(Form().Label4->text(), "Files To Restore - 3    Bytes - 3,016");
  Form().ListFiles->ClickItem(0);  // a.txt stays where it is
  EXPECT_EQ(Form().Label4->text(), "Files To Restore - 2    Bytes - 3,011");

  std::filesystem::create_directories(HostPath("C/Old"));
  Dialogs.Answer(TModalResult::mrOk, "C:\\Old");
  Form().BtnNewDir->click();
  TakeBoxes();
  Form().BtnRestore->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("2 file(s) restored.")});
  EXPECT_EQ(ReadHostFile("C/Old/Data/b.doc"), "bravo bravo");
  EXPECT_EQ(ReadHostFile("C/Old/Data/Sub/c.bin"), kRandom);
  EXPECT_FALSE(HostExists("C/Old/Data/a.txt"));
  EXPECT_EQ(choice->currentIndex(), 2);  // listed again, the same version
  EXPECT_EQ(Form().ListFiles->count(), 3);

  // Restored to the listed places: the deleted file comes back, the changed one goes back.
  Form().CheckBox4->setChecked(true);
  Form().BtnRestore->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("3 file(s) restored.")});
  EXPECT_EQ(ReadHostFile("C/Data/a.txt"), "alpha");
  EXPECT_EQ(ReadHostFile("C/Data/b.doc"), "bravo bravo");

  ShowPage(Form(), TFormMain::pgBackup);
  ShowPage(Form(), TFormMain::pgRestore);
  EXPECT_EQ(choice->count(), 1);
  EXPECT_EQ(choice->currentIndex(), 0);
}

}  // namespace
}  // namespace kolvane
