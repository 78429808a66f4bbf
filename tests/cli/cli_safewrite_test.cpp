// kolvane-cli as a process on the faults that must cost no data and leave no litter: a
// backup ended by SIGINT, SIGTERM, SIGHUP or SIGKILL in the middle of its run, a damaged
// archive under the set's name, an update on a medium too small for two archives, a full
// disk, and `unzip -o` over files whose entries then fail.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

// First: its zlib calls must not meet the engine's own deflate names declared later.
#include "zip/read/reader_support.h"

#include "app/core/backup_set.h"
#include "app/core/synch_set.h"
#include "platform/files.h"
#include "support/cli_fixture.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::BuildZip;
using testing::CaptureCommand;
using testing::Incompressible;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TBuildEntry;

using TRun = testing::TCliRun;


class CliSafeWriteTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    fs::create_directories(HostPath("C/Backups"));
    WriteHostFile("C/Data/small.txt", "small\n");
    WriteHostFile("C/Data/big.bin", Incompressible(6 << 20));
    WriteBackupSet("C:\\Kolvane\\Big.bus", "C:\\Backups", {"C:\\Data\\small.txt", "C:\\Data\\big.bin"});
  }

  std::string Cli() const { return std::string(KOLVANE_BIN_DIR) + "/kolvane-cli"; }

  TRun Run(const std::string& args) { return testing::RunCli(args, Root, {.Folder = HostPath("C")}); }

  // Adds a drive to the map the child process reads.
  void MapChildDrive(char letter, const std::string& relative, const char* type, int64_t capacity) {
    fs::create_directories(HostPath(relative));
    std::ofstream(HostPath("config/drives.ini"), std::ios::app)
        << "[" << letter << "]\npath=" << HostPath(relative) << "\ntype=" << type << "\ncapacity=" << capacity << "\n";
  }

  // Kolvane's temporary files in a sandbox folder.
  std::vector<std::string> TempFiles(const std::string& relative) {
    std::vector<std::string> found;
    if (!fs::exists(HostPath(relative))) return found;
    for (const auto& e : fs::directory_iterator(HostPath(relative)))
      if (e.path().filename().string().rfind(platform::kTempFilePrefix, 0) == 0)
        found.push_back(e.path().filename().string());
    return found;
  }
  std::vector<std::string> AllTempFiles() {
    std::vector<std::string> all = TempFiles("C/Backups"), temp = TempFiles("C/Temp");
    all.insert(all.end(), temp.begin(), temp.end());
    return all;
  }

  // Starts `kolvane-cli backup Big` and lets it run until it stops itself at `percent` of
  // its total (the program's test stop): the moment is the same on every machine.
  pid_t StartStoppedBackup(int percent) {
    return testing::StartStoppedCli({"backup", "Big"}, HostPath("C"), HostPath("child.txt"), "KOLVANE_TEST_STOP_AT",
                                    std::to_string(percent));
  }

  // Sends the signal to the stopped backup, lets it go on, and returns how it ended.
  int EndWith(pid_t pid, int sig) { return testing::SignalStoppedCli(pid, sig); }

  bool ArchiveTestsGood(const std::string& relative) {
    return RunCommand("unzip -tq " + ShellQuote(HostPath(relative))) == 0;
  }
};

struct TKillRow {
  const char* Label;
  int Signal;
  bool Update;  // an archive of the set exists already
};

class BackupKilledTest : public CliSafeWriteTest, public ::testing::WithParamInterface<TKillRow> {};

TEST_P(BackupKilledTest, LosesNoArchiveAndLeavesNoTemporaryFile) {
  const TKillRow& row = GetParam();
  std::string old;
  if (row.Update) {
    // An update that rebuilds the archive beside the old one (versions update in place; their
    // kills are tested with them).
    WriteHostFile("C/Kolvane/Big.opt", "versions=off\n");
    ASSERT_EQ(Run("backup Big").Status, 0);
    old = ReadHostFile("C/Backups/Big.zip");
    WriteHostFile("C/Data/big.bin", Incompressible(6 << 20, 99));  // changed: replaced in the update
    fs::last_write_time(HostPath("C/Data/big.bin"), fs::file_time_type::clock::now() + std::chrono::hours(1));
  }
  const pid_t pid = StartStoppedBackup(50);
  EXPECT_FALSE(AllTempFiles().empty());  // mid-run: the archive is being written under a temporary name
  const int status = EndWith(pid, row.Signal);
  ASSERT_TRUE(WIFSIGNALED(status)) << ReadHostFile("child.txt");
  EXPECT_EQ(WTERMSIG(status), row.Signal);

  if (row.Update)
    EXPECT_TRUE(ReadHostFile("C/Backups/Big.zip") == old) << "the old archive changed";
  else
    EXPECT_FALSE(HostExists("C/Backups/Big.zip"));
  // A signal that can be caught takes the temporary files with it; SIGKILL leaves them for
  // the next run.
  if (row.Signal != SIGKILL) {
    EXPECT_EQ(AllTempFiles(), std::vector<std::string>{});
  }

  const TRun next = Run("backup Big");
  EXPECT_EQ(next.Status, 0) << next.Err;
  EXPECT_TRUE(ArchiveTestsGood("C/Backups/Big.zip"));
  EXPECT_EQ(AllTempFiles(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, BackupKilledTest,
                         ::testing::Values(TKillRow{"IntFirst", SIGINT, false}, TKillRow{"TermFirst", SIGTERM, false},
                                           TKillRow{"HupUpdate", SIGHUP, true}, TKillRow{"KillFirst", SIGKILL, false},
                                           TKillRow{"KillUpdate", SIGKILL, true}),
                         [](const ::testing::TestParamInfo<TKillRow>& info) { return std::string(info.param.Label); });

TEST_F(CliSafeWriteTest, ATemporaryFileInUseIsNotTakenForLitter) {
  // A second run while the first is in the middle of its backup: the first one's locked
  // files stay, and the first one finishes.
  const pid_t pid = StartStoppedBackup(50);
  const std::vector<std::string> before = AllTempFiles();
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(Run("history").Status, 0);
  EXPECT_EQ(AllTempFiles(), before);
  const int status = EndWith(pid, SIGCONT);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadHostFile("child.txt");
  EXPECT_TRUE(ArchiveTestsGood("C/Backups/Big.zip"));
  EXPECT_EQ(AllTempFiles(), std::vector<std::string>{});
}

TEST_F(CliSafeWriteTest, ADamagedArchiveUnderTheSetsNameIsReplacedOnlyWithOverwrite) {
  ASSERT_EQ(Run("backup Big").Status, 0);
  const std::string whole = ReadHostFile("C/Backups/Big.zip");
  const std::string cut = whole.substr(0, whole.size() / 2);  // what a killed run used to leave
  WriteHostFile("C/Backups/Big.zip", cut);

  const TRun refused = Run("backup Big");
  EXPECT_EQ(refused.Status, 2);
  EXPECT_NE(refused.Err.find("is damaged or incomplete"), std::string::npos) << refused.Err;
  EXPECT_NE(refused.Err.find("--overwrite"), std::string::npos) << refused.Err;
  EXPECT_TRUE(ReadHostFile("C/Backups/Big.zip") == cut);

  const TRun replaced = Run("backup Big --overwrite");
  EXPECT_EQ(replaced.Status, 0) << replaced.Err;
  EXPECT_EQ(replaced.Out, "2 file(s) backed up.\n");
  EXPECT_TRUE(ArchiveTestsGood("C/Backups/Big.zip"));
  EXPECT_EQ(AllTempFiles(), std::vector<std::string>{});
}

TEST_F(CliSafeWriteTest, AnUpdateOnAMediumTooSmallForTwoArchives) {
  // A removable medium that holds one archive of the set but not two.
  const int64_t oneArchive = (6 << 20) + 4096;
  MapChildDrive('D', "D", "removable", oneArchive + oneArchive / 2);
  WriteBackupSet("C:\\Kolvane\\Big.bus", "D:\\", {"C:\\Data\\small.txt", "C:\\Data\\big.bin"});
  ASSERT_EQ(Run("backup Big").Status, 0) << ReadHostFile("stderr.txt");
  const std::string first = ReadHostFile("D/Big.zip");

  // The new archive fits in the room the old one frees: the update goes through.
  WriteHostFile("C/Data/big.bin", Incompressible(6 << 20, 7));
  fs::last_write_time(HostPath("C/Data/big.bin"), fs::file_time_type::clock::now() + std::chrono::hours(1));
  TRun r = Run("backup Big");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(ArchiveTestsGood("D/Big.zip"));
  EXPECT_NE(ReadHostFile("D/Big.zip"), first);
  EXPECT_EQ(TempFiles("D"), std::vector<std::string>{});
  EXPECT_EQ(TempFiles("C/Temp"), std::vector<std::string>{});

  // It would not fit even then: refused with the space it needs, the old archive kept.
  const std::string second = ReadHostFile("D/Big.zip");
  WriteHostFile("C/Data/more.bin", Incompressible(4 << 20, 5));
  WriteBackupSet("C:\\Kolvane\\Big.bus", "D:\\", {"C:\\Data\\small.txt", "C:\\Data\\big.bin", "C:\\Data\\more.bin"});
  r = Run("backup Big");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("Disk full: the new archive needs "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("was kept"), std::string::npos) << r.Err;
  EXPECT_TRUE(ReadHostFile("D/Big.zip") == second);
  EXPECT_EQ(TempFiles("D"), std::vector<std::string>{});
  EXPECT_EQ(TempFiles("C/Temp"), std::vector<std::string>{});
}

TEST_F(CliSafeWriteTest, AFullDiskSaysDiskFullAndLeavesNothing) {
  MapChildDrive('E', "E", "fixed", 1 << 20);
  WriteBackupSet("C:\\Kolvane\\Big.bus", "E:\\", {"C:\\Data\\small.txt", "C:\\Data\\big.bin"});
  // Spanning asks for a second disk on a full one; a fixed disk without a terminal refuses,
  // so the zip command shows the writer's own words for the full disk.
  const TRun zip = Run("zip " + ShellQuote(HostPath("E/z.zip")) + " " + ShellQuote(HostPath("C/Data/big.bin")));
  EXPECT_EQ(zip.Status, 2);
  EXPECT_NE(zip.Err.find("Disk full"), std::string::npos) << zip.Err;
  EXPECT_EQ(zip.Err.find("Stream write error"), std::string::npos) << zip.Err;
  EXPECT_FALSE(HostExists("E/z.zip"));
  EXPECT_EQ(TempFiles("E"), std::vector<std::string>{});

  // Extraction onto the full disk: the old file there stays whole.
  ASSERT_EQ(Run("zip " + ShellQuote(HostPath("C/t.zip")) + " " + ShellQuote(HostPath("C/Data/big.bin"))).Status, 0);
  WriteHostFile("E/big.bin", "the old file");
  const TRun unzip = Run("unzip " + ShellQuote(HostPath("C/t.zip")) + " -j -o -d " + ShellQuote(HostPath("E")));
  EXPECT_NE(unzip.Status, 0);
  EXPECT_NE(unzip.Err.find("Disk full"), std::string::npos) << unzip.Err;
  EXPECT_EQ(ReadHostFile("E/big.bin"), "the old file");
  EXPECT_EQ(TempFiles("E"), std::vector<std::string>{});
}

TEST_F(CliSafeWriteTest, UnzipOverwritingKeepsEachFileWhoseEntryFails) {
  TBuildEntry unknown{"a.txt", "new a"};
  unknown.Method = 99;
  TBuildEntry badCrc{"b.txt", "new b"};
  badCrc.CrcOverride = 1234;
  std::string bytes = BuildZip({unknown, badCrc, {"c.txt", "new c"}});
  WriteHostFile("C/t.zip", bytes);
  WriteHostFile("C/out/a.txt", "old a");
  WriteHostFile("C/out/b.txt", "old b");
  WriteHostFile("C/out/c.txt", "old c");
  const TRun r = Run("unzip " + ShellQuote(HostPath("C/t.zip")) + " -o -d " + ShellQuote(HostPath("C/out")));
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_EQ(ReadHostFile("C/out/a.txt"), "old a");
  EXPECT_EQ(ReadHostFile("C/out/b.txt"), "old b");
  EXPECT_EQ(ReadHostFile("C/out/c.txt"), "new c");
  EXPECT_EQ(TempFiles("C/out"), std::vector<std::string>{});
}

TEST_F(CliSafeWriteTest, TheWindowClearsAKilledRunsFilesAndEndsCleanlyOnSIGTERM) {
  const std::string window = std::string(KOLVANE_BIN_DIR) + "/kolvane";
  if (!fs::exists(window)) GTEST_SKIP() << "built without the windows";
  WriteHostFile("C/Temp/kolvane-0000BEEF.tmp", "left by a killed run");
  const std::string folder = HostPath("C");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (::chdir(folder.c_str()) != 0) ::_exit(120);
    std::FILE* in = std::freopen("/dev/null", "r", stdin);
    std::FILE* out = std::freopen("/dev/null", "w", stdout);
    std::FILE* err = std::freopen("/dev/null", "w", stderr);
    (void)in, (void)out, (void)err;
    ::execl(window.c_str(), window.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The start removes the litter; wait for that (bounded), then end the window.
  for (int i = 0; i < 200 && HostExists("C/Temp/kolvane-0000BEEF.tmp"); ++i) ::usleep(50000);
  EXPECT_FALSE(HostExists("C/Temp/kolvane-0000BEEF.tmp"));
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST_F(CliSafeWriteTest, RestoreAndSynchKeepTheFileWhoseEntryFails) {
  WriteBackupSet("C:\\Kolvane\\Small.bus", "C:\\Backups", {"C:\\Data\\small.txt"});
  ASSERT_EQ(Run("backup Small").Status, 0);
  std::string zip = ReadHostFile("C/Backups/Small.zip");
  const size_t data = zip.find("small\n");  // too short to be deflated: stored as it is
  ASSERT_NE(data, std::string::npos);
  zip[data] ^= 1;
  WriteHostFile("C/Backups/Small.zip", zip);

  WriteHostFile("C/Data/small.txt", "the user's newer text");
  TRun r = Run("restore Small --overwrite");
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_EQ(ReadHostFile("C/Data/small.txt"), "the user's newer text");

  WriteHostFile("C/Laptop/small.txt", "the laptop's copy");
  WriteSynchSet("C:\\Kolvane\\Small.syn", {"C:\\Laptop\\small.txt"});
  r = Run("synch Small --overwrite");
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_EQ(ReadHostFile("C/Laptop/small.txt"), "the laptop's copy");
  EXPECT_EQ(TempFiles("C/Data"), std::vector<std::string>{});
  EXPECT_EQ(TempFiles("C/Laptop"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kolvane
