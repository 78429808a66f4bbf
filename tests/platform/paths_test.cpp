// The Windows path space: the drive map, both directions of the mapping, the lookup fallback,
// bad input, the current folder and the program's folders.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/exception.h"
#include "platform/files.h"
#include "support/sandbox.h"

namespace kolvane::platform {
namespace {

namespace fs = std::filesystem;

class PathsTest : public testing::Sandbox {};

TEST_F(PathsTest, SandboxMapHasBothDrives) {
  auto drives = Drives();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].Letter, 'A');
  EXPECT_EQ(drives[0].Type, DriveType::Removable);
  EXPECT_EQ(drives[1].Letter, 'C');
  EXPECT_EQ(drives[1].HostPath, HostPath("C"));
  EXPECT_EQ(Drive('c')->Letter, 'C');
  EXPECT_FALSE(Drive('D'));
}

TEST_F(PathsTest, WindowsToHostTable) {
  struct Row {
    const char* win;
    const char* host;  // below the sandbox root
  };
  const Row rows[] = {
      {"C:\\", "C"},
      {"c:\\Data\\report.doc", "C/Data/report.doc"},
      {"C:/Data/report.doc", "C/Data/report.doc"},
      {"C:\\Data\\\\x.txt", "C/Data/x.txt"},
      {"C:\\Data\\.\\x.txt", "C/Data/x.txt"},
      {"C:\\Data\\sub\\..\\x.txt", "C/Data/x.txt"},
      {"C:\\..\\..\\x.txt", "C/x.txt"},  // ".." stops at the root
      {"C:\\a\\..\\..\\..\\", "C"},
      {"A:\\disk.zip", "A/disk.zip"},
      {"\\Data", "C/Data"},       // the current drive's root
      {"Data\\x.txt", "C/Data/x.txt"},  // the current folder is C:\ .
  };
  for (const Row& r : rows) {
    auto h = ToHostPath(r.win);
    ASSERT_TRUE(h) << r.win;
    EXPECT_EQ(*h, HostPath(r.host)) << r.win;
  }
}

TEST_F(PathsTest, HostToWindowsTakesTheLongestPrefix) {
  MapDrive('D', "C/Mounted", DriveType::Fixed);
  EXPECT_EQ(ToWindowsPath(HostPath("C/x.txt")), "C:\\x.txt");
  EXPECT_EQ(ToWindowsPath(HostPath("C")), "C:\\");
  EXPECT_EQ(ToWindowsPath(HostPath("C/")), "C:\\");
  EXPECT_EQ(ToWindowsPath(HostPath("C/Mounted/a/b")), "D:\\a\\b");
  EXPECT_EQ(ToWindowsPath(HostPath("C/Mounted")), "D:\\");
  EXPECT_EQ(ToWindowsPath(HostPath("C/MountedNot/a")), "C:\\MountedNot\\a");  // a prefix of a name is not a folder
  EXPECT_EQ(ToWindowsPath(HostPath("C/x/../y")), "C:\\y");
  EXPECT_FALSE(ToWindowsPath(Root + "/elsewhere"));
  EXPECT_FALSE(ToWindowsPath("relative/path"));
  EXPECT_FALSE(ToWindowsPath(HostPath("C/back\\slash")));
  EXPECT_FALSE(ToWindowsPath(HostPath("C/star*")));
}

TEST_F(PathsTest, CaseFallbackOnlyWhenExactlyOneEntryMatches) {
  WriteHostFile("C/Data/Report.DOC", "r");
  WriteHostFile("C/Dup/a.txt", "1");
  WriteHostFile("C/Dup/A.TXT", "2");
  // The exact name wins; a missing one is found in another case when it is the only match.
  EXPECT_EQ(ToHostPath("C:\\DATA\\report.doc"), HostPath("C/Data/Report.DOC"));
  EXPECT_EQ(ToHostPath("C:\\dup\\a.txt"), HostPath("C/Dup/a.txt"));
  EXPECT_EQ(ToHostPath("C:\\dup\\A.TXT"), HostPath("C/Dup/A.TXT"));
  // Two candidates: nothing is guessed, the name stays as written (and is not there).
  EXPECT_EQ(ToHostPath("C:\\dup\\A.txt"), HostPath("C/Dup/A.txt"));
  EXPECT_FALSE(FileExists("C:\\dup\\A.txt"));
  EXPECT_TRUE(FileExists("C:\\data\\REPORT.doc"));
  // Below a missing folder everything is kept as written.
  EXPECT_EQ(ToHostPath("C:\\Nowhere\\Deep\\x"), HostPath("C/Nowhere/Deep/x"));
}

TEST_F(PathsTest, BadInputFindsNothing) {
  struct Row {
    std::string path;
    int error;
  };
  const Row rows[] = {
      {"Q:\\x.txt", ERROR_PATH_NOT_FOUND},                   // unmapped drive
      {"\\\\server\\share\\x.txt", ERROR_PATH_NOT_FOUND},    // unmapped UNC
      {"\\\\?\\C:\\x.txt", ERROR_PATH_NOT_FOUND},            // device namespace
      {"\\\\server", ERROR_PATH_NOT_FOUND},
      {std::string("C:\\a\0b", 6), ERROR_INVALID_NAME},      // embedded NUL
      {"C:\\a\x01" "b", ERROR_INVALID_NAME},                 // control character
      {"C:\\a*b", ERROR_INVALID_NAME},
      {"C:\\a?b", ERROR_INVALID_NAME},
      {"C:\\a|b", ERROR_INVALID_NAME},
      {"C:\\a\"b", ERROR_INVALID_NAME},
      {"C:\\x\\a:b", ERROR_INVALID_NAME},
      {"", ERROR_PATH_NOT_FOUND},
  };
  for (const Row& r : rows) {
    SetLastError(0);
    EXPECT_FALSE(ToHostPath(r.path)) << r.path;
    EXPECT_EQ(LastError(), r.error) << r.path;
    EXPECT_FALSE(FileExists(r.path));
    File f;
    EXPECT_FALSE(f.Open(r.path, fmCreate)) << r.path;
  }
  // Nothing was created anywhere in the sandbox by those attempts.
  size_t count = 0;
  for (auto it = fs::recursive_directory_iterator(Root); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) ++count;
  EXPECT_EQ(count, 1u);  // drives.ini
}

TEST_F(PathsTest, HostNamesWithBackslashAreUnreachable) {
  WriteHostFile("C/Dir/a\\b.txt", "x");
  WriteHostFile("C/Dir/b.txt", "y");
  // "C:\Dir\a\b.txt" is the folder a and the file b.txt, never the host file "a\b.txt".
  EXPECT_FALSE(FileExists("C:\\Dir\\a\\b.txt"));
  TSearchRec rec;
  ASSERT_EQ(FindFirst("C:\\Dir\\*.*", faAnyFile, rec), 0);
  std::vector<std::string> names;
  do names.push_back(rec.Name);
  while (FindNext(rec) == 0);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "b.txt"}));
}

TEST_F(PathsTest, ExpandFileNameTable) {
  ASSERT_TRUE(ForceDirectories("C:\\Work\\Sub"));
  ASSERT_TRUE(SetCurrentDir("C:\\Work"));
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      {"x.txt", "C:\\Work\\x.txt"},
      {"..\\x.txt", "C:\\x.txt"},
      {"..\\..\\..\\x.txt", "C:\\x.txt"},
      {"Sub\\", "C:\\Work\\Sub\\"},
      {"\\y", "C:\\y"},
      {"c:z", "C:\\Work\\z"},  // drive-relative: that drive's current folder
      {"a:z", "A:\\z"},
      {"d:/q/./r", "D:\\q\\r"},
      {"\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b"},
      {".", "C:\\Work"},
  };
  for (const Row& r : rows) EXPECT_EQ(ExpandFileName(r.in), r.out) << r.in;
  EXPECT_TRUE(IsAbsolutePath("C:\\x"));
  EXPECT_TRUE(IsAbsolutePath("\\\\s\\x"));
  EXPECT_FALSE(IsAbsolutePath("C:x"));
  EXPECT_FALSE(IsAbsolutePath("\\x"));
}

TEST_F(PathsTest, CurrentFolderIsKeptPerDrive) {
  ASSERT_TRUE(ForceDirectories("C:\\One\\Two"));
  ASSERT_TRUE(ForceDirectories("A:\\Floppy"));
  ASSERT_TRUE(SetCurrentDir("c:\\one\\TWO"));
  EXPECT_EQ(GetCurrentDir(), "C:\\One\\Two");  // the host's spelling
  ASSERT_TRUE(SetCurrentDir("A:\\Floppy"));
  EXPECT_EQ(GetCurrentDir(), "A:\\Floppy");
  EXPECT_EQ(GetDriveCurrentDir('C'), "C:\\One\\Two\\");
  EXPECT_EQ(GetDriveCurrentDir(0), "A:\\Floppy\\");
  EXPECT_EQ(GetDriveCurrentDir(3), "C:\\One\\Two\\");
  EXPECT_EQ(ExpandFileName("C:x"), "C:\\One\\Two\\x");
  EXPECT_FALSE(SetCurrentDir("C:\\Missing"));
  EXPECT_EQ(LastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetCurrentDir(), "A:\\Floppy");
  ASSERT_TRUE(SetCurrentDir("A:\\"));
  EXPECT_EQ(GetCurrentDir(), "A:\\");
}

TEST_F(PathsTest, RepointingADriveSwapsTheDisk) {
  WriteHostFile("Disk1/a.zip", "1");
  WriteHostFile("Disk2/a.zip", "22");
  MapDrive('A', "Disk1", DriveType::Removable, 1457664);
  EXPECT_EQ(FileSizeOf("A:\\a.zip"), 1);
  ASSERT_TRUE(ForceDirectories("A:\\Sub"));
  ASSERT_TRUE(SetCurrentDir("A:\\Sub"));
  MapDrive('A', "Disk2", DriveType::Removable, 1457664);
  EXPECT_EQ(FileSizeOf("A:\\a.zip"), 2);
  EXPECT_EQ(GetDriveCurrentDir('A'), "A:\\");  // a new disk starts at its root
  EXPECT_EQ(Drive('A')->Capacity, 1457664);
  RemoveDrive('A');
  EXPECT_FALSE(FileExists("A:\\a.zip"));
  EXPECT_EQ(LastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(PathsTest, DrivesIniIsParsedAndSaved) {
  std::ofstream(Root + "/config/drives.ini")
      << "; comment\n[c]\npath=" << Root << "/C/\ntype=Fixed\n"
      << "[A:]\r\npath = " << Root << "/A\r\ntype=removable\r\ncapacity=1457664\r\n"
      << "[E]\ntype=cdrom\n"                                    // no path: no drive
      << "[N]\npath=" << Root << "/N\ntype=network\ncapacity=oops\n"
      << "[\\\\srv\\share]\npath=" << Root << "/Share\n";
  fs::create_directories(Root + "/Share");
  WriteHostFile("Share/s.txt", "s");
  ReloadDriveMap();
  auto drives = Drives();
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].Letter, 'A');
  EXPECT_EQ(drives[0].Capacity, 1457664);
  EXPECT_EQ(drives[1].HostPath, HostPath("C"));
  EXPECT_EQ(drives[2].Type, DriveType::Remote);
  EXPECT_EQ(drives[2].Capacity, -1);
  EXPECT_TRUE(FileExists("\\\\SRV\\Share\\s.txt"));
  EXPECT_EQ(ToWindowsPath(HostPath("Share/s.txt")), "\\\\srv\\share\\s.txt");

  ASSERT_TRUE(SaveDriveMap());
  EXPECT_EQ(ReadHostFile("config/drives.ini"),
            "[A]\npath=" + Root + "/A\ntype=removable\ncapacity=1457664\n[C]\npath=" + Root +
                "/C\ntype=fixed\n[N]\npath=" + Root + "/N\ntype=network\n[\\\\srv\\share]\npath=" + Root +
                "/Share\ntype=network\n");
  ReloadDriveMap();
  EXPECT_EQ(Drives().size(), 3u);
}

TEST_F(PathsTest, WithoutDrivesIniCIsTheHostRoot) {
  fs::remove(Root + "/config/drives.ini");
  ReloadDriveMap();
  auto c = Drive('C');
  ASSERT_TRUE(c);
  EXPECT_EQ(c->HostPath, "/");
  EXPECT_EQ(c->Type, DriveType::Fixed);
  if (auto a = Drive('A')) {
    EXPECT_EQ(a->Type, DriveType::Removable);  // only when a medium is in
  }
  EXPECT_EQ(ToWindowsPath(HostPath("C/x")), "C:" + [&] {
    std::string w = HostPath("C/x");
    for (char& ch : w)
      if (ch == '/') ch = '\\';
    return w;
  }());
}

TEST_F(PathsTest, ProgramAndConfigurationFolders) {
  EXPECT_EQ(ProgramFolder(), "C:\\Kolvane\\");
  ::unsetenv("KOLVANE_HOME");
  // The test program's own folder, through the default map.
  fs::remove(Root + "/config/drives.ini");
  ReloadDriveMap();
  std::string exeDir = fs::read_symlink("/proc/self/exe").parent_path().string();
  std::string expect = "C:" + exeDir + "\\";
  for (char& ch : expect)
    if (ch == '/') ch = '\\';
  EXPECT_EQ(ProgramFolder(), expect);

  EXPECT_EQ(ConfigFolder(), Root + "/config");
  ::unsetenv("KOLVANE_CONFIG");
  ::setenv("XDG_CONFIG_HOME", (Root + "/xdg").c_str(), 1);
  EXPECT_EQ(ConfigFolder(), Root + "/xdg/kolvane");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(ConfigFolder(), Root + "/C/Users/tester/.config/kolvane");
}

TEST(PathText, ExtractHelpers) {
  struct Row {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
    const char* drive;
  };
  const Row rows[] = {
      {"C:\\Data\\report.doc", "C:\\Data\\", "report.doc", ".doc", "C:"},
      {"C:report.doc", "C:", "report.doc", ".doc", "C:"},
      {"\\\\srv\\share\\a.b.c", "\\\\srv\\share\\", "a.b.c", ".c", "\\\\srv\\share"},
      {"C:\\dir.x\\noext", "C:\\dir.x\\", "noext", "", "C:"},
      {"plain", "", "plain", "", ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ExtractFilePath(r.path), r.dir) << r.path;
    EXPECT_EQ(ExtractFileName(r.path), r.name) << r.path;
    EXPECT_EQ(ExtractFileExt(r.path), r.ext) << r.path;
    EXPECT_EQ(ExtractFileDrive(r.path), r.drive) << r.path;
  }
  EXPECT_EQ(ChangeFileExt("C:\\a.b\\set.bus", ".syn"), "C:\\a.b\\set.syn");
  EXPECT_EQ(ChangeFileExt("C:\\a.b\\set", ".syn"), "C:\\a.b\\set.syn");
  EXPECT_EQ(IncludeTrailingBackslash("C:"), "C:\\");
  EXPECT_EQ(IncludeTrailingBackslash("C:\\"), "C:\\");
  EXPECT_EQ(ExcludeTrailingBackslash("C:\\x\\"), "C:\\x");
}

}  // namespace
}  // namespace kolvane::platform
