// The "Unzip" page at work: choosing the archive and the destination, extracting an
// archive made by Info-ZIP's zip with and without its folders, the remembered folder.
#include <QCheckBox>
#include <QPushButton>
#include <filesystem>

#include "app/pages_fixture.h"
#include "ui/panel.h"

namespace kolvane {
namespace {

using testing::Info;
using testing::Overwrite;
using testing::Plain;
using testing::TBox;
using Boxes = std::vector<TBox>;

// Each test starts with the Unzip page showing and a three-file Info.zip on disk. The helpers
// press the page's real buttons, while the scripted Dialogs object plays the user, so a test
// queues its answers first, clicks, and then reads the recorded boxes and files.
class UnzipPageTest : public testing::PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    WriteHostFile("C/Src/top.txt", "top");
    WriteHostFile("C/Src/dir/one.txt", "one in dir");
    WriteHostFile("C/Src/other/one.txt", "one in other");
    std::filesystem::create_directories(HostPath(kDeep));
    // zip runs inside C/Src so the stored names are relative, such as dir/one.txt. -D leaves out
    // directory entries, which is why the archive holds three entries and the full run reports 3
    // files. The target folder must exist before this runs.
    ASSERT_EQ(Shell("cd C/Src && zip -qrD '" + HostPath(kDeep) + "/Info.zip' top.txt dir other"), 0);
    form_ = Open();
    ShowPage(*form_, TFormMain::pgUnzip);
  }
  // The answer is queued before the click because the chooser opens, and takes it, while the click
  // is handled.
  void ChooseArchive() {
    Dialogs.Answer(TModalResult::mrOk, std::string(kDeepWin) + "\\Info.zip");
    form_->BtnBrouse->click();
  }
  // Both arguments must name the same folder, once as a path under the host root (C/Unz) and once
  // as the chooser returns it (C:\Unz); the tests look for the files through the first.
  void ChooseDestination(const std::string& relative, const std::string& folder) {
    std::filesystem::create_directories(HostPath(relative));
    Dialogs.Answer(TModalResult::mrOk, folder);
    form_->BtnUnZipTo->click();
  }
  // The archive lies deep enough that its path does not fit the panel.
  static constexpr const char* kDeep = "C/Archives/From/A/Rather/Deep/Folder/Structure/Somewhere";
  // The same folder as kDeep in Windows spelling; change the two together, or the chooser will
  // return a path where no archive was made.
  static constexpr const char* kDeepWin = "C:\\Archives\\From\\A\\Rather\\Deep\\Folder\\Structure\\Somewhere";
  std::unique_ptr<TFormMain> form_;
};

TEST_F(UnzipPageTest, NothingHappensBeforeAnArchiveIsChosen) {
  form_->BtnUnzip->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Info("Please select zipfile.", "Nothing To Unzip")});
  Dialogs.Answer(TModalResult::mrCancel);
  form_->BtnBrouse->click();
  EXPECT_TRUE(form_->Pnlunzipfrom->text().isEmpty());
  // The count covers both clicks: the refused Unzip opened no chooser, and the cancelled Browse
  // opened one.
  const auto opened = Dialogs.Of("open");
  ASSERT_EQ(opened.size(), 1u);
}

TEST_F(UnzipPageTest, ReCreateDirectoriesKeepsTheStoredFolders) {
  ChooseArchive();
  const QString shown = form_->Pnlunzipfrom->text();
  // The shortened path may lose its front or its middle, so either place for the dots passes, but
  // the file name must survive at the end.
  EXPECT_TRUE(shown.startsWith(".../") || shown.contains("/.../")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("Info.zip"));
  ChooseDestination("C/Unz", "C:\\Unz");
  const auto folders = Dialogs.Of("folder");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].Title, "Select zipfile destination folder and click OK");
  EXPECT_EQ(folders[0].Text, "C:\\Temp");  // UnzipFolder at start-up
  EXPECT_TRUE(form_->Pnlzipto->text().endsWith("/C/Unz")) << form_->Pnlzipto->text().toStdString();
  // Empties the recorded boxes so that the comparison after the click sees those of the extraction
  // alone.
  TakeBoxes();

  form_->BtnUnzip->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("3 file(s) unzipped.")});
  EXPECT_EQ(ReadHostFile("C/Unz/top.txt"), "top");
  EXPECT_EQ(ReadHostFile("C/Unz/dir/one.txt"), "one in dir");
  EXPECT_EQ(ReadHostFile("C/Unz/other/one.txt"), "one in other");
  EXPECT_EQ(form_->Zip1.OverwriteMode, Prompt);

  // The chosen folder is what the next start shows.
  form_->close();
  form_ = Open();
  EXPECT_EQ(form_->UnzipFolder, "C:\\Unz");
  EXPECT_TRUE(form_->Pnlzipto->text().endsWith("/C/Unz")) << form_->Pnlzipto->text().toStdString();
}

// With the folders dropped, dir/one.txt and other/one.txt both become C:\Flat\one.txt. Of the
// three entries only the second one.txt finds its name taken, so one queued answer is enough, and
// the replaced file still counts towards the 3.
TEST_F(UnzipPageTest, WithoutFoldersSameNamesMeetTheOverwriteQuestion) {
  ChooseArchive();
  ChooseDestination("C/Flat", "C:\\Flat");
  form_->CheckBox3->setChecked(false);
  TakeBoxes();
  Dialogs.Answer(TModalResult::mrAll);
  form_->BtnUnzip->click();
  EXPECT_EQ(TakeBoxes(), (Boxes{Overwrite("C:\\Flat\\one.txt"), Plain("3 file(s) unzipped.")}));
  EXPECT_EQ(ReadHostFile("C/Flat/top.txt"), "top");
  // rfind with position 0 is a prefix test. It accepts the text of either one.txt, so the result
  // doesn't depend on the order of the entries in the archive.
  EXPECT_TRUE(ReadHostFile("C/Flat/one.txt").rfind("one in ", 0) == 0);
  EXPECT_FALSE(HostExists("C/Flat/dir"));
  EXPECT_EQ(form_->Zip1.OverwriteMode, Prompt);
}

// The set's file C:\Data\report.doc is stored as Data/report.doc, without its drive, so unzipping
// to C:\Unz puts it at C:\Unz\Data\report.doc.
TEST_F(UnzipPageTest, BackupArchiveLosesItsDriveBelowTheDestination) {
  WriteHostFile("C/Data/report.doc", "report");
  std::filesystem::create_directories(HostPath("C/Backups"));
  WriteSet("Docs", "C:\\Backups", {"C:\\Data\\report.doc"});
  // The set was written after SetUp opened the form, so the list has to be read again before Docs
  // can be chosen.
  form_->FileListBox1->Update();
  ShowPage(*form_, TFormMain::pgBackup);
  Choose(*form_, "Docs");
  form_->BtnOK->click();
  ASSERT_EQ(TakeBoxes(), Boxes{Plain("1 file(s) backed up.")});
  ShowPage(*form_, TFormMain::pgUnzip);
  Dialogs.Answer(TModalResult::mrOk, "C:\\Backups\\Docs.zip");
  form_->BtnBrouse->click();
  ChooseDestination("C/Unz", "C:\\Unz");
  form_->BtnUnzip->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("1 file(s) unzipped.")});
  EXPECT_EQ(ReadHostFile("C/Unz/Data/report.doc"), "report");
}

TEST_F(UnzipPageTest, HaltStopsTheExtractionWithTheEnginesMessage) {
  // 2 << 20 is 2,097,152 bytes. Random data barely compresses, so the entry stays large in the
  // archive too.
  WriteHostFile("C/Src/big.bin", testing::RandomBytes(2 << 20, 5));
  // zip adds big.bin to the existing Info.zip, which keeps its first three entries.
  ASSERT_EQ(Shell("cd C/Src && zip -qD '" + HostPath(kDeep) + "/Info.zip' big.bin"), 0);
  ChooseArchive();
  ChooseDestination("C/Unz", "C:\\Unz");
  TakeBoxes();
  int pressed = 0;
  // The page's own handler is saved and called first from the replacement, so progress is still
  // shown as usual.
  const TPercentDoneEvent shown = form_->Zip1.OnTotalPercentDone;
  form_->Zip1.OnTotalPercentDone = [&](TObject* sender, int32_t percent) {
    shown(sender, percent);
    // The post-increment makes the first progress call press Halt and later ones just count. A
    // total above zero then proves that the click came from inside the running extraction.
    if (pressed++ == 0) form_->BtnAbort->click();
  };
  form_->BtnUnzip->click();
  EXPECT_GT(pressed, 0);
  const Boxes boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);  // the error box only: no count
  EXPECT_EQ(boxes[0].Title, "Kolvane");
  EXPECT_EQ(boxes[0].Icon, TMsgDlgType::mtError);
  EXPECT_FALSE(form_->OperationRunning());
}

// A hundred x characters carry no zip structure. Choosing the file raises no objection that this
// test checks; the error comes with Unzip, and the destination stays empty.
TEST_F(UnzipPageTest, NotAZipFileReachesTheErrorBox) {
  WriteHostFile("C/NotZip.zip", std::string(100, 'x'));
  Dialogs.Answer(TModalResult::mrOk, "C:\\NotZip.zip");
  form_->BtnBrouse->click();
  ChooseDestination("C/Unz", "C:\\Unz");
  TakeBoxes();
  form_->BtnUnzip->click();
  const Boxes boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Title, "Kolvane");
  EXPECT_EQ(boxes[0].Icon, TMsgDlgType::mtError);
  EXPECT_TRUE(std::filesystem::is_empty(HostPath("C/Unz")));
}

// An encrypted archive once gave "0 file(s) unzipped." without a word about a password.
// A 7-Zip AES-256 archive: asked for once, a wrong answer asked again (the verifier refuses
// it before any file is started), then every entry opens.
TEST_F(UnzipPageTest, AnAesArchiveOf7ZipAsksForItsPassword) {
  WriteHostFile("C/Sec/a.txt", "alpha");
  WriteHostFile("C/Sec/b.txt", std::string(20000, 'b'));
  ASSERT_EQ(Shell("cd C/Sec && 7zz a -tzip -mem=AES256 -p'right pw' Aes.zip a.txt b.txt"), 0);
  Dialogs.Answer(TModalResult::mrOk, "C:\\Sec\\Aes.zip");
  form_->BtnBrouse->click();
  ChooseDestination("C/Out", "C:\\Out");
  TakeBoxes();
  // Answers are used in the order queued: the first question gets the wrong password, the repeated
  // one the right password.
  Dialogs.Answer(TModalResult::mrOk, "wrong");
  Dialogs.Answer(TModalResult::mrOk, "right pw");
  form_->BtnUnzip->click();
  const auto asked = Dialogs.Of("password");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Text, "a.txt is encrypted. Password:");
  EXPECT_EQ(asked[1].Text, "The password is wrong for a.txt. Password:");
  EXPECT_EQ(ReadHostFile("C/Out/a.txt"), "alpha");
  EXPECT_EQ(ReadHostFile("C/Out/b.txt"), std::string(20000, 'b'));
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("2 file(s) unzipped.")});
  EXPECT_TRUE(form_->Zip1.Password.empty());
}

TEST_F(UnzipPageTest, AnEncryptedArchiveAsksForItsPassword) {
  WriteHostFile("C/Sec/a.txt", "alpha");
  WriteHostFile("C/Sec/b.txt", "bravo");
  // -P encrypts with zip's traditional method, so this covers a different scheme from the AES test
  // with the same questions expected.
  ASSERT_EQ(Shell("cd C/Sec && zip -qD -P 'right pw' '" + HostPath("C/Sec") + "/Locked.zip' a.txt b.txt"), 0);
  Dialogs.Answer(TModalResult::mrOk, "C:\\Sec\\Locked.zip");
  form_->BtnBrouse->click();
  ChooseDestination("C/Out", "C:\\Out");
  TakeBoxes();

  // A wrong answer is asked again; the right one opens every entry without more questions.
  Dialogs.Answer(TModalResult::mrOk, "wrong");
  Dialogs.Answer(TModalResult::mrOk, "right pw");
  form_->BtnUnzip->click();
  const auto asked = Dialogs.Of("password");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Title, "Password");
  EXPECT_EQ(asked[0].Text, "a.txt is encrypted. Password:");
  EXPECT_EQ(asked[1].Text, "The password is wrong for a.txt. Password:");
  EXPECT_EQ(ReadHostFile("C/Out/a.txt"), "alpha");
  EXPECT_EQ(ReadHostFile("C/Out/b.txt"), "bravo");
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("2 file(s) unzipped.")});
  // The password is not kept for a later run.
  EXPECT_TRUE(form_->Zip1.Password.empty());
  // The password callback must be unset after the run as well, not just the password.
  EXPECT_FALSE(form_->Zip1.OnBadPassword);

  // Cancelled: asked once, every encrypted entry is given up and nothing is written.
  Dialogs.Records.clear();
  // The archive is still chosen from the first run, so a new destination is enough. The records
  // were cleared so that the count below covers this run alone.
  ChooseDestination("C/Out2", "C:\\Out2");
  TakeBoxes();
  Dialogs.Answer(TModalResult::mrCancel);
  form_->BtnUnzip->click();
  EXPECT_EQ(Dialogs.Of("password").size(), 1u);
  EXPECT_FALSE(HostExists("C/Out2/a.txt"));
  EXPECT_FALSE(HostExists("C/Out2/b.txt"));
  // Cancelling is not treated as an error: the run still ends with its count, here zero, where
  // Halt gives an error box instead.
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("0 file(s) unzipped.")});
}

}  // namespace
}  // namespace kolvane
