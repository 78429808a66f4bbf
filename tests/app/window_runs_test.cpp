// The window and its runs' history: opened on a set by name (as a notice of a failed
// scheduled backup opens it).
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>

#include <QRadioButton>
#include <QTimeEdit>
#include <QTimer>
#include <ctime>
#include <utime.h>

#include "app/core/history.h"
#include "app/core/schedule.h"
#include "app/form_schedule.h"
#include "app/core/set_encryption.h"
#include "app/core/set_keyring.h"
#include "app/pages_fixture.h"
#include "cli/desktop_bus.h"

namespace kolvane {
namespace {

class WindowRunsTest : public testing::PagesTest {
 protected:
  void Succeeded(const std::string& set, int64_t secondsAgo) {
    THistoryRecord r;
    r.Set = set;
    r.Start = static_cast<int64_t>(std::time(nullptr)) - secondsAgo;
    r.Stored = 1;
    AddHistoryRecord(RecordFilePath("C:\\Kolvane\\"), r);
  }
  void Schedule(const std::string& set, const std::string& when, int64_t writtenSecondsAgo) {
    TScheduleFiles files;
    std::string error;
    ASSERT_TRUE(WriteSchedule(set, when, "/usr/bin/kolvane-cli", files, error)) << error;
    const time_t at = std::time(nullptr) - writtenSecondsAgo;
    const utimbuf times{at, at};
    utime(files.TimerPath.c_str(), &times);
  }
  static std::string Note(TFormMain& form, int row) {
    return form.ListBackupSets->item(row)->data(Qt::UserRole + 1).toString().toStdString();
  }
};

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

// The set list says each set's schedule and last success; at start the window names the
// scheduled sets that have had no successful backup for more than twice their period.
TEST_F(WindowRunsTest, RemindsOfScheduledSetsWhoseBackupsStoppedSucceeding) {
  for (const char* set : {"Home", "Idle", "Fresh", "Never", "Manual"}) WriteSet(set, "C:\\Backups", {"C:\\Data\\a.txt"});
  Schedule("Home", "daily", 30 * 86400);
  Succeeded("Home", 5 * 86400);  // daily, 5 days without success: reminded
  THistoryRecord failed;
  failed.Set = "Home";
  failed.Start = static_cast<int64_t>(std::time(nullptr)) - 3600;
  failed.Outcome = roFailed;
  AddHistoryRecord(RecordFilePath("C:\\Kolvane\\"), failed);  // a failure is no success
  Schedule("Idle", "weekly", 30 * 86400);
  Succeeded("Idle", 8 * 86400);  // weekly, 8 days: not yet twice the week
  Schedule("Fresh", "03:00", 3600);  // scheduled an hour ago, never run: not yet
  Schedule("Never", "03:00", 3 * 86400);  // scheduled 3 days ago, never succeeded: reminded
  Succeeded("Manual", 40 * 86400);  // not scheduled: never reminded
  auto form = Open();
  const auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Title, "Backup Reminder");
  EXPECT_EQ(boxes[0].Icon, TMsgDlgType::mtWarning);
  EXPECT_EQ(boxes[0].Text,
            "No backup of \"Home\" has succeeded for 5 days; it is scheduled daily.\n"
            "No backup of \"Never\" has succeeded since it was scheduled 3 days ago; it is scheduled at 03:00.\n"
            "File › Backup History shows why.");
  const std::vector<std::string> names = form->ListBackupSets->Strings();
  auto row = [&](const std::string& name) { return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin()); };
  EXPECT_EQ(Note(*form, row("Home")), "daily · 5 days ago");
  EXPECT_EQ(Note(*form, row("Idle")), "weekly · 8 days ago");
  EXPECT_EQ(Note(*form, row("Never")), "at 03:00 · never");
  EXPECT_EQ(Note(*form, row("Manual")), "5 weeks ago");
  EXPECT_NE(form->ListBackupSets->item(row("Manual"))->toolTip().indexOf("Not scheduled"), -1);
  // The names themselves are the set names still.
  EXPECT_EQ(form->ListBackupSets->String(row("Home")), "Home");
}

// File > Schedule Backup writes the set's timer as kolvane-cli schedule does, starts it in the
// user's systemd, shows it in the set list, and "Off" takes it away again.
TEST_F(WindowRunsTest, SchedulesASetFromTheWindow) {
  WriteSet("Home", "C:\\Backups", {"C:\\Data\\a.txt"});
  auto form = Open();
  std::vector<std::string> calls;
  form->Systemctl = [&calls](const std::vector<std::string>& args, std::string&) {
    std::string call;
    for (const std::string& a : args) call += (call.empty() ? "" : " ") + a;
    calls.push_back(call);
    return true;
  };
  Choose(*form, "Home");
  TakeBoxes();
  auto answer = [](const std::string& when) {
    QTimer::singleShot(0, [when] {
      auto* dialog = qobject_cast<TFormSchedule*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      dialog->SetWhen(when);
      dialog->accept();
    });
  };
  answer("02:30");
  form->ScheduleSet1->trigger();
  const auto scheduled = ScheduleOf("Home");
  ASSERT_TRUE(scheduled);
  EXPECT_EQ(scheduled->Calendar, "*-*-* 02:30:00");
  EXPECT_EQ(calls, (std::vector<std::string>{"daemon-reload", "enable --now kolvane-backup@Home.timer"}));
  EXPECT_EQ(Note(*form, 0), "at 02:30 · never");
  // The same timer kolvane-cli writes, and a service that runs kolvane-cli --scheduled.
  const std::string timer = testing::ReadWholeHostFile(UnitFolder() + "/kolvane-backup@Home.timer");
  const std::string service = testing::ReadWholeHostFile(UnitFolder() + "/kolvane-backup@.service");
  EXPECT_EQ(timer, TimerText("*-*-* 02:30:00"));
  EXPECT_NE(service.find("/kolvane-cli\" backup --scheduled \"%I\"\n"), std::string::npos) << service;
  const std::string cli = std::string(KOLVANE_BIN_DIR) + "/kolvane-cli";
  EXPECT_EQ(Shell("'" + cli + "' schedule -q Home 02:30"), 0);
  EXPECT_EQ(testing::ReadWholeHostFile(UnitFolder() + "/kolvane-backup@Home.timer"), timer);
  // The dialog opens on the schedule there is; "Off" removes it.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<TFormSchedule*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->When(), "02:30");
    dialog->SetWhen("");
    dialog->accept();
  });
  calls.clear();
  form->ScheduleSet1->trigger();
  EXPECT_FALSE(ScheduleOf("Home"));
  EXPECT_EQ(calls, (std::vector<std::string>{"disable --now kolvane-backup@Home.timer", "daemon-reload"}));
  EXPECT_EQ(Note(*form, 0), "never");
  // Without a set highlighted it says so.
  form->ListBackupSets->SetItemIndex(-1);
  form->ScheduleSet1->trigger();
  EXPECT_EQ(TakeBoxes(), (std::vector<testing::TBox>{testing::Info(kSelectSet, "Schedule Backup")}));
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
