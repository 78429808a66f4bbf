// A block set (zip --blocks) through kolvane-cli: listing it with its links, a missing
// block, and joining the blocks into one archive the other zip tools read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "support/sandbox.h"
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

class CliBlockSetTest : public testing::Sandbox {
 protected:
  TRun Cli(const std::string& args) {
    std::string cmd = "cd " + Q("C") + " && " + ShellQuote(std::string(KOLVANE_BIN_DIR) + "/kolvane-cli") + " " +
                      args + " </dev/null 2>" + Q("stderr.txt");
    TRun r;
    r.Out = CaptureCommand(cmd, &r.Status);
    r.Err = ReadHostFile("stderr.txt");
    return r;
  }
  std::string Q(const std::string& relative) { return ShellQuote(HostPath(relative)); }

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

}  // namespace
}  // namespace kolvane
