// Backups with versions, as both front ends run them (RunBackup): the first run and its
// record, an update that appends in place and moves what it replaces or removes into its
// version archive byte for byte, a run that changes nothing and writes nothing, the
// roll-back of an interrupted run, compaction with a damaged entry found, named and stored
// again, the lock, and an encrypted set's version archives.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "zip/read/reader_support.h"
#include "app/core/engine_setup.h"
#include "app/core/restore_run.h"
#include "app/core/set_encryption.h"
#include "app/core/versions.h"
#include "support/sandbox.h"
#include "zip/write/raw_copy.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::CaptureCommand;
using testing::RunCommand;
using testing::ShellQuote;

constexpr const char* kArchive = "C:\\Backups\\Set.zip";
const std::vector<std::string> kEntries = {">C:\\Data\\*.*"};

class VersionsRunTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    fs::create_directories(HostPath("C/Backups"));
    Write("C/Data/a.txt", "alpha alpha alpha");
    Write("C/Data/b.doc", "bravo bravo bravo");
    Write("C/Data/Old/c.doc", "charlie charlie");
  }
  // Writes a file dated `age` seconds after a fixed start plus the run number, so that every
  // run sees exactly the files changed since the one before. A new file moves its folder's
  // time too, as the file system does, and so does Remove.
  void Write(const std::string& rel, const std::string& text) {
    const bool fresh = !HostExists(rel);
    WriteHostFile(rel, text);
    const auto when = fs::file_time_type::clock::now() + std::chrono::seconds(10 * ++stamp_);
    fs::last_write_time(HostPath(rel), when);
    if (fresh) fs::last_write_time(fs::path(HostPath(rel)).parent_path(), when);
  }
  void Remove(const std::string& rel) {
    fs::remove(HostPath(rel));
    fs::last_write_time(fs::path(HostPath(rel)).parent_path(),
                        fs::file_time_type::clock::now() + std::chrono::seconds(10 * ++stamp_));
  }
  TBackupRun Run(const std::string& password = "", int64_t now = 0) {
    TZipWriter zip;
    ConfigureBackupWriter(zip);
    zip.PackLevel = 0;
    std::optional<TSetPasswordScope> key;
    if (!password.empty()) key.emplace(zip, password);
    TBackupRun run = RunBackup(zip, kArchive, kEntries, false, true);
    EXPECT_TRUE(run.Written) << run.Error;
    (void)now;
    return run;
  }
  std::set<std::string> Names(const std::string& rel) {
    TZipReader r;
    r.SetZipName(Win(rel));
    r.ReadZip();
    std::set<std::string> names;
    for (int32_t i = 0; i < r.Count(); ++i) names.insert(MemoryNameToArchive(r.Entry(i).FullName()));
    return names;
  }
  // The sandbox path of a Windows path on C: ("C:\\Backups\\x.zip" -> "C/Backups/x.zip").
  static std::string Rel(const std::string& win) {
    std::string r = "C/" + win.substr(3);
    for (char& c : r)
      if (c == '\\') c = '/';
    return r;
  }
  static std::string Win(const std::string& rel) {
    std::string w = rel.substr(0, 1) + ":\\" + rel.substr(2);
    for (char& c : w)
      if (c == '/') c = '\\';
    return w;
  }
  // The stored name of a sandbox file, whatever prefix the writer gives names.
  std::string Stored(const std::string& tail) {
    for (const std::string& n : Names("C/Backups/Set.zip"))
      if (n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0) return n;
    return "";
  }
  void ExpectPeersAccept(const std::string& rel, const std::string& password = "") {
    const std::string pw = password.empty() ? "" : " -p" + ShellQuote(password);
    const std::string out = CaptureCommand("7zz t" + pw + " " + ShellQuote(HostPath(rel)) + " 2>&1");
    EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << rel << out;
    if (password.empty()) {
      EXPECT_EQ(RunCommand("unzip -tq " + ShellQuote(HostPath(rel)) + " >/dev/null"), 0) << rel;
    }
  }
  int stamp_ = 0;
};

TEST_F(VersionsRunTest, FirstRunThenAnUpdateInPlace) {
  // A large file that never changes keeps the dead bytes below a third (no compaction).
  Write("C/Data/stable.txt", std::string(100000, 's'));
  const TBackupRun first = Run();
  ASSERT_EQ(first.Count, 4);  // the folders Data and Old are stored, not counted
  std::vector<TVersion> v = ListVersions(kArchive);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(first.Version, v[0].Record.Id);
  EXPECT_EQ(v[0].Record.Added.size(), 6u);
  EXPECT_EQ(v[0].Record.Files, 6);
  EXPECT_EQ(Names(Rel(v[0].Archive)), (std::set<std::string>{".kolvane/added", ".kolvane/version.json"}));  // the record alone
  const std::string before = ReadHostFile("C/Backups/Set.zip");
  const std::string storedA = Stored("Data/a.txt"), storedC = Stored("Data/Old/c.doc");

  // An edit, an addition and a deletion.
  Write("C/Data/a.txt", "ALPHA, edited");
  Write("C/Data/new.txt", "november");
  Remove("C/Data/Old/c.doc");
  const TBackupRun second = Run();
  ASSERT_EQ(second.Count, 3);  // a.txt, new.txt, and Old/ now an empty folder
  const std::string after = ReadHostFile("C/Backups/Set.zip");
  // The old archive's bytes are all still there, in place: the run appended.
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_EQ(Names("C/Backups/Set.zip"), (std::set<std::string>{Stored("Data/"), storedA, Stored("Data/b.doc"),
                                                                  Stored("Data/new.txt"), Stored("Data/Old/"),
                                                                  Stored("Data/stable.txt")}));
  EXPECT_EQ(Stored("Data/Old/c.doc"), "");
  v = ListVersions(kArchive);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(second.Version, v[1].Record.Id);
  EXPECT_EQ(v[1].Record.Replaced, (std::vector<std::string>{Stored("Data/"), Stored("Data/Old/"), storedA}));
  EXPECT_EQ(v[1].Record.Removed, std::vector<std::string>{storedC});
  EXPECT_EQ(std::set<std::string>(v[1].Record.Added.begin(), v[1].Record.Added.end()),
            (std::set<std::string>{Stored("Data/new.txt")}));
  EXPECT_EQ(v[1].Record.Files, 6);
  // The version archive holds the old entries, their bytes as they were in the archive.
  const std::string va = ReadHostFile(Rel(v[1].Archive));
  EXPECT_NE(va.find("alpha alpha alpha"), std::string::npos);
  EXPECT_NE(va.find("charlie charlie"), std::string::npos);
  EXPECT_EQ(va.find("bravo"), std::string::npos);
  ExpectPeersAccept("C/Backups/Set.zip");
  ExpectPeersAccept(Rel(v[1].Archive));
  EXPECT_FALSE(HostExists("C/Backups/Set.versions/journal"));

  // Nothing changed: nothing written, no version, and the run names the newest.
  const TBackupRun third = Run();
  EXPECT_EQ(third.Count, 0);
  EXPECT_EQ(ReadHostFile("C/Backups/Set.zip"), after);
  EXPECT_EQ(ListVersions(kArchive).size(), 2u);
  EXPECT_EQ(third.Version, second.Version);
  EXPECT_EQ(BackupResultMessage(third), "0 file(s) backed up. Nothing changed since the last backup.");
}

TEST_F(VersionsRunTest, AnInterruptedRunIsRolledBackByTheNext) {
  Run();
  const std::string good = ReadHostFile("C/Backups/Set.zip");
  // What a run killed after its journal leaves: appended bytes and a half-made version.
  const std::string id = "2099-01-01T000000Z";
  WriteHostFile("C/Backups/Set.versions/journal",
                "kolvane-journal 1\nid=" + id + "\nlength=" + std::to_string(good.size()) + "\n");
  WriteHostFile("C/Backups/Set.zip", good + std::string(70000, 'x'));
  WriteHostFile("C/Backups/Set.versions/" + id + ".zip", "half");
  Write("C/Data/b.doc", "bravo, edited");
  const TBackupRun run = Run();
  EXPECT_EQ(run.RolledBack, id);
  EXPECT_EQ(run.Count, 1);
  EXPECT_EQ(ReadHostFile("C/Backups/Set.zip").substr(0, good.size()), good);
  EXPECT_FALSE(HostExists("C/Backups/Set.versions/" + id + ".zip"));
  EXPECT_FALSE(HostExists("C/Backups/Set.versions/journal"));
  EXPECT_EQ(ListVersions(kArchive).size(), 2u);
  ExpectPeersAccept("C/Backups/Set.zip");

  // A journal that cannot be read stops the run and changes nothing.
  WriteHostFile("C/Backups/Set.versions/journal", "garbage");
  const std::string now = ReadHostFile("C/Backups/Set.zip");
  TZipWriter zip;
  ConfigureBackupWriter(zip);
  const TBackupRun refused = RunBackup(zip, kArchive, kEntries, false, true);
  EXPECT_FALSE(refused.Written);
  EXPECT_NE(refused.Error.find("journal"), std::string::npos) << refused.Error;
  EXPECT_EQ(ReadHostFile("C/Backups/Set.zip"), now);
}

TEST_F(VersionsRunTest, ReadingAfterAnInterruptedRunRollsItBackFirst) {
  Run();
  const std::string good = ReadHostFile("C/Backups/Set.zip");
  WriteHostFile("C/Backups/Set.versions/journal",
                "kolvane-journal 1\nid=2099-01-01T000000Z\nlength=" + std::to_string(good.size()) + "\n");
  WriteHostFile("C/Backups/Set.zip", good + std::string(70000, 'x'));  // the directory is out of reach
  // The listing passes over the uncommitted version; the checks before a restore roll it back.
  EXPECT_EQ(ListVersions(kArchive).size(), 1u);
  TZipReader check;
  EXPECT_FALSE(CheckArchive(check, kArchive, arRestore).has_value());
  EXPECT_EQ(ReadHostFile("C/Backups/Set.zip"), good);
  EXPECT_FALSE(HostExists("C/Backups/Set.versions/journal"));
  // A journal whose length ends no archive is not this archive's: nothing is cut.
  WriteHostFile("C/Backups/Set.versions/journal", "kolvane-journal 1\nid=2099-01-01T000000Z\nlength=100\n");
  const auto mismatch = CheckArchive(check, kArchive, arRestore);
  ASSERT_TRUE(mismatch.has_value());
  EXPECT_NE(mismatch->Text.find("does not match the archive"), std::string::npos) << mismatch->Text;
  EXPECT_EQ(ReadHostFile("C/Backups/Set.zip"), good);
  // While a backup holds the set, a restore is refused with the reason.
  fs::remove(HostPath("C/Backups/Set.versions/journal"));
  TSetVersions running(kArchive);
  running.Prepare();  // holds the lock
  WriteHostFile("C/Backups/Set.versions/journal",
                "kolvane-journal 1\nid=2099-01-01T000000Z\nlength=" + std::to_string(good.size()) + "\n");
  const auto refused = CheckArchive(check, kArchive, arRestore);
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->Text.find("Another backup of this set is running"), std::string::npos) << refused->Text;
}

TEST_F(VersionsRunTest, AnArchiveWithoutVersionsGetsItsBaseVersion) {
  // Made with versions off (an older program): the first run with versions dates it.
  TZipWriter zip;
  ConfigureBackupWriter(zip);
  ASSERT_TRUE(RunBackup(zip, kArchive, kEntries, false, false).Written);
  fs::remove_all(HostPath("C/Backups/Set.versions"));
  Write("C/Data/a.txt", "edited");
  Run();
  const std::vector<TVersion> v = ListVersions(kArchive);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].Record.Files, 5);  // three files and two folders
  EXPECT_EQ(v[1].Record.Replaced.size(), 1u);
}

TEST_F(VersionsRunTest, CompactionFindsADamagedEntryAndTheRunStoresItsFileAgain) {
  Write("C/Data/big.txt", std::string(30000, 'q'));
  Run();
  // Replacing the big file twice leaves two dead copies: more than a third of the archive.
  Write("C/Data/big.txt", std::string(30000, 'r'));
  Run();
  Write("C/Data/big.txt", std::string(30000, 's'));
  Run();
  const int64_t fat = static_cast<int64_t>(fs::file_size(HostPath("C/Backups/Set.zip")));
  // An unchanged entry's data is damaged in the archive: no update copies it, but compaction
  // checks what it copies.
  std::string bytes = ReadHostFile("C/Backups/Set.zip");
  const size_t at = bytes.find("bravo bravo");
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 0x20;
  WriteHostFile("C/Backups/Set.zip", bytes);
  Write("C/Data/a.txt", "one more edit");
  const TBackupRun run = Run();
  ASSERT_EQ(run.Damaged.size(), 1u);
  EXPECT_NE(run.Damaged[0].Name.find("b.doc"), std::string::npos);
  EXPECT_EQ(run.Count, 2);  // a.txt, and b.doc stored again
  EXPECT_LT(static_cast<int64_t>(fs::file_size(HostPath("C/Backups/Set.zip"))), fat * 2 / 3);
  ExpectPeersAccept("C/Backups/Set.zip");
  EXPECT_NE(ReadHostFile("C/Backups/Set.zip").find("bravo bravo"), std::string::npos);
  const std::vector<TVersion> v = ListVersions(kArchive);
  EXPECT_EQ(v.back().Record.Added.size(), 1u);  // b.doc comes back as new: its damaged entry was dropped
  EXPECT_EQ(v.back().Record.Replaced.size(), 1u);
}

TEST_F(VersionsRunTest, ACompactionThatDoesNotFitLeavesTheRunToGoOn) {
  // A drive with room for the update but not for a compacted copy of the archive beside it.
  MapDrive('D', "D", platform::DriveType::Fixed);
  fs::create_directories(HostPath("D/Backups"));
  const std::string archive = "D:\\Backups\\Set.zip";
  auto run = [&] {
    TZipWriter zip;
    ConfigureBackupWriter(zip);
    zip.PackLevel = 0;
    return RunBackup(zip, archive, kEntries, false, true);
  };
  Write("C/Data/big.txt", std::string(60000, 'q'));
  ASSERT_TRUE(run().Written);
  Write("C/Data/big.txt", std::string(60000, 'r'));
  ASSERT_TRUE(run().Written);  // the first copy is dead now: more than a third
  int64_t used = 0;
  for (auto& e : fs::recursive_directory_iterator(HostPath("D")))
    if (e.is_regular_file()) used += static_cast<int64_t>(e.file_size());
  MapDrive('D', "D", platform::DriveType::Fixed, used + 20000);
  Write("C/Data/a.txt", "edited where compaction does not fit");
  const TBackupRun third = run();
  EXPECT_TRUE(third.Written) << third.Error;
  EXPECT_EQ(third.Count, 1);
  EXPECT_EQ(ListVersions(archive).size(), 3u);
  ExpectPeersAccept("D/Backups/Set.zip");
}

TEST_F(VersionsRunTest, OneRunAtATime) {
  Run();
  TSetVersions holder(kArchive);
  holder.Prepare();
  TZipWriter zip;
  ConfigureBackupWriter(zip);
  Write("C/Data/a.txt", "edited");
  const TBackupRun run = RunBackup(zip, kArchive, kEntries, false, true);
  EXPECT_FALSE(run.Written);
  EXPECT_NE(run.Error.find("Another backup of this set is running"), std::string::npos) << run.Error;
}

TEST_F(VersionsRunTest, AnEncryptedSetsVersionsAreEncryptedLikeIt) {
  Run("s3cret");
  Write("C/Data/a.txt", "secret edit");
  Run("s3cret");
  const std::vector<TVersion> v = ListVersions(kArchive);  // the records need no password
  ASSERT_EQ(v.size(), 2u);
  const std::string rel = Rel(v[1].Archive);
  EXPECT_EQ(ReadHostFile(rel).find("alpha alpha"), std::string::npos);
  ExpectPeersAccept(rel, "s3cret");
  EXPECT_EQ(CaptureCommand("7zz t -pwrong " + ShellQuote(HostPath(rel)) + " 2>&1").find("Everything is Ok"),
            std::string::npos);
}

}  // namespace
}  // namespace kolvane
