// The rules of the pages' operations: the floppy's room and the clearing of its root,
// numbered volume names and the next-disk question, the restore recount.
#include "app/core/operations.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/sandbox.h"

namespace kolvane {
namespace {

// The limit is 20 * 1024 = 20480 bytes, and exactly that much is enough. A negative free size
// counts as no room.
TEST(FloppyRoomTest, TwentyWholeKilobytes) {
  struct {
    int64_t Free;
    bool Needs;
  } const cases[] = {{20480, false}, {20479, true}, {1457664, false}, {0, true}, {-1, true}};
  for (const auto& c : cases) EXPECT_EQ(FloppyNeedsRoom(c.Free), c.Needs) << c.Free;
}

// Short numbers are padded with zeros and longer ones are not cut, so 1234 keeps four digits. The
// dot in the folder name "Back.ups" is no extension: there the number is appended to the name.
TEST(VolumeFileNameTest, ThreeDigitsAtLeast) {
  EXPECT_EQ(BlockFileName("C:\\Backups\\Docs.zip", 2), "C:\\Backups\\Docs.002");
  EXPECT_EQ(BlockFileName("C:\\Backups\\Docs.zip", 12), "C:\\Backups\\Docs.012");
  EXPECT_EQ(BlockFileName("C:\\Backups\\Docs.zip", 1234), "C:\\Backups\\Docs.1234");
  EXPECT_EQ(BlockFileName("C:\\Back.ups\\Docs", 3), "C:\\Back.ups\\Docs.003");
  EXPECT_EQ(NextDiskQuestion(2), "Please insert disk 2 of the multi-disk set.");
}

TEST(RecountTest, CountsOnlyListedEntriesIgnoringCase) {
  const std::vector<TArchiveItem> entries = {{"C:\\Data\\a.txt", 10}, {"C:\\Data\\B.txt", 20}, {"C:\\c.txt", 40}};
  // Case is ignored for b.TXT, and gone.txt matches no entry and adds nothing: 20 + 40 = 60 bytes
  // in 2 files.
  const TEntryTotals totals = CountListedEntries(entries, {"c:\\data\\b.TXT", "C:\\c.txt", "C:\\gone.txt"});
  EXPECT_EQ(totals.Files, 2);
  EXPECT_EQ(totals.Bytes, 60);
  EXPECT_EQ(RestoreTotalsLine(2, "60"), "Files To Restore - 2    Bytes - 60");
}

// Case twins are two files: a listed name counts the entry spelled as it is, not its twin.
TEST(RecountTest, CaseTwinsCountOnlyTheEntrySpelledAsListed) {
  // The sizes 1, 2 and 4 make each sum tell which entries were counted; 3 can only be both twins.
  const std::vector<TArchiveItem> entries = {{"C:\\D\\Notes.txt", 1}, {"C:\\D\\notes.txt", 2}, {"C:\\D\\x", 4}};
  EXPECT_EQ(CountListedEntries(entries, {"C:\\D\\notes.txt"}).Bytes, 2);
  EXPECT_EQ(CountListedEntries(entries, {"C:\\D\\Notes.txt", "C:\\D\\notes.txt"}).Bytes, 3);
  EXPECT_EQ(CountListedEntries(entries, {"C:\\D\\NOTES.TXT"}).Bytes, 3);  // no exact one: both fit
  EXPECT_EQ(CountListedEntries(entries, {"c:\\d\\X"}).Bytes, 4);
}

class FloppyRootTest : public testing::Sandbox {};

TEST_F(FloppyRootTest, DeletesRootFilesOnlyAndReportsEachFailure) {
  MapDrive('A', "Disk1", platform::DriveType::Removable, 1457664);
  WriteHostFile("Disk1/a.txt", "a");
  WriteHostFile("Disk1/.hidden", "h");
  WriteHostFile("Disk1/locked.txt", "r");
  WriteHostFile("Disk1/Sub/keep.txt", "k");
  // The read-only flag is what makes this one file fail to delete.
  ASSERT_TRUE(platform::FileSetAttr("A:\\locked.txt", platform::faReadOnly));
  std::vector<std::string> failed;
  DeleteRootEntries("A:\\", [&](const std::string& path) { failed.push_back(path); });
  // A failure does not stop the run. The folder Sub is reported like a file that could not be
  // deleted, and its content stays.
  EXPECT_EQ(failed, (std::vector<std::string>{"A:\\locked.txt", "A:\\Sub"}));
  EXPECT_FALSE(HostExists("Disk1/a.txt"));
  EXPECT_FALSE(HostExists("Disk1/.hidden"));
  EXPECT_TRUE(HostExists("Disk1/locked.txt"));
  EXPECT_TRUE(HostExists("Disk1/Sub/keep.txt"));
}

TEST(WrongDiskTest, SaysWhichDiskOrWhatElseIsInTheDrive) {
  // "001" after the mark is read as disk 1. "0X1" is not all digits, so that label counts as
  // foreign, like HOLIDAY.
  EXPECT_EQ(WrongDiskText("PKBACK# 001", 2), "The disk in the drive is disk 1 of a backup (label \"PKBACK# 001\"), not disk 2.");
  EXPECT_EQ(WrongDiskText("", 3), "The disk in the drive has no label: it is no disk of a backup, not disk 3.");
  EXPECT_EQ(WrongDiskText("HOLIDAY", 1), "The disk in the drive is labelled \"HOLIDAY\": it is no disk of a backup, not disk 1.");
  EXPECT_EQ(WrongDiskText("PKBACK# 0X1", 1), "The disk in the drive is labelled \"PKBACK# 0X1\": it is no disk of a backup, not disk 1.");
}

TEST(TimeLeftTest, FromThePaceSoFarOnceItMeansSomething) {
  // The time left is the time used, scaled by the percent still to do: 60 s at 25 % gives 60 * 75
  // / 25 = 180 s, or 3 min. 3 s at 99 % gives about 0.03 s, shown as 1 s.
  const struct {
    int64_t Ms;
    int Percent;
    const char* Text;
  } rows[] = {
      {2999, 50, ""},                  // too early to tell
      {10000, 0, ""},                  // no pace yet
      {10000, 100, ""},                // done
      {10000, 50, "about 10 s left"},
      {3000, 99, "about 1 s left"},    // never "0 s"
      {60000, 25, "about 3 min left"},
      {90000, 50, "about 2 min left"}, // 90 s rounds to 2 min
  };
  for (const auto& r : rows) EXPECT_EQ(TimeLeftText(r.Ms, r.Percent), r.Text) << r.Ms << " " << r.Percent;
}

}  // namespace
}  // namespace kolvane
