// An encrypted set's password in the desktop keyring: kept there by `encrypt --keyring`, read
// by a scheduled backup that has no password file and no variable, found nowhere else. The
// keyring is gnome-keyring-daemon on a session bus the test starts.
#include <gtest/gtest.h>

#include <filesystem>

#include "zip/read/reader_support.h"

#include "app/core/backup_set.h"
#include "app/core/history.h"
#include "app/core/set_keyring.h"
#include "cli/desktop_bus.h"
#include "support/cli_fixture.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::CaptureCommand;
using testing::ShellQuote;

constexpr const char* kSetPassword = "Kv-keyring-7731";

class CliKeyringTest : public testing::CliSandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    WriteHostFile("C/Data/a.txt", "alpha\n");
    fs::create_directories(HostPath("C/Backups"));
    fs::create_directories(HostPath("C/Users/tester"));
    WriteBackupSet("C:\\Kolvane\\Secret.bus", "C:\\Backups", {"C:\\Data\\a.txt"});
  }
  testing::TCliRun Cli(const std::string& env, const std::string& args) { return CliSandbox::Cli(args, env); }
  // Every file below the sandbox that holds `text` as it is.
  std::vector<std::string> FilesHolding(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(Root))
      if (e.is_regular_file() && testing::ReadWholeHostFile(e.path().string()).find(text) != std::string::npos)
        found.push_back(e.path().string());
    return found;
  }
};

TEST_F(CliKeyringTest, AKeyringPasswordLetsAScheduledEncryptedBackupRun) {
  if (system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gnome-keyring-daemon is not installed (Debian package gnome-keyring)";
  testing::TSessionBus bus(HostPath("config/bus"));
  ASSERT_FALSE(bus.Address.empty()) << "dbus-daemon did not start";
  testing::TKeyringDaemon keyring(bus, "unlock-for-the-test");
  if (!keyring.Running) GTEST_SKIP() << "gnome-keyring-daemon cannot run here (no Secret Service on its bus)";
  const std::string env = "DBUS_SESSION_BUS_ADDRESS=" + ShellQuote(bus.Address);

  // Kept in the keyring from a password file, which then goes.
  WriteHostFile("pw.txt", std::string(kSetPassword) + "\n");
  testing::TCliRun r = Cli(env, "encrypt Secret --keyring --password-file " + ShellQuote(HostPath("pw.txt")));
  ASSERT_EQ(r.Status, 0) << r.Err;
  fs::remove(HostPath("pw.txt"));
  EXPECT_NE(Cli(env, "sets").Out.find("Encrypted: AES-256 (password in the desktop keyring)"), std::string::npos);

  // A scheduled run: no terminal, no password file, no KOLVANE_PASSWORD.
  r = Cli("env -u KOLVANE_PASSWORD " + env, "backup --scheduled Secret");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("1 file(s) backed up."), std::string::npos) << r.Out;
  // The archive is encrypted with that very password: only it opens the entry.
  WriteHostFile("pw.txt", std::string(kSetPassword) + "\n");
  EXPECT_EQ(Cli("", "test Backups/Secret.zip --password-file " + ShellQuote(HostPath("pw.txt"))).Status, 0);
  fs::remove(HostPath("pw.txt"));
  WriteHostFile("wrong.txt", "something else\n");
  EXPECT_EQ(Cli("", "test Backups/Secret.zip --password-file " + ShellQuote(HostPath("wrong.txt"))).Status, 1);
  // Restore and test of the set read it from the keyring too.
  EXPECT_EQ(Cli(env, "test --set Secret").Status, 0);

  // The password is in no file of ours, nor in any output, nor in the history.
  EXPECT_EQ(FilesHolding(kSetPassword), std::vector<std::string>{});
  EXPECT_EQ(r.Out.find(kSetPassword), std::string::npos);
  EXPECT_EQ(r.Err.find(kSetPassword), std::string::npos);

  // Forgotten: a run without a terminal has no password and says where it looked.
  ASSERT_EQ(Cli(env, "encrypt Secret --forget").Status, 0);
  r = Cli("env -u KOLVANE_PASSWORD " + env, "backup --scheduled Secret");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("is encrypted: give its password"), std::string::npos) << r.Err;
  std::string error;
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address.c_str(), 1);
  EXPECT_FALSE(LookupSetPassword("C:\\Kolvane\\Secret.bus", "Secret", error)) << error;
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(CliKeyringTest, WithoutAKeyringThePresentWaysStay) {
  // No bus at all: --keyring says why and keeps nothing; KOLVANE_PASSWORD still serves.
  const std::string bare = "env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR=" + ShellQuote(HostPath("C"));
  WriteHostFile("pw.txt", std::string(kSetPassword) + "\n");
  testing::TCliRun r = Cli(bare, "encrypt Secret --keyring --password-file " + ShellQuote(HostPath("pw.txt")));
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("the desktop keyring could not keep the password"), std::string::npos) << r.Err;
  EXPECT_FALSE(HostExists("C/Kolvane/Secret.enc"));  // nothing changed
  ASSERT_EQ(Cli(bare, "encrypt Secret").Status, 0);
  r = Cli(bare + " KOLVANE_PASSWORD=" + kSetPassword, "backup --scheduled Secret");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Cli(bare, "encrypt Secret --forget -e").Status, 2);  // a password option goes with --keyring only
}

}  // namespace
}  // namespace kolvane
