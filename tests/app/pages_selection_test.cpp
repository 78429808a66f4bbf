// The Backup page takes every changed file: one replaced by an older download, one edited
// with its time put back; and a home folder's own archives and sockets never make it list
// files as left out.
#include <QPushButton>

#include <chrono>
#include <filesystem>

#include "app/pages_fixture.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;

class PagesSelectionTest : public testing::PagesTest {};

TEST_F(PagesSelectionTest, AChangedFileIsStoredWhicheverWayItsTimeMoved) {
  WriteHostFile("C/Data/report03.txt", "draft");
  WriteHostFile("C/Data/notes.txt", "notes");
  WriteHostFile("C/Backups/.keep", "");
  WriteSet("Docs", "C:\\Backups", {"C:\\Data\\*.txt"});
  auto form = Open();
  Choose(*form, "Docs");
  TakeBoxes();
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), std::vector<testing::TBox>{testing::Plain("2 file(s) backed up.")});

  // An older file takes the report's place; the notes are edited and their time put back.
  WriteHostFile("C/dl.txt", "final report");
  fs::last_write_time(HostPath("C/dl.txt"), fs::last_write_time(HostPath("C/Data/report03.txt")) - std::chrono::hours(48));
  fs::rename(HostPath("C/dl.txt"), HostPath("C/Data/report03.txt"));
  const auto when = fs::last_write_time(HostPath("C/Data/notes.txt"));
  WriteHostFile("C/Data/notes.txt", "NOTES");
  fs::last_write_time(HostPath("C/Data/notes.txt"), when);
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), std::vector<testing::TBox>{testing::Plain("2 file(s) backed up.")});
  EXPECT_EQ(StoredText("C/Backups/Docs.zip", "Data/report03.txt"), "final report");
  EXPECT_EQ(StoredText("C/Backups/Docs.zip", "Data/notes.txt"), "NOTES");
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(),
            std::vector<testing::TBox>{testing::Plain("0 file(s) backed up. Nothing changed since the last backup.")});
}

TEST_F(PagesSelectionTest, OwnArchivesAndPipesAreNeverListedAsLeftOut) {
  WriteHostFile("C/Data/a.txt", "alpha");
  WriteSet("Other", "C:\\Data\\Backups", {"C:\\Data\\a.txt"});
  WriteHostFile("C/Data/Backups/Other.zip", "not read: the archive of a set");
  ASSERT_EQ(Shell("mkfifo C/Data/pipe"), 0);
  WriteHostFile("C/Backups/.keep", "");
  WriteSet("All", "C:\\Backups", {">C:\\Data\\*.*"});
  auto form = Open();
  Choose(*form, "All");
  TakeBoxes();
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), std::vector<testing::TBox>{testing::Plain("1 file(s) backed up.")});
  EXPECT_TRUE(Dialogs.Of("list").empty());
  // The file, and the folders the set takes whole (for their modes and times).
  EXPECT_EQ(StoredNames("C/Backups/All.zip"), (std::vector<std::string>{"Data/", "Data/Backups/", "Data/a.txt"}));
}

}  // namespace
}  // namespace kolvane
