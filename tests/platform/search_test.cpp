// FindFirst/FindNext: the attribute filter, "." and "..", masks, linked folders and the
// entries that are never listed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/volumes.h"
#include "support/sandbox.h"

namespace kolvane::platform {
namespace {

// Checks file searches over a small folder tree whose files carry different attributes. SetUp
// builds C:\D with plain, hidden, system and read-only entries, and the tests search it by mask
// and attribute bits. Names runs a whole search, from FindFirst through FindNext to FindClose, and
// returns the names in the order found, so the expected lists check sorting as well as filtering.
// Tests that need sizes, times or error codes use the search record directly.
class SearchTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    WriteHostFile("C/D/plain.txt", "12345");
    WriteHostFile("C/D/README", "r");
    WriteHostFile("C/D/.hidden", "h");
    WriteHostFile("C/D/sys.dat", "s");
    WriteHostFile("C/D/Upper.TXT", "u");
    WriteHostFile("C/D/a.b.c", "abc");
    std::filesystem::create_directories(HostPath("C/D/Sub"));
    ASSERT_TRUE(FileSetAttr("C:\\D\\sys.dat", faSysFile | faArchive));
    ASSERT_TRUE(FileSetAttr("C:\\D\\.hidden", faHidden | faArchive));
    // Setting attributes replaces the whole set, so plain.txt loses its archive bit here.
    ASSERT_TRUE(FileSetAttr("C:\\D\\plain.txt", faReadOnly));
  }

  // Every name a search gives, in order.
  std::vector<std::string> Names(const std::string& pattern, int attr) {
    std::vector<std::string> out;
    TSearchRec rec;
    // Any failure gives an empty list, so Names cannot tell "no match" from "no such folder"; the
    // Errors test looks at the codes.
    if (FindFirst(pattern, attr, rec) != 0) return out;
    do out.push_back(rec.Name);
    while (FindNext(rec) == 0);
    FindClose(rec);
    return out;
  }
  using V = std::vector<std::string>;
};

TEST_F(SearchTest, AttributeFilter) {
  struct Row {
    int attr;
    V names;
  };
  // Hidden files, system files and folders are listed only when their bit is asked for. Ordinary,
  // archive and read-only files come with any filter, even 0. The order ignores case: README
  // stands between plain.txt and sys.dat.
  const Row rows[] = {
      {0, {"a.b.c", "plain.txt", "README", "Upper.TXT"}},
      {faArchive | faReadOnly, {"a.b.c", "plain.txt", "README", "Upper.TXT"}},
      {faHidden, {".hidden", "a.b.c", "plain.txt", "README", "Upper.TXT"}},
      {faSysFile, {"a.b.c", "plain.txt", "README", "sys.dat", "Upper.TXT"}},
      {faDirectory, {".", "..", "a.b.c", "plain.txt", "README", "Sub", "Upper.TXT"}},
      {faAnyFile, {".", "..", ".hidden", "a.b.c", "plain.txt", "README", "Sub", "sys.dat", "Upper.TXT"}},
  };
  for (const Row& r : rows) EXPECT_EQ(Names("C:\\D\\*.*", r.attr), r.names) << r.attr;
}

TEST_F(SearchTest, Masks) {
  struct Row {
    const char* mask;
    V names;
  };
  // A mask "*." takes names without an extension, the dot entries included. Each "?" needs one
  // character, so four of them do not match the five letters of "plain".
  const Row rows[] = {
      {"*", {".", "..", "a.b.c", "plain.txt", "README", "Sub", "Upper.TXT"}},
      {"*.", {".", "..", "README", "Sub"}},
      {"*.txt", {"plain.txt", "Upper.TXT"}},
      {"?????.txt", {"plain.txt", "Upper.TXT"}},
      {"????.txt", {}},
      {"*.c", {"a.b.c"}},
      {"readme", {"README"}},
      {"read*.*", {"README"}},
      {"s*", {"Sub"}},
  };
  for (const Row& r : rows) EXPECT_EQ(Names(std::string("C:\\D\\") + r.mask, faDirectory), r.names) << r.mask;
}

TEST(SearchMask, MatchesMaskRules) {
  struct Row {
    const char* name;
    const char* mask;
    bool match;
  };
  // The mask has to cover the whole name: "*.doc" does not take report.docx. "*.*" and "read*.*"
  // also match names that have no dot.
  const Row rows[] = {
      {"report.doc", "*.*", true},   {"noext", "*.*", true},       {"REPORT.DOC", "*.doc", true},
      {"report.docx", "*.doc", false}, {"noext", "*.", true},      {"a.b", "*.", false},
      {"abc", "a?c", true},          {"ac", "a?c", false},         {"a.b.c", "*.c", true},
      {"x", "*", true},              {".", "*.", true},            {"file.txt", "FILE.TXT", true},
      {"file.txt", "f*e.t?t", true}, {"file.txt", "*.tx", false},  {"readme", "read*.*", true},
  };
  for (const Row& r : rows) EXPECT_EQ(MatchesMask(r.name, r.mask), r.match) << r.name << " ~ " << r.mask;
}

TEST_F(SearchTest, EntriesCarrySizeAttributesAndTime) {
  // UTIME_OMIT leaves the access time alone; the second element sets the modification time.
  struct timespec t[2] = {{0, UTIME_OMIT}, {0, 0}};
  // Packed as an MS-DOS date-time: year 1980 + 25, month 3, day 4, hour 5, minute 6 and 7 units of
  // two seconds, so 2005-03-04 05:06:14.
  t[1].tv_sec = DosDateTimeToUnix((25u << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | 7u);
  ASSERT_EQ(::utimensat(AT_FDCWD, HostPath("C/D/a.b.c").c_str(), t, 0), 0);
  TSearchRec rec;
  ASSERT_EQ(FindFirst("C:\\D\\A.B.C", 0, rec), 0);
  // The search ignores case but reports the name as it is stored.
  EXPECT_EQ(rec.Name, "a.b.c");
  EXPECT_EQ(rec.Size, 3);
  EXPECT_EQ(rec.Attr, faArchive);
  EXPECT_EQ(rec.Time, (25 << 25) | (3 << 21) | (4 << 16) | (5 << 11) | (6 << 5) | 7);
  EXPECT_EQ(FindNext(rec), ERROR_NO_MORE_FILES);
  ASSERT_EQ(FindFirst("C:\\D\\plain.txt", 0, rec), 0);
  EXPECT_EQ(rec.Attr, faReadOnly);  // set in SetUp, archive cleared
  ASSERT_EQ(FindFirst("C:\\D\\Sub", faDirectory, rec), 0);
  EXPECT_EQ(rec.Attr & faDirectory, faDirectory);
  EXPECT_EQ(rec.Size, 0);
}

TEST_F(SearchTest, DriveRootHasNoDotEntriesAndNoLabelFile) {
  ASSERT_TRUE(SetVolumeLabel("C:\\", "SANDBOX"));
  ASSERT_TRUE(HostExists("C/.kolvane-label"));
  V names = Names("C:\\*.*", faAnyFile);
  // D comes from SetUp. The label file stays out even with faAnyFile, and a drive root gives no
  // "." or "..".
  EXPECT_EQ(names, (V{"D", "Kolvane", "Temp", "Users"}));
  EXPECT_TRUE(Names("C:\\.kolvane-label", faAnyFile).empty());
}

TEST_F(SearchTest, Errors) {
  TSearchRec rec;
  // The folder exists and nothing matches; the next three fail on the path itself: a missing
  // folder, a file used as a folder and an unmapped drive.
  EXPECT_EQ(FindFirst("C:\\D\\*.zip", faAnyFile, rec), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirst("C:\\Nowhere\\*.*", faAnyFile, rec), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindFirst("C:\\D\\plain.txt\\*.*", faAnyFile, rec), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindFirst("Q:\\*.*", faAnyFile, rec), ERROR_PATH_NOT_FOUND);
  // After a failed FindFirst the record holds no search to continue.
  EXPECT_EQ(FindNext(rec), ERROR_NO_MORE_FILES);
}

TEST_F(SearchTest, LinksToFilesAreFilesLinkedFoldersAreMarked) {
  ASSERT_EQ(::symlink(HostPath("C/D/a.b.c").c_str(), HostPath("C/D/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(HostPath("C/D/Sub").c_str(), HostPath("C/D/LinkDir").c_str()), 0);
  ASSERT_EQ(::symlink(HostPath("C/D/gone").c_str(), HostPath("C/D/dangling").c_str()), 0);
  TSearchRec rec;
  ASSERT_EQ(FindFirst("C:\\D\\link.txt", 0, rec), 0);
  // A link to a file shows the attributes and size of its target, here the 3 bytes of a.b.c.
  EXPECT_EQ(rec.Attr, faArchive);
  EXPECT_EQ(rec.Size, 3);
  ASSERT_EQ(FindFirst("C:\\D\\LinkDir", faDirectory, rec), 0);
  EXPECT_EQ(rec.Attr & (faDirectory | faSymLink), faDirectory | faSymLink);
  ASSERT_EQ(FindFirst("C:\\D\\Sub", faDirectory, rec), 0);
  EXPECT_EQ(rec.Attr & faSymLink, 0);
  // The target was never created, so the link is left out even when its exact name is asked for.
  EXPECT_EQ(FindFirst("C:\\D\\dangling", faAnyFile, rec), ERROR_FILE_NOT_FOUND);
}

TEST_F(SearchTest, ASearchIsNotDisturbedByDeletingWhatItFinds) {
  V seen;
  TSearchRec rec;
  ASSERT_EQ(FindFirst("C:\\D\\*.*", faHidden, rec), 0);
  do {
    seen.push_back(rec.Name);
    // Replaces the attributes before deleting, which takes the read-only bit off plain.txt.
    FileSetAttr("C:\\D\\" + rec.Name, faArchive);
    DeleteFile("C:\\D\\" + rec.Name);
  } while (FindNext(rec) == 0);
  // The four ordinary files and .hidden. Sub and sys.dat are filtered out, so they survive and the
  // last search is still empty.
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(Names("C:\\D\\*.*", faHidden), V{});
}

}  // namespace
}  // namespace kolvane::platform
