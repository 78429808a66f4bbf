// The Windows path space: the drive map, both directions of the mapping, the lookup fallback,
// bad input, the current folder and the program's folders.
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/exception.h"
#include "platform/files.h"
#include "support/sandbox.h"

namespace kolvane::platform {
namespace {

namespace fs = std::filesystem;

class PathsTest : public testing::Sandbox {
 protected:
  // Changes the sandbox's tree behind the lookups' backs: "mkdir P", "write P" (the file holds
  // its own path), "remove P", "removeall P" or "rename FROM TO", host paths below the root.
  void ApplyChange(const std::string& change) {
    const std::string arg = change.substr(change.find(' ') + 1);
    if (change.rfind("mkdir ", 0) == 0) fs::create_directories(HostPath(arg));
    if (change.rfind("write ", 0) == 0) WriteHostFile(arg, arg);
    if (change.rfind("remove ", 0) == 0) fs::remove(HostPath(arg));
    if (change.rfind("removeall ", 0) == 0) fs::remove_all(HostPath(arg));
    if (change.rfind("rename ", 0) == 0)
      fs::rename(HostPath(arg.substr(0, arg.find(' '))), HostPath(arg.substr(arg.find(' ') + 1)));
  }
};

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
  EXPECT_EQ(ToWindowsPath(HostPath("C/back\\slash")), "C:\\back\xEF\x81\x9Cslash");
  EXPECT_EQ(ToWindowsPath(HostPath("C/star*")), "C:\\star\xEF\x80\xAA");
}

// A backup's names are paths below C:'s root; a drive inside C:'s folder is named by its
// folder there, and every name comes back to the same Windows path through the map.
TEST_F(PathsTest, RootRelativeNamesTable) {
  MapDrive('D', "C/Mnt/D", DriveType::Fixed);
  MapDrive('E', "E", DriveType::Fixed);
  MapDrive('S', "C/odd:dir", DriveType::Fixed);  // a host folder Windows could not name
  struct Row {
    const char* win;
    std::optional<std::string> name;
    const char* back;  // the Windows path the name maps back to, when not `win`
  };
  const Row rows[] = {
      {"C:\\Data\\report.doc", "Data\\report.doc", nullptr},
      {"c:\\Data\\", "Data\\", "C:\\Data\\"},
      {"C:\\", "", nullptr},
      {"D:\\x\\y.txt", "Mnt\\D\\x\\y.txt", nullptr},
      {"D:\\", "Mnt\\D\\", nullptr},
      {"S:\\a.txt", "odd\xEF\x80\xBA" "dir\\a.txt", nullptr},
      {"C:\\Data\\*.doc", "Data\\*.doc", nullptr},  // a pattern is text
      {"E:\\e.txt", std::nullopt, nullptr},         // outside C:'s folder: keeps its drive
      {"Q:\\x.txt", std::nullopt, nullptr},         // not mapped
      {"Data\\x.txt", std::nullopt, nullptr},       // no drive
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.win);
    EXPECT_EQ(RootRelativeName(r.win), r.name);
    if (!r.name || r.name->find('*') != std::string::npos) continue;
    EXPECT_EQ(FromRootRelativeName(*r.name), std::string(r.back ? r.back : r.win));
  }
  // With C: elsewhere, names are below its folder, and a drive outside it keeps its letter.
  MapDrive('C', "C/Only", DriveType::Fixed);
  EXPECT_EQ(FromRootRelativeName("x.txt"), "C:\\x.txt");
  EXPECT_EQ(RootRelativeName("D:\\x.txt"), std::nullopt);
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

TEST_F(PathsTest, HostNamesWithBackslashAreSpelledNotSplit) {
  WriteHostFile("C/Dir/a\\b.txt", "x");
  WriteHostFile("C/Dir/b.txt", "y");
  // "C:\Dir\a\b.txt" is the folder a and the file b.txt, never the host file "a\b.txt";
  // that one is reached through its spelling.
  EXPECT_FALSE(FileExists("C:\\Dir\\a\\b.txt"));
  EXPECT_TRUE(FileExists("C:\\Dir\\a\xEF\x81\x9C" "b.txt"));
  TSearchRec rec;
  ASSERT_EQ(FindFirst("C:\\Dir\\*.*", faAnyFile, rec), 0);
  std::vector<std::string> names;
  do names.push_back(rec.Name);
  while (FindNext(rec) == 0);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a\xEF\x81\x9C" "b.txt", "b.txt"}));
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

// Each lookup asks the host afresh: names made, renamed or doubled by another program
// between two calls are seen by the next one, whichever way the lookup went last time.
TEST_F(PathsTest, LookupSeesHostChangesBetweenCalls) {
  struct Step {
    const char* change;  // what "another program" does first, see below
    const char* found;   // where C:\Work\Out\a.txt then leads, below the sandbox root
    bool exists;
    int error;           // LastError after FileExists when it is not there
  };
  const Step steps[] = {
      {"", "C/Work/Out/a.txt", false, ERROR_PATH_NOT_FOUND},
      {"mkdir C/work/out", "C/work/out/a.txt", false, ERROR_FILE_NOT_FOUND},
      {"write C/work/out/A.TXT", "C/work/out/A.TXT", true, 0},
      {"write C/work/out/a.Txt", "C/work/out/a.txt", false, ERROR_FILE_NOT_FOUND},  // two candidates
      {"write C/work/out/a.txt", "C/work/out/a.txt", true, 0},                     // the exact name
      {"rename C/work C/WORK", "C/WORK/out/a.txt", true, 0},
      {"mkdir C/wOrK", "C/Work/Out/a.txt", false, ERROR_PATH_NOT_FOUND},            // two folders
      {"rename C/wOrK C/Work", "C/Work/Out/a.txt", false, ERROR_PATH_NOT_FOUND},   // exact, but empty
      {"mkdir C/Work/Out", "C/Work/Out/a.txt", false, ERROR_FILE_NOT_FOUND},
      {"write C/Work/Out/A.txt", "C/Work/Out/A.txt", true, 0},
      {"remove C/Work/Out/A.txt", "C/Work/Out/a.txt", false, ERROR_FILE_NOT_FOUND},
  };
  for (const Step& st : steps) {
    const std::string change = st.change;
    ApplyChange(change);
    EXPECT_EQ(ToHostPath("C:\\Work\\Out\\a.txt"), HostPath(st.found)) << change;
    SetLastError(0);
    EXPECT_EQ(FileExists("C:\\Work\\Out\\a.txt"), st.exists) << change;
    if (!st.exists) {
      EXPECT_EQ(LastError(), st.error) << change;
    }
  }
}

// A folder swapped for another between two opens: the second open reaches the new file,
// never the one the first open found.
TEST_F(PathsTest, AFolderReplacedBetweenOpensIsFollowed) {
  WriteHostFile("C/Data/f.txt", "old");
  File f;
  ASSERT_TRUE(f.Open("C:\\Data\\f.txt", fmOpenRead));
  f.Close();
  fs::rename(HostPath("C/Data"), HostPath("C/Gone"));
  WriteHostFile("C/data/F.TXT", "new");
  ASSERT_TRUE(f.Open("C:\\Data\\f.txt", fmOpenRead));
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf), "new");
  f.Close();
  // Created through the layer in another case: the one file there is written, no second one.
  ASSERT_TRUE(f.Open("C:\\DATA\\f.Txt", fmCreate));
  EXPECT_EQ(f.Write("x", 1), 1);
  f.Close();
  EXPECT_EQ(ReadHostFile("C/data/F.TXT"), "x");
  EXPECT_FALSE(HostExists("C/data/f.Txt"));
  EXPECT_EQ(ReadHostFile("C/Gone/f.txt"), "old");
  // A name right below the drive root takes the same ways.
  WriteHostFile("C/README.txt", "r");
  EXPECT_EQ(ToHostPath("C:\\readme.TXT"), HostPath("C/README.txt"));
  EXPECT_EQ(ToHostPath("C:\\README.txt"), HostPath("C/README.txt"));
  EXPECT_EQ(ToHostPath("C:\\new.txt"), HostPath("C/new.txt"));
}

// New names are looked up again and again in the folders being filled, while the host
// keeps changing them: every answer must be what a fresh listing would give.
TEST_F(PathsTest, RepeatedLookupsInChangingFolders) {
  fs::create_directories(HostPath("C/F"));
  fs::create_directories(HostPath("C/Elsewhere"));
  struct Step {
    const char* change;  // what another program does before the lookup
    const char* lookup;  // a Windows path
    const char* found;   // below the sandbox root
  };
  const Step steps[] = {
      {"", "C:\\F\\a.txt", "C/F/a.txt"},
      {"write C/F/A.TXT", "C:\\F\\a.txt", "C/F/A.TXT"},
      {"write C/F/a.TXT", "C:\\F\\a.txt", "C/F/a.txt"},           // two candidates
      {"remove C/F/A.TXT", "C:\\F\\a.txt", "C/F/a.TXT"},
      {"rename C/F/a.TXT C/F/b.txt", "C:\\F\\a.txt", "C/F/a.txt"},
      {"", "C:\\F\\B.TXT", "C/F/b.txt"},
      {"rename C/F/b.txt C/Elsewhere/b.txt", "C:\\F\\B.TXT", "C/F/B.TXT"},
      {"rename C/Elsewhere/b.txt C/F/b.TXT", "C:\\F\\B.txt", "C/F/b.TXT"},
      {"mkdir C/F/Sub", "C:\\F\\SUB", "C/F/Sub"},
      {"write C/F/Sub/Deep.txt", "C:\\F\\sub\\deep.TXT", "C/F/Sub/Deep.txt"},
      // The folder moves away and another takes its name: each is known by what is in it.
      {"rename C/F C/G", "C:\\G\\B.txt", "C/G/b.TXT"},
      {"write C/F/B.tXt", "C:\\F\\B.txt", "C/F/B.tXt"},
      {"", "C:\\G\\sub", "C/G/Sub"},
      // Removed and made again under the same name.
      {"removeall C/F", "C:\\F\\b.txt", "C/F/b.txt"},
      {"write C/F/b.TXT", "C:\\F\\b.txt", "C/F/b.TXT"},
      {"write C/G/B.TXT", "C:\\G\\b.txt", "C/G/b.txt"},          // b.TXT and B.TXT there now
  };
  for (const Step& st : steps) {
    const std::string change = st.change;
    ApplyChange(change);
    EXPECT_EQ(ToHostPath(st.lookup), HostPath(st.found)) << change << ", then " << st.lookup;
  }
}

// More folders being filled at once than the lookup keeps in mind: each still right.
TEST_F(PathsTest, ManyFoldersFilledInTurn) {
  constexpr int kFolders = 20;
  auto cat = [](std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out.append(p);
    return out;
  };
  for (int round = 0; round < 3; ++round) {
    const std::string r = std::to_string(round);
    for (int i = 0; i < kFolders; ++i) {
      const std::string n = std::to_string(i);
      const std::string dir = cat({"C/Many/d", n});
      const std::string win = cat({"C:\\Many\\D", n, "\\f", r, ".txt"});
      if (round == 0) fs::create_directories(HostPath(dir));
      EXPECT_EQ(ToHostPath(win), HostPath(cat({dir, "/f", r, ".txt"})));
      WriteHostFile(cat({dir, "/F", r, ".TXT"}), "x");
      EXPECT_EQ(ToHostPath(win), HostPath(cat({dir, "/F", r, ".TXT"})));
    }
  }
  // Written through the layer, into a folder it has just looked in.
  File f;
  ASSERT_TRUE(f.Open("C:\\Many\\d0\\new.txt", fmCreate));
  f.Close();
  EXPECT_EQ(ToHostPath("C:\\Many\\D0\\NEW.TXT"), HostPath("C/Many/d0/new.txt"));
  ASSERT_TRUE(RenameFile("C:\\Many\\d0\\new.txt", "C:\\Many\\d0\\Other.txt"));
  EXPECT_EQ(ToHostPath("C:\\Many\\d0\\NEW.TXT"), HostPath("C/Many/d0/NEW.TXT"));
  EXPECT_EQ(ToHostPath("C:\\Many\\d0\\other.TXT"), HostPath("C/Many/d0/Other.txt"));
  ASSERT_TRUE(DeleteFile("C:\\Many\\d0\\other.txt"));
  EXPECT_EQ(ToHostPath("C:\\Many\\d0\\other.TXT"), HostPath("C/Many/d0/other.TXT"));
}

// A forked child looks up on its own, and the parent still sees every later change.
TEST_F(PathsTest, AForkedChildAndItsParentBothSeeChanges) {
  fs::create_directories(HostPath("C/Kid"));
  ASSERT_EQ(ToHostPath("C:\\Kid\\x.txt"), HostPath("C/Kid/x.txt"));
  WriteHostFile("C/Kid/X.TXT", "x");
  const std::string want = HostPath("C/Kid/X.TXT");
  const std::string made = HostPath("C/Kid/Y.TXT");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    bool ok = ToHostPath("C:\\Kid\\x.txt") == want;
    std::ofstream(made) << "y";
    ok = ok && ToHostPath("C:\\Kid\\y.txt") == made;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ToHostPath("C:\\Kid\\y.txt"), made);
  WriteHostFile("C/Kid/z.TXT", "z");
  EXPECT_EQ(ToHostPath("C:\\Kid\\Z.txt"), HostPath("C/Kid/z.TXT"));
}

// What the last component turns out to be, through each function that looks at it.
TEST_F(PathsTest, TheLastComponentTable) {
  WriteHostFile("C/Dir/file.txt", "12345");
  fs::create_directories(HostPath("C/Dir/Sub"));
  fs::create_symlink(HostPath("C/Dir/file.txt"), HostPath("C/Dir/tofile"));
  fs::create_symlink(HostPath("C/Dir/Sub"), HostPath("C/Dir/tosub"));
  fs::create_symlink(HostPath("C/Dir/nothing"), HostPath("C/Dir/dangling"));
  struct Row {
    const char* path;
    bool file, folder;
    int64_t size;
    int error;  // LastError after FileExists when it is no file
  };
  const Row rows[] = {
      {"C:\\Dir\\file.txt", true, false, 5, 0},
      {"C:\\dir\\FILE.TXT", true, false, 5, 0},
      {"C:\\Dir\\tofile", true, false, 5, 0},        // a link is followed
      {"C:\\Dir\\TOFILE", true, false, 5, 0},
      {"C:\\Dir\\tosub", false, true, -1, ERROR_SUCCESS},
      {"C:\\Dir\\Sub", false, true, -1, ERROR_SUCCESS},
      {"C:\\Dir\\dangling", false, false, -1, ERROR_FILE_NOT_FOUND},
      {"C:\\Dir\\missing", false, false, -1, ERROR_FILE_NOT_FOUND},
      {"C:\\Dir\\file.txt\\x", false, false, -1, ERROR_PATH_NOT_FOUND},  // a file is no folder
      {"C:\\Dir\\Missing\\x", false, false, -1, ERROR_PATH_NOT_FOUND},
      {"C:\\Dir\\tosub\\..\\file.txt", true, false, 5, 0},  // ".." goes by the text, not the link
  };
  for (const Row& r : rows) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(FileExists(r.path), r.file) << r.path;
    if (!r.file) {
      EXPECT_EQ(LastError(), r.error) << r.path;
    }
    EXPECT_EQ(DirectoryExists(r.path), r.folder) << r.path;
    EXPECT_EQ(FileSizeOf(r.path), r.size) << r.path;
    EXPECT_EQ(FileGetAttr(r.path) >= 0, r.file || r.folder) << r.path;
    File f;
    EXPECT_EQ(f.Open(r.path, fmOpenRead), r.file) << r.path;
  }
}

// Sharing marks whose checks or holds leave gaps between them: a mark held in a gap is no
// conflict, and a hold never covers the gap.
TEST_F(PathsTest, SharingMarksWithGaps) {
  WriteHostFile("C/s.dat", "s");
  struct Row {
    int first, second;
    bool allowed;
  };
  constexpr int R = fmOpenRead, W = fmOpenWrite, RW = fmOpenReadWrite;
  const Row rows[] = {
      {W | fmShareDenyNone, W | fmShareDenyRead, true},    // checks read access and deny write
      {R | fmShareDenyNone, W | fmShareDenyRead, false},
      {W | fmShareDenyWrite, W | fmShareDenyRead, false},
      {W | fmShareDenyRead, W | fmShareDenyNone, true},     // holds write access and deny read
      {W | fmShareDenyRead, R | fmShareDenyNone, false},
      {fmCreate, R | fmShareDenyNone, true},                // holds all but deny read
      {fmCreate, R | fmShareDenyWrite, false},
      {R | fmShareDenyWrite, RW | fmShareDenyNone, false},
      {RW | fmShareDenyNone, R | fmShareDenyRead, false},
  };
  for (const Row& r : rows) {
    File a, b;
    ASSERT_TRUE(a.Open("C:\\s.dat", r.first)) << std::hex << r.first;
    EXPECT_EQ(b.Open("C:\\s.dat", r.second), r.allowed) << std::hex << r.first << " then " << r.second;
    if (!r.allowed) {
      EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
    }
  }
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

// With KOLVANE_HOME pointing at a folder of sets, F1 used to look for the help file there
// alone and report it missing although it lay beside the program.
TEST_F(PathsTest, HelpFileIsFoundBesideTheProgramWhenTheHomeFolderHasNone) {
  WriteHostFile("C/Prog/bin/kolvane.HLP", "@10 Contents\n");
  WriteHostFile("C/Inst/share/kolvane/kolvane.HLP", "@10 Contents\n");
  std::filesystem::create_directories(HostPath("C/Inst/bin"));
  const struct {
    const char* ExeFolder;
    const char* Expected;
  } rows[] = {
      {"C/Prog/bin", "C:\\Prog\\bin\\kolvane.HLP"},             // beside the executable
      {"C/Inst/bin", "C:\\Inst\\share\\kolvane\\kolvane.HLP"},  // an installed layout
      {"C/Nowhere", "C:\\Kolvane\\kolvane.HLP"},                  // none: the home folder's name
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.ExeFolder);
    EXPECT_EQ(platform::HelpFilePath("kolvane.HLP", HostPath(r.ExeFolder)), r.Expected);
  }
  // The home folder's own copy comes first.
  WriteHostFile("C/Kolvane/kolvane.HLP", "@10 Mine\n");
  EXPECT_EQ(platform::HelpFilePath("kolvane.HLP", HostPath("C/Prog/bin")), "C:\\Kolvane\\kolvane.HLP");
}

}  // namespace
}  // namespace kolvane::platform
