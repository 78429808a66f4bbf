// kolvane-cli set new|add|remove|show|delete: the set file is the editor's format (CRLF, the
// destination first, entries merged by the editor's rule), a folder becomes a pattern that
// also picks up files made later, a typing error changes nothing, deleting a set keeps its
// archive; and README's first backup without the window, walked command by command in a
// fresh home.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/cli_fixture.h"
#include "zip/read/reader_support.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::CaptureCommand;
using testing::RunCommand;
using testing::ShellQuote;

using TRun = testing::TCliRun;

class CliSetEditTest : public testing::CliSandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    WriteHostFile("C/home/Documents/a.txt", "alpha");
    WriteHostFile("C/home/Documents/report.doc", "report");
    WriteHostFile("C/home/Documents/sub/deep.doc", "deep");
    WriteHostFile("C/home/notes.txt", "notes");
    fs::create_directories(HostPath("C/home/Backups"));
  }
  TRun Cli(const std::string& args) { return CliSandbox::Cli(args, testing::TCliCall{.Folder = HostPath("C/home")}); }
  std::string SetFile(const std::string& name) const { return ReadHostFile("C/Kolvane/" + name + ".bus"); }
  std::vector<std::string> Names(const std::string& zipRel) {
    std::vector<std::string> names;
    std::stringstream ss(CaptureCommand("unzip -Z1 " + Q(zipRel) + " 2>/dev/null"));
    for (std::string line; std::getline(ss, line);) names.push_back(line);
    return names;
  }
  // The Windows form of a sandbox path below C.
  std::string Win(const std::string& belowC) const {
    std::string w = platform::ToWindowsPath(HostPath("C/" + belowC)).value_or("?");
    return w;
  }
};

TEST_F(CliSetEditTest, NewWritesTheEditorsFormatAndAFolderBecomesAPattern) {
  TRun r = Cli("set new Home --to Backups Documents notes.txt 'Documents/*.doc'");
  ASSERT_EQ(r.Status, 0) << r.Err;
  // Destination first, entries sorted ignoring case, every line ended by CR LF.
  EXPECT_EQ(SetFile("Home"), Win("home/Backups") + "\r\n>" + Win("home/Documents") + "\\*.*\r\n" +
                                 Win("home/Documents") + "\\*.doc\r\n" + Win("home/notes.txt") + "\r\n");
  EXPECT_NE(r.Out.find("Selected Files - "), std::string::npos) << r.Out;

  // The folder's entry takes the sub-folders, and a file made after the set was.
  WriteHostFile("C/home/Documents/sub/later/new.txt", "made later");
  r = Cli("backup Home");
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<std::string> names = Names("C/home/Backups/Home.zip");
  for (const char* file : {"Documents/a.txt", "Documents/sub/deep.doc", "Documents/sub/later/new.txt", "notes.txt"}) {
    bool found = false;
    for (const std::string& n : names)
      found = found || (n.size() >= std::strlen(file) &&
                        n.compare(n.size() - std::strlen(file), std::string::npos, file) == 0);
    EXPECT_TRUE(found) << file;
  }
  // set show counts what the backup stores (the .doc pattern counts its file again).
  r = Cli("set show Home");
  EXPECT_EQ(r.Status, 0);
  EXPECT_NE(r.Out.find("Selected Files - 6"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find(HostPath("C/home/Documents") + "/ (and sub-folders)"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Archive: " + HostPath("C/home/Backups/Home.zip")), std::string::npos) << r.Out;
}

TEST_F(CliSetEditTest, BadInputChangesNothing) {
  const struct {
    const char* args;
    const char* says;
  } rows[] = {
      {"set new Home --to Backups nothere.txt", "nothere.txt: no such file or folder"},
      {"set new Home --to NoSuchFolder notes.txt", "does not exist"},
      {"set new Home notes.txt", "--to FOLDER is needed"},
      {"set new 'a/b' --to Backups notes.txt", "cannot name a set"},
      {"set new Home --to Backups 'Documents/r*.doc'", "must begin with *"},
      {"set frob Home", "unknown set command"},
  };
  for (const auto& row : rows) {
    TRun r = Cli(row.args);
    EXPECT_EQ(r.Status, 2) << row.args;
    EXPECT_NE(r.Err.find(row.says), std::string::npos) << row.args << "\n" << r.Err;
    EXPECT_FALSE(HostExists("C/Kolvane/Home.bus")) << row.args;
  }

  ASSERT_EQ(Cli("set new Home --to Backups notes.txt").Status, 0);
  const std::string before = SetFile("Home");
  for (const char* args : {"set new home --to Backups Documents", "set add Home notes.txt nothere.txt",
                           "set remove Home notes.txt nothere.txt", "set add Nope notes.txt"}) {
    TRun r = Cli(args);
    EXPECT_EQ(r.Status, 2) << args;
    EXPECT_EQ(SetFile("Home"), before) << args;
  }
}

TEST_F(CliSetEditTest, AddRemoveShowAndDelete) {
  ASSERT_EQ(Cli("set new Home --to Backups notes.txt").Status, 0);
  TRun r = Cli("set add Home Documents notes.txt");  // notes.txt is in already
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("1 entry added."), std::string::npos) << r.Out;

  r = Cli("set show --json Home");
  ASSERT_EQ(r.Status, 0) << r.Err;
  WriteHostFile("show.json", r.Out);
  EXPECT_EQ(CaptureCommand("python3 -c " +
                           ShellQuote("import json,sys; d=json.load(open(sys.argv[1])); "
                                      "print(d['name'], d['files'], [e['kind'] for e in d['entries']])") +
                           " " + Q("show.json")),
            "Home 4 ['folder', 'file']\n")
      << r.Out;

  // An entry is removed as it was added, or as set show prints it.
  r = Cli("set remove Home " + ShellQuote(HostPath("C/home/Documents") + "/ (and sub-folders)"));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(SetFile("Home"), Win("home/Backups") + "\r\n" + Win("home/notes.txt") + "\r\n");
  ASSERT_EQ(Cli("set add Home Documents").Status, 0);
  ASSERT_EQ(Cli("set remove Home Documents notes.txt").Status, 0);
  EXPECT_EQ(SetFile("Home"), Win("home/Backups") + "\r\n");

  // --to moves the archive's folder.
  fs::create_directories(HostPath("C/home/Elsewhere"));
  ASSERT_EQ(Cli("set add Home --to Elsewhere notes.txt").Status, 0);
  EXPECT_EQ(SetFile("Home").rfind(Win("home/Elsewhere") + "\r\n", 0), 0u);

  // Delete is the window's: the set file goes, its archive and synch set stay.
  ASSERT_EQ(Cli("backup Home").Status, 0);
  ASSERT_TRUE(HostExists("C/home/Elsewhere/Home.zip"));
  r = Cli("set delete Home");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("stays"), std::string::npos) << r.Out;
  EXPECT_FALSE(HostExists("C/Kolvane/Home.bus"));
  EXPECT_TRUE(HostExists("C/home/Elsewhere/Home.zip"));
  EXPECT_TRUE(HostExists("C/Kolvane/Home.syn"));
  EXPECT_EQ(Cli("set delete Home").Status, 2);
  // Each change was written beside the set and renamed over it: nothing is left behind.
  for (const auto& e : fs::directory_iterator(HostPath("C/Kolvane")))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// Synchronize writes each entry into one secondary folder; a folder entry would flatten a
// whole tree there, so it is named and left out, and the run says so in its status.
TEST_F(CliSetEditTest, SynchNamesAFolderEntryInsteadOfFlatteningIt) {
  ASSERT_EQ(Cli("set new Home --to Backups Documents notes.txt").Status, 0);
  ASSERT_EQ(Cli("backup Home").Status, 0);
  TRun r = Cli("synch Home --never");
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_NE(r.Err.find("skipped " + HostPath("C/home/Documents") + "/ (and sub-folders): a folder entry"), std::string::npos)
      << r.Err;
  EXPECT_NE(r.Out.find("file(s) written."), std::string::npos) << r.Out;
}

// --json of sets, history, backup, restore and test, read back by Python's json module.
TEST_F(CliSetEditTest, SetCommandsGiveJsonThatParses) {
  // A name that is not UTF-8 and one with a control character still make valid documents.
  WriteHostFile("C/home/Documents/caf\xe9.txt", "latin-1 name");
  ASSERT_EQ(Cli("set new Home --to Backups Documents notes.txt").Status, 0);
  const auto py = [&](const std::string& json, const std::string& expression) {
    WriteHostFile("doc.json", json);
    return CaptureCommand("python3 -c " +
                          ShellQuote("import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8')); print(" +
                                     expression + ")") +
                          " " + Q("doc.json") + " 2>&1");
  };
  TRun r = Cli("backup Home --json");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(py(r.Out, "d['command'], d['set'], d['files'], d['left_out'], d['exit_status'], d['archive']"),
            "backup Home 5 [] 0 " + HostPath("C/home/Backups/Home.zip") + "\n")
      << r.Out;

  // A file named by the set that is gone is left out by name and reason.
  ASSERT_EQ(Cli("set add Home Documents/a.txt").Status, 0);
  fs::remove(HostPath("C/home/Documents/a.txt"));
  r = Cli("backup Home --json");
  EXPECT_EQ(py(r.Out, "[(x['name'], x['reason']) for x in d['left_out']]"),
            "[('" + HostPath("C/home/Documents/a.txt") + "', 'no such file (it may have been removed)')]\n")
      << r.Out << r.Err;

  // The file gone from disk left the set's archive (it stays in the set's versions).
  r = Cli("restore Home --to Restored --json");
  EXPECT_EQ(r.Status, 0) << r.Err;
  // A restore and a test count every entry, the two folders' too.
  EXPECT_EQ(py(r.Out, "d['command'], d['files'], d['failed'], d['exit_status']"), "restore 6 [] 0\n") << r.Out;
  r = Cli("test --set Home --json");
  EXPECT_EQ(py(r.Out, "d['command'], d['files'], d['exit_status']"), "test 6 0\n") << r.Out;
  // A run that cannot start is still one document, with its reason and status 2.
  r = Cli("backup Nope --json");
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(py(r.Out, "d['exit_status'], d['files'], 'Nope' in d['errors'][0]"), "2 0 True\n") << r.Out;

  r = Cli("sets --json");
  EXPECT_EQ(py(r.Out, "[(s['name'], s['destination'], len(s['entries'])) for s in d['sets']], d['folder']"),
            "[('Home', '" + HostPath("C/home/Backups") + "', 3)] " + HostPath("C/Kolvane") + "\n")
      << r.Out;
  r = Cli("history --json");
  EXPECT_EQ(py(r.Out, "[h['set'] for h in d['history'] if h['kind'] == 'backup'], bool(d['history'][0]['date'])"),
            "['Home', 'Home'] True\n")
      << r.Out;
  r = Cli("list --json Backups/Home.zip");
  EXPECT_EQ(py(r.Out, "sorted(e['name'].split('/')[-1] for e in d['entries'])"),
            "['', '', 'caf\xc3\xa9.txt', 'deep.doc', 'notes.txt', 'report.doc']\n")
      << r.Out;

  // -v names each file a backup stores; -q leaves stdout empty.
  r = Cli("backup Home --overwrite -v");
  EXPECT_NE(r.Out.find("  adding: " + HostPath("C/home/notes.txt") + "\n"), std::string::npos) << r.Out;
  r = Cli("-q backup Home");
  EXPECT_EQ(r.Out, "");
}

// The commands of README's "A first backup without the window", as README prints them, in
// a fresh home of an installed copy (so nothing of the build tree is used for the sets).
TEST_F(CliSetEditTest, ReadmeFirstBackupWorksInAFreshHome) {
  const std::string script = testing::ReadmeShellBlock("### A first backup without the window");
  ASSERT_NE(script.find("kolvane-cli set new"), std::string::npos) << script;

  const fs::path build = fs::path(KOLVANE_BIN_DIR).parent_path();
  const std::string prefix = HostPath("C/prefix");
  ASSERT_EQ(RunCommand("cmake --install " + ShellQuote(build.string()) + " --prefix " + ShellQuote(prefix)), 0);
  const std::string home = HostPath("C/fresh");
  WriteHostFile("C/fresh/Documents/letter.txt", "Dear ...");
  WriteHostFile("C/fresh/Documents/photos/cat.jpg", std::string(3000, 'c'));
  WriteHostFile("readme.sh", script);
  int status = -1;
  const std::string out =
      CaptureCommand("cd " + ShellQuote(home) + " && env -u KOLVANE_HOME -u XDG_DATA_HOME HOME=" + ShellQuote(home) +
                         " PATH=" + ShellQuote(prefix + "/bin") + ":\"$PATH\" bash -euo pipefail " + Q("readme.sh") +
                         " 2>&1",
                     &status);
  ASSERT_EQ(status, 0) << script << "\n" << out;

  // The archive holds the two files and their two folders, and passes Info-ZIP's test; the
  // set lives in the data folder of the fresh home.
  const std::vector<std::string> names = Names("C/fresh/Backups/Documents.zip");
  ASSERT_EQ(names.size(), 4u) << out;
  std::string both;
  for (const std::string& n : names) both += n + "|";
  EXPECT_NE(both.find("Documents/letter.txt"), std::string::npos) << both;
  EXPECT_NE(both.find("Documents/photos/cat.jpg"), std::string::npos) << both;
  EXPECT_EQ(RunCommand("unzip -tq " + Q("C/fresh/Backups/Documents.zip")), 0);
  EXPECT_TRUE(HostExists("C/fresh/.local/share/kolvane/Documents.bus"));
  EXPECT_FALSE(HostExists("C/Kolvane/Documents.bus"));
  EXPECT_NE(out.find("2 file(s) backed up."), std::string::npos) << out;
  EXPECT_NE(out.find("All files check OK."), std::string::npos) << out;
}


// set keep: the rules given are the whole policy, kept in the set's side file beside other
// settings; set show names it; --default goes back to the default; a typing error, a policy
// that keeps nothing and a damaged side file never change or thin anything.
TEST_F(CliSetEditTest, KeepPolicyIsSetShownAndCleared) {
  ASSERT_EQ(Cli("set new Home --to Backups notes.txt").Status, 0);
  TRun r = Cli("set show Home");
  EXPECT_NE(r.Out.find("Keep: every version of the last 7 days; the newest of each of 30 days, 26 weeks, 24 months "
                       "(the default)"),
            std::string::npos)
      << r.Out;
  EXPECT_FALSE(HostExists("C/Kolvane/Home.opt"));

  WriteHostFile("C/Kolvane/Home.opt", "exclude=*.o\r\n");
  r = Cli("set keep Home --last 3 --daily 7 --weekly 4 --monthly 12");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("keeps the 3 newest versions; the newest of each of 7 days, 4 weeks, 12 months."), std::string::npos)
      << r.Out;
  EXPECT_EQ(ReadHostFile("C/Kolvane/Home.opt"),
            "exclude=*.o\r\nkeep-last=3\r\nkeep-daily=7\r\nkeep-weekly=4\r\nkeep-monthly=12\r\n");
  r = Cli("set show Home --json");
  EXPECT_NE(r.Out.find("\"keep\": {\"default\": false, \"all\": false, \"last\": 3, \"within_days\": 0, \"daily\": 7, "
                       "\"weekly\": 4, \"monthly\": 12, \"yearly\": 0"),
            std::string::npos)
      << r.Out;
  // The rules given replace the whole policy.
  ASSERT_EQ(Cli("set keep Home --within 14").Status, 0);
  EXPECT_EQ(ReadHostFile("C/Kolvane/Home.opt"), "exclude=*.o\r\nkeep-within=14\r\n");
  r = Cli("set keep Home");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "Backup set \"Home\" keeps every version of the last 14 days.\n");

  const std::string before = ReadHostFile("C/Kolvane/Home.opt");
  for (const char* args : {"set keep Home --daily", "set keep Home --daily x", "set keep Home --daily -1",
                           "set keep Home --daily 0 --weekly 0", "set keep Home --all --daily 2",
                           "set keep Home --hourly 3", "set keep Nope --daily 2", "set keep Home --daily 99999"}) {
    r = Cli(args);
    EXPECT_EQ(r.Status, 2) << args;
    EXPECT_FALSE(r.Err.empty()) << args;
    EXPECT_EQ(ReadHostFile("C/Kolvane/Home.opt"), before) << args;
  }

  ASSERT_EQ(Cli("set keep Home --all").Status, 0);
  EXPECT_NE(Cli("set show Home").Out.find("Keep: every version\n"), std::string::npos);
  ASSERT_EQ(Cli("set keep Home --default").Status, 0);
  EXPECT_EQ(ReadHostFile("C/Kolvane/Home.opt"), "exclude=*.o\r\n");

  WriteHostFile("C/Kolvane/Home.opt", "keep-daily=seven\r\n");
  r = Cli("set show Home");
  EXPECT_EQ(r.Status, 0);
  EXPECT_NE(r.Out.find("keep-daily=seven"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("no version is dropped"), std::string::npos) << r.Out;
}

}  // namespace
}  // namespace kolvane
