// kolvane-cli zip, run as a process in a sandbox (standard input is not a terminal).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/volumes.h"
#include "support/cli_fixture.h"
#include "zip/write/writer_support.h"

namespace kolvane {
namespace {

using testing::CaptureCommand;
using testing::RandomBytes;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TextBytes;

using TRun = testing::TCliRun;

class CliZipTest : public testing::WriterTest {
 protected:
  TRun Cli(const std::string& args, const std::string& cwdRel = "C/src") { return CliIn(cwdRel, "zip " + args); }
  // Another command than zip, run in folder `cwdRel`.
  TRun CliIn(const std::string& cwdRel, const std::string& args) {
    return testing::RunCli(args, Root, {.Folder = HostPath(cwdRel)});
  }
  void MakeTree() {
    MakeFile("C/src/a.txt", TextBytes(20000));
    MakeFile("C/src/empty", "");
    MakeFile("C/src/sub/b.txt", TextBytes(3000));
    MakeFile("C/src/sub/c.bin", RandomBytes(40000, 3));
  }
};

TEST_F(CliZipTest, ATreeFromTheCurrentFolder) {
  MakeTree();
  // The count of 4 below covers the files only: the folder sub adds nothing to it.
  TRun r = Cli("../t.zip -r .");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "4 file(s) zipped.\n");
  ExpectPeersAccept("C/t.zip");
  ExpectUnzipGives("C/t.zip", {{"a.txt", "C/src/a.txt"},
                               {"empty", "C/src/empty"},
                               {"sub/b.txt", "C/src/sub/b.txt"},
                               {"sub/c.bin", "C/src/sub/c.bin"}});
  // The same names through a relative folder, and the archive name gets ".zip".
  TRun s = Cli("t2 -r sub", "C/src");
  EXPECT_EQ(s.Status, 0) << s.Err;
  // The vectors are compared in order, so this checks the order of the entries as well as their
  // names.
  EXPECT_EQ(Names("C/src/t2.zip"), (std::vector<std::string>{"sub/b.txt", "sub/c.bin"}));
}

TEST_F(CliZipTest, FoldersNeedRecursionAndPatternsRecurseOnlyWithIt) {
  MakeTree();
  TRun r = Cli("../t.zip sub");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("sub is a folder: use -r"), std::string::npos) << r.Err;
  EXPECT_FALSE(HostExists("C/t.zip"));

  // The quotes keep the shell from expanding the pattern; kolvane-cli has to match it itself.
  EXPECT_EQ(Cli("../t.zip '*.txt'").Status, 0);
  EXPECT_EQ(Names("C/t.zip"), std::vector<std::string>{"a.txt"});
  // Without this removal the next run would update the old archive, and its a.txt entry could hide
  // a pattern that failed to match.
  std::filesystem::remove(HostPath("C/t.zip"));
  EXPECT_EQ(Cli("../t.zip -r '*.txt'").Status, 0);
  EXPECT_EQ(Names("C/t.zip"), (std::vector<std::string>{"a.txt", "sub/b.txt"}));

  // A file outside the current folder keeps its folder, without a drive.
  MakeFile("C/elsewhere/x.txt", "x");
  EXPECT_EQ(Cli("../t.zip " + Q("C/elsewhere/x.txt")).Status, 0);
  // The archive from the run before is updated, and the new entry goes behind the two already
  // there, hence back().
  EXPECT_EQ(Names("C/t.zip").back(), "elsewhere/x.txt");  // C:\elsewhere\x.txt
}

TEST_F(CliZipTest, UpdateReplaceFreshenAndLevels) {
  MakeTree();
  EXPECT_EQ(Cli("../t.zip -0 a.txt sub/b.txt").Out, "2 file(s) zipped.\n");
  EXPECT_EQ(Cli("../t.zip a.txt sub/c.bin").Out, "1 file(s) zipped.\n");  // a.txt is not newer
  // The file is as old as its entry, which the run before passed over; --replace takes it all the
  // same.
  EXPECT_EQ(Cli("../t.zip --replace a.txt").Out, "1 file(s) zipped.\n");
  // The explicit time makes a.txt newer than its entry, which -f needs to take it. new.txt has no
  // entry, and -f adds none, so the run counts 1 file, not 2.
  MakeFile("C/src/a.txt", "changed", kTime1002);
  MakeFile("C/src/new.txt", "new");
  EXPECT_EQ(Cli("../t.zip -f -9 a.txt new.txt").Out, "1 file(s) zipped.\n");
  EXPECT_EQ(Names("C/t.zip"), (std::vector<std::string>{"a.txt", "sub/b.txt", "sub/c.bin"}));
  ExpectPeersAccept("C/t.zip");
  // a.txt must now unpack as "changed", which shows that the freshened data was written and not
  // just counted.
  ExpectUnzipGives("C/t.zip", {{"a.txt", "C/src/a.txt"}, {"sub/b.txt", "C/src/sub/b.txt"},
                               {"sub/c.bin", "C/src/sub/c.bin"}});
  // With no archive there is no entry to freshen: the run fails and must not leave an empty
  // archive behind.
  TRun bad = Cli("../none.zip -f a.txt");
  EXPECT_EQ(bad.Status, 2);
  EXPECT_FALSE(HostExists("C/none.zip"));
}

TEST_F(CliZipTest, ThreadCountsGiveTheSameArchive) {
  MakeTree();
  // The sizes climb from 1000 to 58000 bytes (1000 + 3000 * 19), so with several threads the files
  // can finish in another order than they were started in. The archive must not show it.
  for (int i = 0; i < 20; ++i) MakeFile("C/src/many/f" + std::to_string(i) + ".txt", TextBytes(1000 + 3000 * i));
  ASSERT_EQ(Cli("../one.zip -j 1 -r .").Status, 0);
  // The count is joined to the option here and separate in the run above; both spellings have to
  // work.
  ASSERT_EQ(Cli("../four.zip -j4 -r .").Status, 0);
  ASSERT_EQ(Cli("../all.zip -r .").Status, 0);
  // EXPECT_TRUE on the comparison keeps a failure from printing two whole binary archives, as
  // EXPECT_EQ would.
  EXPECT_TRUE(ReadHostFile("C/one.zip") == ReadHostFile("C/four.zip"));
  EXPECT_TRUE(ReadHostFile("C/one.zip") == ReadHostFile("C/all.zip"));
  // In the last row the word after -j is a.txt, which stands where the count should be and is no
  // number.
  for (const char* bad : {"-j 0", "-j x", "-j"}) {
    TRun r = Cli(std::string("../bad.zip ") + bad + " a.txt");
    EXPECT_EQ(r.Status, 2) << bad;
    EXPECT_NE(r.Err.find("-j"), std::string::npos) << r.Err;
  }
  EXPECT_FALSE(HostExists("C/bad.zip"));
}

TEST_F(CliZipTest, SplitBigDeflatesLargeFilesInPiecesThatEveryToolReads) {
  MakeTree();
  MakeFile("C/src/big.log", TextBytes(6 << 20));
  ASSERT_EQ(Cli("../one.zip -j 1 -r .").Status, 0);
  ASSERT_EQ(Cli("../split.zip --split-big -j 4 -r .").Status, 0);
  ASSERT_EQ(Cli("../split1.zip --split-big -j 1 -r .").Status, 0);
  // The archives must differ, or --split-big had no effect and the checks below would only look at
  // an ordinary archive.
  EXPECT_FALSE(ReadHostFile("C/one.zip") == ReadHostFile("C/split.zip"));
  // Where a file is cut may not depend on the number of threads: 1 and 4 give the same bytes.
  EXPECT_TRUE(ReadHostFile("C/split1.zip") == ReadHostFile("C/split.zip"));
  ExpectPeersAccept("C/split.zip");
  ExpectUnzipGives("C/split.zip", {{"a.txt", "C/src/a.txt"},
                                   {"empty", "C/src/empty"},
                                   {"sub/b.txt", "C/src/sub/b.txt"},
                                   {"sub/c.bin", "C/src/sub/c.bin"},
                                   {"big.log", "C/src/big.log"}});
}

TEST_F(CliZipTest, AFileNamedTwiceIsStoredOnceAndNothingIsLeftOut) {
  MakeTree();
  // The same file named twice is stored once, and nothing was left out.
  TRun r = Cli("../t.zip a.txt ../src/a.txt");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "1 file(s) zipped.\n");
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(Names("C/t.zip"), std::vector<std::string>{"a.txt"});
}

TEST_F(CliZipTest, PasswordIsUsedAndNeverShown) {
  MakeTree();
  // The traditional cipher on request, so that Info-ZIP and Python can check it.
  TRun r = Cli("../t.zip -P 'Tr0ub4dor&3' --cipher zipcrypto -r .");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out.find("Tr0ub4dor"), std::string::npos);
  EXPECT_EQ(r.Err.find("Tr0ub4dor"), std::string::npos);
  EXPECT_NE(r.Err.find("warning: a password given with -P can be read by other users"), std::string::npos) << r.Err;
  ExpectPeersAccept("C/t.zip", "Tr0ub4dor&3");
  // unzip ignores a password for entries that are not encrypted, so its failure here proves that
  // the data really is encrypted.
  EXPECT_NE(RunCommand("unzip -tq -P nope " + Q("C/t.zip")), 0);
}

TEST_F(CliZipTest, AnEmptyPasswordIsAnErrorNotAnUnencryptedArchive) {
  MakeTree();
  // The quotes pass an empty argument; without them a.txt would follow -P directly and could be
  // taken as the password.
  TRun r = Cli("../t.zip -P '' a.txt");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("kolvane-cli zip: -P needs a password"), std::string::npos) << r.Err;
  EXPECT_FALSE(HostExists("C/t.zip"));
}

// Regression: "test b.zip" could not open a block set made as b.zip, and "test b.001"
// said "Incomplete Zip File"; only the last block worked.
TEST_F(CliZipTest, ABlockSetIsFoundFromItsNameAndFromAnyBlock) {
  MakeTree();
  ASSERT_EQ(Cli("../b.zip -r --blocks 20000 --first-block 10000 .").Status, 0);
  // The first two blocks hold at most 10000 + 20000 = 30000 bytes, less than sub/c.bin alone
  // needs, so a third block must exist.
  ASSERT_TRUE(HostExists("C/b.003"));
  for (const char* name : {"b.zip", "b.001", "b.002", "b.003", "b"}) {
    SCOPED_TRACE(name);
    TRun test = CliIn("C", std::string("test ") + name);
    EXPECT_EQ(test.Status, 0) << test.Err;
    EXPECT_EQ(test.Out, "All files check OK.\n");
  }
  TRun unzip = CliIn("C", "unzip b.001 -d out");
  EXPECT_EQ(unzip.Status, 0) << unzip.Err;
  EXPECT_EQ(ReadHostFile("C/out/a.txt"), ReadHostFile("C/src/a.txt"));
  // A missing middle block is asked for by its name and ends the run when it is not there.
  std::filesystem::remove(HostPath("C/b.002"));
  EXPECT_EQ(CliIn("C", "test b.zip").Status, 2);
}

TEST_F(CliZipTest, BlockFilesAndFailuresLeaveTheArchiveAsItWas) {
  MakeTree();
  TRun r = Cli("../b.zip -r --blocks 20000 --first-block 10000 .");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadHostFile("C/b.001").size(), 10000u);
  EXPECT_LE(ReadHostFile("C/b.002").size(), 20000u);
  EXPECT_TRUE(HostExists("C/b.003"));
  EXPECT_FALSE(HostExists("C/b.zip"));
  // Joined by Info-ZIP's zip, the blocks are the whole archive.
  std::filesystem::create_directories(HostPath("C/j"));
  // Info-ZIP names the parts of a split set .z01, .z02 and so on, and the last one .zip, since
  // that part holds the end record. The copies assume exactly three blocks; if a change to
  // MakeTree made a fourth, the joined archive would lack its end.
  std::filesystem::copy_file(HostPath("C/b.001"), HostPath("C/j/s.z01"));
  std::filesystem::copy_file(HostPath("C/b.002"), HostPath("C/j/s.z02"));
  std::filesystem::copy_file(HostPath("C/b.003"), HostPath("C/j/s.zip"));
  ASSERT_EQ(RunCommand("cd " + Q("C/j") + " && zip -q -s 0 s.zip --out joined.zip"), 0);
  ExpectPeersAccept("C/j/joined.zip");

  // An existing archive is never rebuilt into blocks: refused, and left alone.
  EXPECT_EQ(Cli("../t.zip a.txt").Status, 0);
  std::string before = ReadHostFile("C/t.zip");
  TRun refused = Cli("../t.zip --blocks 20000 sub/b.txt");
  EXPECT_EQ(refused.Status, 2);
  EXPECT_NE(refused.Err.find("cannot be updated"), std::string::npos) << refused.Err;
  EXPECT_EQ(ReadHostFile("C/t.zip"), before);
  // A refused update must also clear away whatever temporary file it began.
  EXPECT_EQ(TempFilesIn("C"), 0u);

  TRun usage = Cli("../t.zip --blocks lots a.txt");
  EXPECT_EQ(usage.Status, 2);
  EXPECT_NE(usage.Err.find("usage:"), std::string::npos);
}

TEST_F(CliZipTest, SpanningAFloppyAsksForTheNextDiskOnTheTerminalOnly) {
  MakeFile("C/src/small.txt", TextBytes(5000));
  MakeFile("C/src/big.bin", RandomBytes(60000, 9));
  // The 30000 given to the drive lies between the two files: small.txt with its 5000 bytes fits on
  // one disk, while the 60000 random bytes of big.bin need another.
  MapDrive('A', "A", platform::DriveType::Removable, 30000);
  ASSERT_TRUE(platform::SaveDriveMap());  // the process reads the drive map from its file
  TRun one = Cli(Q("A/one.zip") + " --span small.txt");
  EXPECT_EQ(one.Status, 0) << one.Err;
  ExpectPeersAccept("A/one.zip");
  EXPECT_EQ(platform::GetVolumeLabel("A:\\"), "PKBACK# 001");
  // Without a terminal nobody can insert disk 2: cancelled, with the engine's message.
  TRun two = Cli(Q("A/two.zip") + " --span big.bin");
  EXPECT_EQ(two.Status, 2);
  EXPECT_NE(two.Err.find("User canceled Zip operation."), std::string::npos) << two.Err;
}

TEST_F(CliZipTest, EveryFileLeftOutIsNamedAndTheExitStatusSaysSo) {
  MakeTree();
  // A pipe cannot be read as a file; /proc/self/mem opens and then fails to read with EIO.
  ASSERT_EQ(::mkfifo(HostPath("C/src/pipe").c_str(), 0644), 0);
  platform::DriveInfo proc;
  proc.Letter = 'P';
  proc.HostPath = "/proc/self";
  proc.Type = platform::DriveType::Fixed;
  platform::SetDrive(proc);
  ASSERT_TRUE(platform::SaveDriveMap());
  TRun r = Cli("../t.zip a.txt pipe nothere.txt /proc/self/mem sub/b.txt");
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_EQ(r.Out, "2 file(s) zipped.\n");
  // The pipe is no file to store: passed over without a word (named under -v).
  EXPECT_EQ(r.Err, "kolvane-cli zip: name not matched: " + HostPath("C/src/nothere.txt") + "\n"
                   "kolvane-cli zip: skipped /proc/self/mem: reading it failed: read error (input/output error)\n"
                   "kolvane-cli zip: 2 file(s) left out\n");
  // The files that could be read are whole; the one that failed has no entry at all.
  EXPECT_EQ(Names("C/t.zip"), (std::vector<std::string>{"a.txt", "sub/b.txt"}));
  ExpectPeersAccept("C/t.zip");
}

TEST_F(CliZipTest, NothingToAddWritesNoArchive) {
  MakeTree();
  struct TRow {
    const char* what;
    const char* args;
  } rows[] = {{"every name missing", "../t.zip none.txt '*.none'"},
              {"a pattern that matches nothing", "../t.zip '*.none'"}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    // Both rows must leave t.zip absent, as the second would otherwise run as an update of the
    // first one's archive.
    TRun r = Cli(row.args);
    EXPECT_EQ(r.Status, 2) << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("kolvane-cli zip: nothing to do: no file to add"), std::string::npos) << r.Err;
    EXPECT_FALSE(HostExists("C/t.zip"));
  }
  // An existing archive stays as it was.
  ASSERT_EQ(Cli("../t.zip a.txt").Status, 0);
  const std::string before = ReadHostFile("C/t.zip");
  TRun r = Cli("../t.zip none.txt");
  EXPECT_EQ(r.Status, 2);
  // The note in brackets belongs to the case where an archive exists; the byte comparison below
  // holds the program to it.
  EXPECT_NE(r.Err.find("nothing to do: no file to add (the archive is unchanged)"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadHostFile("C/t.zip"), before);
}

}  // namespace
}  // namespace kolvane
