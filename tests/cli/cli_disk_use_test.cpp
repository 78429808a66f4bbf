// What a backup costs the disk, through kolvane-cli as a process: photos and videos that do
// not shrink are stored, so an archive is never larger than its files plus their headers;
// a fixed or network drive that fills up ends the run as a full disk, asking for no other
// disk and leaving nothing but the old archive under the archive's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

// First: its zlib calls must not meet the engine's own deflate names declared later.
#include "cli/cli_test_support.h"

#include "app/core/backup_set.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/sandbox.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::ShellQuote;
using TRun = testing::TCliRun;

std::string Noise(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
  return bytes;
}

std::string Text(size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line)
    text += "line " + std::to_string(line) + " of a letter that says much the same thing again\n";
  text.resize(size);
  return text;
}

class CliDiskUseTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // Noise of every size around the point where a file's start is judged, and text.
    for (size_t size : {1000, 40000, 65535, 65536, 200000, 1500000}) {
      WriteHostFile("C/Photos/p" + std::to_string(size) + ".jpg", Noise(size, static_cast<unsigned>(size)));
      files_ += static_cast<int64_t>(size);
    }
    WriteHostFile("C/Photos/letter.txt", Text(300000));
    files_ += 300000;
    fs::create_directories(HostPath("C/Backups"));
  }
  TRun Run(const std::string& command) { return testing::RunIn(HostPath("C"), command, HostPath("stderr.txt")); }
  TRun Cli(const std::string& args) { return Run(ShellQuote(std::string(KOLVANE_BIN_DIR) + "/kolvane-cli") + " " + args); }
  int64_t files_ = 0;
};

TEST_F(CliDiskUseTest, WhatDoesNotShrinkIsStoredAndTheArchiveIsNoLargerThanItsFiles) {
  WriteBackupSet("C:\\Kolvane\\Photos.bus", "C:\\Backups", {"C:\\Photos\\*.jpg", "C:\\Photos\\letter.txt"});
  for (const char* threads : {"-j 1", "-j 4"}) {
    SCOPED_TRACE(threads);
    fs::remove(HostPath("C/Backups/Photos.zip"));
    fs::remove_all(HostPath("C/Backups/Photos.versions"));
    TRun b = Cli(std::string("backup Photos --new ") + threads);
    ASSERT_EQ(b.Status, 0) << b.Err;
    // Each entry's method, as Python's zipfile reads it: 0 stored, 8 deflated.
    TRun v = Run("python3 -c " +
                 ShellQuote("import sys,zipfile\nfor i in zipfile.ZipFile(sys.argv[1]).infolist(): "
                            "print(i.filename.split('/')[-1], i.compress_type)") +
                 " Backups/Photos.zip");
    for (size_t size : {1000, 40000, 65535, 65536, 200000, 1500000}) {
      std::string line = "p";
      line += std::to_string(size);
      line += ".jpg 0\n";
      EXPECT_NE(v.Out.find(line), std::string::npos) << v.Out;
    }
    EXPECT_NE(v.Out.find("letter.txt 8\n"), std::string::npos) << v.Out;  // the letter shrinks
    // Local and central headers, name and the time field: well under 200 bytes an entry.
    EXPECT_LE(static_cast<int64_t>(fs::file_size(HostPath("C/Backups/Photos.zip"))), files_ - 250000 + 7 * 200);
    EXPECT_EQ(Run("unzip -tq Backups/Photos.zip").Status, 0);
  }
}

// A missing disk is not an empty folder: the archive the last backup wrote is gone (the
// disk unplugged, its mount point left empty, or the folder itself gone), so the backup
// refuses, naming the folder; --new starts a new archive there.
TEST_F(CliDiskUseTest, AMissingArchiveIsRefusedUntilANewOneIsAskedFor) {
  WriteBackupSet("C:\\Kolvane\\Photos.bus", "C:\\Disk\\Backups", {"C:\\Photos\\letter.txt"});
  fs::create_directories(HostPath("C/Disk/Backups"));
  ASSERT_EQ(Cli("backup Photos").Status, 0);
  for (const bool folderGone : {false, true}) {
    SCOPED_TRACE(folderGone);
    fs::remove_all(folderGone ? HostPath("C/Disk/Backups") : HostPath("C/Disk/Backups/Photos.zip"));
    TRun r = Cli("backup Photos");
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find(folderGone ? "Unable to access backup directory " + HostPath("C/Disk/Backups") + "."
                                    : "Is the backup disk connected?"),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find(HostPath("C/Disk/Backups")), std::string::npos) << r.Err;
    EXPECT_FALSE(HostExists("C/Disk/Backups/Photos.zip"));
  }
  fs::create_directories(HostPath("C/Disk/Backups"));
  TRun n = Cli("backup Photos --new");
  EXPECT_EQ(n.Status, 0) << n.Err;
  EXPECT_TRUE(HostExists("C/Disk/Backups/Photos.zip"));
  EXPECT_EQ(Cli("backup Photos").Status, 0);  // the new archive is the one to look for now
}

// A full fixed drive and a full network drive: disk full, no next-disk question, and under the
// archive's name nothing (a first backup) or the old archive as it was (an update).
TEST_F(CliDiskUseTest, AFullFixedOrNetworkDriveEndsTheRunWithNothingButTheOldArchive) {
  for (platform::DriveType type : {platform::DriveType::Fixed, platform::DriveType::Remote}) {
    SCOPED_TRACE(static_cast<int>(type));
    fs::remove_all(HostPath("D"));
    MapDrive('D', "D", type, 1000000);
    ASSERT_TRUE(platform::SaveDriveMap());
    WriteBackupSet("C:\\Kolvane\\Photos.bus", "D:\\", {"C:\\Photos\\*.jpg"});
    TRun first = Cli("backup Photos --new");  // the last loop's archive went with its drive
    EXPECT_EQ(first.Status, 2) << first.Out << first.Err;
    EXPECT_NE(first.Err.find("Disk full"), std::string::npos) << first.Err;
    EXPECT_EQ(first.Err.find("disk 2"), std::string::npos) << first.Err;
    EXPECT_EQ(first.Out.find("disk"), std::string::npos) << first.Out;
    // No archive, no disk's file of a span ("Photos.z01"), no temporary file.
    for (const auto& e : fs::directory_iterator(HostPath("D"))) {
      EXPECT_EQ(e.path().filename().string().rfind("Photos.z", 0), std::string::npos) << e.path();
      EXPECT_EQ(e.path().filename().string().rfind(platform::kTempFilePrefix, 0), std::string::npos) << e.path();
    }

    // An archive that fits, then an update that does not: the old one stays as it was.
    WriteBackupSet("C:\\Kolvane\\Photos.bus", "D:\\", {"C:\\Photos\\p200000.jpg"});
    ASSERT_EQ(Cli("backup Photos --new").Status, 0);
    const std::string before = ReadHostFile("D/Photos.zip");
    WriteBackupSet("C:\\Kolvane\\Photos.bus", "D:\\", {"C:\\Photos\\*.jpg"});
    TRun update = Cli("backup Photos");
    EXPECT_EQ(update.Status, 2) << update.Out << update.Err;
    EXPECT_NE(update.Err.find("Disk full"), std::string::npos) << update.Err;
    EXPECT_TRUE(ReadHostFile("D/Photos.zip") == before);
    EXPECT_EQ(Run("unzip -tq " + ShellQuote(HostPath("D/Photos.zip"))).Status, 0);
    for (const auto& e : fs::directory_iterator(HostPath("D")))
      EXPECT_EQ(e.path().filename().string().rfind(platform::kTempFilePrefix, 0), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace kolvane
