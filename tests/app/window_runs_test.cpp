// The window and its runs' history: opened on a set by name (as a notice of a failed
// scheduled backup opens it).
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>

#include "app/core/history.h"
#include "app/core/set_encryption.h"
#include "app/core/set_keyring.h"
#include "app/pages_fixture.h"
#include "cli/desktop_bus.h"

namespace kolvane {
namespace {

class WindowRunsTest : public testing::PagesTest {};

TEST_F(WindowRunsTest, OpensOnTheSetItIsGiven) {
  WriteSet("Alpha", "C:\\Backups", {"C:\\Data\\a.txt"});
  WriteSet("Weekly Backup", "C:\\Backups", {"C:\\Data\\a.txt"});
  for (const char* set : {"Weekly Backup", "Nope"}) {
    SCOPED_TRACE(set);
    auto form = std::make_unique<TFormMain>();
    form->OpenUrl = [](const std::string&) {};
    form->InitialSet = set;
    form->Start();
    for (int i = 0; i < 20 && !form->Activated(); ++i) QApplication::processEvents();
    ASSERT_TRUE(form->Activated());
    const int row = form->ListBackupSets->ItemIndex();
    if (std::string(set) == "Nope") {
      EXPECT_EQ(row, -1);  // no such set: nothing highlighted, nothing said
      EXPECT_TRUE(TakeBoxes().empty());
    } else {
      ASSERT_GE(row, 0);
      EXPECT_EQ(form->ListBackupSets->String(row), set);
      EXPECT_EQ(form->ListFiles->count(), 1);
    }
  }
}

// The password dialog of a backup offers the keyring; a kept password is not asked for again,
// serves kolvane-cli's scheduled run, and goes when the set is no longer encrypted.
TEST_F(WindowRunsTest, APasswordKeptInTheKeyringIsNotAskedAgain) {
  if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gnome-keyring-daemon is not installed (Debian package gnome-keyring)";
  testing::TSessionBus bus(HostPath("config/bus"));
  ASSERT_FALSE(bus.Address.empty());
  testing::TKeyringDaemon keyring(bus, "unlock-for-the-test");
  if (!keyring.Running) GTEST_SKIP() << "gnome-keyring-daemon cannot run here";
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address.c_str(), 1);
  struct TUnset {
    ~TUnset() { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }
  } unset;
  const std::string secret = "Kept-In-Keyring-42";
  WriteHostFile("C/Data/a.txt", "alpha");
  std::filesystem::create_directories(HostPath("C/Backups"));
  WriteSet("Docs", "C:\\Backups", {"C:\\Data\\a.txt"});
  MarkSetEncrypted("C:\\Kolvane\\Docs.bus", true);
  auto form = Open();
  Choose(*form, "Docs");
  Dialogs.AnswerKeeping(secret);
  Dialogs.Answer(TModalResult::mrOk, secret);
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), std::vector<testing::TBox>{testing::Plain("1 file(s) backed up.")});
  EXPECT_TRUE(SetUsesKeyring("C:\\Kolvane\\Docs.bus"));
  Dialogs.Records.clear();
  WriteHostFile("C/Data/b.txt", "bravo");
  WriteSet("Docs", "C:\\Backups", {"C:\\Data\\a.txt", "C:\\Data\\b.txt"});
  Choose(*form, "Docs");
  TakeBoxes();  // the synch set's note on the changed set
  form->BtnOK->click();
  EXPECT_TRUE(Dialogs.Of("password").empty());  // taken from the keyring
  EXPECT_EQ(TakeBoxes(), std::vector<testing::TBox>{testing::Plain("1 file(s) backed up.")});
  EXPECT_EQ(Shell("7zz t -p'" + secret + "' '" + HostPath("C/Backups/Docs.zip") + "' >/dev/null"), 0);
  // The scheduled run of kolvane-cli finds it there too.
  const std::string cli = std::string(KOLVANE_BIN_DIR) + "/kolvane-cli";
  EXPECT_EQ(Shell("env -u KOLVANE_PASSWORD '" + cli + "' backup --scheduled Docs </dev/null >/dev/null 2>&1"), 0);
  // No longer encrypted: the keyring forgets the password.
  form->EncryptSet1->trigger();
  EXPECT_FALSE(IsSetEncrypted("C:\\Kolvane\\Docs.bus"));
  EXPECT_FALSE(SetUsesKeyring("C:\\Kolvane\\Docs.bus"));
  std::string error;
  EXPECT_FALSE(LookupSetPassword("C:\\Kolvane\\Docs.bus", "Docs", error)) << error;
}

}  // namespace
}  // namespace kolvane
