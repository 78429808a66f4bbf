// kolvane-cli forget and the thinning after every backup: what goes is named (and with
// --dry-run nothing goes), every version kept rebuilds its tree with unzip alone, and a
// thinning killed (SIGKILL) at any of its steps, by forget or by a backup, leaves every
// listed version restorable, no litter, and is finished by the next run.
#include <gtest/gtest.h>

// First: its zlib calls must meet no name of the engine's.
#include "zip/read/reader_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "app/core/retention_run.h"
#include "support/cli_fixture.h"
#include "support/version_trees.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::CaptureCommand;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TTree;
using TRun = testing::TCliRun;

constexpr const char* kArchive = "C:\\Backups\\Set.zip";

class CliForgetTest : public testing::CliSandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    fs::create_directories(HostPath("C/Backups"));
    Write("C/Data/a.txt", "alpha 1");
    Write("C/Data/b.doc", "bravo 1");
    ASSERT_EQ(Cli("set new Set --to " + Q("C/Backups") + " " + Q("C/Data")).Status, 0);
  }
  static std::string CliPath() { return testing::CliProgram(); }
  // Run from the test's own folder: every path it is given is a host path.
  TRun Cli(const std::string& args) { return testing::RunCli(args, Root); }
  void Write(const std::string& rel, const std::string& text) {
    WriteHostFile(rel, text);
    fs::last_write_time(HostPath(rel), fs::file_time_type::clock::now() + std::chrono::seconds(10 * ++stamp_));
  }
  // A backup, and the tree it was made of under its version's id.
  void Backup() {
    const TRun r = Cli("backup Set");
    ASSERT_EQ(r.Status, 0) << r.Err;
    trees_[ListVersions(kArchive).back().Record.Id] = testing::TreeBelow(HostPath("C"));
  }
  // Six versions on days 0, 0, 1, 2, 2 and 9, and the policy "the newest of 3 days": the
  // two of day 0 go as the oldest, the first of day 2 is merged into the second.
  void MakeVersionsToThin() {
    Backup();
    Write("C/Data/a.txt", "alpha 2");
    Write("C/Data/c.txt", "charlie 2");
    Backup();
    Write("C/Data/b.doc", "bravo 3");
    fs::remove(HostPath("C/Data/c.txt"));
    Backup();
    Write("C/Data/a.txt", "alpha 4");
    Write("C/Data/c.txt", "charlie 4, made again");
    Backup();
    Write("C/Data/a.txt", "alpha 5");
    Backup();
    Write("C/Data/d.txt", "delta 6");
    Backup();
    testing::AgeVersions(kArchive, {0, 0, 1, 2, 2, 9}, trees_);
    ASSERT_EQ(Cli("set keep Set --daily 3").Status, 0);
    ids_ = Ids();
    expected_ = {ids_[2], ids_[4], ids_[5]};
  }
  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    for (const TVersion& v : ListVersions(kArchive)) ids.push_back(v.Record.Id);
    return ids;
  }
  void ExpectAllRestorable() {
    for (const TVersion& v : ListVersions(kArchive)) {
      SCOPED_TRACE(v.Record.Id);
      EXPECT_EQ(testing::RebuildWithUnzip(kArchive, HostPath("C/Backups/Set.zip"), v.Record.Id, HostPath("rebuilt")),
                trees_[v.Record.Id]);
    }
  }
  void ExpectThinnedAndClean() {
    EXPECT_EQ(Ids(), expected_);
    ExpectAllRestorable();
    for (const auto& e : fs::directory_iterator(HostPath("C/Backups/Set.versions"))) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0) << "litter: " << name;
    }
    for (const TVersion& v : ListVersions(kArchive)) {
      const std::string q = ShellQuote(HostPath("C/Backups/Set.versions/" + v.Record.Id + ".zip"));
      EXPECT_EQ(RunCommand("unzip -tq " + q + " >/dev/null"), 0) << v.Record.Id;
      EXPECT_NE(CaptureCommand("7zz t " + q + " 2>&1").find("Everything is Ok"), std::string::npos) << v.Record.Id;
      EXPECT_EQ(RunCommand("bsdtar -tf " + q + " >/dev/null"), 0) << v.Record.Id;
      EXPECT_EQ(
          RunCommand("python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                     q),
          0);
    }
  }
  // Runs kolvane-cli with ARGS until it stops itself at thinning step `step`, then kills it.
  // False when it ended before reaching the step.
  bool KillAtStep(const std::vector<std::string>& args, int step) {
    const std::string cli = CliPath(), out = HostPath("child.txt");
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("KOLVANE_TEST_STOP_THINNING", std::to_string(step).c_str(), 1);
      std::FILE* in = std::freopen("/dev/null", "r", stdin);
      std::FILE* o = std::freopen(out.c_str(), "w", stdout);
      std::FILE* e = std::freopen(out.c_str(), "a", stderr);
      (void)in, (void)o, (void)e;
      std::vector<char*> argv = {const_cast<char*>(cli.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(cli.c_str(), argv.data());
      ::_exit(127);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    if (!WIFSTOPPED(status)) return false;
    ::kill(pid, SIGKILL);
    ::kill(pid, SIGCONT);
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    return true;
  }
  std::map<std::string, TTree> trees_;
  std::vector<std::string> ids_, expected_;
  int stamp_ = 0;
};

TEST_F(CliForgetTest, DryRunNamesWhatGoesAndForgetDropsIt) {
  MakeVersionsToThin();
  const std::string before = ReadHostFile("C/Backups/Set.zip");
  TRun r = Cli("forget Set --dry-run");
  ASSERT_EQ(r.Status, 0) << r.Err;
  for (size_t i : {0u, 1u, 3u}) EXPECT_NE(r.Out.find(ids_[i]), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("would drop "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find(ids_[5] + "  newest, daily"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("3 version(s) kept, 3 would be dropped"), std::string::npos) << r.Out;
  EXPECT_EQ(Ids(), ids_);

  r = Cli("forget Set --json");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("\"dropped\": [\"" + ids_[0] + "\", \"" + ids_[1] + "\", \"" + ids_[3] + "\"]"),
            std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("\"reasons\": [\"newest\", \"daily\"]"), std::string::npos) << r.Out;
  ExpectThinnedAndClean();
  EXPECT_EQ(ReadHostFile("C/Backups/Set.zip"), before);  // the current state is never touched
  r = Cli("forget Set");
  EXPECT_EQ(r.Status, 0);
  EXPECT_NE(r.Out.find("3 version(s) kept, 0 dropped"), std::string::npos) << r.Out;
}

TEST_F(CliForgetTest, BadPolicyOrNoVersionsDropNothing) {
  TRun r = Cli("forget Set");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("has no versions"), std::string::npos) << r.Out;
  Backup();
  Write("C/Data/a.txt", "alpha 2");
  Backup();
  WriteHostFile("C/Kolvane/Set.opt", "keep-daily=lots\r\n");
  r = Cli("forget Set");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("keep-daily=lots"), std::string::npos) << r.Err;
  // A backup with a damaged policy succeeds and says that nothing was thinned.
  Write("C/Data/a.txt", "alpha 3");
  r = Cli("backup Set");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Err.find("the versions were not thinned"), std::string::npos) << r.Err;
  EXPECT_EQ(Ids().size(), 3u);
  for (const char* args : {"forget", "forget Nope", "forget Set --frob", "forget Set extra"})
    EXPECT_EQ(Cli(args).Status, 2) << args;
}

// The policy is applied after each backup: with --last 2 a third backup drops the oldest.
TEST_F(CliForgetTest, EveryBackupThinsBySetsPolicy) {
  ASSERT_EQ(Cli("set keep Set --last 2").Status, 0);
  Backup();
  Write("C/Data/a.txt", "alpha 2");
  Backup();
  const std::vector<std::string> two = Ids();
  Write("C/Data/a.txt", "alpha 3");
  const TRun r = Cli("backup Set");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("Version " + two[0] + " dropped"), std::string::npos) << r.Out;
  ASSERT_EQ(Ids().size(), 2u);
  EXPECT_EQ(Ids()[0], two[1]);
  // The JSON result names it too.
  Write("C/Data/a.txt", "alpha 4");
  const TRun json = Cli("backup Set --json");
  ASSERT_EQ(json.Status, 0) << json.Err;
  EXPECT_NE(json.Out.find("\"dropped_versions\": [\"" + two[1] + "\"]"), std::string::npos) << json.Out;
}

class CliForgetKilledTest : public CliForgetTest, public ::testing::WithParamInterface<int> {};

TEST_P(CliForgetKilledTest, ForgetKilledAtAStepIsFinishedByTheNextRun) {
  MakeVersionsToThin();
  ASSERT_TRUE(KillAtStep({"forget", "Set"}, GetParam())) << ReadHostFile("child.txt");
  ExpectAllRestorable();  // at once, before anything mends it
  const TRun r = Cli("forget Set");
  ASSERT_EQ(r.Status, 0) << r.Err;
  ExpectThinnedAndClean();
  EXPECT_FALSE(HostExists("C/Backups/Set.versions/retention.journal"));
}

TEST_P(CliForgetKilledTest, ABackupsThinningKilledAtAStepIsFinishedByTheNextBackup) {
  MakeVersionsToThin();
  // The next backup changes nothing (no new version); its thinning is what is killed.
  ASSERT_TRUE(KillAtStep({"backup", "Set"}, GetParam())) << ReadHostFile("child.txt");
  ExpectAllRestorable();
  const TRun r = Cli("backup Set");
  ASSERT_EQ(r.Status, 0) << r.Err;
  ExpectThinnedAndClean();
}

INSTANTIATE_TEST_SUITE_P(Steps, CliForgetKilledTest, ::testing::Values(1, 2, 3, 4, 5, 6));

}  // namespace
}  // namespace kolvane
