// The names a backup stores, run through kolvane-cli as a process: paths below C:'s root
// with no drive letter, so that Info-ZIP's unzip makes a plain tree; restore puts every file
// back on its own drive; an archive an earlier version wrote with "C:/" names restores and
// updates as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

// First: its zlib calls must not meet the engine's own deflate names declared later.
#include "cli/cli_test_support.h"

#include "app/core/backup_set.h"
#include "platform/paths.h"
#include "support/cli_fixture.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::ShellQuote;

using TRun = testing::TCliRun;

class CliStoredNamesTest : public testing::CliSandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // D: lies inside C:'s folder, as every mount point lies below "/"; E: lies outside it.
    MapDrive('D', "C/Mnt/D", platform::DriveType::Fixed);
    MapDrive('E', "E", platform::DriveType::Fixed);
    ASSERT_TRUE(platform::SaveDriveMap());
    WriteHostFile("C/Data/a.txt", "alpha\n");
    WriteHostFile("C/Data/Sub/b.txt", "bravo bravo\n");
    WriteHostFile("C/Mnt/D/d.txt", "on drive D\n");
    WriteHostFile("E/e.txt", "on drive E\n");
    fs::create_directories(HostPath("C/Backups"));
  }

  TRun Run(const std::string& command) { return testing::RunIn(HostPath("C"), command, HostPath("stderr.txt")); }

  std::set<std::string> StoredNames(const std::string& archive) {
    return testing::StoredNamesOf(HostPath(archive), HostPath("C"), HostPath("stderr.txt"));
  }

  void RemoveSources() {
    fs::remove_all(HostPath("C/Data"));
    fs::remove_all(HostPath("C/Mnt/D/d.txt"));
    fs::remove_all(HostPath("E/e.txt"));
  }
};

const std::set<std::string> kNewNames = {"Data/", "Data/Sub/", "Data/a.txt", "Data/Sub/b.txt", "Mnt/D/d.txt", "E:/e.txt"};

TEST_F(CliStoredNamesTest, ABackupStoresNoDriveAndRestoresEachFileToItsDrive) {
  WriteBackupSet("C:\\Kolvane\\Home.bus", "C:\\Backups", {">C:\\Data\\*.*", "D:\\d.txt", "E:\\e.txt"});
  TRun b = Cli("backup Home");
  ASSERT_EQ(b.Status, 0) << b.Err;
  EXPECT_EQ(StoredNames("C/Backups/Home.zip"), kNewNames);

  // Info-ZIP makes a plain tree: no folder named after a drive of C:.
  TRun u = Run("unzip -q " + ShellQuote(HostPath("C/Backups/Home.zip")) + " -d " + ShellQuote(HostPath("Out")));
  ASSERT_EQ(u.Status, 0) << u.Err;
  EXPECT_FALSE(HostExists("Out/C:"));
  EXPECT_EQ(ReadHostFile("Out/Data/Sub/b.txt"), "bravo bravo\n");
  EXPECT_EQ(ReadHostFile("Out/Mnt/D/d.txt"), "on drive D\n");

  // Back to the listed places, each through the drive map onto its own drive.
  RemoveSources();
  TRun r = Cli("restore Home");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadHostFile("C/Data/a.txt"), "alpha\n");
  EXPECT_EQ(ReadHostFile("C/Data/Sub/b.txt"), "bravo bravo\n");
  EXPECT_EQ(ReadHostFile("C/Mnt/D/d.txt"), "on drive D\n");
  EXPECT_EQ(ReadHostFile("E/e.txt"), "on drive E\n");

  // One entry named by its host path; into a folder, the stored folders below it.
  fs::remove(HostPath("C/Data/Sub/b.txt"));
  TRun one = Cli("restore Home " + ShellQuote(HostPath("C/Data/Sub/b.txt")));
  ASSERT_EQ(one.Status, 0) << one.Err;
  EXPECT_EQ(one.Out, "1 file(s) restored.\n");
  EXPECT_EQ(ReadHostFile("C/Data/Sub/b.txt"), "bravo bravo\n");
  TRun to = Cli("restore Home --to " + ShellQuote(HostPath("C/Restored")));
  ASSERT_EQ(to.Status, 0) << to.Err;
  EXPECT_EQ(ReadHostFile("C/Restored/Data/a.txt"), "alpha\n");
  EXPECT_EQ(ReadHostFile("C/Restored/Mnt/D/d.txt"), "on drive D\n");
}

// An archive an earlier version wrote, its names "C:/Data/...".
TEST_F(CliStoredNamesTest, AnArchiveWithDriveNamesRestoresAndUpdatesAsBefore) {
  fs::remove_all(HostPath("C/Data"));
  fs::copy_file(testing::TestDataPath("kolvane/drive-names.zip"), HostPath("C/Backups/Old.zip"));
  WriteBackupSet("C:\\Kolvane\\Old.bus", "C:\\Backups", {">C:\\Data\\*.*"});
  const std::set<std::string> oldNames = {"C:/Data/a.txt", "C:/Data/Sub/b.txt"};
  ASSERT_EQ(StoredNames("C/Backups/Old.zip"), oldNames);

  TRun r = Cli("restore Old");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadHostFile("C/Data/a.txt"), "alpha\n");
  EXPECT_EQ(ReadHostFile("C/Data/Sub/b.txt"), "bravo bravo\n");
  TRun to = Cli("restore Old --to " + ShellQuote(HostPath("C/Restored")));
  ASSERT_EQ(to.Status, 0) << to.Err;
  EXPECT_EQ(ReadHostFile("C/Restored/Data/Sub/b.txt"), "bravo bravo\n");

  // An update keeps the archive's form, so each file keeps its one entry.
  WriteHostFile("C/Data/a.txt", "alpha, edited\n");
  WriteHostFile("C/Data/c.txt", "new\n");
  TRun b = Cli("backup Old");
  ASSERT_EQ(b.Status, 0) << b.Err;
  EXPECT_EQ(StoredNames("C/Backups/Old.zip"),
            (std::set<std::string>{"C:/Data/", "C:/Data/Sub/", "C:/Data/a.txt", "C:/Data/Sub/b.txt", "C:/Data/c.txt"}));
  TRun p = Run("unzip -p " + ShellQuote(HostPath("C/Backups/Old.zip")) + " C:/Data/a.txt");
  EXPECT_EQ(p.Out, "alpha, edited\n");

  // Replacing every entry keeps the form too; a new archive in its place has plain names.
  TRun same = Cli("backup Old --overwrite");
  ASSERT_EQ(same.Status, 0) << same.Err;
  EXPECT_EQ(StoredNames("C/Backups/Old.zip").count("C:/Data/c.txt"), 1u);
  fs::rename(HostPath("C/Backups/Old.zip"), HostPath("C/Old.zip"));
  TRun o = Cli("backup Old --new");
  ASSERT_EQ(o.Status, 0) << o.Err;
  EXPECT_EQ(StoredNames("C/Backups/Old.zip"),
            (std::set<std::string>{"Data/", "Data/Sub/", "Data/a.txt", "Data/Sub/b.txt", "Data/c.txt"}));
}

}  // namespace
}  // namespace kolvane
