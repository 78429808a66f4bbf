// A block set (zip --blocks) through kolvane-cli: listing it with its links, a missing
// block, and joining the blocks into one archive the other zip tools read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "support/cli_fixture.h"
#include "zip/read/reader_support.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::CaptureCommand;
using testing::Incompressible;
using testing::RunCommand;
using testing::ShellQuote;
using testing::ZlibCrc;

using TRun = testing::TCliRun;

class CliBlockSetTest : public testing::CliSandbox {
 protected:

  // The folder of links and files around a big file: the links land in the first and the
  // last block, the big file fills the blocks between.
  void MakeSetWithLinks() {
    fs::create_directories(HostPath("C/s"));
    fs::create_symlink("/etc/passwd", HostPath("C/s/a1"));
    WriteHostFile("C/s/a2", "hello\n");
    fs::create_symlink("b_big", HostPath("C/s/a3"));
    WriteHostFile("C/s/b_big", Incompressible(70000));
    WriteHostFile("C/s/c", "tail\n");
    fs::create_symlink("../x", HostPath("C/s/d"));
    TRun zip = Cli("zip b.zip -r -j 1 --blocks 30k s");
    ASSERT_EQ(zip.Status, 0) << zip.Err;
    ASSERT_TRUE(HostExists("C/b.003"));
    ASSERT_FALSE(HostExists("C/b.004"));
  }

  // The listing's rows by name ("s/d -> ../x" becomes "s/d"), each the whole row.
  static std::map<std::string, std::string> Rows(const std::string& listing) {
    std::map<std::string, std::string> rows;
    std::stringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
      const size_t name = line.find("  s/");
      if (name == std::string::npos) continue;
      std::string key = line.substr(name + 2);
      key = key.substr(0, key.find(" -> "));
      rows[key] = line;
    }
    return rows;
  }
};

// Regression: reading a link's target in a later block re-read the directory under the
// listing, which then printed another entry's method, CRC and data as the link's.
TEST_F(CliBlockSetTest, ListShowsEachLinkWithItsOwnTarget) {
  MakeSetWithLinks();
  for (const char* name : {"b.zip", "b.001", "b.003"}) {
    SCOPED_TRACE(name);
    TRun list = Cli(std::string("list ") + name);
    ASSERT_EQ(list.Status, 0) << list.Err;
    const auto rows = Rows(list.Out);
    ASSERT_EQ(rows.size(), 6u) << list.Out;
    for (const char* link : {"s/a1", "s/a3", "s/d"}) {
      SCOPED_TRACE(link);
      const std::string target = fs::read_symlink(HostPath(std::string("C/") + link)).string();
      const std::string& row = rows.at(link);
      char crc[16];
      std::snprintf(crc, sizeof crc, "%08x", ZlibCrc(target));
      EXPECT_NE(row.find("  Stored  "), std::string::npos) << row;
      EXPECT_NE(row.find(crc), std::string::npos) << row;
      EXPECT_EQ(row.substr(row.find(" -> ") + 4), target) << row;
    }
    EXPECT_NE(rows.at("s/b_big").find("       70000 "), std::string::npos);
    TRun json = Cli(std::string("list --json ") + name);
    EXPECT_NE(json.Out.find("\"name\": \"s/d\", \"size\": 4"), std::string::npos) << json.Out;
    EXPECT_NE(json.Out.find("\"link\": \"../x\""), std::string::npos) << json.Out;
  }
}

// Regression: with the block holding a link gone, list ended in an uncaught exception
// (exit 134) where test and unzip said which block is missing.
TEST_F(CliBlockSetTest, AMissingBlockEndsTheListingWithItsName) {
  MakeSetWithLinks();
  fs::remove(HostPath("C/b.001"));
  for (const char* command : {"list b.003", "list --json b.003", "test b.003", "unzip b.003 -d out"}) {
    SCOPED_TRACE(command);
    TRun r = Cli(command);
    EXPECT_EQ(r.Status, 2) << r.Err;
    EXPECT_NE(r.Err.find(HostPath("C/b.001")), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("C:\\"), std::string::npos) << r.Err;
  }
  EXPECT_EQ(Cli("list b.003").Out, "");
}

// The blocks joined into one archive that the peers read (they read no block set): the same
// entries, the same bytes, as Info-ZIP's zip -s 0 makes it.
TEST_F(CliBlockSetTest, JoinMakesOneArchiveThePeersRead) {
  MakeSetWithLinks();
  TRun join = Cli("join b.zip joined.zip");
  ASSERT_EQ(join.Status, 0) << join.Err;
  EXPECT_EQ(join.Out, "6 file(s) joined into " + HostPath("C/joined.zip") + ".\n");
  ASSERT_EQ(RunCommand("cd " + Q("C") + " && unzip -tq joined.zip >/dev/null"), 0);
  ASSERT_EQ(RunCommand("cd " + Q("C") + " && 7zz t joined.zip >/dev/null"), 0);
  EXPECT_EQ(CaptureCommand("unzip -Z1 " + Q("C/joined.zip")), "s/a1\ns/a2\ns/a3\ns/b_big\ns/c\ns/d\n");
  // Each entry's data as unzip gives it is the file's (a link's target for a link).
  for (const char* name : {"s/a1", "s/a2", "s/a3", "s/b_big", "s/c", "s/d"}) {
    SCOPED_TRACE(name);
    const fs::path source = HostPath(std::string("C/") + name);
    const std::string want =
        fs::is_symlink(source) ? fs::read_symlink(source).string() : ReadHostFile(std::string("C/") + name);
    const std::string got = CaptureCommand("unzip -p " + Q("C/joined.zip") + " " + ShellQuote(name));
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
  // The same bytes as Info-ZIP's own join of the pieces under its split names.
  fs::create_directories(HostPath("C/iz"));
  fs::copy_file(HostPath("C/b.001"), HostPath("C/iz/s.z01"));
  fs::copy_file(HostPath("C/b.002"), HostPath("C/iz/s.z02"));
  fs::copy_file(HostPath("C/b.003"), HostPath("C/iz/s.zip"));
  ASSERT_EQ(RunCommand("cd " + Q("C/iz") + " && zip -q -s 0 s.zip --out joined.zip"), 0);
  EXPECT_TRUE(ReadHostFile("C/iz/joined.zip") == ReadHostFile("C/joined.zip"));
  // Our join of Info-ZIP's split names too, and of a single archive (a copy of it).
  EXPECT_EQ(Cli("join iz/s.zip iz/ours.zip").Status, 0);
  EXPECT_EQ(RunCommand("cd " + Q("C/iz") + " && unzip -tq ours.zip >/dev/null"), 0);
  EXPECT_EQ(Cli("join joined.zip again.zip").Status, 0);
  EXPECT_TRUE(ReadHostFile("C/again.zip") == ReadHostFile("C/joined.zip"));
  EXPECT_EQ(Cli("test again.zip").Status, 0);
}

TEST_F(CliBlockSetTest, JoinRefusesAnExistingTargetAndAMissingPiece) {
  MakeSetWithLinks();
  WriteHostFile("C/taken.zip", "mine");
  TRun taken = Cli("join b.zip taken.zip");
  EXPECT_EQ(taken.Status, 2);
  EXPECT_EQ(taken.Err, "kolvane-cli join: " + HostPath("C/taken.zip") + " exists: join writes a new archive\n");
  EXPECT_EQ(ReadHostFile("C/taken.zip"), "mine");
  fs::remove(HostPath("C/b.002"));
  TRun missing = Cli("join b.003 out.zip");
  EXPECT_EQ(missing.Status, 2);
  EXPECT_NE(missing.Err.find(HostPath("C/b.002")), std::string::npos) << missing.Err;
  EXPECT_FALSE(HostExists("C/out.zip"));
  EXPECT_EQ(Cli("join b.003").Status, 2);
}

}  // namespace
}  // namespace kolvane
