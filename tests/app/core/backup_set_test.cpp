// The backup set file, set names, archive paths and the entry-counting rule.
#include "app/core/backup_set.h"

#include <gtest/gtest.h>

#include "app/core/text_file.h"
#include "platform/exception.h"
#include "support/sandbox.h"

namespace kolvane {
namespace {

struct ArchiveCase {
  const char* Destination;
  const char* SetFile;
  const char* Archive;
};

TEST(ArchivePathTest, FollowsTheRule) {
  const ArchiveCase cases[] = {
      {"C:\\Backups", "Weekly Backup.bus", "C:\\Backups\\Weekly Backup.zip"},
      {"A:\\", "Docs.bus", "A:\\Docs.zip"},
      {"D:\\", "x.y.bus", "D:\\x.y.zip"},
      {"C:\\Backups\\", "NoExt", "C:\\Backups\\NoExt.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(ArchivePath(c.Destination, c.SetFile), c.Archive) << c.SetFile;
}

TEST(SetNameTest, DropsTheLastFourCharacters) {
  EXPECT_EQ(SetNameOf("Weekly Backup.bus"), "Weekly Backup");
  EXPECT_EQ(SetNameOf("a.BUS"), "a");
}

TEST(WildcardEntryTest, LooksAtTheNamePart) {
  EXPECT_TRUE(IsWildcardEntry("C:\\Data\\*.doc"));
  EXPECT_TRUE(IsWildcardEntry("C:\\Data\\*.*"));
  EXPECT_TRUE(IsWildcardEntry("C:*.txt"));
  EXPECT_FALSE(IsWildcardEntry("C:\\Data\\report.doc"));
  EXPECT_FALSE(IsWildcardEntry("C:\\*Data\\a.doc"));  // only the name part counts
  EXPECT_FALSE(IsWildcardEntry("C:\\Data\\a*.doc"));
}

class BackupSetFileTest : public testing::Sandbox {};

TEST_F(BackupSetFileTest, ReadsDestinationAsIsAndTrimsEntries) {
  WriteHostFile("C/Kolvane/S.bus", " C:\\Backups \r\n  C:\\Data\\a.txt  \r\n\tC:\\Data\\*.doc\r\n   \r\nC:\\b.txt");
  const TBackupSet set = ReadBackupSet("C:\\Kolvane\\S.bus");
  EXPECT_EQ(set.Destination, " C:\\Backups ");
  ASSERT_EQ(set.Entries, (std::vector<std::string>{"C:\\Data\\a.txt", "C:\\Data\\*.doc", "C:\\b.txt"}));
  EXPECT_EQ(set.Wildcard, (std::vector<bool>{false, true, false}));
}

TEST_F(BackupSetFileTest, OnlyTheDestinationLineIsASetWithoutEntries) {
  WriteHostFile("C/Kolvane/S.bus", "A:\\\r\n");
  const TBackupSet set = ReadBackupSet("C:\\Kolvane\\S.bus");
  EXPECT_EQ(set.Destination, "A:\\");
  EXPECT_TRUE(set.Entries.empty());
}

TEST_F(BackupSetFileTest, WritesCrLfLines) {
  WriteBackupSet("C:\\Kolvane\\S.bus", "A:\\", {"C:\\a.txt", "C:\\Data\\*.*"});
  EXPECT_EQ(ReadHostFile("C/Kolvane/S.bus"), "A:\\\r\nC:\\a.txt\r\nC:\\Data\\*.*\r\n");
}

TEST_F(BackupSetFileTest, MissingFileRaisesTheSystemError) {
  EXPECT_THROW(ReadBackupSet("C:\\Kolvane\\none.bus"), platform::EOSError);
}

TEST_F(BackupSetFileTest, ListsVisibleSetFilesSortedIgnoringCase) {
  for (const char* f : {"C/Kolvane/weekly.bus", "C/Kolvane/Alpha.bus", "C/Kolvane/.hidden.bus", "C/Kolvane/notes.txt",
                        "C/Kolvane/Beta.bus"})
    WriteHostFile(f, "A:\\\r\n");
  EXPECT_EQ(ListBackupSetFiles("C:\\Kolvane\\"), (std::vector<std::string>{"Alpha.bus", "Beta.bus", "weekly.bus"}));
}

class EntryCountingTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    WriteHostFile("C/Data/a.doc", std::string(100, 'a'));
    WriteHostFile("C/Data/b.doc", std::string(250, 'b'));
    WriteHostFile("C/Data/.secret.doc", std::string(999, 's'));  // hidden
    WriteHostFile("C/Data/c.txt", std::string(7, 'c'));
    WriteHostFile("C/Data/sub.doc/inner.txt", "x");  // a folder matching *.doc
  }
};

TEST_F(EntryCountingTest, WildcardCountsVisibleFilesOnly) {
  EXPECT_EQ(MatchingFileCount("C:\\Data\\*.doc"), 2);
  EXPECT_EQ(MatchingFileBytes("C:\\Data\\*.doc"), 350);
  EXPECT_EQ(MatchingFileCount("C:\\Data\\*.*"), 3);
  EXPECT_EQ(MatchingFileCount("C:\\Nowhere\\*.*"), 0);
}

TEST_F(EntryCountingTest, FileEntriesCountOnceEvenWhenHiddenOrMissing) {
  const TEntryTotals t = CountEntries({"C:\\Data\\a.doc", "C:\\Data\\.secret.doc", "C:\\Data\\gone.doc", "C:\\Data\\*.doc"});
  EXPECT_EQ(t.Files, 5);
  EXPECT_EQ(t.Bytes, 100 + 0 + 0 + 350);
}

TEST_F(EntryCountingTest, VisibleFileSizeResolvesRelativePaths) {
  platform::SetCurrentDir("C:\\Data");
  EXPECT_EQ(VisibleFileSize("b.doc"), 250);
  EXPECT_EQ(VisibleFileSize(".secret.doc"), 0);
  EXPECT_EQ(VisibleFileSize("C:\\Data\\sub.doc"), 0);  // a folder has no size of its own
}

TEST(TotalsLineTest, HasFourBlanksBeforeBytes) {
  EXPECT_EQ(BackupTotalsLine(12, "1,234,567"), "Selected Files - 12    Bytes - 1,234,567");
}

}  // namespace
}  // namespace kolvane
