// Thinning a set's versions: after any drop, every version kept rebuilds exactly the tree it
// was made of (with Info-ZIP unzip alone, as README tells a user to), every archive passes
// the peers' tests, and a thinning stopped at any of its steps leaves every listed version
// restorable and is finished by the next one. Also the room a backup needs, made by
// dropping the oldest versions, and an encrypted set's merged archives.
#include <gtest/gtest.h>

// First: its zlib calls must meet no name of the engine's.
#include "zip/read/reader_support.h"

#include "app/core/retention_run.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "app/core/set_encryption.h"
#include "platform/files.h"
#include "platform/volumes.h"
#include "support/sandbox.h"
#include "support/version_trees.h"
#include "zip/read/zip_reader.h"
#include "zip/write/raw_copy.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::CaptureCommand;
using testing::RunCommand;
using testing::ShellQuote;

constexpr const char* kArchive = "C:\\Backups\\Set.zip";
const std::vector<std::string> kEntries = {">C:\\Data\\*.*"};
using testing::TTree;

class RetentionRunTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    fs::create_directories(HostPath("C/Backups"));
  }
  // Files dated one step later each write, so every run sees exactly what changed.
  void Write(const std::string& rel, const std::string& text) {
    WriteHostFile(rel, text);
    fs::last_write_time(HostPath(rel), fs::file_time_type::clock::now() + std::chrono::seconds(10 * ++stamp_));
  }
  void Remove(const std::string& rel) { fs::remove(HostPath(rel)); }
  TBackupRun Backup(const std::string& password = "") {
    TZipWriter zip;
    ConfigureBackupWriter(zip);
    zip.PackLevel = 1;
    std::optional<TSetPasswordScope> key;
    if (!password.empty()) key.emplace(zip, password);
    TBackupRun run = RunBackup(zip, kArchive, kEntries, false, true);
    EXPECT_TRUE(run.Written) << run.Error;
    return run;
  }
  TTree Snapshot(const std::string& rootRel) const { return testing::TreeBelow(HostPath(rootRel)); }
  // Six runs with edits, additions and deletions (a name removed and made again, a file
  // edited in most runs); the tree after each run is kept, by the run's version id.
  void MakeWeek(const std::string& password = "") {
    Write("C/Data/a.txt", "alpha 1");
    Write("C/Data/b.doc", std::string(3000, 'b'));
    Write("C/Data/Old/c.doc", "charlie 1");
    Write("C/Data/keep.txt", "never changes");
    Keep(Backup(password));
    Write("C/Data/a.txt", "alpha 2, longer");
    Write("C/Data/new1.txt", "november 1");
    Remove("C/Data/Old/c.doc");
    Keep(Backup(password));
    Write("C/Data/a.txt", "alpha 3");
    Write("C/Data/b.doc", std::string(2000, 'B'));
    Keep(Backup(password));
    Remove("C/Data/new1.txt");
    Write("C/Data/Old/c.doc", "charlie 2, made again");
    Keep(Backup(password));
    Write("C/Data/a.txt", "alpha 5");
    Write("C/Data/new2.txt", "november 2");
    Keep(Backup(password));
    Remove("C/Data/b.doc");
    Write("C/Data/new2.txt", "november 2, edited");
    Keep(Backup(password));
    ASSERT_EQ(ListVersions(kArchive).size(), 6u);
  }
  void Keep(const TBackupRun& run) {
    ASSERT_FALSE(run.Version.empty());
    trees_[run.Version] = Snapshot("C");
  }
  void Age(const std::vector<int>& days) { testing::AgeVersions(kArchive, days, trees_); }
  static std::vector<TZipHeaderInfo> Payload(const std::string& versionArchive) {
    return testing::VersionPayload(versionArchive);
  }
  static std::string Rel(const std::string& win) {
    std::string r = "C/" + win.substr(3);
    for (char& c : r)
      if (c == '\\') c = '/';
    return r;
  }
  TTree Rebuild(const std::string& id) {
    return testing::RebuildWithUnzip(kArchive, HostPath("C/Backups/Set.zip"), id, HostPath("rebuilt"));
  }
  // Every version listed rebuilds its own tree, and (with `peers`) every archive passes the
  // peers' tests.
  void ExpectAllRestorable(const std::string& password = "", bool peers = true) {
    for (const TVersion& v : ListVersions(kArchive)) {
      SCOPED_TRACE(v.Record.Id);
      ASSERT_TRUE(trees_.count(v.Record.Id));
      if (password.empty()) {
        EXPECT_EQ(Rebuild(v.Record.Id), trees_[v.Record.Id]);
      }
      if (peers) ExpectPeersAccept(Rel(v.Archive), password);
    }
    if (peers) ExpectPeersAccept("C/Backups/Set.zip", password);
  }
  void ExpectPeersAccept(const std::string& rel, const std::string& password = "") {
    const std::string q = ShellQuote(HostPath(rel));
    const std::string pw = password.empty() ? "" : " -p" + ShellQuote(password);
    EXPECT_NE(CaptureCommand("7zz t" + pw + " " + q + " 2>&1").find("Everything is Ok"), std::string::npos) << rel;
    EXPECT_EQ(RunCommand("bsdtar -tf " + q + " >/dev/null"), 0) << rel;
    EXPECT_EQ(
        RunCommand("python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                   q + (password.empty() ? "" : " 2>/dev/null || true")),
        0)
        << rel;
    if (password.empty()) {
      EXPECT_EQ(RunCommand("unzip -tq " + q + " >/dev/null"), 0) << rel;
    }
  }
  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    for (const TVersion& v : ListVersions(kArchive)) ids.push_back(v.Record.Id);
    return ids;
  }
  void ExpectNoLitter() {
    for (const auto& e : fs::directory_iterator(HostPath("C/Backups/Set.versions"))) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0) << name;
    }
  }
  std::map<std::string, TTree> trees_;
  int stamp_ = 0;
};

// Every way of choosing what goes: the oldest, a middle one, a run of middle ones, the
// oldest and a middle one, all but the newest, every other one.
TEST_F(RetentionRunTest, EveryKeptVersionRebuildsItsTreeAfterAnyDrop) {
  MakeWeek();
  const std::string saved = HostPath("saved");
  fs::copy(HostPath("C/Backups"), saved, fs::copy_options::recursive);
  const std::vector<std::vector<bool>> rows = {
      {false, true, true, true, true, true},     {true, true, false, true, true, true},
      {true, false, false, false, true, true},   {false, false, true, false, true, true},
      {false, false, false, false, false, true}, {false, true, false, true, false, true},
      {true, true, true, true, true, true},
  };
  const std::vector<std::string> all = Ids();
  for (const std::vector<bool>& keep : rows) {
    std::string label;
    for (bool k : keep) label += k ? 'K' : '-';
    SCOPED_TRACE(label);
    fs::remove_all(HostPath("C/Backups"));
    fs::copy(saved, HostPath("C/Backups"), fs::copy_options::recursive);
    DropVersions(kArchive, ListVersions(kArchive), keep);
    std::vector<std::string> expected;
    for (size_t i = 0; i < all.size(); ++i)
      if (keep[i]) expected.push_back(all[i]);
    EXPECT_EQ(Ids(), expected);
    ExpectAllRestorable();
    ExpectNoLitter();
    // The oldest version keeps its record alone: nothing rebuilds the state before it.
    EXPECT_TRUE(Payload(ListVersions(kArchive).front().Archive).empty());
  }
}

// The policy by the versions' days: two on day 0 and one on day 1 go as the oldest, the
// first of day 2 as a middle one merged into the second.
TEST_F(RetentionRunTest, ThePolicyDropsByDayAndNamesWhatItDrops) {
  MakeWeek();
  Age({0, 0, 1, 2, 2, 9});
  const std::vector<std::string> ids = Ids();
  const int64_t size = static_cast<int64_t>(fs::file_size(HostPath("C/Backups/Set.zip")));
  TRetentionPolicy policy{.Daily = 3};
  const int64_t now = ListVersions(kArchive).back().Record.Time + 3600;
  const TThinning planned = PlanRetention(ListVersions(kArchive), policy, now);
  EXPECT_EQ(planned.Dropped, (std::vector<std::string>{ids[0], ids[1], ids[3]}));
  const TThinning done = ApplyRetention(kArchive, policy, now);
  EXPECT_EQ(done.Dropped, planned.Dropped);
  EXPECT_GT(done.Freed, 0);
  EXPECT_EQ(Ids(), (std::vector<std::string>{ids[2], ids[4], ids[5]}));
  EXPECT_EQ(ListVersions(kArchive)[1].Record.Merged, (std::vector<std::string>{ids[3]}));
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(HostPath("C/Backups/Set.zip"))), size);  // the current state untouched
  ExpectAllRestorable();
  // Applied again, the same policy drops nothing more.
  EXPECT_TRUE(ApplyRetention(kArchive, policy, now).Dropped.empty());
}

// A thinning that stops after any of its steps (here: its step raises, as a crash would end
// it there): every version still listed rebuilds its tree at once, and the next thinning
// finishes the work with the same result as one that was never stopped.
TEST_F(RetentionRunTest, AThinningStoppedAtAnyStepIsFinishedByTheNext) {
  MakeWeek();
  const std::string saved = HostPath("saved");
  fs::copy(HostPath("C/Backups"), saved, fs::copy_options::recursive);
  const std::vector<bool> keep = {false, true, false, false, true, true};
  const std::vector<std::string> all = Ids();
  const std::vector<std::string> expected = {all[1], all[4], all[5]};
  for (int stop = 1; stop <= 6; ++stop) {
    SCOPED_TRACE("stopped after step " + std::to_string(stop));
    fs::remove_all(HostPath("C/Backups"));
    fs::copy(saved, HostPath("C/Backups"), fs::copy_options::recursive);
    bool reached = false;
    try {
      DropVersions(kArchive, ListVersions(kArchive), keep, [&](int step) {
        if (step != stop) return;
        reached = true;
        throw std::runtime_error("stopped");
      });
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(reached);
    ExpectAllRestorable("", false);
    FinishInterruptedThinning(kArchive);
    EXPECT_FALSE(HostExists("C/Backups/Set.versions/retention.journal"));
    std::vector<bool> still;
    for (const std::string& id : Ids())
      still.push_back(std::find(expected.begin(), expected.end(), id) != expected.end());
    DropVersions(kArchive, ListVersions(kArchive), still);
    EXPECT_EQ(Ids(), expected);
    ExpectAllRestorable("", stop == 2);
    ExpectNoLitter();
  }
}

TEST_F(RetentionRunTest, TheMergeRule) {
  TVersionRecord k, k1;
  k.Id = "2027-01-01T000000Z";
  k.Added = {"made", "gone-again", "twice"};
  k.Replaced = {"edited"};
  k.Removed = {"removed-back"};
  k1.Id = "2027-01-02T000000Z";
  k1.Added = {"removed-back"};
  k1.Replaced = {"edited", "twice", "later"};
  k1.Removed = {"gone-again", "kept-gone"};
  k1.Files = 7;
  k1.Bytes = 70;
  const TMergePlan plan = PlanMerge({&k, &k1});
  EXPECT_EQ(plan.Record.Id, k1.Id);
  EXPECT_EQ(plan.Record.Files, 7);
  EXPECT_EQ(plan.Record.Added, (std::vector<std::string>{"made", "twice"}));
  EXPECT_EQ(plan.Record.Replaced, (std::vector<std::string>{"edited", "removed-back", "later"}));
  EXPECT_EQ(plan.Record.Removed, (std::vector<std::string>{"kept-gone"}));
  // The oldest run that touched a name holds what the state before both had.
  EXPECT_EQ(plan.Sources, (std::vector<std::pair<std::string, size_t>>{
                              {"edited", 0}, {"removed-back", 0}, {"later", 1}, {"kept-gone", 1}}));
}

TEST_F(RetentionRunTest, DroppingForRoomLeavesTwoVersions) {
  MakeWeek();
  const std::vector<std::string> all = Ids();
  EXPECT_EQ(DropOldestVersions(kArchive, 1), (std::vector<std::string>{all[0]}));
  EXPECT_EQ(DropOldestVersions(kArchive, 100), (std::vector<std::string>{all[1], all[2], all[3]}));
  EXPECT_EQ(Ids(), (std::vector<std::string>{all[4], all[5]}));
  EXPECT_TRUE(DropOldestVersions(kArchive, 100).empty());
  ExpectAllRestorable();
}

// A backup that does not fit makes room by dropping the oldest versions, each named; one
// that still does not fit with two versions left is refused as before, the archive whole.
TEST_F(RetentionRunTest, ABackupThatDoesNotFitDropsTheOldestVersions) {
  auto random = [](size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 23);
    return s;
  };
  // D: is a small disk; each run replaces a 50 KB file that does not compress, beside a
  // 400 KB one that never changes (so the archive's dead bytes stay below compaction's third).
  MapDrive('D', "D", platform::DriveType::Fixed, 2 << 20);
  const std::string archive = "D:\\Set.zip";
  auto backup = [&] {
    TZipWriter zip;
    ConfigureBackupWriter(zip);
    return RunBackupKeepingVersions(zip, archive, kEntries, false, DefaultRetentionPolicy(), "");
  };
  auto fill = [&](const std::string& name, int64_t leave) {
    WriteHostFile("D/" + name,
                  std::string(static_cast<size_t>(std::max<int64_t>(0, platform::DiskFree(4) - leave)), 'f'));
  };
  auto ids = [&] {
    std::vector<std::string> out;
    for (const TVersion& v : ListVersions(archive)) out.push_back(v.Record.Id);
    return out;
  };
  Write("C/Data/stable.bin", random(400 << 10, 77));
  for (uint32_t run = 1; run <= 4; ++run) {
    Write("C/Data/big.bin", random(50 << 10, run));
    const TKeptBackup kept = backup();
    ASSERT_TRUE(kept.Run.Written) << kept.Run.Error;
    EXPECT_TRUE(kept.DroppedForRoom.empty());
    EXPECT_TRUE(kept.Dropped.empty()) << "the default keeps a week";
  }
  const std::vector<std::string> before = ids();
  ASSERT_EQ(before.size(), 4u);
  // Room for the new copy, not for the old one it moves into its version archive as well.
  fill("filler", 75 << 10);
  Write("C/Data/big.bin", random(50 << 10, 9));
  const TKeptBackup kept = backup();
  ASSERT_TRUE(kept.Run.Written) << kept.Run.Error;
  EXPECT_EQ(kept.DroppedForRoom, (std::vector<std::string>{before[0]}));
  const std::vector<std::string> after = ids();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(after.begin(), after.end() - 1),
            std::vector<std::string>(before.begin() + 1, before.end()));
  EXPECT_EQ(RunCommand("unzip -tq " + ShellQuote(HostPath("D/Set.zip")) + " >/dev/null"), 0);

  // A new file that no dropping can make room for: refused, two versions left, the
  // archive as it was.
  fill("filler2", 10 << 10);
  const std::string whole = ReadHostFile("D/Set.zip");
  Write("C/Data/huge.bin", random(300 << 10, 10));
  const TKeptBackup refused = backup();
  EXPECT_FALSE(refused.Run.Written);
  EXPECT_EQ(refused.Run.Error.rfind(kDiskFullMessage, 0), 0u) << refused.Run.Error;
  EXPECT_EQ(refused.DroppedForRoom, (std::vector<std::string>{after[0], after[1]}));
  EXPECT_EQ(ids(), (std::vector<std::string>{after[2], after[3]}));
  EXPECT_EQ(ReadHostFile("D/Set.zip"), whole);
}

TEST_F(RetentionRunTest, AnEncryptedSetsMergedArchivesStayEncrypted) {
  MakeWeek("s3cret");
  const std::vector<std::string> all = Ids();
  DropVersions(kArchive, ListVersions(kArchive), {true, true, false, false, true, true});
  EXPECT_EQ(Ids(), (std::vector<std::string>{all[0], all[1], all[4], all[5]}));
  ExpectAllRestorable("s3cret");
  // The merged archive holds what the tree after version 2 had for the names runs 3 and 4
  // changed: a.txt, b.doc (edited in run 3), new1.txt (removed in run 4), and no plain text.
  const std::string merged = ListVersions(kArchive)[2].Archive;
  EXPECT_EQ(ReadHostFile(Rel(merged)).find("alpha 2"), std::string::npos);
  const std::string out = HostPath("x");
  ASSERT_EQ(
      RunCommand("7zz x -y -ps3cret -o" + ShellQuote(out) + " " + ShellQuote(HostPath(Rel(merged))) + " >/dev/null"),
      0);
  EXPECT_EQ(testing::ReadWholeHostFile(out + "/Data/a.txt"), "alpha 2, longer");
  EXPECT_EQ(testing::ReadWholeHostFile(out + "/Data/new1.txt"), "november 1");
  EXPECT_EQ(testing::ReadWholeHostFile(out + "/Data/b.doc"), std::string(3000, 'b'));
}

}  // namespace
}  // namespace kolvane
