// The editor's folder walks: the dated tree scan, the one-folder scan, accessed files,
// clearing archive attributes and the recursive file finder.
#include "app/core/file_scan.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/sandbox.h"

namespace kolvane {
namespace {

using platform::faArchive;
using platform::faHidden;
using platform::faReadOnly;
using platform::faSysFile;

// Tests that depend on hidden or system flags need to know whether the host can store them, so
// each test starts with a probe whose outcome decides whether such a test runs or skips.
class FileScanTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    WriteHostFile("C/probe", "");
    // The probe tries to set the system flag on a scratch file. A false result means flags cannot
    // be stored, and a tree built on them would not look as the expected lists assume.
    stored_ = platform::FileSetAttr("C:\\probe", faSysFile);
  }
  // Whether the file system keeps the stored hidden and system flags.
  bool NeedStoredFlags() const { return stored_; }
  // ASSERT_TRUE leaves only this helper, not the test that called it; the failure is recorded and
  // the calling test carries on.
  void Attr(const std::string& path, int attr) { ASSERT_TRUE(platform::FileSetAttr(path, attr)) << path; }
  // The tree of the select-all cases, below C:\T.
  void MakeTree() {
    // b.txt is written before a.txt on purpose of order: the scan is expected to give a.txt first,
    // so creation order must not show through.
    WriteHostFile("C/T/b.txt", "bb");
    WriteHostFile("C/T/a.txt", "a");
    WriteHostFile("C/T/.dotfile", "an ordinary file");
    WriteHiddenHostFile("C/T/flagged.txt", "hidden by its stored flag");
    WriteHostFile("C/T/sys.dat", "s");
    WriteHostFile("C/T/ro.txt", "r");
    WriteHostFile("C/T/Sub/c.txt", "c");
    WriteHostFile("C/T/Sub/Deep/d.txt", "d");
    WriteHostFile("C/T/Hid/h.txt", "h");
    WriteHostFile("C/T/SysDir/s.txt", "s");
    WriteHostFile("C/T/.config/x.txt", "x");
    Attr("C:\\T\\sys.dat", faSysFile | faArchive);
    Attr("C:\\T\\ro.txt", faReadOnly | faArchive);
    // The folder flags are set after the files inside were written, so h.txt and s.txt exist and
    // can only be missing from a scan because their folders were skipped.
    Attr("C:\\T\\Hid", faHidden | platform::faDirectory);
    Attr("C:\\T\\SysDir", faSysFile | platform::faDirectory);
  }
  bool stored_ = false;
};

// Runs ScanFolder with hooks that record what it reports. A negative stopAfter never stops the
// scan; otherwise it is the number of the Continue call that first answers false. Entered folders
// are recorded only when the caller passes a list.
std::vector<std::string> Scan(const std::string& folder, platform::TDateTime cutoff, int stopAfter = -1,
                              std::vector<std::string>* folders = nullptr) {
  std::vector<std::string> found;
  int calls = 0;
  TScanHooks hooks;
  hooks.Add = [&](const std::string& p) { found.push_back(p); };
  hooks.EnterFolder = [&](const std::string& f) {
    if (folders) folders->push_back(f);
  };
  // With stopAfter 2 the first call compares 1 < 2 and goes on, the second compares 2 < 2 and
  // stops. A negative value short-circuits, so calls are not even counted.
  hooks.Continue = [&] { return stopAfter < 0 || ++calls < stopAfter; };
  ScanFolder(folder, cutoff, hooks);
  return found;
}

// Dot-files and dot-folders are ordinary (a backup of ~ needs ~/.bashrc and ~/.config).
TEST_F(FileScanTest, TreeScanTakesSystemAndDotFilesButNoHiddenOnesAndSkipsHiddenAndSystemFolders) {
  if (!NeedStoredFlags()) GTEST_SKIP() << "the sandbox's file system keeps no stored attributes";
  MakeTree();
  std::vector<std::string> folders;
  // A folder's own files come before those of its subfolders, each group sorted by name.
  // flagged.txt is absent for its hidden flag, while sys.dat stays although it carries the system
  // flag.
  const std::vector<std::string> expected = {"C:\\T\\.dotfile", "C:\\T\\a.txt", "C:\\T\\b.txt", "C:\\T\\ro.txt",
                                             "C:\\T\\sys.dat", "C:\\T\\.config\\x.txt", "C:\\T\\Sub\\c.txt",
                                             "C:\\T\\Sub\\Deep\\d.txt"};
  EXPECT_EQ(Scan("C:\\T\\", EarliestCutoff(), -1, &folders), expected);
  // Folders are reported with a trailing backslash, the start folder included. Hid and SysDir must
  // not appear at all: they are skipped before being entered.
  const std::vector<std::string> entered = {"C:\\T\\", "C:\\T\\.config\\", "C:\\T\\Sub\\", "C:\\T\\Sub\\Deep\\"};
  EXPECT_EQ(folders, entered);
}

TEST_F(FileScanTest, StoppingKeepsTheFilesOfTheFoldersAlreadyScanned) {
  WriteHostFile("C/T/a.txt", "a");
  WriteHostFile("C/T/Sub/c.txt", "c");
  WriteHostFile("C/T/Sub/Deep/d.txt", "d");
  // Continue answers false at the second folder: its files are in, nothing below it.
  const std::vector<std::string> expected = {"C:\\T\\a.txt", "C:\\T\\Sub\\c.txt"};
  EXPECT_EQ(Scan("C:\\T\\", EarliestCutoff(), 2), expected);
}

TEST_F(FileScanTest, TheCutoffIsExclusiveToTheSecond) {
  WriteHostFile("C/T/at.txt", "");
  WriteHostFile("C/T/later.txt", "");
  WriteHiddenHostFile("C/T/.hidden", "");
  // The year counts from 1980 in the top bits, then month and day; the low 16 bits hold the time.
  // Seconds are stored in steps of two, so setting bit 0 gives 00:00:02, the smallest step past
  // midnight.
  WriteHostFile("C/T/Sub/in.txt", "");
  // 2026-03-01 00:00:00 and 00:00:02 as MS-DOS date-times.
  const uint32_t date = ((2026 - 1980) << 25) | (3 << 21) | (1 << 16);
  ASSERT_TRUE(platform::FileSetDate("C:\\T\\at.txt", date));
  ASSERT_TRUE(platform::FileSetDate("C:\\T\\later.txt", date | 1));
  ASSERT_TRUE(platform::FileSetDate("C:\\T\\.hidden", date | 1));
  ASSERT_TRUE(platform::FileSetDate("C:\\T\\Sub\\in.txt", date | 1));
  const platform::TDateTime cutoff = CutoffOfDate(2026, 3, 1);
  // at.txt is stamped exactly at the cutoff and is left out, so a file must be strictly newer to
  // count.
  EXPECT_EQ(Scan("C:\\T\\", cutoff), (std::vector<std::string>{"C:\\T\\later.txt", "C:\\T\\Sub\\in.txt"}));
  // The one-folder scan takes the hidden file too, and never a folder.
  EXPECT_EQ(ScanOneFolder("C:\\T", cutoff), (std::vector<std::string>{"C:\\T\\.hidden", "C:\\T\\later.txt"}));
  EXPECT_TRUE(ScanOneFolder("C:\\Missing", cutoff).empty());
}

TEST_F(FileScanTest, AccessedFilesAreThoseWithArchiveOrReadOnlyAndResetClearsTheFolderOnly) {
  WriteHostFile("C/T/a.txt", "a");
  WriteHostFile("C/T/B.txt", "b");
  WriteHostFile("C/T/ro.txt", "r");
  WriteHostFile("C/T/x", "one-letter name");
  WriteHostFile("C/T/Sub/in.txt", "i");
  Attr("C:\\T\\ro.txt", faReadOnly | faArchive);
  // The order ignores case, which puts B.txt between a.txt and ro.txt. Sub is not listed, since
  // only files are.
  EXPECT_EQ(ListAccessedFiles("C:\\T"), (std::vector<std::string>{"a.txt", "B.txt", "ro.txt", "x"}));

  // Five is the four files plus the entry of Sub; in.txt inside Sub is not cleared.
  EXPECT_GE(ResetArchiveAttributes("C:\\T\\"), 5);
  // ro.txt lost its archive bit too, but read-only alone is enough to keep it listed.
  EXPECT_EQ(ListAccessedFiles("C:\\T"), (std::vector<std::string>{"ro.txt"}));
  EXPECT_EQ(platform::FileGetAttr("C:\\T\\x") & faArchive, 0);
  EXPECT_EQ(platform::FileGetAttr("C:\\T\\Sub") & faArchive, 0);                      // the folder entry itself
  EXPECT_NE(platform::FileGetAttr("C:\\T\\Sub\\in.txt") & faArchive, 0);              // its contents untouched
  EXPECT_NE(platform::FileGetAttr("C:\\T\\ro.txt") & faReadOnly, 0);                  // other bits kept

  // Writing the file sets its archive bit again, which brings it back into the list.
  WriteHostFile("C/T/a.txt", "written again");
  EXPECT_EQ(ListAccessedFiles("C:\\T"), (std::vector<std::string>{"a.txt", "ro.txt"}));
  EXPECT_EQ(ResetArchiveAttributes(""), 0);
}

TEST_F(FileScanTest, FinderListsAFoldersFilesBeforeItsSubFolders) {
  WriteHostFile("C/D/b.lnk", "");
  WriteHostFile("C/D/a.desktop", "");
  WriteHostFile("C/D/note.txt", "");
  WriteHiddenHostFile("C/D/.hidden.lnk", "");
  WriteHostFile("C/D/Sub/c.lnk", "");
  WriteHostFile("C/D/.dot/d.lnk", "");  // a dot-folder is an ordinary one
  // Within one folder the order of the masks decides: b.lnk matches the first mask and precedes
  // a.desktop, although a sorts before b. The hidden link is left out.
  const std::vector<std::string> expected = {"C:\\D\\b.lnk", "C:\\D\\a.desktop", "C:\\D\\.dot\\d.lnk",
                                             "C:\\D\\Sub\\c.lnk"};
  EXPECT_EQ(FindFiles("C:\\D\\;;", "*.lnk;*.desktop;", true), expected);
  EXPECT_EQ(FindFiles("C:\\D", "*.lnk", false), (std::vector<std::string>{"C:\\D\\b.lnk"}));
  EXPECT_TRUE(FindFiles("", "*.lnk", true).empty());
  EXPECT_THROW(FindFiles("C:\\Missing", "*.lnk", true), EFindError);
  // EXPECT_THROW checks only the type, so a second call catches the exception to read its text. If
  // nothing were thrown here this block would pass silently; the check above covers that.
  try {
    FindFiles("C:\\Missing", "*.lnk", true);
  } catch (const EFindError& e) {
    EXPECT_EQ(e.Message, "Start Directory is not valid.");
  }
}

TEST(SplitListTest, DropsEmptyItems) {
  EXPECT_EQ(SplitList(";a;;b;"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(SplitList("").empty());
}

}  // namespace
}  // namespace kolvane
