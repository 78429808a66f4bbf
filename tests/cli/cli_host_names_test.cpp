// A hostile but legal home folder, made at test time, through kolvane-cli as a process:
// names with every character Windows cannot carry, case twins, 30 levels of folders,
// dot-files and dot-folders. Zipped, backed up, unzipped and restored, with Info-ZIP and
// with kolvane-cli, the tree comes back byte for byte under its real names (diff -r).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

// The tree below Home, relative host names. Every file's content is its own name, so a file
// landing under another name never passes the comparison.
std::vector<std::string> HostileNames() {
  std::vector<std::string> names = {
      "meeting 10:30.txt", "a?b", "x|y", "q\"t\"", "back\\slash.txt", "tab\tname", "star*", "<angle>",
      "trailing.", "trailing ", "ctrl\x01\x1F", "line\nfeed", "what?.txt",
      "Notes.txt", "notes.txt", "Docs/one.txt", "docs/one.txt",  // case twins, files and folders
      ".bashrc", ".config/app/settings.ini", ".ssh/known_hosts", "..double", "odd:dir?/inner|file",
      "trailing dir./x", "plain.txt",
  };
  std::string deep = "deep";
  for (int level = 1; level <= 30; ++level) deep += "/l" + std::to_string(level);
  names.push_back(deep + "/bottom.txt");
  names.push_back(deep + "/.hidden-looking");
  return names;
}

class CliHostNamesTest : public testing::CliSandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    for (const std::string& n : HostileNames()) WriteHostFile("C/Home/" + n, "content of " + n + "\n");
  }

  TRun Run(const std::string& command) { return testing::RunIn(HostPath("C"), command, HostPath("stderr.txt")); }

  // diff -r of two host folders below the root: nothing printed, status 0.
  void ExpectSameTree(const std::string& a, const std::string& b) {
    TRun d = Run("diff -r " + ShellQuote(HostPath(a)) + " " + ShellQuote(HostPath(b)));
    EXPECT_EQ(d.Status, 0) << a << " vs " << b << "\n" << d.Out << d.Err;
  }

  // The names an archive stores, read by Python's zipfile.
  std::set<std::string> StoredNames(const std::string& archive) {
    return testing::StoredNamesOf(HostPath(archive), HostPath("C"), HostPath("stderr.txt"));
  }
};

TEST_F(CliHostNamesTest, ZipStoresRealNamesAndBothUnzipsGiveTheTreeBack) {
  TRun z = Cli("zip h.zip -r Home");
  ASSERT_EQ(z.Status, 0) << z.Err;
  EXPECT_EQ(z.Out, std::to_string(HostileNames().size()) + " file(s) zipped.\n");
  EXPECT_EQ(z.Err, "");
  std::set<std::string> expected;
  for (const std::string& n : HostileNames()) expected.insert("Home/" + n);
  EXPECT_EQ(StoredNames("C/h.zip"), expected);

  // Info-ZIP keeps control characters only with -^.
  ASSERT_EQ(Run("unzip -q -^ h.zip -d byunzip").Status, 0);
  ExpectSameTree("C/Home", "C/byunzip/Home");
  TRun u = Cli("unzip h.zip -d bykolvane");
  ASSERT_EQ(u.Status, 0) << u.Err;
  ExpectSameTree("C/Home", "C/bykolvane/Home");
}

// An archive Info-ZIP made on Linux, what?.txt in the middle: every entry extracts under its
// real name (once the whole extraction stopped at what?.txt).
TEST_F(CliHostNamesTest, InfoZipArchiveExtractsUnderRealNames) {
  ASSERT_EQ(Run("zip -qr iz.zip Home").Status, 0);
  TRun u = Cli("unzip iz.zip -d out");
  ASSERT_EQ(u.Status, 0) << u.Err;
  ExpectSameTree("C/Home", "C/out/Home");
  // A pattern's '?' takes a spelled character whole.
  TRun one = Cli("unzip iz.zip -d one 'Home/what?.txt'");
  ASSERT_EQ(one.Status, 0) << one.Err;
  EXPECT_EQ(ReadHostFile("C/one/Home/what?.txt"), "content of what?.txt\n");
  EXPECT_EQ(one.Out, "1 file(s) unzipped.\n");
  // A name typed with a ':' names that entry.
  TRun two = Cli("unzip iz.zip -d two 'Home/meeting 10:30.txt' 'Home/odd:dir?/*'");
  ASSERT_EQ(two.Status, 0) << two.Err;
  EXPECT_EQ(ReadHostFile("C/two/Home/meeting 10:30.txt"), "content of meeting 10:30.txt\n");
  EXPECT_EQ(ReadHostFile("C/two/Home/odd:dir?/inner|file"), "content of odd:dir?/inner|file\n");
  // kolvane-cli list shows the real names, and so does its JSON.
  TRun json = Cli("list --json iz.zip");
  EXPECT_NE(json.Out.find("\"Home/meeting 10:30.txt\""), std::string::npos) << json.Out;
  TRun list = Cli("list iz.zip");
  EXPECT_NE(list.Out.find(" Home/meeting 10:30.txt\n"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find(" Home/back\\slash.txt\n"), std::string::npos) << list.Out;
}

// A set as the editor writes it (every file spelled in the path space, and a wildcard entry
// for the home folder, which takes the dot-files): backed up, then restored to the old places.
TEST_F(CliHostNamesTest, BackupAndRestoreOfTheSetGiveTheTreeBack) {
  std::vector<std::string> entries{"C:\\Home\\*.*"};
  for (const std::string& n : HostileNames()) {
    auto win = platform::ToWindowsPath(HostPath("C/Home/" + n));
    ASSERT_TRUE(win) << n;
    entries.push_back(*win);
  }
  WriteBackupSet("C:\\Kolvane\\Tree.bus", "C:\\Backups", entries);
  fs::create_directories(HostPath("C/Backups"));
  TRun b = Cli("backup Tree");
  ASSERT_EQ(b.Status, 0) << b.Err;
  // Each file, and the folder the set takes whole with its mode and time (not counted).
  EXPECT_EQ(b.Out.substr(b.Out.rfind('\n', b.Out.size() - 2) + 1),
            std::to_string(HostileNames().size()) + " file(s) backed up.\n");
  std::set<std::string> expected{"Home/"};
  for (const std::string& n : HostileNames()) expected.insert("Home/" + n);
  EXPECT_EQ(StoredNames("C/Backups/Tree.zip"), expected);

  fs::rename(HostPath("C/Home"), HostPath("C/Saved"));
  TRun r = Cli("restore Tree");
  ASSERT_EQ(r.Status, 0) << r.Err;
  ExpectSameTree("C/Saved", "C/Home");

  // Into another folder: each entry's folders below it, every name as the host had it.
  TRun to = Cli("restore Tree --to " + ShellQuote(HostPath("C/Elsewhere")));
  ASSERT_EQ(to.Status, 0) << to.Err;
  ExpectSameTree("C/Saved", "C/Elsewhere/Home");
}

// Updating: the case twin of a file already in the archive is another file, and a file
// written again replaces only its own entry.
TEST_F(CliHostNamesTest, UpdatesKeepCaseTwinsApart) {
  ASSERT_EQ(Cli("zip t.zip Home/Notes.txt").Status, 0);
  TRun add = Cli("zip t.zip Home/notes.txt");
  ASSERT_EQ(add.Status, 0) << add.Err;
  EXPECT_EQ(add.Out, "1 file(s) zipped.\n");
  EXPECT_EQ(StoredNames("C/t.zip"), (std::set<std::string>{"Home/Notes.txt", "Home/notes.txt"}));
  WriteHostFile("C/Home/notes.txt", "changed");
  fs::last_write_time(HostPath("C/Home/notes.txt"), fs::file_time_type::clock::now() + std::chrono::hours(1));
  ASSERT_EQ(Cli("zip t.zip Home/notes.txt").Status, 0);
  ASSERT_EQ(Cli("unzip t.zip -d out").Status, 0);
  EXPECT_EQ(ReadHostFile("C/out/Home/Notes.txt"), "content of Notes.txt\n");
  EXPECT_EQ(ReadHostFile("C/out/Home/notes.txt"), "changed");
}

// The archive is never stored in itself, but its case twin is another file and is stored.
TEST_F(CliHostNamesTest, TheArchivesCaseTwinIsStored) {
  WriteHostFile("C/Home/T.zip", "not the archive");
  TRun z = Cli("zip Home/t.zip -r Home");
  ASSERT_EQ(z.Status, 0) << z.Err;
  EXPECT_EQ(StoredNames("C/Home/t.zip").count("Home/T.zip"), 1u);
  EXPECT_EQ(StoredNames("C/Home/t.zip").count("Home/t.zip"), 0u);
}

}  // namespace
}  // namespace kolvane
