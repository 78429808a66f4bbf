// What a set's backup takes, run as a process in the sandbox: every changed file (whichever
// way its time moved), never the archives and temporary files of any set, never an excluded
// file, and an exit status that a timer can trust every night.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>

// First: its zlib calls must not meet the engine's own deflate names declared later.
#include "zip/read/reader_support.h"

#include "support/sandbox.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::CaptureCommand;
using testing::RunCommand;
using testing::ShellQuote;
using TRun = testing::TCliRun;

class CliSelectionTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    WriteHostFile("C/home/Documents/report03.txt", "quarterly report, draft\n");
    WriteHostFile("C/home/Documents/notes.txt", "notes\n");
    fs::create_directories(HostPath("C/home/Backups"));
  }
  TRun Cli(const std::string& args) {
    std::string cmd = "cd " + Q("C/home") + " && ";
    cmd += ShellQuote(std::string(KOLVANE_BIN_DIR) + "/kolvane-cli") + " " + args + " </dev/null 2>" + Q("stderr.txt");
    TRun r;
    r.Out = CaptureCommand(cmd, &r.Status);
    r.Err = ReadHostFile("stderr.txt");
    return r;
  }
  std::string Q(const std::string& relative) const { return ShellQuote(HostPath(relative)); }
  // What the archive holds under the stored name ending in `tail`.
  std::string Stored(const std::string& zipRel, const std::string& tail) {
    std::string list = CaptureCommand("unzip -Z1 " + Q(zipRel) + " 2>/dev/null");
    std::stringstream ss(list);
    for (std::string name; std::getline(ss, name);)
      if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
        return CaptureCommand("unzip -p " + Q(zipRel) + " " + ShellQuote(name));
    return "<no entry " + tail + ">";
  }
  std::vector<std::string> Names(const std::string& zipRel) {
    std::vector<std::string> names;
    std::stringstream ss(CaptureCommand("unzip -Z1 " + Q(zipRel) + " 2>/dev/null"));
    for (std::string line; std::getline(ss, line);) names.push_back(line);
    return names;
  }
  void SetMTime(const std::string& rel, fs::file_time_type t) { fs::last_write_time(HostPath(rel), t); }
  fs::file_time_type MTime(const std::string& rel) { return fs::last_write_time(HostPath(rel)); }
};

TEST_F(CliSelectionTest, AChangedFileIsStoredWhicheverWayItsTimeMoved) {
  ASSERT_EQ(Cli("set new Docs --to Backups Documents").Status, 0);
  TRun r = Cli("backup Docs");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "2 file(s) backed up.\n");
  EXPECT_EQ(Cli("backup Docs").Out, "0 file(s) backed up. Nothing changed since the last backup.\n");

  // A downloaded file whose time is older takes the report's place (mv).
  WriteHostFile("C/home/dl.txt", "quarterly report, final version from the server\n");
  SetMTime("C/home/dl.txt", MTime("C/home/Documents/report03.txt") - std::chrono::hours(24 * 7));
  fs::rename(HostPath("C/home/dl.txt"), HostPath("C/home/Documents/report03.txt"));
  r = Cli("backup Docs");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "1 file(s) backed up.\n");
  EXPECT_EQ(Stored("C/home/Backups/Docs.zip", "report03.txt"), "quarterly report, final version from the server\n");
  EXPECT_EQ(Cli("test --set Docs").Status, 0);

  // Edited without changing its size, its time put back; then edited within the same second.
  const auto when = MTime("C/home/Documents/notes.txt");
  WriteHostFile("C/home/Documents/notes.txt", "NOTES\n");
  SetMTime("C/home/Documents/notes.txt", when);
  r = Cli("backup Docs");
  EXPECT_EQ(r.Out, "1 file(s) backed up.\n") << r.Err;
  EXPECT_EQ(Stored("C/home/Backups/Docs.zip", "notes.txt"), "NOTES\n");
  WriteHostFile("C/home/Documents/notes.txt", "N0TES\n");
  SetMTime("C/home/Documents/notes.txt", when);
  r = Cli("backup Docs");
  EXPECT_EQ(r.Out, "1 file(s) backed up.\n") << r.Err;
  EXPECT_EQ(Stored("C/home/Backups/Docs.zip", "notes.txt"), "N0TES\n");

  // --check-contents reads every file and finds nothing new.
  r = Cli("backup Docs --check-contents");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "0 file(s) backed up. Nothing changed since the last backup.\n");
  EXPECT_EQ(Cli("test --set Docs").Status, 0);
}

}  // namespace
}  // namespace kolvane
