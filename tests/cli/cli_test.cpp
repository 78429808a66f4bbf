// kolvane-cli's list, test and unzip commands, run as a process (standard input is not a
// terminal, so no question is asked and no progress line is drawn).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "support/cli_fixture.h"
#include "zip/read/reader_support.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::BuildZip;
using testing::CaptureCommand;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TBuildEntry;

using TRun = testing::TCliRun;

class CliTest : public testing::CliSandbox {
 protected:
  // Runs kolvane-cli with the arguments in folder `cwd` (host path), stdin from /dev/null.
  TRun Cli(const std::string& args, const std::string& cwd = "") {
    return CliSandbox::Cli(args, testing::TCliCall{.Folder = cwd});
  }
  void MakeTree() {
    WriteHostFile("C/src/a.txt", "alpha\n");
    WriteHostFile("C/src/sub/b.TXT", std::string(30000, 'b'));
    WriteHostFile("C/src/sub/c.doc", "doc");
    ASSERT_EQ(RunCommand("cd " + Q("C/src") + " && zip -q -r " + Q("C/t.zip") + " ."), 0);
  }
};

TEST_F(CliTest, ListShowsEveryEntryAndTotals) {
  MakeTree();
  TRun r = Cli("list " + Q("C/t.zip"));
  EXPECT_EQ(r.Status, 0) << r.Err;
  std::set<std::string> names;
  std::stringstream ss(r.Out);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(ss, line)) lines.push_back(line);
  ASSERT_GE(lines.size(), 5u);
  for (size_t i = 2; i + 2 < lines.size(); ++i) names.insert(lines[i].substr(lines[i].rfind("  ") + 2));
  std::set<std::string> theirs;
  std::stringstream us(CaptureCommand("unzip -Z1 " + Q("C/t.zip")));
  while (std::getline(us, line)) theirs.insert(line);
  EXPECT_EQ(names, theirs);
  EXPECT_NE(r.Out.find("     30000"), std::string::npos);
  EXPECT_NE(r.Out.find("Deflated"), std::string::npos);
  EXPECT_NE(lines.back().find("4 file(s)"), std::string::npos) << lines.back();
  EXPECT_EQ(r.Out.find('\r'), std::string::npos);
}

TEST_F(CliTest, TestReportsEachFailureAndTheExitStatus) {
  std::string zip = BuildZip({{"good.txt", "fine"}, {"bad.txt", "The quick brown fox"}});
  WriteHostFile("C/ok.zip", zip);
  std::string spoilt = zip;
  spoilt[spoilt.find("brown")] ^= 1;
  WriteHostFile("C/bad.zip", spoilt);
  WriteHostFile("C/none.zip", "this is not an archive");

  TRun ok = Cli("test " + Q("C/ok.zip"));
  EXPECT_EQ(ok.Status, 0);
  EXPECT_EQ(ok.Out, "All files check OK.\n");

  TRun bad = Cli("test " + Q("C/bad.zip"));
  EXPECT_EQ(bad.Status, 1);
  EXPECT_EQ(bad.Out, "bad.txt failed: bad CRC.\nTest complete,  integrity test failed.\n");

  TRun none = Cli("test " + Q("C/none.zip"));
  EXPECT_EQ(none.Status, 2);
  EXPECT_NE(none.Err.find(HostPath("C/none.zip") + ": not a zip archive"), std::string::npos) << none.Err;

  TRun missing = Cli("test " + Q("C/missing.zip"));
  EXPECT_EQ(missing.Status, 2);
  EXPECT_FALSE(missing.Err.empty());

  EXPECT_EQ(Cli("test").Status, 2);
  EXPECT_EQ(Cli("frobnicate x").Status, 2);
}

// Regression guard: an entry whose local header is not where the directory says is a
// failure of the test and of unzip, never an entry counted as sound.
TEST_F(CliTest, AnEntryWithoutItsLocalHeaderFails) {
  std::string zip = BuildZip({{"good.txt", "fine"}, {"bad.txt", "The quick brown fox"}});
  zip[zip.find("bad.txt") - 30 + 3] = 9;  // the signature of its local header
  WriteHostFile("C/bad.zip", zip);
  TRun test = Cli("test " + Q("C/bad.zip"));
  EXPECT_EQ(test.Status, 1);
  EXPECT_EQ(test.Out, "bad.txt failed: damaged data.\nTest complete,  integrity test failed.\n");
  TRun unzip = Cli("unzip -o " + Q("C/bad.zip") + " -d " + Q("C/out"));
  EXPECT_EQ(unzip.Status, 1);
  EXPECT_NE(unzip.Out.find("bad.txt failed: damaged data."), std::string::npos) << unzip.Out;
  EXPECT_EQ(ReadHostFile("C/out/good.txt"), "fine");
  EXPECT_FALSE(HostExists("C/out/bad.txt"));
}

TEST_F(CliTest, PasswordsComeFromTheOption) {
  WriteHostFile("C/src/s.txt", "secret text\n");
  ASSERT_EQ(RunCommand("cd " + Q("C/src") + " && zip -q -P pw " + Q("C/p.zip") + " s.txt"), 0);
  EXPECT_EQ(Cli("test " + Q("C/p.zip") + " -P pw").Status, 0);
  TRun wrong = Cli("test " + Q("C/p.zip") + " -P nope");
  EXPECT_EQ(wrong.Status, 1);
  EXPECT_EQ(wrong.Out.find("nope"), std::string::npos);  // never shown
  TRun un = Cli("unzip " + Q("C/p.zip") + " -P pw -d " + Q("C/out"));
  EXPECT_EQ(un.Status, 0);
  EXPECT_EQ(un.Out, "1 file(s) unzipped.\n");
  EXPECT_EQ(ReadHostFile("C/out/s.txt"), "secret text\n");
}

TEST_F(CliTest, UnzipOptions) {
  MakeTree();
  // Into the current folder, folders recreated.
  fs::create_directories(HostPath("C/here"));
  TRun r = Cli("unzip " + Q("C/t.zip"), HostPath("C/here"));
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "4 file(s) unzipped.\n");
  EXPECT_EQ(ReadHostFile("C/here/sub/b.TXT"), std::string(30000, 'b'));

  // Without a terminal an existing file is kept; -o replaces it; -n keeps it silently.
  WriteHostFile("C/here/a.txt", "changed");
  r = Cli("unzip " + Q("C/t.zip"), HostPath("C/here"));
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "1 file(s) unzipped.\n");  // only the folder entry
  EXPECT_EQ(ReadHostFile("C/here/a.txt"), "changed");
  r = Cli("unzip " + Q("C/t.zip") + " -n -d " + Q("C/here"));
  EXPECT_EQ(r.Out, "1 file(s) unzipped.\n");
  r = Cli("unzip " + Q("C/t.zip") + " -o -d " + Q("C/here"));
  EXPECT_EQ(r.Out, "4 file(s) unzipped.\n");
  EXPECT_EQ(ReadHostFile("C/here/a.txt"), "alpha\n");

  // -j drops the folders; patterns match the stored path.
  r = Cli("unzip " + Q("C/t.zip") + " -j -d " + Q("C/flat") + " '*.txt' 'sub/*.doc'");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "3 file(s) unzipped.\n");
  EXPECT_TRUE(HostExists("C/flat/a.txt"));
  EXPECT_TRUE(HostExists("C/flat/b.TXT"));
  EXPECT_TRUE(HostExists("C/flat/c.doc"));
  EXPECT_FALSE(HostExists("C/flat/sub"));

  EXPECT_EQ(Cli("unzip " + Q("C/t.zip") + " -o -n").Status, 2);
  EXPECT_EQ(Cli("unzip " + Q("C/t.zip") + " -d").Status, 2);
}

TEST_F(CliTest, UnzipReportsDamagedEntries) {
  std::string zip = BuildZip({{"good.txt", "fine"}, {"bad.txt", "The quick brown fox"}});
  zip[zip.find("brown")] ^= 1;
  WriteHostFile("C/bad.zip", zip);
  TRun r = Cli("unzip " + Q("C/bad.zip") + " -d " + Q("C/out"));
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "bad.txt failed: bad CRC.\n1 file(s) unzipped.\n");
  EXPECT_FALSE(HostExists("C/out/bad.txt"));
}

// Regression: a Zip64 archive was listed with sizes of 4294967295 and entries missing, and
// the run ended with status 0 (later it was refused as a whole).
TEST_F(CliTest, Zip64ArchiveIsListedAndTested) {
  WriteHostFile("C/src/a.txt", "alpha\n");
  ASSERT_EQ(RunCommand("cd " + Q("C/src") + " && zip -q -fz " + Q("C/z64.zip") + " a.txt"), 0);
  TRun list = Cli("list " + Q("C/z64.zip"));
  EXPECT_EQ(list.Status, 0) << list.Err;
  EXPECT_NE(list.Out.find("           6 "), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find("  a.txt\n"), std::string::npos) << list.Out;
  EXPECT_EQ(list.Out.find("4294967295"), std::string::npos) << list.Out;
  TRun test = Cli("test " + Q("C/z64.zip"));
  EXPECT_EQ(test.Status, 0) << test.Err;
  EXPECT_EQ(test.Out, "All files check OK.\n");
}

// Regression: the overlapping-entries zip bomb tested "All files check OK." and filled the
// disk on extraction; an end record whose count hid entries let an update drop them.
TEST_F(CliTest, UnsoundDirectoriesAreRefusedByEveryCommand) {
  const std::pair<const char*, std::string> archives[] = {{"bomb.zip", testing::OverlappingEntries()},
                                                          {"hidden.zip", testing::HiddenEntry()}};
  WriteHostFile("C/new.txt", "new");
  for (const auto& [name, bytes] : archives) {
    SCOPED_TRACE(name);
    WriteHostFile(std::string("C/") + name, bytes);
    for (const std::string& command : {std::string("list "), std::string("test "), std::string("unzip -d out ")}) {
      TRun r = Cli(command + Q(std::string("C/") + name));
      EXPECT_EQ(r.Status, 2) << command << r.Out;
      EXPECT_NE(r.Err.find(name == std::string("bomb.zip") ? "zip bomb" : "holds more"), std::string::npos) << r.Err;
    }
    EXPECT_FALSE(fs::exists(HostPath("C/out/a.txt")));
    TRun update = Cli("zip " + Q(std::string("C/") + name) + " new.txt");
    EXPECT_EQ(update.Status, 2) << update.Out << update.Err;
    EXPECT_EQ(ReadHostFile(std::string("C/") + name), bytes);
  }
}

TEST_F(CliTest, SplitSetsAndSpannedSets) {
  std::string data;
  for (unsigned i = 0; i < 60000; ++i) data += std::to_string(i * 40503u % 65521u) + " ";
  WriteHostFile("C/src/big.txt", data);
  fs::create_directories(HostPath("C/split"));
  ASSERT_EQ(RunCommand("cd " + Q("C/src") + " && zip -q -s 64k -0 " + Q("C/split/set.zip") + " big.txt"), 0);
  ASSERT_TRUE(HostExists("C/split/set.z01"));
  TRun r = Cli("unzip " + Q("C/split/set.zip") + " -d " + Q("C/out"));
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadHostFile("C/out/big.txt"), data);
  EXPECT_EQ(Cli("test " + Q("C/split/set.zip")).Out, "All files check OK.\n");

  // The last disk of a spanned set in the removable drive: without a terminal nobody can
  // change the disk, so the engine's cancel error ends the run.
  fs::copy_file(HostPath("C/split/set.zip"), HostPath("A/set.zip"));
  r = Cli("unzip " + Q("A/set.zip") + " -d " + Q("C/out2"));
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("User canceled loading new disk."), std::string::npos) << r.Err;
}

// One entry that cannot be written fails alone (exit 1, the rest extracted); a file that is
// no zip archive says so (exit 2).
TEST_F(CliTest, UnzipGoesOnPastAnEntryThatCannotBeWritten) {
  const std::string tooLong(300, 'n');
  WriteHostFile("C/a.zip", BuildZip({TBuildEntry("a.txt", "first"), TBuildEntry(tooLong + ".txt", "no such name"),
                                     TBuildEntry("what?.txt", "odd"), TBuildEntry("z.txt", "last", true)}));
  TRun r = Cli("unzip " + Q("C/a.zip") + " -d " + Q("C/out"));
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_NE(r.Err.find("kolvane-cli unzip: " + HostPath("C/out/" + tooLong + ".txt") +
                       " could not be written: the name is too long or not allowed here"),
            std::string::npos)
      << r.Err;
  EXPECT_EQ(ReadHostFile("C/out/a.txt"), "first");
  EXPECT_EQ(ReadHostFile("C/out/z.txt"), "last");
  // "what?.txt" is extracted under its name where the system can carry it, else named too.
  if (!HostExists("C/out/what?.txt")) {
    EXPECT_NE(r.Err.find("what?.txt could not be written"), std::string::npos) << r.Err;
  }
  EXPECT_NE(r.Out.find("file(s) unzipped."), std::string::npos);
}

TEST_F(CliTest, AFileThatIsNoArchiveSaysSo) {
  WriteHostFile("C/passwd", "root:x:0:0:root:/root:/bin/bash\n");
  for (const char* command : {"list", "test", "unzip"}) {
    SCOPED_TRACE(command);
    TRun r = Cli(std::string(command) + " " + Q("C/passwd"));
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, std::string("kolvane-cli ") + command + ": " + HostPath("C/passwd") + ": not a zip archive\n");
  }
  TRun missing = Cli("list " + Q("C/none.zip"));
  EXPECT_EQ(missing.Status, 2);
  EXPECT_NE(missing.Err.find(HostPath("C/none.zip")), std::string::npos) << missing.Err;
  EXPECT_NE(missing.Err.find("cannot find the file"), std::string::npos) << missing.Err;
}

}  // namespace
}  // namespace kolvane
