// The "Synchronize" page at work: the synch set file kept in step with its set, new
// secondary folders, "Save" and "Synch".
#include <QCheckBox>
#include <QPushButton>
#include <filesystem>

#include "app/core/synch_run.h"
#include "app/pages_fixture.h"
#include "platform/paths.h"

namespace kolvane {
namespace {

using testing::Error;
using testing::Info;
using testing::Plain;
using testing::TBox;
using Boxes = std::vector<TBox>;
using Lines = std::vector<std::string>;

const char* const kRewriting = "Backup set changed, rewriting synchronized files list.";

class SynchPageTest : public testing::PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    WriteHostFile("C/Data/report.txt", "report");
    WriteHostFile("C/Data/a.doc", "a doc");
    WriteHostFile("C/Data/b.doc", "b doc");
    WriteHostFile("C/Data/skip.xls", "not a doc");
    std::filesystem::create_directories(HostPath("C/Backups"));
    MapDrive('E', "E", platform::DriveType::Fixed);
    MapDrive('F', "F", platform::DriveType::Fixed);
    WriteSet("Docs", "C:\\Backups", kEntries);
    form_ = Open();
  }
  void BackUp() {
    ShowPage(*form_, TFormMain::pgBackup);
    Choose(*form_, "Docs");
    form_->BtnOK->click();
    ASSERT_EQ(TakeBoxes(), Boxes{Plain("3 file(s) backed up.")});
    ShowPage(*form_, TFormMain::pgSynchronize);
  }
  // "New" for one primary entry, with the folder the chooser returns.
  void NewFolderFor(int row, const std::string& folder) {
    form_->ListS1->SetItemIndex(row);
    Dialogs.Answer(TModalResult::mrOk, folder);
    form_->BtnChangeDest->click();
  }
  const Lines kEntries = {"C:\\Data\\report.txt", "C:\\Data\\*.doc"};
  std::unique_ptr<TFormMain> form_;
};

TEST_F(SynchPageTest, FirstListingMakesTheSynchSetAsACopyOfTheSet) {
  ShowPage(*form_, TFormMain::pgSynchronize);
  Choose(*form_, "Docs");
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_EQ(ReadHostFile("C/Kolvane/Docs.syn"), ReadHostFile("C/Kolvane/Docs.bus"));
  EXPECT_EQ(form_->ListS1->Strings(), kEntries);
  EXPECT_EQ(form_->ListS2->Strings(), kEntries);
}

TEST_F(SynchPageTest, SynchSetOfAnotherLengthIsRewrittenAndOneOfTheSameLengthKept) {
  BackUp();
  // The Restore page lists the archive and leaves the synch set alone.
  WriteHostFile("C/Kolvane/Docs.syn", "A:\\\r\nE:\\Old\\report.txt\r\n");
  ShowPage(*form_, TFormMain::pgRestore);
  Choose(*form_, "Docs");
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_EQ(ReadHostFile("C/Kolvane/Docs.syn"), "A:\\\r\nE:\\Old\\report.txt\r\n");

  ShowPage(*form_, TFormMain::pgSynchronize);
  Choose(*form_, "Docs");
  EXPECT_EQ(TakeBoxes(), Boxes{Plain(kRewriting)});
  EXPECT_EQ(form_->ListS2->Strings(), kEntries);
  EXPECT_EQ(ReadHostFile("C/Kolvane/Docs.syn"), ReadHostFile("C/Kolvane/Docs.bus"));

  WriteHostFile("C/Kolvane/Docs.syn", "C:\\Backups\r\nE:\\Old\\report.txt\r\nE:\\Old\\*.doc\r\n");
  Choose(*form_, "Docs");
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_EQ(form_->ListS2->Strings(), (Lines{"E:\\Old\\report.txt", "E:\\Old\\*.doc"}));
}

TEST_F(SynchPageTest, NewSecondaryFolderForAFileAndForADriveRoot) {
  ShowPage(*form_, TFormMain::pgSynchronize);
  Choose(*form_, "Docs");
  form_->BtnChangeDest->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("Please select Primary Computer file")});

  NewFolderFor(0, "E:\\Laptop");
  EXPECT_EQ(Dialogs.Of("folder").back().Title, "Select new destination folder for \"report.txt\" and click OK.");
  EXPECT_EQ(form_->ListS2->Strings(), (Lines{"E:\\Laptop\\report.txt", "C:\\Data\\*.doc"}));
  NewFolderFor(0, "F:\\");
  EXPECT_EQ(Dialogs.Of("folder").back().Text, "E:\\Laptop");  // starts at the folder last chosen
  EXPECT_EQ(form_->ListS2->Strings(), (Lines{"F:\\report.txt", "C:\\Data\\*.doc"}));
  // A cancelled chooser changes nothing; the change lives only in the list until "Save".
  form_->ListS1->SetItemIndex(1);
  Dialogs.Answer(TModalResult::mrCancel);
  form_->BtnChangeDest->click();
  EXPECT_EQ(form_->ListS2->String(1), "C:\\Data\\*.doc");
  EXPECT_EQ(ReadHostFile("C/Kolvane/Docs.syn"), ReadHostFile("C/Kolvane/Docs.bus"));
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(SynchPageTest, SaveWritesTheFloppyFirstAndSynchWritesEachEntryIntoItsFolder) {
  BackUp();
  Choose(*form_, "Docs");
  NewFolderFor(0, "F:\\");
  std::filesystem::create_directories(HostPath("E/Laptop/Docs"));
  NewFolderFor(1, "E:\\Laptop\\Docs");
  form_->BtnSave->click();
  EXPECT_EQ(ReadHostFile("C/Kolvane/Docs.syn"), "A:\\\r\nF:\\report.txt\r\nE:\\Laptop\\Docs\\*.doc\r\n");
  // Listed again, the saved locations come back (line 1 is not read).
  Choose(*form_, "Docs");
  EXPECT_EQ(form_->ListS2->Strings(), (Lines{"F:\\report.txt", "E:\\Laptop\\Docs\\*.doc"}));
  TakeBoxes();

  form_->BtnSynch->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("3 file(s) written.")});
  EXPECT_EQ(ReadHostFile("F/report.txt"), "report");
  EXPECT_EQ(ReadHostFile("E/Laptop/Docs/a.doc"), "a doc");
  EXPECT_EQ(ReadHostFile("E/Laptop/Docs/b.doc"), "b doc");
  EXPECT_FALSE(HostExists("E/Laptop/Docs/report.txt"));
  EXPECT_FALSE(HostExists("F/a.doc"));
  EXPECT_EQ(form_->Zip1.OverwriteMode, Prompt);

  // Again: the files are there; "Overwrite" replaces them without a question.
  WriteHostFile("F/report.txt", "changed");
  form_->CheckBox5->setChecked(true);
  form_->BtnSynch->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("3 file(s) written.")});
  EXPECT_EQ(ReadHostFile("F/report.txt"), "report");
}

// A folder entry with its sub-folders would pour a whole tree into one secondary folder: the
// page names it with its reason after the count (it used to be passed over in silence) and
// writes the other entries, as kolvane-cli synch does.
TEST_F(SynchPageTest, AFolderEntryWithItsSubFoldersIsNamedAndTheOthersWritten) {
  WriteHostFile("C/Data/Old/c.doc", "c doc");
  WriteSet("Tree", "C:\\Backups", {"C:\\Data\\report.txt", ">C:\\Data\\*.doc"});
  form_->FileListBox1->Update();
  ShowPage(*form_, TFormMain::pgBackup);
  Choose(*form_, "Tree");
  form_->BtnOK->click();
  ASSERT_EQ(TakeBoxes(), Boxes{Plain("4 file(s) backed up.")});
  ShowPage(*form_, TFormMain::pgSynchronize);
  Choose(*form_, "Tree");
  TakeBoxes();
  Dialogs.Records.clear();

  std::filesystem::create_directories(HostPath("E/Laptop"));
  NewFolderFor(0, "E:\\Laptop");
  NewFolderFor(1, "E:\\Laptop");
  form_->BtnSynch->click();
  const auto lists = Dialogs.Of("list");
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("1 file(s) written.")});
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].Title, "Entries Left Out");
  EXPECT_EQ(lists[0].Text, "1 entry(ies) of the set were not synchronized:");
  ASSERT_EQ(Dialogs.Lists.size(), 1u);
  EXPECT_EQ(Dialogs.Lists[0], Lines{HostPath("C/Data") + "/*.doc (and sub-folders) - " + std::string(kFolderEntryNotSynchronized)});
  EXPECT_EQ(ReadHostFile("E/Laptop/report.txt"), "report");
  EXPECT_FALSE(HostExists("E/Laptop/a.doc"));
  EXPECT_FALSE(HostExists("E/Laptop/c.doc"));
  EXPECT_EQ(form_->Zip1.OverwriteMode, Prompt);
}

// A synch set made as a copy of the set file points every entry at its own folder: "Synch"
// with "Overwrite" (or "All") once wrote the archive's older copy over the file edited since.
TEST_F(SynchPageTest, AnEntryStillPointingAtItsOwnFolderIsNamedAndNotWritten) {
  BackUp();
  Choose(*form_, "Docs");
  TakeBoxes();
  WriteHostFile("C/Data/report.txt", "edited after the backup");
  form_->CheckBox5->setChecked(true);
  form_->BtnSynch->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("0 file(s) written.")});
  ASSERT_EQ(Dialogs.Lists.size(), 1u);
  EXPECT_EQ(Dialogs.Lists[0], (Lines{HostPath("C/Data/report.txt") + " - " + std::string(kOwnFolderNotSynchronized),
                                     HostPath("C/Data") + "/*.doc - " + std::string(kOwnFolderNotSynchronized)}));
  EXPECT_EQ(ReadHostFile("C/Data/report.txt"), "edited after the backup");
}

// The overwrite question shows both files' sizes and dates and says what its buttons do; a
// file that already holds the backup's data is not asked about.
TEST_F(SynchPageTest, TheOverwriteQuestionShowsBothFilesAndSkipsIdenticalOnes) {
  BackUp();
  Choose(*form_, "Docs");
  std::filesystem::create_directories(HostPath("E/Laptop"));
  NewFolderFor(0, "E:\\Laptop");
  NewFolderFor(1, "E:\\Laptop");
  WriteHostFile("E/Laptop/report.txt", "the laptop's own, longer text");
  WriteHostFile("E/Laptop/a.doc", "a doc");  // the same as the backup's copy
  TakeBoxes();
  Dialogs.Messages.clear();
  Dialogs.Answer(TModalResult::mrNo);
  form_->BtnSynch->click();
  EXPECT_EQ(TakeBoxes(), (Boxes{testing::Overwrite("E:\\Laptop\\report.txt"), Plain("1 file(s) written.")}));
  ASSERT_EQ(Dialogs.Messages.size(), 2u);
  const TMessageRequest& asked = Dialogs.Messages[0];
  EXPECT_NE(asked.Text.find("\n\nThe file there: 29 bytes, "), std::string::npos) << asked.Text;
  EXPECT_NE(asked.Text.find("\nThe backup's copy: 6 bytes, "), std::string::npos) << asked.Text;
  EXPECT_EQ(asked.Captions, (std::vector<std::pair<TMsgDlgBtn, std::string>>{
                                {mbYes, "&Replace"}, {mbNo, "&Keep"}, {mbAll, "Replace &All"}, {mbCancel, "Keep A&ll"}}));
  EXPECT_EQ(asked.DefaultButton, mbNo);
  EXPECT_EQ(ReadHostFile("E/Laptop/report.txt"), "the laptop's own, longer text");
  EXPECT_EQ(ReadHostFile("E/Laptop/b.doc"), "b doc");
}

TEST_F(SynchPageTest, RefusesWithoutASetAnArchiveOrAHighlightedSet) {
  ShowPage(*form_, TFormMain::pgSynchronize);
  form_->BtnSynch->click();
  Choose(*form_, "Docs");
  form_->BtnSynch->click();  // no archive yet
  EXPECT_EQ(TakeBoxes(), (Boxes{Info("Please select backup set.", "Nothing To Restore"),
                                Error("Backup file not found", "Restore Error")}));

  // After the editor saved a set the list is re-read: no set is highlighted, so neither
  // the synch set file nor the archive can be named; nothing is written.
  NewFolderFor(0, "E:\\Laptop");
  form_->FileListBox1->Update();
  TakeBoxes();
  form_->BtnSave->click();
  form_->BtnSynch->click();
  EXPECT_EQ(TakeBoxes(), (Boxes{Info("Please select backup set.", "Nothing To Restore"),
                                Info("Please select backup set.", "Nothing To Restore")}));
  EXPECT_EQ(ReadHostFile("C/Kolvane/Docs.syn"), ReadHostFile("C/Kolvane/Docs.bus"));
}

}  // namespace
}  // namespace kolvane
