// What kolvane-cli says when a run cannot go on or an entry fails: the reason in words a
// user can act on, with host paths, never a Windows path or a doubled full stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/cli_fixture.h"
#include "zip/read/reader_support.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::BuildZip;
using testing::CaptureCommand;
using testing::Put16;
using testing::Put32;
using testing::RunCommand;
using testing::ShellQuote;

using TRun = testing::TCliRun;

class CliMessagesTest : public testing::CliSandbox {
 protected:
  static void ExpectNoWindowsPathOrDoubleStop(const TRun& r) {
    for (const std::string* text : {&r.Out, &r.Err}) {
      EXPECT_EQ(text->find(":\\"), std::string::npos) << *text;
      EXPECT_EQ(text->find("..\n"), std::string::npos) << *text;
    }
  }
};

// Regression: an entry with the strong-encryption flag was reported as "wrong password"
// though no password was given.
TEST_F(CliMessagesTest, StrongEncryptionIsNamedAsUnsupported) {
  std::string zip = BuildZip({{"s.txt", "secret data"}});
  // Flag bits 0 (encrypted) and 6 (strong encryption) in both headers.
  zip[6] = static_cast<char>(zip[6] | 0x41);
  const size_t central = zip.find(std::string("PK\x01\x02", 4));
  zip[central + 8] = static_cast<char>(zip[central + 8] | 0x41);
  WriteHostFile("C/strong.zip", zip);
  TRun test = Cli("test strong.zip");
  EXPECT_EQ(test.Status, 1);
  EXPECT_EQ(test.Out, "s.txt failed: strong encryption (not supported).\nTest complete,  integrity test failed.\n");
  TRun un = Cli("unzip strong.zip -d out");
  EXPECT_EQ(un.Status, 1);
  EXPECT_NE(un.Out.find("s.txt failed: strong encryption (not supported).\n"), std::string::npos) << un.Out;
  EXPECT_FALSE(HostExists("C/out/s.txt"));
}

// Regression: 1,000 entries sharing one local header gave "Duplicate Object index".
TEST_F(CliMessagesTest, EntriesSharingOneLocalHeaderAreNamedAsOverlapping) {
  std::string local, central;
  Put32(local, 0x04034b50);
  Put16(local, 20), Put16(local, 0), Put16(local, 0), Put32(local, 0x00210000);
  Put32(local, testing::ZlibCrc("hello")), Put32(local, 5), Put32(local, 5);
  Put16(local, 5), Put16(local, 0);
  local += "a.txthello";
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.txt", i);
    Put32(central, 0x02014b50);
    Put16(central, 20), Put16(central, 20), Put16(central, 0), Put16(central, 0), Put32(central, 0x00210000);
    Put32(central, testing::ZlibCrc("hello")), Put32(central, 5), Put32(central, 5);
    Put16(central, 9), Put16(central, 0), Put16(central, 0), Put16(central, 0), Put16(central, 0);
    Put32(central, 0), Put32(central, 0);
    central += name;
  }
  WriteHostFile("C/shared.zip", testing::WithEnd(local + central, 1000, static_cast<uint32_t>(central.size()),
                                                 static_cast<uint32_t>(local.size())));
  for (const char* command : {"list shared.zip", "test shared.zip", "unzip shared.zip -d out"}) {
    SCOPED_TRACE(command);
    TRun r = Cli(command);
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, std::string("kolvane-cli ") + std::string(command).substr(0, std::string(command).find(' ')) +
                         ": The data of f0001.txt overlaps f0000.txt (an overlapping-entries zip bomb or a damaged "
                         "archive): nothing is extracted.\n");
  }
  EXPECT_FALSE(HostExists("C/out"));
}

// Regression: a folder named as the archive was "Access is denied".
TEST_F(CliMessagesTest, AFolderIsNotAZipArchive) {
  fs::create_directories(HostPath("C/folder"));
  for (const char* command : {"list", "test", "unzip"}) {
    TRun r = Cli(std::string(command) + " folder");
    EXPECT_EQ(r.Status, 2) << command;
    EXPECT_EQ(r.Err, std::string("kolvane-cli ") + command + ": " + HostPath("C/folder") +
                         " is a folder, not a zip archive\n");
  }
}

// Regression: a garbage drives.ini left no drive at all, and the run said `no backup set
// "G" in C:\`; the wrong line is named and nothing is done.
TEST_F(CliMessagesTest, AWrongLineOfDrivesIniIsNamed) {
  WriteHostFile("C/t.zip", BuildZip({{"a.txt", "alpha"}}));
  const std::string sound = ReadHostFile("config/drives.ini");
  // The lines of the sound map, then the added ones.
  const auto line = [&sound](int added) {
    return "line " + std::to_string(std::count(sound.begin(), sound.end(), '\n') + added) + ": ";
  };
  struct Row {
    std::string text, problem;
  };
  const Row rows[] = {
      {"garbage\n", "line 1: \"garbage\" is neither a [drive] section nor a key=value line"},
      {"path=/x\n" + sound, "line 1: \"path=/x\" stands before any [drive] section"},
      {sound + "[Q]\npath=relative/folder\n", line(2) + "path=relative/folder is not an absolute folder"},
      {sound + "[Q]\npath=/tmp\ntype=floppy\n", line(3) + "type=floppy is not fixed, removable, network or cdrom"},
      {sound + "[Q]\npath=/tmp\ncapacity=1.44MB\n", line(3) + "capacity=1.44MB is not a number of bytes"},
      {sound + "[drive Q]\npath=/tmp\n", line(1) + "[drive Q] is neither a drive letter nor a \\\\server\\share"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::ofstream(HostPath("config/drives.ini")) << row.text;
    TRun r = Cli("backup G");
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, "kolvane-cli backup: " + HostPath("config/drives.ini") + " " + row.problem + "\n");
    TRun un = Cli("unzip t.zip -d out");
    EXPECT_EQ(un.Status, 2);
    EXPECT_FALSE(HostExists("C/out"));
  }
  // Comments, blank lines and a section without a folder (no drive) are sound.
  std::ofstream(HostPath("config/drives.ini")) << "; mine\n\n" << sound << "# spare\n[E]\ntype=cdrom\n";
  EXPECT_EQ(Cli("list t.zip").Status, 0);
}

// Regression: the reason an entry could not be written named the folder as a Windows path
// ("the folder C:\...\x cannot be made"), and a link that could not be made ended "..".
TEST_F(CliMessagesTest, FailuresNameHostPathsAndEndWithOneFullStop) {
  WriteHostFile("C/src/x/y.txt", "y");
  fs::create_directories(HostPath("C/src/l"));
  fs::create_symlink("x/y.txt", HostPath("C/src/l/link"));
  ASSERT_EQ(RunCommand("cd " + Q("C/src") + " && zip -qry " + Q("C/w.zip") + " x l"), 0);
  WriteHostFile("C/out/x", "a file where the folder goes");
  fs::create_directories(HostPath("C/out/l/link/full"));  // a folder where the link goes
  TRun r = Cli("unzip -o w.zip -d out");
  EXPECT_EQ(r.Status, 1);
  ExpectNoWindowsPathOrDoubleStop(r);
  EXPECT_NE(r.Err.find(HostPath("C/out/x/y.txt") + " could not be written: the folder " + HostPath("C/out/x") +
                       " cannot be made: "),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Out.find("l/link failed: cannot create the link: "), std::string::npos) << r.Out;
}

}  // namespace
}  // namespace kolvane
