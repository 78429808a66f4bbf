// What a set's backup takes, run as a process in the sandbox: every changed file (whichever
// way its time moved), never the archives and temporary files of any set, never an excluded
// file, and an exit status that a timer can trust every night.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <set>
#include <sstream>
#include <sys/stat.h>

// First: its zlib calls must not meet the engine's own deflate names declared later.
#include "zip/read/reader_support.h"

#include "support/cli_fixture.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::CaptureCommand;
using testing::RunCommand;
using testing::ShellQuote;
using TRun = testing::TCliRun;

class CliSelectionTest : public testing::CliSandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    WriteHostFile("C/home/Documents/report03.txt", "quarterly report, draft\n");
    WriteHostFile("C/home/Documents/notes.txt", "notes\n");
    fs::create_directories(HostPath("C/home/Backups"));
  }
  TRun Cli(const std::string& args) { return CliSandbox::Cli(args, testing::TCliCall{.Folder = HostPath("C/home")}); }
  // What the archive holds under the stored name ending in `tail`.
  std::string Stored(const std::string& zipRel, const std::string& tail) {
    std::string list = CaptureCommand("unzip -Z1 " + Q(zipRel) + " 2>/dev/null");
    std::stringstream ss(list);
    for (std::string name; std::getline(ss, name);)
      if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
        return CaptureCommand("unzip -p " + Q(zipRel) + " " + ShellQuote(name));
    return "<no entry " + tail + ">";
  }
  std::vector<std::string> Names(const std::string& zipRel) {
    std::vector<std::string> names;
    std::stringstream ss(CaptureCommand("unzip -Z1 " + Q(zipRel) + " 2>/dev/null"));
    for (std::string line; std::getline(ss, line);) names.push_back(line);
    return names;
  }
  void SetMTime(const std::string& rel, fs::file_time_type t) { fs::last_write_time(HostPath(rel), t); }
  fs::file_time_type MTime(const std::string& rel) { return fs::last_write_time(HostPath(rel)); }
};

TEST_F(CliSelectionTest, AChangedFileIsStoredWhicheverWayItsTimeMoved) {
  ASSERT_EQ(Cli("set new Docs --to Backups Documents").Status, 0);
  TRun r = Cli("backup Docs");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "2 file(s) backed up.\n");
  EXPECT_EQ(Cli("backup Docs").Out, "0 file(s) backed up. Nothing changed since the last backup.\n");

  // A downloaded file whose time is older takes the report's place (mv).
  WriteHostFile("C/home/dl.txt", "quarterly report, final version from the server\n");
  SetMTime("C/home/dl.txt", MTime("C/home/Documents/report03.txt") - std::chrono::hours(24 * 7));
  fs::rename(HostPath("C/home/dl.txt"), HostPath("C/home/Documents/report03.txt"));
  r = Cli("backup Docs");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "1 file(s) backed up.\n");
  EXPECT_EQ(Stored("C/home/Backups/Docs.zip", "report03.txt"), "quarterly report, final version from the server\n");
  EXPECT_EQ(Cli("test --set Docs").Status, 0);

  // Edited without changing its size, its time put back; then edited within the same second.
  const auto when = MTime("C/home/Documents/notes.txt");
  WriteHostFile("C/home/Documents/notes.txt", "NOTES\n");
  SetMTime("C/home/Documents/notes.txt", when);
  r = Cli("backup Docs");
  EXPECT_EQ(r.Out, "1 file(s) backed up.\n") << r.Err;
  EXPECT_EQ(Stored("C/home/Backups/Docs.zip", "notes.txt"), "NOTES\n");
  WriteHostFile("C/home/Documents/notes.txt", "N0TES\n");
  SetMTime("C/home/Documents/notes.txt", when);
  r = Cli("backup Docs");
  EXPECT_EQ(r.Out, "1 file(s) backed up.\n") << r.Err;
  EXPECT_EQ(Stored("C/home/Backups/Docs.zip", "notes.txt"), "N0TES\n");

  // --check-contents reads every file and finds nothing new.
  r = Cli("backup Docs --check-contents");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "0 file(s) backed up. Nothing changed since the last backup.\n");
  EXPECT_EQ(Cli("test --set Docs").Status, 0);
}

// "a:b" and a real "a" U+F03A "b" are two files: both are stored, under their own names,
// and both come back, whichever was made first.
TEST_F(CliSelectionTest, TwoLookAlikeHostNamesAreBothStored) {
  const std::string colon = "a:b", lookalike = "a\xEF\x80\xBA" "b";
  for (bool colonFirst : {true, false}) {
    SCOPED_TRACE(colonFirst ? "a:b made first" : "the look-alike made first");
    fs::remove_all(HostPath("C/home/Two"));
    fs::remove_all(HostPath("C/home/Restored"));
    fs::remove(HostPath("C/home/Backups/Two.zip"));
    fs::remove_all(HostPath("C/home/Backups/Two.versions"));
    WriteHostFile("C/home/Two/" + (colonFirst ? colon : lookalike), colonFirst ? "colon" : "look-alike");
    WriteHostFile("C/home/Two/" + (colonFirst ? lookalike : colon), colonFirst ? "look-alike" : "colon");
    fs::remove(HostPath("C/Kolvane/Two.bus"));
    fs::remove(HostPath("C/Kolvane/Two.opt"));  // a set made anew: no archive of it written yet
    ASSERT_EQ(Cli("set new Two --to Backups Two").Status, 0);
    TRun r = Cli("backup Two");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "2 file(s) backed up.\n") << r.Err;
    std::set<std::string> stored;
    for (const std::string& n : Names("C/home/Backups/Two.zip"))
      if (n.back() != '/') stored.insert(n.substr(n.rfind('/') + 1));  // the files (folders have entries too)
    EXPECT_EQ(stored, (std::set<std::string>{colon, lookalike}));
    r = Cli("restore Two --to Restored");
    EXPECT_EQ(r.Status, 0) << r.Err;
    // Stored below the drive's folder (home/Two/...), restored below the folder given.
    std::string below;
    for (const std::string& n : Names("C/home/Backups/Two.zip")) below = n.substr(0, n.rfind('/'));
    if (below.rfind("C:/", 0) == 0) below.erase(0, 3);
    below = "C/home/Restored/" + below;
    EXPECT_EQ(ReadHostFile(below + "/" + colon), "colon");
    EXPECT_EQ(ReadHostFile(below + "/" + lookalike), "look-alike");
  }
}

// A home folder holding what every home holds: caches, the Trash, build output, another
// set's archive and a killed run's temporary file beside it, a socket and a pipe.
class CliHomeSetTest : public CliSelectionTest {
 protected:
  void SetUp() override {
    CliSelectionTest::SetUp();
    const std::string h = "C/Users/tester/";
    WriteHostFile(h + "Documents/a.txt", "alpha");
    WriteHostFile(h + ".cache/junk.bin", std::string(5000, 'j'));
    WriteHostFile(h + ".local/share/Trash/files/old.txt", "thrown away");
    WriteHostFile(h + "proj/main.c", "int main;");
    WriteHostFile(h + "proj/main.o", "object");
    WriteHostFile(h + "proj/node_modules/x.js", "js");
    WriteHostFile(h + "proj/sub/build/out.txt", "built");
    WriteHostFile(h + "cachey/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n# a cache\n");
    WriteHostFile(h + "cachey/data", "cached");
    WriteHostFile(h + "Documents/kolvane-0123abcd.tmp", "a killed run's temporary file");
    fs::create_directories(HostPath(h + "Backups"));
    ASSERT_EQ(::mkfifo(HostPath(h + "pipe").c_str(), 0600), 0);
    fs::create_directories(HostPath(h + ".gnupg"));
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = HostPath(h + ".gnupg/S.agent");
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::copy(path.begin(), path.end(), addr.sun_path);
    ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  void TearDown() override {
    if (socket_ >= 0) ::close(socket_);
    CliSelectionTest::TearDown();
  }
  int socket_ = -1;
};

TEST_F(CliHomeSetTest, ExcludedAndOwnFilesStayOutAndTheNightlyRunExitsZero) {
  const std::string home = HostPath("C/Users/tester");
  // Another set writes its archive into the home folder's Backups.
  WriteHostFile("C/Users/tester/Other/o.txt", "other");
  ASSERT_EQ(Cli("set new Other --to '~/Backups' '~/Other'").Status, 0);
  ASSERT_EQ(Cli("backup Other").Status, 0);

  TRun r = Cli("set new Home --to '~/Backups' '~'");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("Exclude: ~/.cache/, ~/.local/share/Trash/, ~/.thumbnails/"), std::string::npos) << r.Out;
  r = Cli("set exclude Home '*.o' node_modules/ '**/build'");
  ASSERT_EQ(r.Status, 0) << r.Err;
  r = Cli("set show Home");
  for (const char* p : {"~/.cache/", "~/.local/share/Trash/", "~/.thumbnails/", "*.o", "node_modules/", "**/build"})
    EXPECT_NE(r.Out.find(std::string("  Exclude: ") + p + "\n"), std::string::npos) << p << "\n" << r.Out;

  r = Cli("backup Home");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err, "") << "nothing is wrong, so nothing is said";
  std::set<std::string> names;
  for (const std::string& n : Names("C/Users/tester/Backups/Home.zip"))
    if (n.back() != '/') names.insert(n.substr(n.find("Users/tester/") + 13));  // the files
  EXPECT_EQ(names, (std::set<std::string>{"Documents/a.txt", "proj/main.c", "Other/o.txt"}));

  // --json counts what was excluded, and -v names each once; nothing is "left out".
  r = Cli("backup Home --overwrite --json");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("\"left_out\": []"), std::string::npos) << r.Out;
  for (const std::string& p : {home + "/.cache", home + "/proj/node_modules", home + "/proj/main.o",
                               home + "/proj/sub/build", home + "/cachey", home + "/Backups/Other.zip",
                               home + "/Backups/Other.versions", home + "/Documents/kolvane-0123abcd.tmp",
                               home + "/pipe", home + "/.gnupg/S.agent"})
    EXPECT_NE(r.Out.find("{\"name\": \"" + p + "\""), std::string::npos) << p << "\n" << r.Out;
  r = Cli("-v backup Home");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("  excluded: " + home + "/.cache (matches the exclude pattern ~/.cache/)\n"), std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("  excluded: " + home + "/Backups/Other.zip (the archive of a backup set)\n"), std::string::npos)
      << r.Out;

  // Taken back, the object file is stored with the next run.
  ASSERT_EQ(Cli("set include Home '*.o'").Status, 0);
  EXPECT_EQ(Cli("set show Home").Out.find("  Exclude: *.o\n"), std::string::npos);
  r = Cli("backup Home");
  EXPECT_EQ(r.Out, "1 file(s) backed up.\n") << r.Err;

  // A file that cannot be read is the one thing that makes the run exit 1.
  WriteHostFile("C/Users/tester/Documents/locked.txt", "secret");
  fs::permissions(HostPath("C/Users/tester/Documents/locked.txt"), fs::perms::none);
  if (::geteuid() != 0) {
    r = Cli("backup Home");
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("locked.txt: cannot be read"), std::string::npos) << r.Err;
  }
}

TEST_F(CliHomeSetTest, ZipLeavesOutWhatDashXNames) {
  const std::string proj = "C/Users/tester/proj";
  const int status =
      CliSandbox::Cli("zip -r p.zip proj -x '*.o' 'proj/sub/*'", testing::TCliCall{.Folder = HostPath(proj) + "/.."})
          .Status;
  EXPECT_EQ(status, 0) << ReadHostFile("stderr.txt");
  std::vector<std::string> names = Names("C/Users/tester/p.zip");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"proj/main.c", "proj/node_modules/x.js"}));
  // Info-ZIP leaves out the same.
  ASSERT_EQ(RunCommand("cd " + Q(proj) + "/.. && zip -q -r i.zip proj -x '*.o' 'proj/sub/*'"), 0);
  std::vector<std::string> theirs = Names("C/Users/tester/i.zip");
  theirs.erase(std::remove_if(theirs.begin(), theirs.end(), [](const std::string& n) { return n.back() == '/'; }),
               theirs.end());
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(names, theirs);
}

// README's examples run as written, in a fresh home: '~' inside quotes included.
TEST_F(CliSelectionTest, ReadmeHomeSetExamplesRunAsWritten) {
  const std::string script = testing::ReadmeShellBlock("### What a backup leaves out");
  ASSERT_NE(script.find("kolvane-cli set add Home '~/Documents/*.docx'"), std::string::npos) << script;
  const std::string home = HostPath("C/fresh");
  WriteHostFile("C/fresh/Documents/report.docx", "a report");
  WriteHostFile("C/fresh/Documents/notes.txt", "notes");
  WriteHostFile("C/fresh/.cache/thumb.png", std::string(4000, 't'));
  WriteHostFile("C/fresh/project/main.c", "int main;");
  WriteHostFile("C/fresh/project/main.o", "object");
  WriteHostFile("C/fresh/project/build/app", "built");
  WriteHostFile("C/fresh/project/node_modules/m.js", "js");
  WriteHostFile("readme.sh", script);
  int status = -1;
  const std::string out = CaptureCommand("cd " + ShellQuote(home) + " && HOME=" + ShellQuote(home) + " PATH=" +
                                             ShellQuote(std::string(KOLVANE_BIN_DIR)) + ":\"$PATH\" bash -euo pipefail " +
                                             Q("readme.sh") + " 2>&1",
                                         &status);
  ASSERT_EQ(status, 0) << script << "\n" << out;
  std::set<std::string> names;
  for (const std::string& n : Names("C/fresh/Backups/Home.zip"))
    if (n.back() != '/') names.insert(n.substr(n.find("fresh/") + 6));  // the files
  EXPECT_EQ(names, (std::set<std::string>{"Documents/report.docx", "Documents/notes.txt", "project/main.c"})) << out;
  EXPECT_NE(out.find("  Exclude: node_modules/"), std::string::npos) << out;
  EXPECT_EQ(out.find("  Exclude: ~/.thumbnails/"), std::string::npos) << out;
  EXPECT_NE(out.find("All files check OK."), std::string::npos) << out;
  std::vector<std::string> zipped = Names("C/fresh/project.zip");
  std::sort(zipped.begin(), zipped.end());
  EXPECT_EQ(zipped, (std::vector<std::string>{"project/main.c", "project/node_modules/m.js"}));
}

}  // namespace
}  // namespace kolvane
