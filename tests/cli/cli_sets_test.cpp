// kolvane-cli's backup-set commands run as a process in the sandbox: the archive and the
// history line are those the window's toolkit-free code makes, the exit statuses, and that
// without a terminal no question is asked and the command stops with its reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

// First: its zlib calls must not meet the engine's own deflate names declared later.
#include "zip/read/reader_support.h"

#include "app/core/backup_set.h"
#include "app/core/engine_setup.h"
#include "app/core/history.h"
#include "app/core/locale_text.h"
#include "app/core/restore_run.h"
#include "app/core/settings.h"
#include "app/core/synch_run.h"
#include "app/core/synch_set.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "support/cli_fixture.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::CaptureCommand;
using testing::Incompressible;
using testing::ShellQuote;

using TRun = testing::TCliRun;

class CliSetsTest : public testing::CliSandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    WriteHostFile("C/Data/a.txt", "alpha\n");
    WriteHostFile("C/Data/b.doc", std::string(40000, 'b') + "tail");
    WriteHostFile("C/Data/c.doc", "see");
    WriteHiddenHostFile("C/Data/.secret", "hidden");
    WriteHostFile("C/Data/sub/deep.doc", "not matched by a wildcard of C:\\Data");
    WriteHostFile("C/Other/d.txt", "delta");
    fs::create_directories(HostPath("C/Backups"));
  }

  // Runs kolvane-cli; stdin is `input` through a file (no terminal), or /dev/null.
  TRun Cli(const std::string& args, const std::string& input = "") {
    testing::TCliCall call;
    if (!input.empty()) call.Input = input;
    return CliSandbox::Cli(args, call);
  }

  // Saves a set as the editor does.
  void SaveSet(const std::string& name, const std::string& destination, const std::vector<std::string>& entries) {
    WriteBackupSet("C:\\Kolvane\\" + name + ".bus", destination, entries);
  }
  void SaveWeekly(const std::string& name = "Weekly Backup", const std::string& destination = "C:\\Backups") {
    SaveSet(name, destination, {"C:\\Data\\*.doc", "C:\\Data\\a.txt", "C:\\Data\\.secret", "C:\\Other\\d.txt"});
  }

  // Backs up a set in this process the way the window does.
  TBackupRun WindowBackup(const std::string& setFile, bool overwrite = false) {
    const TBackupSet set = ReadBackupSet("C:\\Kolvane\\" + setFile);
    TZipWriter zip;
    ConfigureBackupWriter(zip);
    zip.OnStartZip = SkipHiddenFile;
    return RunBackup(zip, ArchivePath(set.Destination, setFile), set.Entries, overwrite);
  }

  // Restores an archive in this process the way the window's "Restore" does: to the listed
  // places, or into one folder.
  int32_t WindowRestore(const std::string& archive, const std::string& folder = "") {
    TZipWriter zip;
    ConfigureBackupWriter(zip);
    zip.RecreateDirs = folder.empty();
    zip.SetDestDir(folder);
    zip.DoAll = true;
    zip.OverwriteMode = Always;
    zip.SetZipName(archive);
    return zip.UnZip();
  }

  // The files below a host folder, relative name -> content.
  std::map<std::string, std::string> Tree(const std::string& relative) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(HostPath(relative)))
      if (e.is_regular_file())
        files[fs::relative(e.path(), HostPath(relative)).string()] = testing::ReadWholeHostFile(e.path().string());
    return files;
  }

  std::vector<std::string> History() { return ReadHistory("C:\\Kolvane\\backup.mru"); }
};

// The exit status of a backup of the test sets: the run finished, and the hidden file the
// set names was left out by the hidden-file rule, which never makes a run exit 1.
constexpr int kHiddenLeftOut = 0;

const std::map<std::string, std::string> kBackedUpFiles = {
    {"a.txt", "alpha\n"}, {"b.doc", std::string(40000, 'b') + "tail"}, {"c.doc", "see"}, {"d.txt", "delta"}};

TEST_F(CliSetsTest, CliBackupIsTheWindowsArchiveAndEachRestoresTheOther) {
  SaveWeekly();
  SaveWeekly("Twin", "C:\\Other");
  TRun r = Cli("backup 'Weekly Backup'");
  // The hidden file and the sub-folder stay out; the hidden file, left out by a rule, is
  // named only under -v and the exit status stays 0.
  ASSERT_EQ(r.Status, kHiddenLeftOut) << r.Err;
  EXPECT_EQ(r.Out, "4 file(s) backed up.\n");
  EXPECT_EQ(r.Err, "");
  const TBackupRun window = WindowBackup("Twin.bus");
  ASSERT_TRUE(window.Written) << window.Error;
  EXPECT_EQ(window.Count, 4);
  // Same entries, same engine settings: byte for byte the same archive.
  EXPECT_EQ(ReadHostFile("C/Backups/Weekly Backup.zip"), ReadHostFile("C/Other/Twin.zip"));

  // The CLI's archive through the window's restore, into one folder.
  fs::create_directories(HostPath("C/FromCli"));
  EXPECT_EQ(WindowRestore("C:\\Backups\\Weekly Backup.zip", "C:\\FromCli"), 4);
  EXPECT_EQ(Tree("C/FromCli"), kBackedUpFiles);
  // The window's archive through the CLI's restore, into a folder it creates: each file
  // below it under its stored folders; with --flat all in it, as the window's "New" does.
  r = Cli("restore Twin --to " + ShellQuote(HostPath("C/FromWindow")));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "4 file(s) restored.\n");
  std::map<std::string, std::string> kept;
  for (const auto& [name, bytes] : kBackedUpFiles) kept[(name == "d.txt" ? "Other/" : "Data/") + name] = bytes;
  EXPECT_EQ(Tree("C/FromWindow"), kept);
  r = Cli("restore Twin --flat --to " + ShellQuote(HostPath("C/FlatFromWindow")));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Tree("C/FlatFromWindow"), kBackedUpFiles);

  // Restoring to the listed places puts every file back where it was.
  fs::remove_all(HostPath("C/Data"));
  fs::remove_all(HostPath("C/Other/d.txt"));
  r = Cli("restore 'weekly backup'");  // set names ignore letter case, as Windows file names do
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "4 file(s) restored.\n");
  EXPECT_EQ(ReadHostFile("C/Data/b.doc"), kBackedUpFiles.at("b.doc"));
  EXPECT_EQ(ReadHostFile("C/Other/d.txt"), "delta");
  EXPECT_FALSE(HostExists("C/Data/.secret"));
}

// A set's backups store links as links unless the set's "Follow Links" value asks for the
// targets; the .bus file is not touched by the setting.
TEST_F(CliSetsTest, ASetStoresLinksAsLinksUnlessItsSettingFollowsThem) {
  ASSERT_EQ(::symlink("a.txt", HostPath("C/Data/link.doc").c_str()), 0);
  SaveSet("Links", "C:\\Backups", {"C:\\Data\\link.doc"});
  const std::string setFile = ReadHostFile("C/Kolvane/Links.bus");
  const std::string view =
      "python3 -c " + ShellQuote("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); i = z.infolist()[0]; "
                                 "print('%o %s' % (i.external_attr >> 16, z.read(i).decode().strip()))") +
      " " + ShellQuote(HostPath("C/Backups/Links.zip"));
  TRun r = Cli("backup Links");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(CaptureCommand(view), "120777 a.txt\n");
  ASSERT_TRUE(WriteSetFollowsLinks("Links", true));
  EXPECT_TRUE(ReadSetFollowsLinks("links") || ReadSetFollowsLinks("Links"));
  r = Cli("backup Links --overwrite");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(CaptureCommand(view), "100644 alpha\n");
  EXPECT_EQ(ReadHostFile("C/Kolvane/Links.bus"), setFile);
}

// --split-big deflates a large file in pieces: another archive, the same file restored.
TEST_F(CliSetsTest, BackupSplitBigRestoresTheSameFile) {
  std::string big;
  for (unsigned i = 0; big.size() < (5u << 20); ++i) big += std::string("record ") + std::to_string(i * 7919u % 100003u) + "\n";
  WriteHostFile("C/Data/big.doc", big);
  SaveSet("Big", "C:\\Backups", {"C:\\Data\\big.doc"});
  ASSERT_EQ(Cli("backup Big -j 1").Status, 0);
  const std::string plain = ReadHostFile("C/Backups/Big.zip");
  TRun r = Cli("backup Big --overwrite --split-big");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "1 file(s) backed up.\n");
  EXPECT_FALSE(ReadHostFile("C/Backups/Big.zip") == plain);
  EXPECT_EQ(testing::RunCommand("unzip -tq " + ShellQuote(HostPath("C/Backups/Big.zip")) + " >/dev/null"), 0);
  fs::remove(HostPath("C/Data/big.doc"));
  r = Cli("restore Big");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(ReadHostFile("C/Data/big.doc") == big);
}

TEST_F(CliSetsTest, EveryRunThatReachedTheWriterAddsTheHistoryLine) {
  SaveWeekly();
  const std::string before = HistoryLineNow("Weekly Backup");
  ASSERT_EQ(Cli("backup 'Weekly Backup'").Status, kHiddenLeftOut);
  const std::string after = HistoryLineNow("Weekly Backup");
  std::vector<std::string> lines = History();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0] == before || lines[0] == after) << lines[0];
  EXPECT_EQ(lines[0].rfind("  Weekly Backup   -   ", 0), 0u) << lines[0];

  // A second run with nothing new says why it stored nothing; only the hidden file is told.
  TRun again = Cli("backup 'Weekly Backup'");
  EXPECT_EQ(again.Status, kHiddenLeftOut);
  EXPECT_EQ(again.Out, "0 file(s) backed up. Nothing changed since the last backup.\n");
  ASSERT_EQ(History().size(), 2u);

  // A run the writer failed (disk 2 of a floppy set cannot be asked for) is recorded too.
  MapDrive('A', "A", platform::DriveType::Removable, 60000);
  ASSERT_TRUE(platform::SaveDriveMap());
  SaveSet("Floppy", "A:\\", {"C:\\Data\\*.doc", "C:\\Data\\a.txt"});
  WriteHostFile("C/Data/big.doc", Incompressible(200000));
  TRun r = Cli("backup Floppy");
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Out, "0 file(s) backed up.\n");
  EXPECT_NE(r.Err.find("Please insert disk 2 of the multi-disk set."), std::string::npos) << r.Err;
  lines = History();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("  Floppy   -   ", 0), 0u) << lines[0];

  // "history" shows the runs newest first, each as its history line and how it ended.
  r = Cli("history");
  EXPECT_EQ(r.Status, 0);
  std::istringstream shown(r.Out);
  for (const char* set : {"Floppy", "Weekly Backup", "Weekly Backup"}) {
    std::string line;
    ASSERT_TRUE(std::getline(shown, line)) << r.Out;
    EXPECT_EQ(line.rfind("  " + std::string(set) + "   -   ", 0), 0u) << line;
    EXPECT_NE(line.find("   backup "), std::string::npos) << line;
  }
}

// Refusals: each stops with status 2 and its reason, writes no archive and no history line.
TEST_F(CliSetsTest, RefusalsStopWithTheirReason) {
  SaveWeekly();
  SaveSet("Empty", "C:\\Backups", {});
  SaveSet("Lost", "C:\\Nowhere", {"C:\\Data\\a.txt"});
  SaveSet("Unbacked", "C:\\Backups", {"C:\\Data\\a.txt"});
  SaveSet("Floppy", "A:\\", {"C:\\Data\\a.txt"});
  MapDrive('A', "A", platform::DriveType::Removable, 20479);  // one byte short of the room asked for
  ASSERT_TRUE(platform::SaveDriveMap());
  WriteHostFile("A/KEEP.TXT", "x");
  WriteHostFile("C/Kolvane/Inside/Escape.bus", "C:\\Backups\r\nC:\\Data\\a.txt\r\n");
  struct TRow {
    std::string Args;
    std::string Err;
  } rows[] = {
      {"backup", "no set given"},
      {"backup Missing", "no backup set \"Missing\""},
      {"backup Inside/Escape", "is not a set name"},
      {"backup 'Inside\\Escape'", "is not a set name"},
      {"backup ..", "is not a set name"},
      {"backup 'C:Weekly'", "is not a set name"},
      {"backup Empty", "Nothing To Backup: Please select backup set."},
      {"backup Lost", "Backup Directory Not Found: Unable to access backup directory " + HostPath("C/Nowhere") + "."},
      {"backup Floppy", "Disk full: Delete files and continue?"},
      {"backup Weekly --bogus", "unknown option --bogus"},
      {"restore Unbacked", "Restore Error: Backup file not found"},
      {"restore 'Weekly Backup' --overwrite --never", "exclude each other"},
      {"test --set Unbacked", "Test Error: Backup file not found"},
      {"synch Unbacked", "Restore Error: Backup file not found"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Args);
    TRun r = Cli(row.Args);
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Out.find("backed up"), std::string::npos) << r.Out;
    EXPECT_NE(r.Err.find(row.Err), std::string::npos) << r.Err;
  }
  EXPECT_TRUE(History().empty());
  EXPECT_TRUE(fs::is_empty(HostPath("C/Backups")));
  EXPECT_EQ(ReadHostFile("A/KEEP.TXT"), "x");  // nothing deleted without asking
  EXPECT_FALSE(HostExists("A/Floppy.zip"));
}

TEST_F(CliSetsTest, RestoreWithoutATerminalAsksNothing) {
  SaveWeekly();
  ASSERT_EQ(Cli("backup 'Weekly Backup'").Status, kHiddenLeftOut);
  WriteHostFile("C/Data/a.txt", "changed");

  // A file that exists would need the overwrite question: a clear stop, the file untouched,
  // however the answer would have been typed.
  TRun r = Cli("restore 'Weekly Backup'", "a\na\na\na\n");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find(HostPath("C/Data/a.txt") + " exists"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("--overwrite or --never"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out.find("restored"), std::string::npos);
  EXPECT_EQ(ReadHostFile("C/Data/a.txt"), "changed");

  r = Cli("restore 'Weekly Backup' --never");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadHostFile("C/Data/a.txt"), "changed");

  // Only the named entries, and one that is not in the archive stops before anything.
  r = Cli("restore 'Weekly Backup' --overwrite 'C:\\Data\\a.txt' 'C:\\Data\\nothere.txt'");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find(HostPath("C/Data/nothere.txt") + " is not in"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadHostFile("C/Data/a.txt"), "changed");
  WriteHostFile("C/Data/c.doc", "changed too");
  r = Cli("restore 'Weekly Backup' --overwrite " + ShellQuote(HostPath("C/Data/a.txt")));
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "1 file(s) restored.\n");
  EXPECT_EQ(ReadHostFile("C/Data/a.txt"), "alpha\n");
  EXPECT_EQ(ReadHostFile("C/Data/c.doc"), "changed too");
}

TEST_F(CliSetsTest, RestoreToAFolderKeepsTwoFilesOfOneNameApart) {
  WriteHostFile("C/Data/a/x.txt", "from a");
  WriteHostFile("C/Data/b/x.txt", "from b");
  WriteHostFile("C/Data/b/y.txt", "why");
  SaveSet("Twins", "C:\\Backups", {"C:\\Data\\a\\x.txt", "C:\\Data\\b\\x.txt", "C:\\Data\\b\\y.txt"});
  ASSERT_EQ(Cli("backup Twins").Status, 0);

  TRun r = Cli("restore Twins --to " + ShellQuote(HostPath("C/Out")));
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "3 file(s) restored.\n");
  EXPECT_EQ(Tree("C/Out"), (std::map<std::string, std::string>{
                               {"Data/a/x.txt", "from a"}, {"Data/b/x.txt", "from b"}, {"Data/b/y.txt", "why"}}));

  // Flat, the first x.txt is written and the second named, never written over it (exit 1).
  // (Which comes first is the archive's name order, which cannot tell them apart.)
  for (const char* mode : {"", "--overwrite ", "--never "}) {
    SCOPED_TRACE(mode);
    fs::remove_all(HostPath("C/Flat"));
    r = Cli(std::string("restore Twins ") + mode + "--flat --to " + ShellQuote(HostPath("C/Flat")));
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_EQ(r.Out, "2 file(s) restored.\n");
    EXPECT_NE(r.Err.find(kFlatNameTaken), std::string::npos) << r.Err;
    const std::string first = ReadHostFile("C/Flat/x.txt");
    EXPECT_TRUE(first == "from a" || first == "from b") << first;
    EXPECT_NE(r.Err.find(first == "from a" ? "b\\x.txt" : "a\\x.txt"), std::string::npos) << r.Err;
    EXPECT_EQ(Tree("C/Flat"), (std::map<std::string, std::string>{{"x.txt", first}, {"y.txt", "why"}}));
  }
  EXPECT_EQ(Cli("restore Twins --flat").Status, 2);  // --flat needs --to
}

TEST_F(CliSetsTest, AnEntryThatCannotBeWrittenFailsAloneAndIsNamed) {
  WriteHostFile("C/Data/a/x.txt", "from a");
  WriteHostFile("C/Data/b/x.txt", "from b");
  SaveSet("Twins", "C:\\Backups", {"C:\\Data\\a\\x.txt", "C:\\Data\\b\\x.txt"});
  ASSERT_EQ(Cli("backup Twins").Status, 0);
  // A file stands where the folder of the first entry must go.
  WriteHostFile("C/Out/Data/a", "in the way");
  TRun r = Cli("restore Twins --to " + ShellQuote(HostPath("C/Out")));
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_EQ(r.Out, "1 file(s) restored.\n");
  EXPECT_NE(r.Err.find("kolvane-cli restore: " + HostPath("C/Out/Data/a/x.txt") + " could not be written: the folder"),
            std::string::npos)
      << r.Err;
  EXPECT_EQ(ReadHostFile("C/Out/Data/b/x.txt"), "from b");
  EXPECT_EQ(ReadHostFile("C/Out/Data/a"), "in the way");
}

// True where script(1) can give a command a terminal.
bool HaveTerminal() { return testing::RunCommand("script -qec true /dev/null") == 0; }

// Runs kolvane-cli on a terminal made by script(1), typing `input`; stdout and stderr
// together.
TRun OnTerminal(const std::string& args, const std::string& input) {
  const std::string cli = std::string(KOLVANE_BIN_DIR) + "/kolvane-cli " + args;
  TRun r;
  r.Out = CaptureCommand("printf " + ShellQuote(input) + " | script -qec " + ShellQuote(cli) + " /dev/null",
                         &r.Status);
  return r;
}

TEST_F(CliSetsTest, OnATerminalTheOverwriteQuestionIsAsked) {
  if (!HaveTerminal()) GTEST_SKIP() << "no script(1) to make a terminal";
  SaveWeekly();
  ASSERT_EQ(Cli("backup 'Weekly Backup'").Status, kHiddenLeftOut);
  WriteHostFile("C/Data/a.txt", "changed");
  WriteHostFile("C/Data/c.doc", "changed");
  // "all" to the first question replaces that file and every later one without asking.
  TRun r = OnTerminal("restore 'Weekly Backup'", "all\n");
  EXPECT_EQ(r.Status, 0) << r.Out;
  EXPECT_NE(r.Out.find("A file of the same name exists in the destination folder."), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Overwrite " + HostPath("C/Data/a.txt") + ", or overwrite all files?"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("Overwrite " + HostPath("C/Data/c.doc")), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("4 file(s) restored."), std::string::npos) << r.Out;
  EXPECT_EQ(ReadHostFile("C/Data/a.txt"), "alpha\n");
  EXPECT_EQ(ReadHostFile("C/Data/c.doc"), "see");
}

// restore and unzip ask one overwrite question and take the same answers: yes, no, all,
// cancel (or "none"); the end of input cancels, so nothing is replaced unasked.
TEST_F(CliSetsTest, OnATerminalRestoreAndUnzipTakeTheSameOverwriteAnswers) {
  if (!HaveTerminal()) GTEST_SKIP() << "no script(1) to make a terminal";
  SaveWeekly();
  ASSERT_EQ(Cli("backup 'Weekly Backup'").Status, kHiddenLeftOut);
  const std::string unzip = "unzip " + ShellQuote(HostPath("C/Backups/Weekly Backup.zip")) + " -d " + ShellQuote(HostPath("C"));
  struct TRow {
    const char* Typed;
    const char* Content;  // of both changed files afterwards
    int Written;
    int Asked;
  } const rows[] = {
      {"y\nYES\ny\nyes\n", nullptr, 4, 4},
      {"n\nNo\nn\nno\n", "changed", 0, 4},
      {"maybe\nall\n", nullptr, 4, 2},  // not an answer: asked again
      {"c\n", "changed", 0, 1},
      {"none\n", "changed", 0, 1},
      {"", "changed", 0, 1},
  };
  for (const TRow& row : rows) {
    for (const bool restoring : {true, false}) {
      SCOPED_TRACE(std::string(restoring ? "restore " : "unzip ") + row.Typed);
      WriteHostFile("C/Data/a.txt", "changed");
      WriteHostFile("C/Data/c.doc", "changed");
      const TRun r = OnTerminal(restoring ? "restore 'Weekly Backup'" : unzip, row.Typed);
      EXPECT_NE(r.Out.find("A file of the same name exists in the destination folder."), std::string::npos) << r.Out;
      EXPECT_NE(r.Out.find(", or overwrite all files? [y]es, [n]o, [a]ll, [c]ancel:"), std::string::npos) << r.Out;
      EXPECT_NE(r.Out.find(std::to_string(row.Written) + (restoring ? " file(s) restored." : " file(s) unzipped.")),
                std::string::npos)
          << r.Out;
      size_t asked = 0;
      for (size_t at = r.Out.find(", or overwrite all files?"); at != std::string::npos;
           at = r.Out.find(", or overwrite all files?", at + 1))
        ++asked;
      EXPECT_EQ(asked, static_cast<size_t>(row.Asked)) << r.Out;
      EXPECT_EQ(ReadHostFile("C/Data/a.txt"), row.Content ? row.Content : "alpha\n");
      EXPECT_EQ(ReadHostFile("C/Data/c.doc"), row.Content ? row.Content : "see");
    }
  }
}

// A folder typed for restore --to, unzip -d and zip's archive is read alike by every command:
// relative or absolute, with "..", with a trailing "/", or (for --to) as a Windows path.
TEST_F(CliSetsTest, FoldersTypedInAnyFormNameTheSamePlace) {
  SaveWeekly();
  ASSERT_EQ(Cli("backup 'Weekly Backup'").Status, kHiddenLeftOut);
  const std::string archive = ShellQuote(HostPath("C/Backups/Weekly Backup.zip"));
  struct TRow {
    std::string Args;
    const char* Written;  // a file the command must have written, below the sandbox root
  } const rows[] = {
      {"restore 'Weekly Backup' --to Out1/", "C/Out1/Data/a.txt"},
      {"restore 'Weekly Backup' --to ./Data/../Out2", "C/Out2/Data/a.txt"},
      {"restore 'Weekly Backup' --to 'C:\\Out3'", "C/Out3/Data/a.txt"},
      {"restore 'Weekly Backup' --to " + ShellQuote(HostPath("C/Out4") + "/"), "C/Out4/Data/a.txt"},
      {"unzip " + archive + " -d Out5/", "C/Out5/Data/a.txt"},
      {"unzip " + archive + " -d ./Data/../Out6//", "C/Out6/Data/a.txt"},
      {"zip Out7/../new.zip Data/a.txt", "C/new.zip"},
  };
  fs::create_directories(HostPath("C/Out5"));
  fs::create_directories(HostPath("C/Out6"));
  fs::create_directories(HostPath("C/Out7"));
  for (const TRow& row : rows) {
    const TRun r = Cli(row.Args);
    EXPECT_EQ(r.Status, 0) << row.Args << "\n" << r.Err;
    EXPECT_TRUE(HostExists(row.Written)) << row.Args;
  }
  // A folder no drive holds is refused by name.
  const TRun r = Cli("unzip " + archive + " -d /nowhere-mapped");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("/nowhere-mapped is not on a mapped drive"), std::string::npos) << r.Err;
}

TEST_F(CliSetsTest, OnATerminalTheFloppyQuestionsAreAsked) {
  if (!HaveTerminal()) GTEST_SKIP() << "no script(1) to make a terminal";
  SaveSet("Floppy", "A:\\", {"C:\\Data\\a.txt"});
  MapDrive('A', "A", platform::DriveType::Removable, 30000);
  ASSERT_TRUE(platform::SaveDriveMap());
  WriteHostFile("A/OLD.DAT", std::string(15000, 'o'));  // leaves less than 20 KB free

  // No: nothing deleted, nothing written, no history line.
  TRun r = OnTerminal("backup Floppy", "n\n");
  EXPECT_EQ(r.Status, 2) << r.Out;
  EXPECT_NE(r.Out.find("Disk full: Delete files and continue?"), std::string::npos) << r.Out;
  EXPECT_TRUE(HostExists("A/OLD.DAT"));
  EXPECT_FALSE(HostExists("A/Floppy.zip"));
  EXPECT_TRUE(History().empty());

  // Yes: the root files go and the backup runs.
  r = OnTerminal("backup Floppy", "y\n");
  EXPECT_EQ(r.Status, 0) << r.Out;
  EXPECT_NE(r.Out.find("1 file(s) backed up."), std::string::npos) << r.Out;
  EXPECT_FALSE(HostExists("A/OLD.DAT"));
  EXPECT_TRUE(HostExists("A/Floppy.zip"));
  EXPECT_EQ(History().size(), 1u);

  // A set that needs a second disk asks for it; cancelling ends the run with 0 files.
  WriteHostFile("C/Data/big.doc", Incompressible(200000));
  SaveSet("Floppy", "A:\\", {"C:\\Data\\*.doc"});
  fs::remove(HostPath("A/Floppy.zip"));
  r = OnTerminal("backup Floppy", "c\n");
  EXPECT_EQ(r.Status, 2) << r.Out;
  EXPECT_NE(r.Out.find("Please insert disk 2 of the multi-disk set."), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("0 file(s) backed up."), std::string::npos) << r.Out;
  EXPECT_EQ(History().size(), 2u);
}

TEST_F(CliSetsTest, TestChecksEveryEntryOfTheSetsArchive) {
  SaveWeekly();
  ASSERT_EQ(Cli("backup 'Weekly Backup'").Status, kHiddenLeftOut);
  TRun r = Cli("test --set 'Weekly Backup'");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "All files check OK.\n");

  std::string zip = ReadHostFile("C/Backups/Weekly Backup.zip");
  const size_t data = zip.find("alpha\n");  // a.txt is too short to be deflated
  ASSERT_NE(data, std::string::npos);
  zip[data] ^= 1;
  WriteHostFile("C/Backups/Weekly Backup.zip", zip);
  r = Cli("test --set 'Weekly Backup'");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "Data\\a.txt failed: bad CRC.\nTest complete,  integrity test failed.\n");
  // "test ARCHIVE" is still the plain archive test.
  r = Cli("test " + ShellQuote(HostPath("C/Backups/Weekly Backup.zip")));
  EXPECT_EQ(r.Status, 1);
}

TEST_F(CliSetsTest, SynchWritesEachEntryToItsSecondaryLocation) {
  SaveSet("Laptop", "C:\\Backups", {"C:\\Data\\*.doc", "C:\\Data\\a.txt"});
  ASSERT_EQ(Cli("backup Laptop").Status, 0);
  // The backup listed the set, which made its synch set as a copy of the set file.
  EXPECT_EQ(ReadSynchSetLocations("C:\\Kolvane\\Laptop.syn"),
            (std::vector<std::string>{"C:\\Data\\*.doc", "C:\\Data\\a.txt"}));
  fs::create_directories(HostPath("C/Laptop/Docs"));
  fs::create_directories(HostPath("C/Laptop/Root"));
  WriteSynchSet("C:\\Kolvane\\Laptop.syn", {"C:\\Laptop\\Docs\\*.doc", "C:\\Laptop\\Root\\a.txt"});
  TRun r = Cli("synch Laptop");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "3 file(s) written.\n");
  EXPECT_EQ(Tree("C/Laptop"), (std::map<std::string, std::string>{{"Docs/b.doc", kBackedUpFiles.at("b.doc")},
                                                                  {"Docs/c.doc", "see"},
                                                                  {"Root/a.txt", "alpha\n"}}));
  // A second run meets the files it wrote: no terminal, so no question and a clear stop.
  r = Cli("synch Laptop");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("exists"), std::string::npos) << r.Err;
  // The stop names --never, which synch takes: it keeps the files already there.
  EXPECT_NE(r.Err.find("--never"), std::string::npos) << r.Err;
  WriteHostFile("C/Laptop/Root/a.txt", "kept");
  r = Cli("synch Laptop --never");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadHostFile("C/Laptop/Root/a.txt"), "kept");
  EXPECT_EQ(Cli("synch Laptop --overwrite").Status, 0);
  EXPECT_EQ(ReadHostFile("C/Laptop/Root/a.txt"), "alpha\n");

  // A synch set that no longer fits its set is replaced by a copy of the set file, whose
  // locations are the files' own folders: nothing is written over the originals.
  WriteSynchSet("C:\\Kolvane\\Laptop.syn", {"C:\\Laptop\\Docs\\*.doc"});
  WriteHostFile("C/Data/a.txt", "edited since the backup");
  r = Cli("synch Laptop --overwrite");
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_EQ(r.Out, "Backup set changed, rewriting synchronized files list.\n0 file(s) written.\n");
  EXPECT_NE(r.Err.find(kOwnFolderNotSynchronized), std::string::npos) << r.Err;
  EXPECT_EQ(ReadHostFile("C/Data/a.txt"), "edited since the backup");
}

TEST_F(CliSetsTest, SetsShowsEachSetWithItsTotals) {
  SaveWeekly();
  SaveSet("Empty", "A:\\", {});
  TRun r = Cli("sets");
  EXPECT_EQ(r.Status, 0) << r.Err;
  // 2 .doc files (the hidden file and the sub-folder do not count), then a.txt, the hidden
  // file named by its own entry (one file, 0 bytes) and d.txt.
  const int64_t bytes = 40004 + 3 + 6 + 5;
  // Destinations as the host paths behind the drives.
  EXPECT_EQ(r.Out, "Empty\n  Backup To: " + HostPath("A") + "\n  Selected Files - 0    Bytes - 0\n  Last backup: never\n"
                   "Weekly Backup\n  Backup To: " + HostPath("C/Backups") + "\n  Selected Files - 5    Bytes - " +
                       FormatThousands(bytes) + "\n  Last backup: never\n");
}

// Installed, the programs, help, menu entry and icon are in their places, and ProgramFolder
// without KOLVANE_HOME is the user's data folder, which gets the help file.
TEST_F(CliSetsTest, InstalledLayoutAndProgramFolder) {
  const fs::path build = fs::path(KOLVANE_BIN_DIR).parent_path();
  if (!fs::exists(build / "cmake_install.cmake")) GTEST_SKIP() << "no install script in " << build;
  const std::string prefix = HostPath("C/prefix");
  ASSERT_EQ(testing::RunCommand("cmake --install " + ShellQuote(build.string()) + " --prefix " + ShellQuote(prefix) +
                                " --component Unspecified"),
            0);
  for (const char* file : {"bin/kolvane-cli", "share/kolvane/kolvane.HLP", "share/applications/kolvane.desktop",
                           "share/icons/hicolor/scalable/apps/kolvane.svg"})
    EXPECT_TRUE(fs::exists(prefix + "/" + file)) << file;
  const std::string desktop = testing::ReadWholeHostFile(prefix + "/share/applications/kolvane.desktop");
  EXPECT_EQ(desktop.rfind("[Desktop Entry]\n", 0), 0u);
  for (const char* key : {"\nType=Application\n", "\nName=Kolvane\n", "\nExec=kolvane\n", "\nIcon=kolvane\n"})
    EXPECT_NE(desktop.find(key), std::string::npos) << key;

  const std::string cli = ShellQuote(prefix + "/bin/kolvane-cli");
  const std::string data = HostPath("C/Users/tester/.local/share/kolvane");
  fs::create_directories(data);
  std::ofstream(data + "/Home.bus") << "C:\\Backups\r\nC:\\Data\\a.txt\r\n";
  int status = -1;
  std::string out = CaptureCommand("env -u KOLVANE_HOME " + cli + " sets 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.rfind("Home\n", 0), 0u) << out;
  // Listing only reads; the first command that writes gives the data folder its help file.
  EXPECT_FALSE(fs::exists(data + "/kolvane.HLP"));
  CaptureCommand("env -u KOLVANE_HOME " + cli + " backup Home 2>&1");
  EXPECT_TRUE(fs::exists(data + "/kolvane.HLP"));
  // XDG_DATA_HOME names another data folder; KOLVANE_HOME still wins over both. The read-only
  // commands name it without making it.
  const std::string xdg = "env -u KOLVANE_HOME XDG_DATA_HOME=" + ShellQuote(HostPath("C/xdg")) + " " + cli;
  for (const char* readOnly : {" sets 2>&1", " history 2>&1", " sets --json 2>&1", " history --json 2>&1"}) {
    out = CaptureCommand(xdg + readOnly, &status);
    EXPECT_EQ(status, 0) << readOnly << out;
    EXPECT_FALSE(fs::exists(HostPath("C/xdg/kolvane"))) << readOnly;
  }
  out = CaptureCommand(xdg + " sets 2>&1");
  EXPECT_NE(out.find("no backup sets in " + HostPath("C/xdg/kolvane")), std::string::npos) << out;
  CaptureCommand(xdg + " backup Home 2>&1");
  EXPECT_TRUE(fs::exists(HostPath("C/xdg/kolvane/kolvane.HLP")));
  out = CaptureCommand(cli + " sets 2>&1");
  EXPECT_NE(out.find("no backup sets in " + HostPath("C/Kolvane")), std::string::npos) << out;
}

// An encrypted set: its mark beside the set file, its password from the options or the
// environment at every run (never stored), AES-256 entries 7-Zip reads, and a wrong
// password named as such.
TEST_F(CliSetsTest, AnEncryptedSetNeedsItsPasswordAndStoresItNowhere) {
  const std::string secret = "Zq8-never-stored";
  SaveWeekly();
  const std::string setBytes = ReadHostFile("C/Kolvane/Weekly Backup.bus");
  TRun mark = Cli("encrypt 'Weekly Backup'");
  ASSERT_EQ(mark.Status, 0) << mark.Err;
  EXPECT_TRUE(HostExists("C/Kolvane/Weekly Backup.enc"));
  EXPECT_EQ(ReadHostFile("C/Kolvane/Weekly Backup.bus"), setBytes);  // other readers see the same set file
  EXPECT_NE(Cli("sets").Out.find("  Encrypted: AES-256\n"), std::string::npos);

  // Without a password and without a terminal nothing is written and nothing recorded.
  TRun none = Cli("backup 'Weekly Backup'");
  EXPECT_EQ(none.Status, 2);
  EXPECT_NE(none.Err.find("the set \"Weekly Backup\" is encrypted: give its password with -e, --password-file or "
                          "KOLVANE_PASSWORD"),
            std::string::npos)
      << none.Err;
  EXPECT_FALSE(HostExists("C/Backups/Weekly Backup.zip"));
  EXPECT_TRUE(History().empty());

  WriteHostFile("pw", secret + "\n");
  TRun backup = Cli("backup 'Weekly Backup' --password-file " + ShellQuote(HostPath("pw")));
  ASSERT_EQ(backup.Status, kHiddenLeftOut) << backup.Err;
  const std::string archive = HostPath("C/Backups/Weekly Backup.zip");
  EXPECT_NE(CaptureCommand("7zz l -slt " + ShellQuote(archive)).find("Method = AES-256"), std::string::npos);
  std::string t = CaptureCommand("7zz t -p" + ShellQuote(secret) + " " + ShellQuote(archive) + " 2>&1");
  EXPECT_NE(t.find("Everything is Ok"), std::string::npos) << t;

  TRun test = Cli("test --set 'Weekly Backup'");
  EXPECT_EQ(test.Status, 2) << test.Out;
  auto withEnv = [&](const std::string& args, const std::string& value) {
    return CliSandbox::Cli(args, "KOLVANE_PASSWORD=" + ShellQuote(value));
  };
  TRun good = withEnv("test --set 'Weekly Backup'", secret);
  EXPECT_EQ(good.Status, 0) << good.Out << good.Err;
  EXPECT_NE(good.Out.find("All files check OK."), std::string::npos);
  TRun wrong = withEnv("test --set 'Weekly Backup'", "not it");
  EXPECT_EQ(wrong.Status, 1);
  EXPECT_NE(wrong.Out.find("Data\\a.txt failed: wrong password."), std::string::npos) << wrong.Out;
  TRun restore = withEnv("restore 'Weekly Backup' --to " + ShellQuote(HostPath("C/Restored")), secret);
  EXPECT_EQ(restore.Status, 0) << restore.Err;
  EXPECT_EQ(ReadHostFile("C/Restored/Data/a.txt"), "alpha\n");
  // A second backup updates the archive: kept and new entries both open with the password.
  WriteHostFile("C/Data/e.doc", "new");
  EXPECT_EQ(withEnv("backup 'Weekly Backup'", secret).Status, kHiddenLeftOut);
  t = CaptureCommand("7zz t -p" + ShellQuote(secret) + " " + ShellQuote(archive) + " 2>&1");
  EXPECT_NE(t.find("Everything is Ok"), std::string::npos) << t;

  // The password is in no file the program keeps: archive, history, settings, set folder.
  for (const char* folder : {"C/Kolvane", "C/Backups", "config", "C/Temp"}) {
    if (!fs::exists(HostPath(folder))) continue;
    for (auto& e : fs::recursive_directory_iterator(HostPath(folder)))
      if (e.is_regular_file()) {
        EXPECT_EQ(testing::ReadWholeHostFile(e.path().string()).find(secret), std::string::npos) << e.path();
      }
  }
  EXPECT_EQ(History().size(), 2u);

  // An option asking to encrypt a set that is not marked is refused, not ignored.
  TRun off = Cli("encrypt 'Weekly Backup' --off");
  EXPECT_EQ(off.Status, 0);
  EXPECT_FALSE(HostExists("C/Kolvane/Weekly Backup.enc"));
  TRun plain = Cli("backup 'Weekly Backup' --password-file " + ShellQuote(HostPath("pw")));
  EXPECT_EQ(plain.Status, 2);
  EXPECT_NE(plain.Err.find("the set \"Weekly Backup\" is not encrypted"), std::string::npos) << plain.Err;
}

}  // namespace
}  // namespace kolvane
