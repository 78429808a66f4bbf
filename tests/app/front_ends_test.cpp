// The window and kolvane-cli on one set and one archive: restore, synchronize and test go
// through the same runs, so both give the same counts, name the same entries left out and
// say the same closing texts.
#include <QCheckBox>
#include <QPushButton>
#include <filesystem>

#include "app/core/history.h"
#include "app/core/synch_run.h"
#include "app/pages_fixture.h"
#include "support/cli_fixture.h"

namespace kolvane {
namespace {

using testing::Plain;
using testing::TBox;
using Boxes = std::vector<TBox>;

const std::string kRandom = testing::RandomBytes(3000, 7);

class FrontEndsTest : public testing::PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    WriteHostFile("C/Data/a.txt", "alpha alpha");
    WriteHostFile("C/Data/b.bin", kRandom);  // stored as it is: a test can damage it
    WriteHostFile("C/Tree/Sub/d.doc", "delta");
    std::filesystem::create_directories(HostPath("C/Backups"));
    WriteSet("Docs", "C:\\Backups", {"C:\\Data\\a.txt", "C:\\Data\\b.bin", ">C:\\Tree\\*.doc"});
    form_ = Open();
    ShowPage(*form_, TFormMain::pgBackup);
    Choose(*form_, "Docs");
    form_->BtnOK->click();
    EXPECT_EQ(TakeBoxes(), Boxes{Plain("3 file(s) backed up.")});
  }
  // kolvane-cli with no terminal; stdout, stderr and the exit status.
  testing::TCliRun Cli(const std::string& args) { return testing::RunCli(args, Root); }
  std::unique_ptr<TFormMain> form_;
};

TEST_F(FrontEndsTest, RestoreSynchAndTestGiveTheSameResultsFromBothFrontEnds) {
  // Restore to the listed places, replacing what is there.
  ShowPage(*form_, TFormMain::pgRestore);
  Choose(*form_, "Docs");
  TakeBoxes();
  form_->CheckBox4->setChecked(true);
  form_->BtnRestore->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("3 file(s) restored.")});
  testing::TCliRun r = Cli("restore Docs --overwrite");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "3 file(s) restored.\n");

  // Synchronize with the synch set as first made, onto the files' own folders: both front
  // ends write nothing over the originals and name every entry with its reason.
  ShowPage(*form_, TFormMain::pgSynchronize);
  Choose(*form_, "Docs");
  TakeBoxes();
  Dialogs.Lists.clear();
  form_->CheckBox5->setChecked(true);
  form_->BtnSynch->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("0 file(s) written.")});
  ASSERT_EQ(Dialogs.Lists.size(), 1u);
  const std::string own = kOwnFolderNotSynchronized;
  EXPECT_EQ(Dialogs.Lists[0], (std::vector<std::string>{HostPath("C/Data/a.txt") + " - " + own, HostPath("C/Data/b.bin") + " - " + own,
                                                        HostPath("C/Tree") + "/*.doc (and sub-folders) - " + std::string(kFolderEntryNotSynchronized)}));
  r = Cli("synch Docs --overwrite");
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_EQ(r.Out, "0 file(s) written.\n");
  EXPECT_EQ(r.Err, "kolvane-cli synch: skipped " + HostPath("C/Data/a.txt") + ": " + own + "\n" +
                       "kolvane-cli synch: skipped " + HostPath("C/Data/b.bin") + ": " + own + "\n" +
                       "kolvane-cli synch: skipped " + HostPath("C/Tree") + "/*.doc (and sub-folders): " +
                       kFolderEntryNotSynchronized + "\n");

  // Test an archive with one damaged entry: the same failure and the same closing text.
  std::string bytes = ReadHostFile("C/Backups/Docs.zip");
  const size_t at = bytes.find(kRandom.substr(1000, 64));
  ASSERT_NE(at, std::string::npos);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  WriteHostFile("C/Backups/Docs.zip", bytes);
  ShowPage(*form_, TFormMain::pgRestore);
  Choose(*form_, "Docs");
  TakeBoxes();
  form_->BtnTest->click();
  EXPECT_EQ(TakeBoxes(), Boxes{testing::Error("Test complete,  integrity test failed. 1 of 3 file(s) failed.", kApplicationTitle)});
  ASSERT_FALSE(Dialogs.Lists.empty());
  EXPECT_EQ(Dialogs.Lists.back(), std::vector<std::string>{"Data\\b.bin failed: bad CRC."});
  r = Cli("test --set Docs");
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_EQ(r.Out, "Data\\b.bin failed: bad CRC.\nTest complete,  integrity test failed.\n");

  // Each run left one record, and the two front ends' records of a run say the same.
  const std::vector<THistoryRecord> records = ReadHistoryRecords(RecordFilePath("C:\\Kolvane\\"));
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[0].Kind, rkBackup);
  EXPECT_EQ(records[0].Outcome, roOk);
  EXPECT_EQ(records[0].Stored, 3);
  const TRunKind kinds[] = {rkRestore, rkSynchronize, rkTest};
  const TRunOutcome outcomes[] = {roOk, roWarnings, roWarnings};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const THistoryRecord& window = records[1 + 2 * i];
    const THistoryRecord& cli = records[2 + 2 * i];
    EXPECT_EQ(window.Kind, kinds[i]);
    EXPECT_EQ(window.Outcome, outcomes[i]);
    EXPECT_EQ(window.Set, "Docs");
    for (const THistoryRecord* other : {&cli}) {
      EXPECT_EQ(other->Kind, window.Kind);
      EXPECT_EQ(other->Outcome, window.Outcome);
      EXPECT_EQ(other->Stored, window.Stored);
      EXPECT_EQ(other->LeftOut, window.LeftOut);
      EXPECT_EQ(other->Failed, window.Failed);
      EXPECT_EQ(other->Bytes, window.Bytes);
      EXPECT_EQ(other->Error, window.Error);
    }
  }
  EXPECT_EQ(records[5].Error, "Data\\b.bin failed: bad CRC.");
}

}  // namespace
}  // namespace kolvane
