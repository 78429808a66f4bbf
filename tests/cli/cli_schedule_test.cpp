// kolvane-cli schedule: the systemd user units it writes pass systemd-analyze verify and
// name the set through systemd's escaping, whatever the set's name holds; the crontab line
// it prints runs as cron would run it, in a fresh home, and writes the archive.
#include <gtest/gtest.h>

#include <regex>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/cli_fixture.h"
#include "zip/read/reader_support.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::CaptureCommand;
using testing::RunCommand;
using testing::ShellQuote;

using TRun = testing::TCliRun;

const std::string kCli = std::string(KOLVANE_BIN_DIR) + "/kolvane-cli";

class CliScheduleTest : public testing::CliSandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    WriteHostFile("C/Data/a.txt", "alpha");
    fs::create_directories(HostPath("C/Backups"));
    units_ = HostPath("C/xdg/systemd/user");
  }
  TRun Cli(const std::string& args) { return CliSandbox::Cli(args, "XDG_CONFIG_HOME=" + Q("C/xdg")); }
  void NewSet(const std::string& name) {
    ASSERT_EQ(Cli("set new " + ShellQuote(name) + " --to Backups Data").Status, 0) << name;
  }
  std::string units_;
};

bool HaveSystemdAnalyze() { return RunCommand("command -v systemd-analyze") == 0; }

TEST_F(CliScheduleTest, UnitsAreEscapedAndPassVerify) {
  // Blanks, a specifier, a variable, a quote and a dash: each would change the unit's
  // meaning if written as it stands.
  for (const std::string name : {"Weekly Backup", "50% $HOME's-files", "plain"}) {
    NewSet(name);
    TRun r = Cli("schedule " + ShellQuote(name) + " 02:30");
    ASSERT_EQ(r.Status, 0) << name << r.Err;
    std::string escaped = name;
    if (RunCommand("command -v systemd-escape") == 0) {
      escaped = CaptureCommand("systemd-escape " + ShellQuote(name));
      escaped.pop_back();
      EXPECT_TRUE(fs::exists(units_ + "/kolvane-backup@" + escaped + ".timer")) << escaped;
    }
    EXPECT_NE(r.Out.find("OnCalendar=*-*-* 02:30:00\n"), std::string::npos) << r.Out;
  }
  const std::string service = testing::ReadWholeHostFile(units_ + "/kolvane-backup@.service");
  // The program's real path, and the sets folder the user had when scheduling.
  EXPECT_NE(service.find("ExecStart=\"" + kCli + "\" backup --scheduled \"%I\"\n"), std::string::npos) << service;
  EXPECT_NE(service.find("KillMode=process\n"), std::string::npos) << service;
  EXPECT_NE(service.find("Environment=\"KOLVANE_HOME=" + HostPath("C/Kolvane") + "\"\n"), std::string::npos) << service;

  TRun list = Cli("schedule");
  EXPECT_EQ(list.Status, 0);
  EXPECT_EQ(list.Out, "50% $HOME's-files\t*-*-* 02:30:00\nWeekly Backup\t*-*-* 02:30:00\nplain\t*-*-* 02:30:00\n");

  if (!HaveSystemdAnalyze()) GTEST_SKIP() << "no systemd-analyze";
  fs::create_directories(HostPath("runtime"));
  fs::permissions(HostPath("runtime"), fs::perms::owner_all);
  std::string files;
  for (const auto& e : fs::directory_iterator(units_)) {
    files += ' ';
    files += ShellQuote(e.path().string());
  }
  int status = -1;
  const std::string out = CaptureCommand("cd " + ShellQuote(units_) + " && XDG_RUNTIME_DIR=" + Q("runtime") +
                                             " systemd-analyze --user verify" + files + " 2>&1",
                                         &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "");
}

TEST_F(CliScheduleTest, RemoveAndBadInput) {
  NewSet("Home");
  ASSERT_EQ(Cli("schedule Home weekly").Status, 0);
  fs::create_directories(units_ + "/timers.target.wants");
  // Made by hand, this is the link that enabling the timer would create; removal has to take both.
  fs::create_symlink(units_ + "/kolvane-backup@Home.timer", units_ + "/timers.target.wants/kolvane-backup@Home.timer");
  TRun r = Cli("schedule --remove Home");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_FALSE(fs::exists(units_ + "/kolvane-backup@Home.timer"));
  // fs::exists follows links and would be false for a dangling one, so only is_symlink shows that
  // the link itself is gone.
  EXPECT_FALSE(fs::is_symlink(units_ + "/timers.target.wants/kolvane-backup@Home.timer"));
  EXPECT_EQ(Cli("schedule --remove Home").Status, 2);
  // Home has no timer at this point, so one found after a refused command could only come from
  // that command.
  for (const char* args : {"schedule Home 24:00", "schedule Home 2:30", "schedule Home hourly", "schedule Nope daily",
                           "schedule 'a/b' daily", "schedule Home"}) {
    r = Cli(args);
    EXPECT_EQ(r.Status, 2) << args;
    EXPECT_FALSE(fs::exists(units_ + "/kolvane-backup@Home.timer")) << args;
  }
}

// Regression: a unit named by hand with a "\x" that is no escape ended the listing in an
// uncaught exception (exit 134); it is listed as it is named, beside the real escapes.
TEST_F(CliScheduleTest, AUnitWithABadEscapeIsListedAsItIsNamed) {
  fs::create_directories(units_);
  for (const char* name : {"kolvane-backup@\\xZZ.timer", "kolvane-backup@a\\x2db\\x.timer",
                           "kolvane-backup@Home\\x20Set.timer"})
    std::ofstream(units_ + "/" + name) << "[Timer]\nOnCalendar=daily\n";
  TRun list = Cli("schedule");
  EXPECT_EQ(list.Status, 0) << list.Err;
  EXPECT_EQ(list.Out, "Home Set\tdaily\n\\xZZ\tdaily\na-b\\x\tdaily\n");
}

TEST_F(CliScheduleTest, CronLineRunsInAFreshHome) {
  NewSet("Weekly 50%");
  TRun r = Cli("schedule --cron 'Weekly 50%' 02:30");
  ASSERT_EQ(r.Status, 0) << r.Err;
  ASSERT_EQ(r.Out.rfind("30 2 * * * ", 0), 0u) << r.Out;
  // What cron hands to sh: the line after the five time fields, "\%" read as "%".
  std::string command = r.Out.substr(std::string("30 2 * * * ").size());
  command.pop_back();
  for (size_t at; (at = command.find("\\%")) != std::string::npos;) command.erase(at, 1);
  const std::string home = HostPath("C/fresh");
  fs::create_directories(home);
  int status = -1;
  CaptureCommand("cd / && env -i HOME=" + ShellQuote(home) + " PATH=/usr/bin:/bin sh -c " + ShellQuote(command), &status);
  EXPECT_EQ(status, 0) << command;
  EXPECT_TRUE(HostExists("C/Backups/Weekly 50%.zip"));
  EXPECT_TRUE(HostExists("C/fresh/.local/state/kolvane/cron.log"));
  // Each line of the log says when and which set.
  const std::string log = ReadHostFile("C/fresh/.local/state/kolvane/cron.log");
  EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d Weekly 50%: 1 file\(s\) backed up\.\n)")))
      << log;
}

}  // namespace
}  // namespace kolvane
