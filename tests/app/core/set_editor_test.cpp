// The editor's rules without a window: paths, the merge rule, reading a set back.
#include "app/core/set_editor.h"

#include <gtest/gtest.h>

#include "platform/exception.h"
#include "support/sandbox.h"

namespace kolvane {
namespace {

TEST(JoinPathTest, PutsOneSeparatorBetween) {
  EXPECT_EQ(JoinPath("C:\\Data", "a.txt"), "C:\\Data\\a.txt");
  EXPECT_EQ(JoinPath("C:\\", "autoexec.bat"), "C:\\autoexec.bat");
  EXPECT_EQ(JoinPath("C:\\Data", "*.*"), "C:\\Data\\*.*");
  EXPECT_EQ(JoinPath("C:\\Data", ""), "C:\\Data\\");
}

TEST(FolderOfPathTest, KeepsADriveRootsSeparatorOnly) {
  const struct {
    const char* Path;
    const char* Folder;
  } rows[] = {
      {"C:\\Program Files\\App\\app.exe", "C:\\Program Files\\App"},
      {"C:\\app.exe", "C:\\"},
      {"C:app.exe", "C:\\"},
      {"\\\\server\\share\\bin\\tool.exe", "\\\\server\\share\\bin"},
      {"app.exe", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(FolderOfPath(r.Path), r.Folder) << r.Path;
}

// Case twins are looked up on the disk, so the merge rule runs in the sandbox.
class MergeRuleTest : public testing::Sandbox {};

struct MergeCase {
  const char* Name;
  std::vector<std::string> Current;
  std::vector<std::string> Added;
  std::vector<std::string> Expected;
};

TEST_F(MergeRuleTest, SortsIgnoringCaseAndTheFirstOccurrenceWins) {
  const MergeCase cases[] = {
      {"same file twice", {"C:\\Data\\a.txt"}, {"C:\\Data\\a.txt"}, {"C:\\Data\\a.txt"}},
      {"existing entry keeps its case", {"C:\\Data\\Report.doc"}, {"c:\\data\\REPORT.DOC"}, {"C:\\Data\\Report.doc"}},
      {"new entries in one batch: the first wins", {}, {"C:\\X\\b.TXT", "C:\\x\\B.txt"}, {"C:\\X\\b.TXT"}},
      {"order ignores case", {"C:\\b.txt"}, {"C:\\A.txt", "C:\\c.txt"}, {"C:\\A.txt", "C:\\b.txt", "C:\\c.txt"}},
      {"loaded duplicates fold on the next addition",
       {"C:\\z.txt", "C:\\a.txt", "C:\\Z.TXT"},
       {"C:\\m.txt"},
       {"C:\\a.txt", "C:\\m.txt", "C:\\z.txt"}},
  };
  for (const auto& c : cases) EXPECT_EQ(MergeEntries(c.Current, c.Added), c.Expected) << c.Name;
}

TEST_F(MergeRuleTest, TheListReportsWhatItTook) {
  TMergeList list;
  EXPECT_TRUE(list.Add("C:\\Data\\*.doc"));
  EXPECT_FALSE(list.Add("C:\\DATA\\*.DOC"));
  EXPECT_EQ(list.Count(), 1u);
}

// Two files alike but for case are two entries; a name typed in other case for one file
// stays one entry, the first.
TEST_F(MergeRuleTest, CaseTwinsOnDiskAreTwoEntries) {
  WriteHostFile("C/T/Notes.txt", "1");
  WriteHostFile("C/T/notes.txt", "2");
  WriteHostFile("C/T/only.txt", "3");
  EXPECT_EQ(MergeEntries({"C:\\T\\notes.txt"}, {"C:\\T\\Notes.txt", "C:\\T\\ONLY.TXT", "C:\\T\\only.txt"}),
            (std::vector<std::string>{"C:\\T\\Notes.txt", "C:\\T\\notes.txt", "C:\\T\\ONLY.TXT"}));
  TMergeList list;
  EXPECT_TRUE(list.Add("C:\\T\\Notes.txt"));
  EXPECT_TRUE(list.Add("C:\\T\\notes.txt"));
  EXPECT_FALSE(list.Add("C:\\T\\notes.txt"));
  EXPECT_EQ(list.Count(), 2u);
}

class ReadSetForEditingTest : public testing::Sandbox {};

TEST_F(ReadSetForEditingTest, KeepsFileOrderAndCountsByTheRule) {
  WriteHostFile("C/Data/b.txt", "12345");
  WriteHostFile("C/Data/a.doc", "1234567890");
  WriteHostFile("C/Data/c.doc", "12");
  WriteHostFile("C/Kolvane/s.bus",
                "D:\\Elsewhere\r\n  C:\\Data\\b.txt  \r\nC:\\Data\\*.doc\r\nC:\\Data\\b.txt\r\n\r\nC:\\Data\\\r\nC:\\Gone.txt\r\n");
  const TLoadedSet set = ReadSetForEditing("C:\\Kolvane\\s.bus");
  const std::vector<std::string> expected = {"C:\\Data\\b.txt", "C:\\Data\\*.doc", "C:\\Data\\b.txt", "",
                                             "C:\\Data\\",     "C:\\Gone.txt"};
  EXPECT_EQ(set.Entries, expected);
  EXPECT_TRUE(set.HasDestination);
  EXPECT_EQ(set.Destination, "D:\\Elsewhere");
  // b.txt twice (5 bytes each), *.doc two files (12 bytes), the folder entry and the missing
  // file one each with 0 bytes; the blank line nothing.
  EXPECT_EQ(set.Files, 6);
  EXPECT_EQ(set.Bytes, 22);
  EXPECT_EQ(CountSelection(set.Entries).Files, 6);
  EXPECT_EQ(CountSelection(set.Entries).Bytes, 22);
}

TEST_F(ReadSetForEditingTest, AnEmptyFileHasNoDestination) {
  WriteHostFile("C/Kolvane/empty.bus", "");
  const TLoadedSet set = ReadSetForEditing("C:\\Kolvane\\empty.bus");
  EXPECT_FALSE(set.HasDestination);
  EXPECT_TRUE(set.Entries.empty());
}

TEST_F(ReadSetForEditingTest, AMissingFileRaisesTheSystemError) {
  EXPECT_THROW(ReadSetForEditing("C:\\Kolvane\\none.bus"), platform::EOSError);
}

}  // namespace
}  // namespace kolvane
