// The writer and names: real host names stored, case twins two entries where the host tells
// them apart and one where names ignore case, a name typed in other case stored as the host
// spells it, and the archive's case twin never taken for the archive.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/paths.h"
#include "zip/write/writer_support.h"

namespace kolvane {
namespace {

class ZipWriterNamesTest : public testing::WriterTest {
 protected:
  std::vector<std::string> Zip(const std::string& zip, const std::vector<std::string>& files,
                               TZipAction action = zaUpdate) {
    TZipWriter w;
    w.SetZipName(zip);
    w.SetStorePaths(true);
    w.ZipAction = action;
    w.FilesList() = files;
    w.Zip();
    std::string rel = zip.substr(0, 1) + "/" + zip.substr(3);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    std::vector<std::string> names = Names(rel);
    std::sort(names.begin(), names.end());
    return names;
  }
  using V = std::vector<std::string>;
};

TEST_F(ZipWriterNamesTest, SpelledNamesAreStoredAsTheRealHostNames) {
  WriteHostFile("C/D/what?.txt", "q");
  WriteHostFile("C/D/a:b|c", "c");
  EXPECT_EQ(Zip("C:\\t.zip", {"C:\\D\\*.*"}), (V{"D/a:b|c", "D/what?.txt"}));
  EXPECT_EQ(Zip("C:\\u.zip", {"C:\\D\\" + platform::SpellHostName("what?.txt")}), (V{"D/what?.txt"}));
}

TEST_F(ZipWriterNamesTest, CaseTwinsAreTwoEntriesAndEachUpdatesOnlyItself) {
  MakeFile("C/D/Notes.txt", "upper");
  MakeFile("C/D/notes.txt", "lower");
  EXPECT_EQ(Zip("C:\\t.zip", {"C:\\D\\*.*"}), (V{"D/Notes.txt", "D/notes.txt"}));
  // Named one by one, and once more: still two entries, no duplicate.
  EXPECT_EQ(Zip("C:\\u.zip", {"C:\\D\\Notes.txt", "C:\\D\\notes.txt", "C:\\D\\notes.txt"}),
            (V{"D/Notes.txt", "D/notes.txt"}));
  // An update with one twin changed replaces that one's entry only.
  MakeFile("C/D/notes.txt", "lower, newer", kTime1002);
  EXPECT_EQ(Zip("C:\\u.zip", {"C:\\D\\notes.txt", "C:\\D\\Notes.txt"}), (V{"D/Notes.txt", "D/notes.txt"}));
  ASSERT_EQ(testing::RunCommand("cd " + Q("C") + " && unzip -qo u.zip -d out"), 0);
  EXPECT_EQ(ReadHostFile("C/out/D/notes.txt"), "lower, newer");
  EXPECT_EQ(ReadHostFile("C/out/D/Notes.txt"), "upper");
}

TEST_F(ZipWriterNamesTest, ANameTypedInOtherCaseIsStoredAsTheHostSpellsIt) {
  MakeFile("C/Data/Report.doc", "r");
  EXPECT_EQ(Zip("C:\\t.zip", {"C:\\DATA\\REPORT.DOC", "C:\\Data\\Report.doc"}), (V{"Data/Report.doc"}));
}

// A drive whose names ignore case (FAT, or case=ignore): names alike but for case are one.
TEST_F(ZipWriterNamesTest, WhereNamesIgnoreCaseTheyAreOneName) {
  MapDrive('E', "E", platform::DriveType::Removable);
  auto e = platform::Drive('E');
  ASSERT_TRUE(e);
  e->IgnoreCase = true;
  platform::SetDrive(*e);
  EXPECT_TRUE(platform::NamesIgnoreCase("E:\\x"));
  EXPECT_FALSE(platform::NamesIgnoreCase("C:\\x"));
  // Twins cannot stand on such a medium; should a folder hold them, the first one listed is
  // the name's file, as on Windows.
  WriteHostFile("E/D/Notes.txt", "one file");
  WriteHostFile("E/D/notes.txt", "the same name");
  EXPECT_EQ(Zip("C:\\t.zip", {"E:\\D\\*.*"}), (V{"D/Notes.txt"}));
  // The drive map keeps the setting.
  ASSERT_TRUE(platform::SaveDriveMap());
  EXPECT_NE(ReadHostFile("config/drives.ini").find("[E]\npath=" + HostPath("E") + "\ntype=removable\ncase=ignore\n"),
            std::string::npos);
  platform::ReloadDriveMap();
  ASSERT_TRUE(platform::Drive('E'));
  EXPECT_TRUE(platform::Drive('E')->IgnoreCase);
}

TEST_F(ZipWriterNamesTest, TheArchivesCaseTwinIsAFileLikeAnyOther) {
  MakeFile("C/D/T.zip", "not an archive");
  MakeFile("C/D/a.txt", "a");
  EXPECT_EQ(Zip("C:\\D\\t.zip", {"C:\\D\\*.*"}), (V{"D/T.zip", "D/a.txt"}));
  EXPECT_EQ(ReadHostFile("C/D/T.zip"), "not an archive");
}

}  // namespace
}  // namespace kolvane
