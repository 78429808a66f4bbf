// An encrypted backup set in the window: marked from the File menu, its password asked in
// the password dialog for every backup (twice), restore and test, a wrong one asked again,
// AES-256 entries that 7-Zip opens, and the password kept in no file of the program.
#include <QAction>
#include <QCheckBox>
#include <QToolButton>
#include <QPushButton>
#include <filesystem>

#include "app/core/set_encryption.h"
#include "app/pages_fixture.h"
#include "platform/files.h"

namespace kolvane {
namespace {

using testing::Plain;
using testing::TBox;
using Boxes = std::vector<TBox>;

const char* const kSecret = "W1ndow-Secret";

class EncryptedSetTest : public testing::PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    WriteHostFile("C/Data/a.txt", "alpha");
    WriteHostFile("C/Data/b.doc", "bravo bravo");
    std::filesystem::create_directories(HostPath("C/Backups"));
    WriteSet("Docs", "C:\\Backups", {"C:\\Data\\b.doc", "C:\\Data\\a.txt"});
    form_ = Open();
    Choose(*form_, "Docs");
  }
  std::vector<testing::TDialogRecord> TakePasswords() {
    auto asked = Dialogs.Of("password");
    Dialogs.Records.clear();
    return asked;
  }
  std::unique_ptr<TFormMain> form_;
};

// The set list once showed no sign of which sets ask for a password.
TEST_F(EncryptedSetTest, EncryptedSetsCarryAPadlockInTheList) {
  WriteSet("Plain", "C:\\Backups", {"C:\\Data\\a.txt"});
  form_->FileListBox1->Update();
  Choose(*form_, "Docs");
  form_->EncryptSet1->trigger();
  const std::vector<std::string> names = form_->ListBackupSets->Strings();
  ASSERT_EQ(names, (std::vector<std::string>{"Docs", "Plain"}));
  EXPECT_FALSE(form_->ListBackupSets->item(0)->icon().isNull());
  EXPECT_NE(form_->ListBackupSets->item(0)->toolTip().indexOf("Encrypted (AES-256)"), -1);
  EXPECT_TRUE(form_->ListBackupSets->item(1)->icon().isNull());
  // Read again (a new start), the mark comes from the set's own mark file.
  form_->FileListBox1->Update();
  EXPECT_FALSE(form_->ListBackupSets->item(0)->icon().isNull());
  EXPECT_TRUE(form_->ListBackupSets->item(1)->icon().isNull());
  Choose(*form_, "Docs");
  form_->EncryptSet1->trigger();  // off again
  EXPECT_TRUE(form_->ListBackupSets->item(0)->icon().isNull());
}

// A backup with a wrong password writes nothing: entries under two passwords would open
// under neither.
TEST_F(EncryptedSetTest, ABackupWithAWrongPasswordWritesNothing) {
  form_->EncryptSet1->trigger();
  Dialogs.Answer(TModalResult::mrOk, kSecret);
  Dialogs.Answer(TModalResult::mrOk, kSecret);
  form_->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("2 file(s) backed up.")});
  const std::string before = ReadHostFile("C/Backups/Docs.zip");
  WriteHostFile("C/Data/a.txt", "alpha, edited");
  Dialogs.Answer(TModalResult::mrOk, "not it");
  Dialogs.Answer(TModalResult::mrOk, "not it");
  form_->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("0 file(s) backed up. The backup failed: wrong password for the set")});
  EXPECT_TRUE(ReadHostFile("C/Backups/Docs.zip") == before);
}

TEST_F(EncryptedSetTest, EveryRunAsksForThePasswordAndNothingKeepsIt) {
  EXPECT_FALSE(form_->EncryptSet1->isChecked());
  form_->EncryptSet1->trigger();
  EXPECT_TRUE(form_->EncryptSet1->isChecked());
  EXPECT_TRUE(IsSetEncrypted("C:\\Kolvane\\Docs.bus"));

  // Two answers that differ: said so, asked again; cancelled, nothing is backed up.
  Dialogs.Answer(TModalResult::mrOk, "one");
  Dialogs.Answer(TModalResult::mrOk, "two");
  Dialogs.Answer(TModalResult::mrCancel);
  form_->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), (Boxes{{kPasswordsDiffer, kSetPasswordTitle, TMsgDlgType::mtError, mbOK, 0}}));
  EXPECT_FALSE(HostExists("C/Backups/Docs.zip"));

  Dialogs.Answer(TModalResult::mrOk, kSecret);
  Dialogs.Answer(TModalResult::mrOk, kSecret);
  form_->BtnOK->click();
  const auto asked = Dialogs.Of("password");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Title, "Backup Set Password");
  EXPECT_EQ(asked[0].Text, "The backup set \"Docs\" is encrypted. Password:");
  EXPECT_EQ(asked[1].Text, "Type the password again:");
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("2 file(s) backed up.")});
  EXPECT_TRUE(form_->Zip1.Password.empty());
  const std::string archive = HostPath("C/Backups/Docs.zip");
  EXPECT_EQ(Shell("7zz l -slt '" + archive + "' | grep -q 'Method = AES-256'"), 0);
  EXPECT_EQ(Shell("7zz t -p'" + std::string(kSecret) + "' '" + archive + "'"), 0);

  // Restore with a wrong password first: the entry asks again and takes the right one.
  ShowPage(*form_, TFormMain::pgRestore);
  Choose(*form_, "Docs");
  WriteHostFile("C/Data/a.txt", "changed");
  WriteHostFile("C/Data/b.doc", "changed");
  form_->CheckBox4->setChecked(true);  // overwrite without asking
  TakeBoxes();
  TakePasswords();
  Dialogs.Answer(TModalResult::mrOk, "not it");
  Dialogs.Answer(TModalResult::mrOk, kSecret);
  form_->BtnRestore->click();
  const auto again = Dialogs.Of("password");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].Text, "The password is wrong for Data\\a.txt. Password:");
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("2 file(s) restored.")});
  EXPECT_EQ(ReadHostFile("C/Data/a.txt"), "alpha");
  EXPECT_EQ(ReadHostFile("C/Data/b.doc"), "bravo bravo");

  // Test: the right password passes; a wrong one, then cancelled, is named per entry.
  Choose(*form_, "Docs");
  TakeBoxes();
  Dialogs.Answer(TModalResult::mrOk, kSecret);
  form_->BtnTest->click();
  EXPECT_EQ(TakeBoxes(), (Boxes{{"All files check OK.", kApplicationTitle, TMsgDlgType::mtInformation, mbOK, 0}}));
  Dialogs.Answer(TModalResult::mrOk, "not it");
  Dialogs.Answer(TModalResult::mrCancel);
  form_->BtnTest->click();
  const Boxes failed = TakeBoxes();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].Text.rfind("Test complete,  integrity test failed. ", 0), 0u) << failed[0].Text;
  ASSERT_EQ(Dialogs.Lists.size(), 1u);
  ASSERT_FALSE(Dialogs.Lists[0].empty());
  EXPECT_EQ(Dialogs.Lists[0][0], "Data\\a.txt failed: wrong password.");
  EXPECT_TRUE(form_->Zip1.Password.empty());

  // Cancelling the set's password question runs nothing.
  TakePasswords();
  Dialogs.Answer(TModalResult::mrCancel);
  form_->BtnTest->click();
  EXPECT_EQ(TakePasswords().size(), 1u);
  EXPECT_TRUE(TakeBoxes().empty());

  form_->close();
  form_.reset();
  // The password is in no file: archive, history, settings, the set folder.
  for (const char* folder : {"C/Kolvane", "C/Backups", "config", "C/Temp"}) {
    if (!std::filesystem::exists(HostPath(folder))) continue;
    for (auto& e : std::filesystem::recursive_directory_iterator(HostPath(folder)))
      if (e.is_regular_file()) {
        EXPECT_EQ(testing::ReadWholeHostFile(e.path().string()).find(kSecret), std::string::npos) << e.path();
      }
  }
}

TEST_F(EncryptedSetTest, TheMarkGoesWithTheSetAndNotEncryptedSetsAskNothing) {
  form_->EncryptSet1->trigger();
  form_->EncryptSet1->trigger();  // off again
  EXPECT_FALSE(HostExists("C/Kolvane/Docs.enc"));
  form_->BtnOK->click();
  EXPECT_TRUE(Dialogs.Of("password").empty());
  EXPECT_EQ(TakeBoxes(), Boxes{Plain("2 file(s) backed up.")});
  EXPECT_EQ(Shell("unzip -tq '" + HostPath("C/Backups/Docs.zip") + "'"), 0);  // no encryption at all

  form_->EncryptSet1->trigger();
  ASSERT_TRUE(HostExists("C/Kolvane/Docs.enc"));
  Dialogs.Answer(TModalResult::mrOk);  // "Delete the backup set ...?"
  form_->BtnDel->click();
  EXPECT_FALSE(HostExists("C/Kolvane/Docs.bus"));
  EXPECT_FALSE(HostExists("C/Kolvane/Docs.enc"));
}

}  // namespace
}  // namespace kolvane
