// A home folder with private parts, through kolvane-cli as a process: the archive is its
// owner's alone, and every folder the set takes comes back with its mode and time, a
// read-only one included, from restore, from kolvane-cli unzip and from Info-ZIP's unzip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

// First: its zlib calls must not meet the engine's own deflate names declared later.
#include "cli/cli_test_support.h"

#include "support/sandbox.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::ShellQuote;
using TRun = testing::TCliRun;
using fs::perms;

constexpr perms kOwnerOnly = perms::owner_read | perms::owner_write;
constexpr perms kReadOnlyFolder = perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec;

class CliPrivateFilesTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    umaskWas_ = ::umask(022);
    WriteHostFile("C/home/alice/notes.txt", "notes\n");
    WriteHostFile("C/home/alice/.ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    WriteHostFile("C/home/alice/.ssh/known_hosts", "host key\n");
    WriteHostFile("C/home/alice/papers/2019/tax.pdf", "tax\n");
    fs::create_directories(HostPath("C/home/alice/empty"));
    fs::permissions(HostPath("C/home/alice/.ssh/id_ed25519"), kOwnerOnly);
    fs::permissions(HostPath("C/home/alice/.ssh"), perms::owner_all);
    fs::permissions(HostPath("C/home/alice/papers/2019"), kReadOnlyFolder);
    // Times no run could give them by chance, folders' last (their files moved them).
    int64_t when = kSshTime;
    for (const char* f : {"C/home/alice/.ssh", "C/home/alice/papers/2019", "C/home/alice/empty", "C/home/alice"})
      SetTime(f, when += 1000);
    fs::create_directories(HostPath("C/Backups"));
  }
  void TearDown() override {
    for (const char* f : {"C/home/alice/papers/2019", "C/Out/home/alice/papers/2019", "C/Peer/home/alice/papers/2019"})
      if (HostExists(f)) fs::permissions(HostPath(f), perms::owner_all);
    ::umask(umaskWas_);
    Sandbox::TearDown();
  }
  void SetTime(const std::string& rel, int64_t seconds) {
    fs::last_write_time(HostPath(rel), fs::file_time_type::clock::from_sys(
                                           std::chrono::sys_seconds(std::chrono::seconds(seconds))));
  }
  int64_t TimeOf(const std::string& rel) {
    return std::chrono::duration_cast<std::chrono::seconds>(
               fs::file_time_type::clock::to_sys(fs::last_write_time(HostPath(rel))).time_since_epoch())
        .count();
  }
  perms ModeOf(const std::string& rel) { return fs::status(HostPath(rel)).permissions(); }
  TRun Run(const std::string& command) { return testing::RunIn(HostPath("C"), command, HostPath("stderr.txt")); }
  TRun Cli(const std::string& args) { return Run(ShellQuote(std::string(KOLVANE_BIN_DIR) + "/kolvane-cli") + " " + args); }

  // The folders as the backup found them, below `root` ("C" for their own places).
  void ExpectFoldersAsTheyWere(const std::string& root) {
    SCOPED_TRACE(root);
    EXPECT_EQ(ModeOf(root + "/home/alice/.ssh"), perms::owner_all);
    EXPECT_EQ(ModeOf(root + "/home/alice/.ssh/id_ed25519"), kOwnerOnly);
    EXPECT_EQ(ModeOf(root + "/home/alice/papers/2019"), kReadOnlyFolder);
    EXPECT_EQ(ReadHostFile(root + "/home/alice/papers/2019/tax.pdf"), "tax\n");
    for (const char* f : {"/home/alice/.ssh", "/home/alice/papers/2019", "/home/alice/empty", "/home/alice"})
      EXPECT_EQ(TimeOf(root + f), times_.at(f)) << f;
  }
  void RememberTimes() {
    for (const char* f : {"/home/alice/.ssh", "/home/alice/papers/2019", "/home/alice/empty", "/home/alice"})
      times_[f] = TimeOf(std::string("C") + f);
  }

  static constexpr int64_t kSshTime = 1500000000;  // 2017-07-14
  mode_t umaskWas_ = 022;
  std::map<std::string, int64_t> times_;
};

TEST_F(CliPrivateFilesTest, TheArchiveIsPrivateAndFoldersComeBackAsTheyWere) {
  ASSERT_EQ(Cli("set new Home --to Backups home/alice").Status, 0);
  RememberTimes();
  TRun b = Cli("backup Home");
  ASSERT_EQ(b.Status, 0) << b.Err;
  EXPECT_EQ(ModeOf("C/Backups/Home.zip"), kOwnerOnly);
  const auto names = testing::StoredNamesOf(HostPath("C/Backups/Home.zip"), HostPath("C"), HostPath("stderr.txt"));
  for (const char* folder : {"home/alice/", "home/alice/.ssh/", "home/alice/papers/", "home/alice/papers/2019/",
                             "home/alice/empty/"})
    EXPECT_EQ(names.count(folder), 1u) << folder;

  // An update keeps the permissions the user gave the archive.
  fs::permissions(HostPath("C/Backups/Home.zip"), kOwnerOnly | perms::group_read);
  WriteHostFile("C/home/alice/later.txt", "later\n");
  SetTime("C/home/alice", times_.at("/home/alice"));
  ASSERT_EQ(Cli("backup Home").Status, 0);
  EXPECT_EQ(ModeOf("C/Backups/Home.zip"), kOwnerOnly | perms::group_read);

  // Restore to the old places: the tree is gone, and comes back.
  fs::permissions(HostPath("C/home/alice/papers/2019"), perms::owner_all);
  fs::remove_all(HostPath("C/home/alice"));
  TRun r = Cli("restore Home");
  ASSERT_EQ(r.Status, 0) << r.Err;
  ExpectFoldersAsTheyWere("C");

  // kolvane-cli unzip and Info-ZIP's unzip of the same archive.
  TRun u = Cli("unzip Backups/Home.zip -d Out");
  ASSERT_EQ(u.Status, 0) << u.Err;
  ExpectFoldersAsTheyWere("C/Out");
  TRun peer = Run("unzip -q Backups/Home.zip -d Peer");
  ASSERT_EQ(peer.Status, 0) << peer.Err;
  EXPECT_EQ(ModeOf("C/Peer/home/alice/.ssh"), perms::owner_all);
  EXPECT_EQ(TimeOf("C/Peer/home/alice/.ssh"), times_.at("/home/alice/.ssh"));
}

// Encryption covers the whole set: turned on, the next backup encrypts every entry, not
// only the changed files; a wrong password is refused before anything is written.
TEST_F(CliPrivateFilesTest, EncryptionCoversEveryEntryAndAWrongPasswordWritesNothing) {
  ASSERT_EQ(Cli("set new Home --to Backups home/alice").Status, 0);
  ASSERT_EQ(Cli("backup Home").Status, 0);
  EXPECT_NE(Cli("set show Home").Out.find("\n  Encrypted: no\n"), std::string::npos);
  ASSERT_EQ(Cli("encrypt Home").Status, 0);
  EXPECT_NE(Cli("set show Home").Out.find("\n  Encrypted: AES-256\n"), std::string::npos);
  WriteHostFile("pw.txt", "right horse battery\n");
  WriteHostFile("wrong.txt", "wrong horse\n");
  const std::string right = " --password-file " + ShellQuote(HostPath("pw.txt"));
  TRun b = Cli("backup Home" + right);
  ASSERT_EQ(b.Status, 0) << b.Err;
  // Every file's entry is encrypted (bit 0 of the flags), as Python's zipfile reads them.
  TRun plain = Run("python3 -c " +
                   ShellQuote("import sys,zipfile\nfor i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                              "  if not i.is_dir() and not i.flag_bits & 1: print(i.filename)") +
                   " Backups/Home.zip");
  EXPECT_EQ(plain.Out, "") << "entries left plain";
  EXPECT_EQ(Cli("test --set Home" + right).Status, 0);

  const std::string before = ReadHostFile("C/Backups/Home.zip");
  WriteHostFile("C/home/alice/notes.txt", "notes, edited\n");
  TRun wrong = Cli("backup Home --password-file " + ShellQuote(HostPath("wrong.txt")));
  EXPECT_EQ(wrong.Status, 2);
  EXPECT_NE(wrong.Err.find("wrong password for the set"), std::string::npos) << wrong.Err;
  EXPECT_TRUE(ReadHostFile("C/Backups/Home.zip") == before) << "the archive changed";
  EXPECT_EQ(Cli("test --set Home" + right).Status, 0);
}

}  // namespace
}  // namespace kolvane
