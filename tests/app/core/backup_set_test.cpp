// The backup set file, set names, archive paths and the entry-counting rule.
#include "app/core/backup_set.h"

#include <gtest/gtest.h>

#include <cstdio>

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

TEST_F(BackupSetFileTest, AFullDiskKeepsTheOldSetFileWhole) {
  MapDrive('D', "D", platform::DriveType::Fixed, 300);
  WriteBackupSet("D:\\Docs.bus", "C:\\Backups", {"C:\\Data\\a.txt"});
  const std::string before = ReadHostFile("D/Docs.bus");
  std::vector<std::string> many(40, "C:\\Data\\a rather long entry name.txt");
  EXPECT_THROW(WriteBackupSet("D:\\Docs.bus", "C:\\Backups", many), platform::EOSError);
  EXPECT_EQ(ReadHostFile("D/Docs.bus"), before);
  EXPECT_EQ(ReadBackupSet("D:\\Docs.bus").Entries, std::vector<std::string>{"C:\\Data\\a.txt"});
}

TEST_F(BackupSetFileTest, MissingFileRaisesTheSystemError) {
  EXPECT_THROW(ReadBackupSet("C:\\Kolvane\\none.bus"), platform::EOSError);
}

TEST_F(BackupSetFileTest, ListsVisibleSetFilesSortedIgnoringCase) {
  for (const char* f : {"C/Kolvane/weekly.bus", "C/Kolvane/Alpha.bus", "C/Kolvane/notes.txt", "C/Kolvane/Beta.bus"})
    WriteHostFile(f, "A:\\\r\n");
  WriteHiddenHostFile("C/Kolvane/.hidden.bus", "A:\\\r\n");
  EXPECT_EQ(ListBackupSetFiles("C:\\Kolvane\\"), (std::vector<std::string>{"Alpha.bus", "Beta.bus", "weekly.bus"}));
}

class EntryCountingTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    WriteHostFile("C/Data/a.doc", std::string(100, 'a'));
    WriteHostFile("C/Data/b.doc", std::string(250, 'b'));
    WriteHiddenHostFile("C/Data/.secret.doc", std::string(999, 's'));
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

struct CountRow {
  const char* Entry;
  int64_t Files;
  int64_t Bytes;
};

// A set's totals list each folder once and answer every entry from that listing; each entry
// must still count exactly as it does alone, whatever its kind.
TEST_F(EntryCountingTest, ManyEntriesOfOneFolderCountAsEachAlone) {
  constexpr int kMany = 300;  // f000.txt of 1 byte up to f299.txt of 300 bytes
  auto name = [](int i) {
    char n[16];
    std::snprintf(n, sizeof n, "f%03d.txt", i);
    return std::string(n);
  };
  for (int i = 0; i < kMany; ++i) WriteHostFile("C/Many/" + name(i), std::string(i + 1, 'f'));
  WriteHiddenHostFile("C/Many/.h.txt", std::string(50, 'h'));
  WriteHostFile("C/Many/Twin.dat", "ttt");               // twins but for case
  WriteHostFile("C/Many/twin.DAT", "TTTTT");
  WriteHostFile("C/Many/noext", std::string(17, 'n'));
  WriteHostFile("C/Many/Sub/in.txt", std::string(11, 's'));  // folders twins but for case
  WriteHostFile("C/Many/sub/in.txt", std::string(13, 's'));
  ASSERT_TRUE(platform::SetCurrentDir("C:\\Many"));

  const CountRow rows[] = {
      {"C:\\Many\\F007.TXT", 1, 8},              // the name's case does not matter
      {"C:\\many\\f007.txt", 1, 8},              // nor a folder's, when only one fits
      {"f010.txt", 1, 11},                       // relative to the current folder
      {"C:\\Many\\..\\Many\\f011.txt", 1, 12},
      {"C:\\Many\\f00?.txt", 1, 1},              // a file entry with a '?': the first match
      {"C:\\Many\\noext.", 1, 17},               // a trailing '.': the name without extension
      {"C:\\Many\\TWIN.dat", 1, 3},              // no twin spelled so: the first in the search's order
      {"C:\\Many\\twin.DAT", 1, 5},              // a twin spelled so is that file, not the other
      {"C:\\Many\\Twin.dat", 1, 3},
      {"C:\\Many\\.h.txt", 1, 0},                // hidden: one file of no bytes
      {"C:\\Many\\gone.txt", 1, 0},              // missing
      {"C:\\Many\\Sub", 1, 0},                   // a folder
      {"C:\\Many\\", 1, 0},                      // no name at all
      {"C:\\Many\\Sub\\in.txt", 1, 11},
      {"C:\\Many\\sub\\in.txt", 1, 13},
      {"C:\\Many\\SUB\\in.txt", 1, 0},           // two folders fit: neither is taken
      {"C:\\Nowhere\\a.txt", 1, 0},
      {"C:\\Many\\*.txt", kMany, kMany * (kMany + 1) / 2},  // not the hidden one
      {"C:\\Many\\*.dat", 2, 8},
      {"C:\\Many\\*.", 1, 17},                   // folders and "." / ".." are not files
      {"C:\\Many\\*.*", kMany + 3, kMany * (kMany + 1) / 2 + 8 + 17},
      {"C:\\Nowhere\\*.*", 0, 0},
  };
  std::vector<std::string> entries;
  std::vector<int64_t> files, bytes;
  for (int i = 0; i < kMany; ++i) {
    entries.push_back("C:\\Many\\" + name(i));
    files.push_back(1);
    bytes.push_back(i + 1);
  }
  for (const CountRow& r : rows) {
    entries.push_back(r.Entry);
    files.push_back(r.Files);
    bytes.push_back(r.Bytes);
  }

  TEntryCounter counter;
  TEntryTotals expected;
  for (size_t i = 0; i < entries.size(); ++i) {
    TEntryTotals alone;
    AddEntryToTotals(alone, entries[i], IsWildcardEntry(entries[i]));
    EXPECT_EQ(alone.Files, files[i]) << entries[i];
    EXPECT_EQ(alone.Bytes, bytes[i]) << entries[i];
    const TEntryTotals before = counter.Totals();
    counter.Add(entries[i], IsWildcardEntry(entries[i]));
    EXPECT_EQ(counter.Totals().Files - before.Files, files[i]) << entries[i];
    EXPECT_EQ(counter.Totals().Bytes - before.Bytes, bytes[i]) << entries[i];
    expected.Files += files[i];
    expected.Bytes += bytes[i];
  }
  const TEntryTotals all = CountEntries(entries);
  EXPECT_EQ(all.Files, expected.Files);
  EXPECT_EQ(all.Bytes, expected.Bytes);

  // Each count lists afresh: a file added since shows in the next one.
  WriteHostFile("C/Many/gone.txt", "back");
  std::vector<bool> wildcard;
  for (const std::string& e : entries) wildcard.push_back(IsWildcardEntry(e));
  const TEntryTotals again = CountEntries(entries, wildcard);
  EXPECT_EQ(again.Files, expected.Files + 2);  // one more match of *.txt and of *.*
  EXPECT_EQ(again.Bytes, expected.Bytes + 4 * 3);
}

TEST(TotalsLineTest, HasFourBlanksBeforeBytes) {
  EXPECT_EQ(BackupTotalsLine(12, "1,234,567"), "Selected Files - 12    Bytes - 1,234,567");
}

}  // namespace
}  // namespace kolvane
