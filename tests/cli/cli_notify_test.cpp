// Scheduled runs tell the desktop when they fail or leave files out: a session bus started
// here, a small notification server made here that records each Notify and can click its
// action, and kolvane-cli backup --scheduled against it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "zip/read/reader_support.h"

#include "app/core/backup_set.h"
#include "app/core/history.h"
#include "cli/desktop_bus.h"
#include "platform/paths.h"
#include "support/cli_fixture.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::CaptureCommand;
using testing::Incompressible;
using testing::ShellQuote;
using testing::TSessionBus;

struct TNotice {
  std::string App, Summary, Body;
  std::vector<std::string> Actions;
  uint32_t Id = 0;
};

// The notification server: owns org.freedesktop.Notifications, answers Notify with a new id
// and, when asked, emits ActionInvoked for a notice as a click would.
class TNotificationListener {
 public:
  explicit TNotificationListener(const std::string& address) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
        sd_bus_start(bus_) < 0)
      return;
    if (sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                 kVtable, this) < 0)
      return;
    if (sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) < 0) return;
    Ready = true;
    thread_ = std::thread([this] { Loop(); });
  }
  ~TNotificationListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    sd_bus_flush_close_unref(bus_);
  }
  std::vector<TNotice> Notices() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
  }
  void Click(uint32_t id) { click_ = id; }
  bool Ready = false;

 private:
  static int Notify(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<TNotificationListener*>(data);
    TNotice n;
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    uint32_t replaces = 0;
    if (sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body) < 0) return -EINVAL;
    n.App = app;
    n.Summary = summary;
    n.Body = body;
    if (sd_bus_message_enter_container(m, 'a', "s") < 0) return -EINVAL;
    for (const char* a = nullptr; sd_bus_message_read(m, "s", &a) > 0;) n.Actions.push_back(a);
    sd_bus_message_exit_container(m);
    std::lock_guard<std::mutex> lock(self->mutex_);
    n.Id = static_cast<uint32_t>(self->notices_.size() + 1);
    self->notices_.push_back(n);
    return sd_bus_reply_method_return(m, "u", n.Id);
  }
  void Loop() {
    while (!stop_) {
      if (const uint32_t id = click_.exchange(0))
        sd_bus_emit_signal(bus_, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked",
                           "us", id, "default");
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      sd_bus_wait(bus_, 20000);
    }
  }
  static const sd_bus_vtable kVtable[];
  sd_bus* bus_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> click_{0};
  std::mutex mutex_;
  std::vector<TNotice> notices_;
};

const sd_bus_vtable TNotificationListener::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", TNotificationListener::Notify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ActionInvoked", "us", 0),
    SD_BUS_VTABLE_END};

class CliNotifyTest : public testing::CliSandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    WriteHostFile("C/Data/a.txt", "alpha\n");
    fs::create_directories(HostPath("C/Backups"));
    // The program runs from a folder of its own, with a stand-in for the window beside it
    // that writes down how it was started.
    fs::create_directories(HostPath("bin"));
    fs::copy_file(std::string(KOLVANE_BIN_DIR) + "/kolvane-cli", HostPath("bin/kolvane-cli"));
    WriteHostFile("bin/kolvane", "#!/bin/sh\necho \"$@\" > " + ShellQuote(HostPath("window-args")) + "\n");
    fs::permissions(HostPath("bin/kolvane"), fs::perms::owner_all);
  }
  // kolvane-cli with `env` before it (a variable list, or env -i ...).
  testing::TCliRun Cli(const std::string& env, const std::string& args) {
    return CliSandbox::Cli(args, testing::TCliCall{.Environment = env, .Program = HostPath("bin/kolvane-cli")});
  }
  void SaveSet(const std::string& name, const std::string& destination, const std::vector<std::string>& entries) {
    WriteBackupSet("C:\\Kolvane\\" + name + ".bus", destination, entries);
  }
};

TEST_F(CliNotifyTest, AScheduledRunThatFailsOrLeavesFilesOutNotifiesOnce) {
  const std::string socket = HostPath("config/bus");  // $XDG_RUNTIME_DIR/bus of the sandbox
  TSessionBus bus(socket);
  ASSERT_FALSE(bus.Address.empty()) << "dbus-daemon did not start";
  TNotificationListener listener(bus.Address);
  ASSERT_TRUE(listener.Ready);
  const std::string env = "DBUS_SESSION_BUS_ADDRESS=" + ShellQuote(bus.Address);

  // The disk is full: the run fails, says so on lines stamped with the time and the set,
  // records it and sends one notice naming the set, the outcome and the reason.
  MapDrive('E', "E", platform::DriveType::Fixed, 30000);
  ASSERT_TRUE(platform::SaveDriveMap());
  WriteHostFile("C/Data/big.dat", Incompressible(60000));
  SaveSet("Full", "E:\\", {"C:\\Data\\big.dat"});
  testing::TCliRun r = Cli(env, "backup --scheduled Full");
  EXPECT_EQ(r.Status, 2);
  const std::regex stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d Full: kolvane-cli backup: .+)");
  std::istringstream lines(r.Err);
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, stamped)) << line;
  EXPECT_FALSE(r.Err.empty());
  std::vector<TNotice> notices = listener.Notices();
  ASSERT_EQ(notices.size(), 1u) << r.Err;
  EXPECT_EQ(notices[0].App, "Kolvane");
  EXPECT_EQ(notices[0].Summary, "Backup of \"Full\" failed");
  const std::vector<THistoryRecord> records = ReadHistoryRecords(RecordFilePath("C:\\Kolvane\\"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Outcome, roFailed);
  EXPECT_FALSE(records[0].Error.empty());
  EXPECT_NE(notices[0].Body.find(records[0].Error.substr(0, 20)), std::string::npos) << notices[0].Body;
  EXPECT_NE(std::find(notices[0].Actions.begin(), notices[0].Actions.end(), "default"), notices[0].Actions.end());

  // A click on the notice opens the window on the set.
  listener.Click(notices[0].Id);
  for (int i = 0; i < 250 && !HostExists("window-args"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadHostFile("window-args"), "--set Full\n");

  // A file left out: warnings, one more notice. A run that stores everything: none.
  SaveSet("Home", "C:\\Backups", {"C:\\Data\\a.txt", "C:\\Data\\gone.txt"});
  EXPECT_EQ(Cli(env, "backup --scheduled Home").Status, 1);
  notices = listener.Notices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].Summary, "Backup of \"Home\" finished with warnings");
  EXPECT_NE(notices[1].Body.find("gone.txt"), std::string::npos) << notices[1].Body;
  SaveSet("Home", "C:\\Backups", {"C:\\Data\\a.txt"});
  EXPECT_EQ(Cli(env, "backup --scheduled Home").Status, 0);
  EXPECT_EQ(listener.Notices().size(), 2u);
  // A run that is not scheduled tells no one but its terminal.
  EXPECT_EQ(Cli(env, "backup Full").Status, 2);
  EXPECT_EQ(listener.Notices().size(), 2u);

  // Refused before it started, from an environment as bare as cron's or env -i's (the bus
  // found as the user's socket in XDG_RUNTIME_DIR): recorded, notified, its lines dated.
  SaveSet("Lost", "C:\\Nowhere", {"C:\\Data\\a.txt"});
  const std::string bare = "env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR=" + ShellQuote(HostPath("config")) +
                           " KOLVANE_HOME=" + ShellQuote(HostPath("C/Kolvane")) +
                           " KOLVANE_CONFIG=" + ShellQuote(HostPath("config"));
  r = Cli(bare, "backup --scheduled Lost");
  EXPECT_EQ(r.Status, 2);
  EXPECT_TRUE(std::regex_search(r.Err, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d Lost: kolvane-cli backup: Backup Directory Not Found)")))
      << r.Err;
  notices = listener.Notices();
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[2].Summary, "Backup of \"Lost\" failed");
  EXPECT_EQ(ReadHistoryRecords(RecordFilePath("C:\\Kolvane\\")).back().Set, "Lost");

  // Without any bus the run says so in one line and ends as it would.
  r = Cli("env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR=" + ShellQuote(HostPath("C")) + " KOLVANE_HOME=" +
              ShellQuote(HostPath("C/Kolvane")) + " KOLVANE_CONFIG=" + ShellQuote(HostPath("config")),
          "backup --scheduled Lost");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("no desktop notification: no session bus"), std::string::npos) << r.Err;
}

}  // namespace
}  // namespace kolvane
