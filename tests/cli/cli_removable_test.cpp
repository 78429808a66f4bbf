// Backups on a small removable medium as processes, at the two places where a medium could
// be left without its archive: the update that must delete the old archive before the new
// one fits (a signal right in that step, SIGKILL there and the next run), and a first backup
// that meets a killed run's temporary file or a second disk nobody can put in.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

// First: its zlib calls must not meet the engine's own deflate names declared later.
#include "zip/read/reader_support.h"

#include "app/core/backup_set.h"
#include "platform/files.h"
#include "support/cli_fixture.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::Incompressible;
using testing::RunCommand;
using testing::ShellQuote;
using TRun = testing::TCliRun;

constexpr int64_t kBig = 3 << 20;  // the set's big file, stored as it is

class CliRemovableTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    WriteHostFile("C/Data/small.txt", "small\n");
    WriteHostFile("C/Data/big.bin", Incompressible(kBig));
    WriteBackupSet("C:\\Kolvane\\Big.bus", "D:\\", {"C:\\Data\\small.txt", "C:\\Data\\big.bin"});
  }

  std::string Cli() const { return std::string(KOLVANE_BIN_DIR) + "/kolvane-cli"; }
  std::string Q(const std::string& relative) const { return ShellQuote(HostPath(relative)); }

  TRun Run(const std::string& args) { return testing::RunCli(args, Root, {.Folder = HostPath("C")}); }

  // Drive D: a removable medium of `capacity` bytes.
  void MapMedium(int64_t capacity) {
    fs::create_directories(HostPath("D"));
    std::ofstream(HostPath("config/drives.ini"), std::ios::app)
        << "[D]\npath=" << HostPath("D") << "\ntype=removable\ncapacity=" << capacity << "\n";
  }

  // Kolvane's own files (temporary ones, stranded archives and their notes) in a folder.
  std::vector<std::string> OwnFiles(const std::string& relative) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(HostPath(relative)))
      if (e.path().filename().string().rfind(platform::kTempFilePrefix, 0) == 0)
        found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  // An update of D:\Big.zip that can only go through by deleting the old archive first:
  // the medium holds one archive and a half.
  void PrepareDeleteFirstUpdate() {
    MapMedium(kBig + kBig / 2);
    const TRun first = Run("backup Big");
    ASSERT_EQ(first.Status, 0) << first.Err;
    WriteHostFile("C/Data/big.bin", Incompressible(kBig, 77));
    fs::last_write_time(HostPath("C/Data/big.bin"), fs::file_time_type::clock::now() + std::chrono::hours(1));
  }

  // Starts `kolvane-cli backup Big`, which stops itself at the writer's step `step`.
  pid_t StartStoppedAt(const char* step) {
    return testing::StartStoppedCli({"backup", "Big"}, HostPath("C"), HostPath("child.txt"),
                                    "KOLVANE_TEST_STOP_AT_STEP", step);
  }

  int EndWith(pid_t pid, int sig) { return testing::SignalStoppedCli(pid, sig); }

  // The archive on D holds the new big.bin.
  void ExpectNewArchive() {
    EXPECT_EQ(RunCommand("unzip -tq " + Q("D/Big.zip")), 0);
    EXPECT_EQ(testing::CaptureCommand("unzip -p " + Q("D/Big.zip") + " '*big.bin'"), Incompressible(kBig, 77));
  }
};

class PlacingStepSignalTest : public CliRemovableTest, public ::testing::WithParamInterface<int> {};

TEST_P(PlacingStepSignalTest, TheCopyIsFinishedBeforeTheSignalEndsTheRun) {
  PrepareDeleteFirstUpdate();
  const pid_t pid = StartStoppedAt("placing");
  // Right in the step: the old archive is gone, the new one waits in the temporary folder.
  EXPECT_FALSE(HostExists("D/Big.zip"));
  EXPECT_EQ(OwnFiles("C/Temp").size(), 2u);  // the archive and its note
  const int status = EndWith(pid, GetParam());
  ASSERT_TRUE(WIFSIGNALED(status)) << ReadHostFile("child.txt");
  EXPECT_EQ(WTERMSIG(status), GetParam());
  EXPECT_NE(ReadHostFile("child.txt").find("is already removed; stopping once the new one is copied there."),
            std::string::npos)
      << ReadHostFile("child.txt");
  ExpectNewArchive();
  EXPECT_EQ(OwnFiles("C/Temp"), std::vector<std::string>{});
  EXPECT_EQ(OwnFiles("D"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, PlacingStepSignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "Int" : "Term");
                         });

TEST_F(CliRemovableTest, AnArchiveStrandedByAKillIsPutBackByTheNextRun) {
  PrepareDeleteFirstUpdate();
  const pid_t pid = StartStoppedAt("placing");
  const int status = EndWith(pid, SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(HostExists("D/Big.zip"));
  ASSERT_EQ(OwnFiles("C/Temp").size(), 2u);

  // The next run puts it in place before it looks at the medium, then updates it (nothing
  // changed since: it writes nothing).
  const TRun next = Run("backup Big");
  EXPECT_EQ(next.Status, 0) << next.Err;
  EXPECT_NE(next.Out.find("which an interrupted backup had left in the temporary folder, was put back in its place."),
            std::string::npos)
      << next.Out;
  ExpectNewArchive();
  EXPECT_EQ(OwnFiles("C/Temp"), std::vector<std::string>{});
  EXPECT_EQ(OwnFiles("D"), std::vector<std::string>{});
}

TEST_F(CliRemovableTest, AStrandedArchiveBesideAnotherArchiveIsNamedAndKept) {
  PrepareDeleteFirstUpdate();
  const pid_t pid = StartStoppedAt("placing");
  ASSERT_TRUE(WIFSIGNALED(EndWith(pid, SIGKILL)));
  const std::vector<std::string> stranded = OwnFiles("C/Temp");
  ASSERT_EQ(stranded.size(), 2u);
  // Someone made another archive under the name meanwhile: both are kept, the stranded one
  // named on every run until it is dealt with.
  WriteBackupSet("C:\\Kolvane\\Other.bus", "D:\\", {"C:\\Data\\small.txt"});
  ASSERT_EQ(Run("backup Other").Status, 0);
  fs::rename(HostPath("D/Other.zip"), HostPath("D/Big.zip"));
  const std::string other = ReadHostFile("D/Big.zip");
  const TRun next = Run("backup Big");
  EXPECT_NE(next.Out.find("could not put in place is kept as \"" + HostPath("C/Temp/" + stranded[1])), std::string::npos)
      << next.Out << next.Err;
  EXPECT_EQ(OwnFiles("C/Temp"), stranded);
}

TEST_F(CliRemovableTest, AKilledRunsTemporaryFileDoesNotTakeTheRoomOfTheBackup) {
  // The medium holds the backup, but not beside 1 MB a killed run left on it.
  MapMedium(kBig + (512 << 10));
  WriteHostFile("D/kolvane-0BADF00D.tmp", Incompressible(1 << 20, 3));
  const TRun r = Run("backup Big");
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_EQ(RunCommand("unzip -tq " + Q("D/Big.zip")), 0);
  EXPECT_EQ(OwnFiles("D"), std::vector<std::string>{});
}

TEST_F(CliRemovableTest, ASpanThatCannotGoOnLeavesNothingUnderTheArchivesName) {
  // Too small for the set: disk 2 is asked for, and without a terminal nobody can put it in.
  MapMedium(kBig / 2);
  const TRun r = Run("backup Big");
  EXPECT_EQ(r.Status, 2) << r.Out << r.Err;
  EXPECT_NE(r.Err.find("disk 2"), std::string::npos) << r.Err;
  EXPECT_FALSE(HostExists("D/Big.zip"));
  EXPECT_EQ(OwnFiles("D"), std::vector<std::string>{});
  // Nothing stands in the way of the next backup, one that fits.
  WriteBackupSet("C:\\Kolvane\\Big.bus", "D:\\", {"C:\\Data\\small.txt"});
  const TRun next = Run("backup Big");
  EXPECT_EQ(next.Status, 0) << next.Err;
  EXPECT_EQ(RunCommand("unzip -tq " + Q("D/Big.zip")), 0);
}

}  // namespace
}  // namespace kolvane
