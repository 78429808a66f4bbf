// A set's versions through kolvane-cli, as a user meets them: a week of backups with edits,
// additions, deletions, a renamed folder, a file replaced by one with an older time, a mode
// change and a link change, a copy of the tree taken after each run; every version restores
// (--to) to a tree equal to its copy, also by README's steps with Info-ZIP unzip alone, and
// every archive passes unzip, 7-Zip, bsdtar and Python's zipfile. Then versions --json,
// --as-of, chosen entries, test --all-versions, set versions on|off, and kill -9 at random
// instants of backups (first runs, updates, compactions) followed by a normal run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <thread>

// First: its zlib calls must not meet the engine's own deflate names declared later.
#include "zip/read/reader_support.h"

#include "support/cli_fixture.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::CaptureCommand;
using testing::Incompressible;
using testing::RunCommand;
using testing::ShellQuote;
using TRun = testing::TCliRun;

// What a tree holds, as the comparison sees it: per relative path its kind, its bytes or link
// target, its permission bits and its modification time in seconds (files only).
struct TEntry {
  char Kind = '?';  // f, d, l
  std::string Data;
  unsigned Mode = 0;
  int64_t MTime = 0;
  bool operator==(const TEntry& o) const {
    return Kind == o.Kind && Data == o.Data && Mode == o.Mode && MTime == o.MTime;
  }
};
using TTree = std::map<std::string, TEntry>;

std::ostream& operator<<(std::ostream& out, const TTree& tree) {
  for (const auto& [path, e] : tree)
    out << "  " << e.Kind << " " << std::oct << e.Mode << std::dec << " " << e.MTime << " " << path << " ("
        << e.Data.size() << " bytes)\n";
  return out;
}

TTree ReadTree(const std::string& root) {
  TTree tree;
  if (!fs::exists(root)) return tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    TEntry e;
    if (S_ISLNK(st.st_mode)) {
      e.Kind = 'l';
      e.Data = fs::read_symlink(it->path()).string();
    } else if (S_ISDIR(st.st_mode)) {
      e.Kind = 'd';
    } else {
      e.Kind = 'f';
      e.Data = testing::ReadWholeHostFile(it->path().string());
      e.Mode = st.st_mode & 07777;
      e.MTime = st.st_mtim.tv_sec;
    }
    tree[rel] = e;
  }
  return tree;
}

class CliVersionsTest : public testing::CliSandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    fs::create_directories(HostPath("C/home/Backups"));
  }
  TRun Cli(const std::string& args) { return CliSandbox::Cli(args, testing::TCliCall{.Folder = HostPath("C/home")}); }
  static std::string Program() { return testing::CliProgram(); }
  // Writes a file of the tree with a time of its own, `step` seconds past the test's start
  // (so that every change is seen, whatever the clock does between runs).
  void Put(const std::string& rel, const std::string& text, int64_t step) {
    WriteHostFile("C/home/src/" + rel, text);
    SetTime(rel, start_ + step);
  }
  void SetTime(const std::string& rel, int64_t seconds) {
    const std::string path = HostPath("C/home/src/" + rel);
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << rel;
  }
  // The folder below `out` that a restore --to made of C/home/src, whatever the stored names'
  // prefix.
  std::string RestoredSrc(const std::string& outRel) {
    for (auto& e : fs::recursive_directory_iterator(HostPath(outRel)))
      if (e.is_directory() && e.path().filename() == "src" && e.path().parent_path().filename() == "home")
        return e.path().string();
    return HostPath(outRel) + "/missing";
  }
  // The version ids in the set's folder, oldest first, read without running anything.
  std::vector<std::string> ListedIds() {
    std::vector<std::string> ids;
    const std::string folder = HostPath("C/home/Backups/Week.versions");
    if (!fs::exists(folder)) return ids;
    for (auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name.size() > 4 && name.substr(name.size() - 4) == ".zip") ids.push_back(name.substr(0, name.size() - 4));
    }
    // By time, then by suffix as a number (none before -2).
    auto key = [](const std::string& id) {
      const size_t dash = id.find('-', 17);
      return std::make_pair(id.substr(0, 18), dash == std::string::npos ? 1 : std::stoi(id.substr(dash + 1)));
    };
    std::sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    return ids;
  }
  std::vector<std::string> VersionIds() {
    const TRun r = Cli("versions Week --json");
    EXPECT_EQ(r.Status, 0) << r.Err;
    WriteHostFile("v.json", r.Out);
    std::stringstream ids(CaptureCommand("python3 -c " +
                                         ShellQuote("import json,sys; [print(v['id']) for v in json.load(open(sys.argv[1]))['versions']]") +
                                         " " + Q("v.json")));
    std::vector<std::string> out;
    for (std::string id; std::getline(ids, id);) out.push_back(id);
    return out;
  }
  void ExpectEveryPeerAccepts(const std::string& zip) {
    const std::string q = ShellQuote(zip);
    EXPECT_EQ(RunCommand("unzip -tqq " + q + " >/dev/null 2>&1"), 0) << "unzip -t " << zip;
    EXPECT_NE(CaptureCommand("7zz t " + q + " 2>&1").find("Everything is Ok"), std::string::npos) << "7zz t " << zip;
    EXPECT_EQ(RunCommand("bsdtar -tf " + q + " >/dev/null 2>&1"), 0) << "bsdtar -tf " << zip;
    EXPECT_EQ(RunCommand("python3 -c " + ShellQuote("import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)") +
                         " " + q),
              0)
        << "python zipfile " << zip;
  }
  int64_t start_ = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
};

TEST_F(CliVersionsTest, AWeekOfBackupsRestoresEveryDayExactly) {
  // Day 1: text, random bytes, folders, an empty folder, a script, a link.
  Put("a.txt", "alpha\n", 10);
  Put("b.bin", Incompressible(40000, 3), 10);
  Put("docs/r1.txt", "report one\n", 10);
  Put("docs/r2.txt", "report two\n", 10);
  Put("deep/x/y/z.txt", "deep down\n", 10);
  Put("tool.sh", "#!/bin/sh\necho tool\n", 10);
  fs::permissions(HostPath("C/home/src/tool.sh"), fs::perms(0755));
  fs::create_directories(HostPath("C/home/src/empty"));
  fs::create_symlink("a.txt", HostPath("C/home/src/link"));
  ASSERT_EQ(Cli("set new Week --to Backups src").Status, 0);

  const std::vector<std::function<void()>> days = {
      [] {},
      [&] {  // 2: an edit and an addition
        Put("a.txt", "alpha, edited on day two\n", 20);
        Put("new.txt", "new on day two\n", 20);
      },
      [&] {  // 3: deletions
        fs::remove(HostPath("C/home/src/docs/r2.txt"));
        fs::remove(HostPath("C/home/src/b.bin"));
      },
      [&] {  // 4: a renamed folder
        fs::rename(HostPath("C/home/src/docs"), HostPath("C/home/src/papers"));
      },
      [&] {  // 5: a file replaced by one with an older time
        fs::remove(HostPath("C/home/src/deep/x/y/z.txt"));
        Put("deep/x/y/z.txt", "an older copy, put back\n", -86400);
      },
      [&] {  // 6: a mode change and a link change
        fs::permissions(HostPath("C/home/src/tool.sh"), fs::perms(0700));
        fs::remove(HostPath("C/home/src/link"));
        fs::create_symlink("new.txt", HostPath("C/home/src/link"));
      },
      [&] {  // 7: an edit, an empty folder gone and a new one
        Put("new.txt", "new, edited on day seven\n", 70);
        fs::remove(HostPath("C/home/src/empty"));
        fs::create_directories(HostPath("C/home/src/empty2"));
      },
  };
  std::vector<TTree> copies;
  for (size_t d = 0; d < days.size(); ++d) {
    days[d]();
    const TRun r = Cli("backup Week");
    ASSERT_EQ(r.Status, 0) << "day " << d + 1 << ": " << r.Out << r.Err;
    copies.push_back(ReadTree(HostPath("C/home/src")));
  }
  // The copies hold what the days did (the link, the renamed folder, the mode).
  ASSERT_EQ(copies[0].count("link"), 1u);
  EXPECT_EQ(copies[0].at("link").Kind, 'l');
  EXPECT_EQ(copies[5].at("link").Data, "new.txt");
  EXPECT_EQ(copies[5].at("tool.sh").Mode, 0700u);
  EXPECT_EQ(copies[3].count("papers/r1.txt"), 1u);
  EXPECT_EQ(copies[6].count("empty2"), 1u);
  const std::vector<std::string> ids = VersionIds();
  ASSERT_EQ(ids.size(), days.size());
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i].size() == ids[i - 1].size() ? ids[i] : ids[i] + "~");

  for (size_t d = 0; d < ids.size(); ++d) {
    SCOPED_TRACE("version " + std::to_string(d + 1) + " " + ids[d]);
    const std::string out = "C/out/" + std::to_string(d + 1);
    const TRun r = Cli("restore Week --version " + ids[d] + " --to " + Q(out));
    ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
    const TTree got = ReadTree(RestoredSrc(out));
    EXPECT_TRUE(got == copies[d]) << "restored:\n" << got << "copy:\n" << copies[d];
  }

  // README's steps with Info-ZIP unzip alone, taken from README itself, give the same trees
  // (bytes, names, links, empty folders; unzip sets files' times and modes too).
  const std::string readme = testing::ReadWholeHostFile(std::string(KOLVANE_SOURCE_DIR) + "/README.md");
  const size_t section = readme.find("**A past state with `unzip` alone.**");
  ASSERT_NE(section, std::string::npos);
  const size_t open = readme.find("```\n", section) + 4, close = readme.find("```", open);
  std::string steps = readme.substr(open, close - open);
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"D/NAME.zip", "\"$D\"/Week.zip"}, {"D/NAME.versions", "\"$D\"/Week.versions"}}) {
    for (size_t at; (at = steps.find(from)) != std::string::npos;) steps.replace(at, from.size(), to);
  }
  ASSERT_NE(steps.find("ID=2027-01-03T030000Z\n"), std::string::npos) << steps;
  for (size_t d = 0; d < ids.size(); ++d) {
    SCOPED_TRACE("unzip alone, version " + std::to_string(d + 1));
    std::string script = steps;
    const std::string example = "ID=2027-01-03T030000Z";
    script.replace(script.find(example), example.size(), "ID=" + ids[d]);
    // No "set -e": a run that only added files has nothing to extract, and unzip says so.
    WriteHostFile("by-hand.sh", "D=" + ShellQuote(HostPath("C/home/Backups")) + "\n" + script);
    const std::string folder = "C/by-hand/" + std::to_string(d + 1);
    fs::create_directories(HostPath(folder));
    ASSERT_EQ(RunCommand("cd " + Q(folder) + " && sh " + Q("by-hand.sh") + " >/dev/null"), 0) << script;
    const TTree got = ReadTree(RestoredSrc(folder + "/out"));
    EXPECT_TRUE(got == copies[d]) << "by hand:\n" << got << "copy:\n" << copies[d];
  }

  ExpectEveryPeerAccepts(HostPath("C/home/Backups/Week.zip"));
  for (const std::string& id : ids) ExpectEveryPeerAccepts(HostPath("C/home/Backups/Week.versions/" + id + ".zip"));
  const TRun test = Cli("test --set Week --all-versions");
  EXPECT_EQ(test.Status, 0) << test.Out << test.Err;
}

TEST_F(CliVersionsTest, ListsChoosesAsOfAndTurnsOff) {
  Put("a.txt", "one\n", 10);
  Put("b.txt", "bee\n", 10);
  ASSERT_EQ(Cli("set new Week --to Backups src").Status, 0);
  TRun r = Cli("versions Week");
  EXPECT_EQ(r.Status, 0);
  EXPECT_NE(r.Out.find("no versions yet"), std::string::npos) << r.Out;
  ASSERT_EQ(Cli("backup Week").Status, 0);
  // Two runs within one second are two versions with two ids.
  Put("a.txt", "two\n", 20);
  ASSERT_EQ(Cli("backup Week").Status, 0);
  Put("a.txt", "three\n", 30);
  r = Cli("backup Week --json");
  ASSERT_EQ(r.Status, 0);
  std::vector<std::string> ids = VersionIds();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_NE(r.Out.find("\"version\": \"" + ids[2] + "\""), std::string::npos) << r.Out;  // the run names its version

  // The JSON of versions: id, time, files, bytes for each, oldest first.
  r = Cli("versions Week --json");
  WriteHostFile("v.json", r.Out);
  EXPECT_EQ(CaptureCommand("python3 -c " +
                           ShellQuote("import json,sys; v=json.load(open(sys.argv[1]))['versions']; "
                                      "print([(x['files'], x['bytes'], x['time'].endswith('Z'), x['current']) for x in v])") +
                           " " + Q("v.json")),
            "[(3, 8, True, False), (3, 8, True, False), (3, 10, True, True)]\n")  // 2 files and their folder
      << r.Out;
  r = Cli("versions Week");
  EXPECT_NE(r.Out.find(ids[1]), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("(current)"), std::string::npos) << r.Out;

  // Chosen entries of a past version, by host path.
  r = Cli("restore Week --version " + ids[0] + " --to " + Q("C/sel") + " " + Q("C/home/src/a.txt"));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadHostFile(RestoredSrc("C/sel").substr(Root.size() + 1) + "/a.txt"), "one\n");
  EXPECT_FALSE(fs::exists(RestoredSrc("C/sel") + "/b.txt"));
  // A name the version does not hold is an error, and nothing is written.
  r = Cli("restore Week --version " + ids[0] + " --to " + Q("C/none") + " " + Q("C/home/src/zzz.txt"));
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("is not in the version"), std::string::npos) << r.Err;
  r = Cli("restore Week --version 2001-01-01T000000Z --to " + Q("C/none"));
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("has no version"), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(HostPath("C/none")));

  // --as-of: a local date is the end of that day; before the first version there is none.
  char today[16];
  const std::time_t now = std::time(nullptr);
  std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
  r = Cli("restore Week --as-of " + std::string(today) + " --to " + Q("C/asof") + " --json");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("\"version\": \"" + ids[2] + "\""), std::string::npos) << r.Out;
  EXPECT_EQ(ReadHostFile(RestoredSrc("C/asof").substr(Root.size() + 1) + "/a.txt"), "three\n");
  r = Cli("restore Week --as-of '2001-01-01 18:00' --to " + Q("C/none"));
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("no version made at or before 2001-01-01 18:00 (the first is " + ids[0] + ")"), std::string::npos)
      << r.Err;
  r = Cli("restore Week --as-of yesterday");
  EXPECT_EQ(r.Status, 2);  // a usage error, not a guess

  // A damaged version archive is found by test --all-versions and named.
  std::string bytes = ReadHostFile("C/home/Backups/Week.versions/" + ids[1] + ".zip");
  const size_t at = bytes.find("two");
  if (at != std::string::npos) {
    bytes[at] ^= 0x01;
    WriteHostFile("C/home/Backups/Week.versions/" + ids[1] + ".zip", bytes);
    r = Cli("test --set Week --all-versions");
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("version " + ids[1]), std::string::npos) << r.Err;
  }

  // versions off: the option in NAME.opt, and the next backup keeps deleted files.
  r = Cli("set versions Week off");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(ReadHostFile("C/Kolvane/Week.opt").find("versions=off"), std::string::npos);
  fs::remove(HostPath("C/home/src/b.txt"));
  ASSERT_EQ(Cli("backup Week").Status, 0);
  EXPECT_NE(CaptureCommand("unzip -Z1 " + Q("C/home/Backups/Week.zip")).find("b.txt"), std::string::npos);
  EXPECT_EQ(VersionIds().size(), 3u);
  ASSERT_EQ(Cli("set versions Week on").Status, 0);
  ASSERT_EQ(Cli("backup Week").Status, 0);
  EXPECT_EQ(CaptureCommand("unzip -Z1 " + Q("C/home/Backups/Week.zip")).find("b.txt"), std::string::npos);
  EXPECT_EQ(Cli("set versions Week maybe").Status, 2);
}

// An update copies no unchanged entry, so damage in one is found where compaction copies it:
// named, its file stored again, the exit status 1; afterwards the set tests and restores whole.
TEST_F(CliVersionsTest, CompactionNamesADamagedEntryAndStoresItsFileAgain) {
  const std::string kept = Incompressible(20000, 7);
  Put("r.bin", kept, 10);
  Put("big.bin", Incompressible(100000, 8), 10);
  ASSERT_EQ(Cli("set new Week --to Backups src").Status, 0);
  ASSERT_EQ(Cli("backup Week").Status, 0);
  Put("big.bin", Incompressible(100000, 9), 20);  // the old copy is dead: more than a third
  ASSERT_EQ(Cli("backup Week").Status, 0);
  std::string bytes = ReadHostFile("C/home/Backups/Week.zip");
  const size_t at = bytes.find(kept.substr(5000, 64));
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 0x10;
  WriteHostFile("C/home/Backups/Week.zip", bytes);
  TRun r = Cli("backup Week");
  EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
  EXPECT_NE(r.Err.find("r.bin failed its check"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("it was dropped and its file stored again"), std::string::npos) << r.Err;
  EXPECT_EQ(Cli("test --set Week").Status, 0);
  r = Cli("restore Week --to " + Q("C/back"));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(testing::ReadWholeHostFile(RestoredSrc("C/back") + "/r.bin"), kept);
}

// kill -9 at random instants of backups with versions, each followed by a normal run: every
// version completed before the kill restores exactly, nothing is left behind, and the next
// run succeeds.
TEST_F(CliVersionsTest, KilledAtRandomInstantsLosesNoVersionAndLeavesNoLitter) {
  std::mt19937 random(20270104);
  Put("keep.txt", "always the same\n", 10);
  ASSERT_EQ(Cli("set new Week --to Backups src").Status, 0);
  std::map<std::string, TTree> completed;  // version id -> the tree it holds
  int step = 20;
  auto change = [&] {
    // A large file replaced every round makes dead space, so compaction comes every few runs.
    Put("big.bin", Incompressible(256 << 10, static_cast<uint32_t>(step)), step);
    Put("n" + std::to_string(step % 5) + ".txt", "round " + std::to_string(step) + "\n", step);
    step += 10;
  };
  auto record = [&] {
    const std::vector<std::string> ids = ListedIds();
    ASSERT_FALSE(ids.empty());
    completed[ids.back()] = ReadTree(HostPath("C/home/src"));
  };
  auto expectRestores = [&](const std::string& id) {
    fs::remove_all(HostPath("C/check"));
    const TRun r = Cli("restore Week --version " + id + " --to " + Q("C/check"));
    ASSERT_EQ(r.Status, 0) << id << r.Err;
    const TTree got = ReadTree(RestoredSrc("C/check"));
    EXPECT_TRUE(got == completed[id]) << id << "\nrestored:\n" << got << "wanted:\n" << completed[id];
  };
  // A normal run's length, to spread the kills over.
  const auto t0 = std::chrono::steady_clock::now();
  change();
  ASSERT_EQ(Cli("backup Week").Status, 0);
  const int64_t runUs =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  record();

  int early = 0, rolledBack = 0, finished = 0;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool firstRun = round % 10 == 9;
    if (firstRun) {
      // A first run: the set's archive and versions gone (--new: the missing archive is meant).
      fs::remove(HostPath("C/home/Backups/Week.zip"));
      fs::remove_all(HostPath("C/home/Backups/Week.versions"));
      completed.clear();
    }
    change();
    const std::vector<std::string> before = ListedIds();
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(HostPath("C/home").c_str()) != 0) ::_exit(120);
      std::FILE* in = std::freopen("/dev/null", "r", stdin);
      std::FILE* out = std::freopen("/dev/null", "w", stdout);
      std::FILE* err = std::freopen("/dev/null", "w", stderr);
      (void)in, (void)out, (void)err;
      ::execl(Program().c_str(), Program().c_str(), "backup", "Week", firstRun ? "--new" : static_cast<char*>(nullptr),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, runUs)(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The killed run either finished (its version is whole) or it is no version at all.
    const std::vector<std::string> afterKill = ListedIds();
    if (afterKill.size() > before.size()) completed[afterKill.back()] = ReadTree(HostPath("C/home/src"));
    const bool midRun = fs::exists(HostPath("C/home/Backups/Week.versions/journal"));

    const TRun next = Cli(firstRun ? "backup Week --new" : "backup Week");
    ASSERT_EQ(next.Status, 0) << next.Out << next.Err;
    EXPECT_EQ(midRun, next.Err.find("was rolled back first") != std::string::npos) << next.Err;
    ++(midRun ? rolledBack : afterKill.size() > before.size() ? finished : early);
    record();
    for (auto& e : fs::recursive_directory_iterator(HostPath("C/home/Backups"))) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "Week.zip" || name == "Week.versions" ||
                  (e.path().parent_path().filename() == "Week.versions" && name.size() > 4 &&
                   name.substr(name.size() - 4) == ".zip" && name.rfind("kolvane-", 0) != 0))
          << "litter: " << e.path();
    }
    // The newest version made before the kill (every one is checked at the end).
    if (!before.empty()) expectRestores(before.back());
  }
  EXPECT_EQ(ListedIds(), VersionIds());  // the program lists what the folder holds
  // Where the kills fell: before the run changed anything, between its journal and its commit
  // (rolled back by the next run), or after it was done.
  std::printf("kills: %d before any change, %d rolled back, %d after the commit\n", early, rolledBack, finished);
  for (const auto& [id, tree] : completed) expectRestores(id);
  ExpectEveryPeerAccepts(HostPath("C/home/Backups/Week.zip"));
}

}  // namespace
}  // namespace kolvane
