// DOS attributes on Linux: the table of bits, the stored flags and the archive bit's clean
// mark in user.kolvane.dos.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>

#include "platform/exception.h"
#include "platform/files.h"
#include "support/sandbox.h"

namespace kolvane::platform {
namespace {

// Sets and reads DOS attributes through paths such as C:\f.txt, then looks at the same file from
// the host side, at its mode bits and its extended attribute. The tests show where each part
// lives: read-only in the write permission bits, hidden and system as stored letters, and a
// cleared archive bit as a mark tied to the file's time and size. The fixture gives each test a
// four-byte file and skips where extended attributes are refused. The last test covers that
// refusing case and runs outside the fixture.
class AttributesTest : public testing::Sandbox {
 protected:
  std::string Xattr(const std::string& relative) {
    char buf[128];
    ssize_t n = ::getxattr(HostPath(relative).c_str(), "user.kolvane.dos", buf, sizeof buf);
    return n < 0 ? "<none>" : std::string(buf, static_cast<size_t>(n));
  }
  void SetUp() override {
    Sandbox::SetUp();
    WriteHostFile("C/f.txt", "data");
    // Probes the very file the tests use. A skip in SetUp keeps the test body from running, and on
    // success the probe is removed again.
    if (::setxattr(HostPath("C/f.txt").c_str(), "user.probe", "1", 1, 0) != 0)
      GTEST_SKIP() << "the sandbox's file system refuses user extended attributes";
    ::removexattr(HostPath("C/f.txt").c_str(), "user.probe");
  }
};

TEST_F(AttributesTest, NewFileHasOnlyTheArchiveBit) {
  EXPECT_EQ(FileGetAttr("C:\\f.txt"), faArchive);
  EXPECT_EQ(Xattr("C/f.txt"), "<none>");
  ASSERT_TRUE(ForceDirectories("C:\\Dir"));
  EXPECT_EQ(FileGetAttr("C:\\Dir"), faDirectory | faArchive);
  EXPECT_EQ(FileGetAttr("C:\\"), faDirectory | faArchive);
  // The two errors differ by what is missing: the last name alone, or a folder on the way to it.
  EXPECT_EQ(FileGetAttr("C:\\missing"), -1);
  EXPECT_EQ(LastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FileGetAttr("C:\\nodir\\missing"), -1);
  EXPECT_EQ(LastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(AttributesTest, RoundTrips) {
  struct Row {
    int set;
    const char* stored;  // the attribute's text after setting
  };
  // The rows run on one file, so each also has to undo the one before: setting 0 after the
  // read-only row must give the write permission back.
  const Row rows[] = {
      {faArchive, "<none>"},
      {faHidden | faArchive, "H"},
      {faSysFile | faArchive, "S"},
      {faHidden | faSysFile | faArchive, "HS"},
      {faReadOnly | faArchive, "<none>"},
      {0, nullptr},  // the clean mark: "-:<mtime>:<size>"
      {faHidden | faSysFile | faReadOnly, nullptr},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(FileSetAttr("C:\\f.txt", r.set)) << r.set;
    EXPECT_EQ(FileGetAttr("C:\\f.txt"), r.set) << r.set;
    if (r.stored) {
      EXPECT_EQ(Xattr("C/f.txt"), r.stored) << r.set;
    }
    struct stat st {};
    ASSERT_EQ(::stat(HostPath("C/f.txt").c_str(), &st), 0);
    // Read-only is held by the mode, which is why its row above stores no text. Setting it takes
    // the write bit from group and others too.
    EXPECT_EQ((st.st_mode & S_IWUSR) == 0, (r.set & faReadOnly) != 0);
    if (r.set & faReadOnly) {
      EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
    }
  }
  // The clean mark is the modification time in nanoseconds and the size.
  ASSERT_TRUE(FileSetAttr("C:\\f.txt", faSysFile));
  struct stat st {};
  ::stat(HostPath("C/f.txt").c_str(), &st);
  char expect[80];
  // The leading S is the flag and the final 4 the length of "data". Nanoseconds are padded to nine
  // digits, so 5 is written as 000000005.
  std::snprintf(expect, sizeof expect, "S:%lld.%09ld:4", static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
  EXPECT_EQ(Xattr("C/f.txt"), expect);
}

TEST_F(AttributesTest, ArchiveBitComesBackAfterAWrite) {
  // Clearing every bit records the present time and size, 4 bytes; the append below makes it 8, so
  // the mark no longer matches.
  ASSERT_TRUE(FileSetAttr("C:\\f.txt", 0));
  EXPECT_EQ(FileGetAttr("C:\\f.txt"), 0);
  {
    File f;
    ASSERT_TRUE(f.Open("C:\\f.txt", fmOpenWrite | fmShareDenyWrite));
    ASSERT_TRUE(f.Seek(0, SeekOrigin::End) == 4);
    ASSERT_EQ(f.Write("more", 4), 4);
  }
  EXPECT_EQ(FileGetAttr("C:\\f.txt"), faArchive);
  // A rewrite of the same size with another time is seen as well.
  ASSERT_TRUE(FileSetAttr("C:\\f.txt", faHidden));
  // UTIME_OMIT leaves the access time alone. The size stays at 8, so only the changed modification
  // time can bring the archive bit back, and the hidden flag must outlive the stale mark.
  struct timespec t[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, HostPath("C/f.txt").c_str(), t, 0), 0);
  EXPECT_EQ(FileGetAttr("C:\\f.txt"), faHidden | faArchive);
}

TEST_F(AttributesTest, SettingOnlyTheTimeKeepsAFileClean) {
  ASSERT_TRUE(FileSetAttr("C:\\f.txt", 0));
  // Packed DOS time for 15 June 2000, 12:00, with years counted from 1980. The new time would make
  // the clean mark stale, so the call has to renew the mark.
  ASSERT_TRUE(FileSetDate("C:\\f.txt", (20u << 25) | (6u << 21) | (15u << 16) | (12u << 11)));
  EXPECT_EQ(FileGetAttr("C:\\f.txt"), 0);
}

// A leading '.' once made a file hidden, so backups skipped ~/.bashrc and ~/.config.
TEST_F(AttributesTest, DotNamesAreOrdinaryAndOnlyTheStoredFlagHides) {
  WriteHostFile("C/.profile", "p");
  std::filesystem::create_directories(HostPath("C/.config"));
  EXPECT_EQ(FileGetAttr("C:\\.profile"), faArchive);
  EXPECT_EQ(FileGetAttr("C:\\.config"), faDirectory | faArchive);
  ASSERT_TRUE(FileSetAttr("C:\\.profile", faHidden | faArchive));
  EXPECT_EQ(FileGetAttr("C:\\.profile"), faHidden | faArchive);
  ASSERT_TRUE(FileSetAttr("C:\\.profile", faArchive));
  EXPECT_EQ(FileGetAttr("C:\\.profile"), faArchive);
}

TEST_F(AttributesTest, ReadOnlyRefusesWritesAndDeletes) {
  ASSERT_TRUE(FileSetAttr("C:\\f.txt", faReadOnly | faArchive));
  File f;
  EXPECT_FALSE(f.Open("C:\\f.txt", fmOpenReadWrite));
  EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
  // Creating would empty an existing file; the refusal has to come before that, as the later check
  // for "data" shows.
  EXPECT_FALSE(f.Open("C:\\f.txt", fmCreate));
  EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
  // On Linux, deleting depends on the folder's permissions and not on the file's mode, so this
  // refusal has to come from an explicit check of the attribute.
  EXPECT_FALSE(DeleteFile("C:\\f.txt"));
  EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(f.Open("C:\\f.txt", fmOpenRead));
  f.Close();
  EXPECT_EQ(ReadHostFile("C/f.txt"), "data");
  ASSERT_TRUE(FileSetAttr("C:\\f.txt", faArchive));
  EXPECT_TRUE(DeleteFile("C:\\f.txt"));
}

TEST_F(AttributesTest, GarbledStoreReadsAsNothingStored) {
  ASSERT_EQ(::setxattr(HostPath("C/f.txt").c_str(), "user.kolvane.dos", "zz:x", 4, 0), 0);
  EXPECT_EQ(FileGetAttr("C:\\f.txt"), faArchive);
}

// Where the file system has no user extended attributes, the stored parts cannot be
// written. tmpfs before Linux 6.6 is one; set KOLVANE_TEST_NOXATTR_DIR to such a folder.
TEST(AttributesNoXattr, StoredFlagsFailReadingStillWorks) {
  const char* dir = std::getenv("KOLVANE_TEST_NOXATTR_DIR");
  if (!dir) GTEST_SKIP() << "no file system without user extended attributes given";
  std::string host = std::string(dir) + "/kolvane-noxattr.txt";
  std::FILE* f = std::fopen(host.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The reverse of the fixture's probe: here success means the folder is unsuitable. The file is
  // removed first, as no sandbox cleans up after this test.
  if (::setxattr(host.c_str(), "user.probe", "1", 1, 0) == 0) {
    std::filesystem::remove(host);
    GTEST_SKIP() << dir << " accepts extended attributes";
  }
  // Maps X: to the given folder so that DOS paths reach the file just made.
  DriveInfo d{'X', dir, DriveType::Fixed, -1};
  SetDrive(d);
  EXPECT_EQ(FileGetAttr("X:\\kolvane-noxattr.txt"), faArchive);
  EXPECT_FALSE(FileSetAttr("X:\\kolvane-noxattr.txt", faHidden | faArchive));
  EXPECT_EQ(LastError(), ERROR_NOT_SUPPORTED);
  // Works where the hidden flag failed, because read-only with the archive bit set needs only the
  // mode bits.
  EXPECT_TRUE(FileSetAttr("X:\\kolvane-noxattr.txt", faReadOnly | faArchive));
  EXPECT_EQ(FileGetAttr("X:\\kolvane-noxattr.txt"), faReadOnly | faArchive);
  FileSetAttr("X:\\kolvane-noxattr.txt", faArchive);
  std::filesystem::remove(host);
}

}  // namespace
}  // namespace kolvane::platform
