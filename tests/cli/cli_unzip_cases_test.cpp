// kolvane-cli unzip and zip at the cases where the peers' behaviour is the rule: a pattern
// that matches nothing, names alike but for case on a drive that ignores case, replacing a
// read-only file, an archive that is a symbolic link, a backslash in a name, and names too
// long for the host.
#include <gtest/gtest.h>

#include <sys/stat.h>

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
using testing::RunCommand;
using testing::ShellQuote;

using TRun = testing::TCliRun;

class CliUnzipCasesTest : public testing::CliSandbox {
 protected:
  // An archive made by Python's zipfile: each entry's name, data and maker (3 Unix, 0 DOS).
  void PythonZip(const std::string& relative, const std::vector<std::tuple<std::string, std::string, int>>& entries) {
    std::string script = "import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n";
    for (const auto& [name, data, host] : entries) {
      script += "    i = zipfile.ZipInfo(" + PyString(name) + ", (2020, 5, 17, 13, 45, 10))\n";
      script += "    i.create_system = " + std::to_string(host) + "\n";
      script += "    z.writestr(i, " + PyString(data) + ")\n";
    }
    WriteHostFile("script.py", script);
    ASSERT_EQ(RunCommand("python3 " + Q("script.py") + " " + Q(relative)), 0);
  }
  static std::string PyString(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\\' ? std::string("\\\\") : c == '\'' ? std::string("\\'") : std::string(1, c);
    return out + "'";
  }
};

// Regression: a pattern that matched nothing ended the run with status 0 (Info-ZIP: 11).
TEST_F(CliUnzipCasesTest, APatternThatMatchesNothingIsNamedAndFails) {
  WriteHostFile("C/t.zip", BuildZip({{"a.txt", "alpha"}, {"sub/b.txt", "beta"}}));
  TRun none = Cli("unzip t.zip -d out 'nomatch*'");
  EXPECT_EQ(none.Status, 1);
  EXPECT_EQ(none.Err, "kolvane-cli unzip: no entry matches nomatch*\n");
  EXPECT_FALSE(HostExists("C/out/a.txt"));
  // What matches is still extracted; each pattern that does not is named.
  TRun some = Cli("unzip t.zip -d out2 '*.txt' nomatch 'x?'");
  EXPECT_EQ(some.Status, 1);
  EXPECT_EQ(some.Out, "2 file(s) unzipped.\n");
  EXPECT_EQ(some.Err, "kolvane-cli unzip: no entry matches nomatch\nkolvane-cli unzip: no entry matches x?\n");
  EXPECT_EQ(ReadHostFile("C/out2/sub/b.txt"), "beta");
  TRun all = Cli("unzip t.zip -d out3 a.txt 'sub/*'");
  EXPECT_EQ(all.Status, 0) << all.Err;
  EXPECT_EQ(all.Err, "");
  // The peer agrees that this is an error.
  EXPECT_NE(RunCommand("cd " + Q("C") + " && unzip -qo t.zip 'nomatch*' -d peer 2>/dev/null"), 0);
}

// Regression: on a drive with case=ignore, Case.txt and case.txt were written as two files.
TEST_F(CliUnzipCasesTest, NamesAlikeButForCaseAreOneFileOnADriveThatIgnoresCase) {
  fs::create_directories(HostPath("E"));
  std::ofstream(HostPath("config/drives.ini"), std::ios::app)
      << "[E]\npath=" << HostPath("E") << "\ntype=fixed\ncase=ignore\n";
  WriteHostFile("C/c.zip", BuildZip({{"Case.txt", "upper"}, {"case.txt", "lower"}}));
  TRun keep = Cli("unzip c.zip -d " + Q("E/out"));
  EXPECT_EQ(keep.Status, 0) << keep.Err;
  EXPECT_EQ(keep.Out, "1 file(s) unzipped.\n");  // the second is the first file again: kept
  TRun replace = Cli("unzip -o c.zip -d " + Q("E/out"));
  EXPECT_EQ(replace.Status, 0) << replace.Err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(HostPath("E/out"))) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Case.txt"});
  EXPECT_EQ(ReadHostFile("E/out/Case.txt"), "lower");
  // Elsewhere they stay two files.
  EXPECT_EQ(Cli("unzip c.zip -d out").Out, "2 file(s) unzipped.\n");
  EXPECT_EQ(ReadHostFile("C/out/Case.txt"), "upper");
  EXPECT_EQ(ReadHostFile("C/out/case.txt"), "lower");
}

// Regression: -o refused to replace a read-only file ("permission denied"), which
// Info-ZIP's unzip replaces; without -o it is kept.
TEST_F(CliUnzipCasesTest, OverwriteReplacesAReadOnlyFile) {
  WriteHostFile("C/t.zip", BuildZip({{"a.txt", "new"}}));
  WriteHostFile("C/out/a.txt", "old");
  fs::permissions(HostPath("C/out/a.txt"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  TRun kept = Cli("unzip t.zip -d out");
  EXPECT_EQ(kept.Status, 0) << kept.Err;
  EXPECT_EQ(ReadHostFile("C/out/a.txt"), "old");
  TRun replaced = Cli("unzip -o t.zip -d out");
  EXPECT_EQ(replaced.Status, 0) << replaced.Err;
  EXPECT_EQ(replaced.Out, "1 file(s) unzipped.\n");
  EXPECT_EQ(ReadHostFile("C/out/a.txt"), "new");
  // A folder in the way still fails the entry alone.
  fs::remove(HostPath("C/out/a.txt"));
  fs::create_directories(HostPath("C/out/a.txt"));
  EXPECT_EQ(Cli("unzip -o t.zip -d out").Status, 1);
}

// Regression: updating an archive that is a symbolic link put a regular file in the link's
// place and left the file it pointed at as it was (Info-ZIP updates through the link).
TEST_F(CliUnzipCasesTest, AnArchiveThatIsALinkIsUpdatedThroughIt) {
  WriteHostFile("C/src/a.txt", "alpha");
  WriteHostFile("C/src/b.txt", "beta");
  fs::create_directories(HostPath("C/real"));
  ASSERT_EQ(Cli("zip real/arch.zip src/a.txt").Status, 0);
  fs::create_symlink("real/arch.zip", HostPath("C/link.zip"));
  TRun update = Cli("zip link.zip src/b.txt");
  ASSERT_EQ(update.Status, 0) << update.Err;
  EXPECT_TRUE(fs::is_symlink(HostPath("C/link.zip")));
  EXPECT_EQ(fs::read_symlink(HostPath("C/link.zip")), "real/arch.zip");
  const std::string names = CaptureCommand("unzip -Z1 " + Q("C/real/arch.zip"));
  EXPECT_EQ(names, "src/a.txt\nsrc/b.txt\n");
  EXPECT_EQ(Cli("test link.zip").Status, 0);
}

// Regression: a '\' in a name from a Unix maker (or any maker but DOS and Windows) was taken
// for a folder separator; unzip and 7-Zip keep it in the name.
TEST_F(CliUnzipCasesTest, ABackslashSeparatesFoldersOnlyInNamesOfDosAndWindowsMakers) {
  PythonZip("C/b.zip", {{"unix\\name.txt", "3", 3},
                        {"mac\\name.txt", "19", 19},
                        {"dos\\name.txt", "0", 0},
                        {"hpfs\\name.txt", "6", 6},
                        {"ntfs\\name.txt", "10", 10},
                        {"vfat\\name.txt", "14", 14}});
  TRun list = Cli("list b.zip");
  ASSERT_EQ(list.Status, 0) << list.Err;
  for (const char* shown : {"  unix\\name.txt\n", "  mac\\name.txt\n", "  dos/name.txt\n", "  hpfs/name.txt\n",
                            "  ntfs/name.txt\n", "  vfat/name.txt\n"})
    EXPECT_NE(list.Out.find(shown), std::string::npos) << shown << list.Out;
  TRun un = Cli("unzip b.zip -d out");
  ASSERT_EQ(un.Status, 0) << un.Err;
  EXPECT_EQ(ReadHostFile("C/out/unix\\name.txt"), "3");
  EXPECT_EQ(ReadHostFile("C/out/mac\\name.txt"), "19");
  for (const char* folder : {"dos", "hpfs", "ntfs", "vfat"})
    EXPECT_TRUE(HostExists(std::string("C/out/") + folder + "/name.txt")) << folder;
  // The peers keep the Unix maker's backslash too.
  fs::create_directories(HostPath("C/peer"));
  // (unzip warns, with status 1, that the DOS maker's names use backslashes.)
  RunCommand("cd " + Q("C/peer") + " && unzip -q ../b.zip 2>/dev/null");
  ASSERT_EQ(RunCommand("cd " + Q("C/peer") + " && 7zz x -o7z ../b.zip >/dev/null"), 0);
  EXPECT_TRUE(HostExists("C/peer/unix\\name.txt"));
  EXPECT_TRUE(HostExists("C/peer/7z/unix\\name.txt"));
}

// Regression: one entry nested 8,000 folders deep took 15 s and 195 MB in unzip, making
// folder after folder, each looked up from the root, before the name failed. A name too
// long for the host is refused before any folder is made; one that fits is made.
TEST_F(CliUnzipCasesTest, NamesTooLongForTheHostAreRefusedBeforeAnyFolderIsMade) {
  std::string deep, fits;
  for (int i = 0; i < 8000; ++i) deep += "a/";
  for (int i = 0; i < 1000; ++i) fits += "a/";
  PythonZip("C/deep.zip", {{deep + "f.txt", "deep", 3},
                           {fits + "f.txt", "fits", 3},
                           {"d/" + std::string(256, 'n'), "long", 3},
                           {"e/" + std::string(255, 'n'), "255", 3}});
  TRun un = Cli("unzip deep.zip -d out");
  EXPECT_EQ(un.Status, 1);
  EXPECT_EQ(un.Out.rfind("2 file(s) unzipped.\n"), un.Out.size() - 20);
  EXPECT_NE(un.Out.find("a/f.txt failed: name too long.\n"), std::string::npos);
  EXPECT_NE(un.Out.find("nnnn failed: name too long.\n"), std::string::npos);
  // The deep entry shares the other's folders: none of its own below them was made.
  EXPECT_FALSE(HostExists("C/out/" + fits + "a"));
  EXPECT_TRUE(HostExists("C/out/" + fits + "f.txt"));
  EXPECT_FALSE(HostExists("C/out/d"));
  EXPECT_EQ(ReadHostFile("C/out/e/" + std::string(255, 'n')), "255");
}

}  // namespace
}  // namespace kolvane
