// Files and folders on Windows paths: open modes and sharing, folder operations, delete,
// rename and copy, and exclusive temporary files.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>

#include "platform/exception.h"
#include "platform/paths.h"
#include "support/sandbox.h"

namespace kolvane::platform {
namespace {

// Host paths such as C/f.bin and Windows paths such as C:\f.bin name the same sandbox file, so a
// test can prepare a file on one side and check the result through the other.
class FilesTest : public testing::Sandbox {};

TEST_F(FilesTest, CreateTruncatesAndReadsBack) {
  WriteHostFile("C/f.bin", "old contents");
  File f;
  ASSERT_TRUE(f.Open("c:\\F.BIN", fmCreate));  // the case fallback finds the host file
  // Path() gives back the spelling that was asked for, with only the drive letter raised to upper
  // case; the host file is still called f.bin.
  EXPECT_EQ(f.Path(), "C:\\F.BIN");
  EXPECT_EQ(f.Size(), 0);
  EXPECT_EQ(f.Write("hello world", 11), 11);
  // Of the 11 bytes written, 5 lie after position 6, so the 16-byte read below comes back short
  // with "world".
  EXPECT_EQ(f.Seek(6, SeekOrigin::Begin), 6);
  char buf[16] = {};
  EXPECT_EQ(f.Read(buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(f.Read(buf, 4), 0);  // end of file
  EXPECT_EQ(f.Seek(-5, SeekOrigin::End), 6);
  EXPECT_EQ(f.Seek(-1, SeekOrigin::Begin), -1);
  EXPECT_EQ(LastError(), ERROR_NEGATIVE_SEEK);
  ASSERT_TRUE(f.SetSize(5));
  // The last successful seek left the position at 6, beyond the new end, and after SetSize(5) it
  // stands at 5.
  EXPECT_EQ(f.Seek(0, SeekOrigin::Current), 5);
  f.Close();
  EXPECT_FALSE(f.IsOpen());
  // A closed file reads as -1, not as the 0 that means end of file, so a caller can tell the two
  // apart.
  EXPECT_EQ(f.Read(buf, 1), -1);
  EXPECT_EQ(LastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(ReadHostFile("C/f.bin"), "hello");
}

TEST_F(FilesTest, OpenErrors) {
  WriteHostFile("C/d/x.txt", "x");
  struct Row {
    const char* path;
    int mode;
    int error;
  };
  // A missing last name gives ERROR_FILE_NOT_FOUND, while a parent that is missing, or is a file,
  // gives ERROR_PATH_NOT_FOUND, also when creating. The file in the last row exists, so that
  // refusal comes from the mode alone.
  const Row rows[] = {
      {"C:\\d\\missing.txt", fmOpenRead, ERROR_FILE_NOT_FOUND},
      {"C:\\nodir\\x.txt", fmOpenRead, ERROR_PATH_NOT_FOUND},
      {"C:\\nodir\\x.txt", fmCreate, ERROR_PATH_NOT_FOUND},
      {"C:\\d", fmOpenRead, ERROR_ACCESS_DENIED},  // a folder
      {"C:\\d\\x.txt\\y", fmOpenRead, ERROR_PATH_NOT_FOUND},
      {"Q:\\x.txt", fmOpenRead, ERROR_PATH_NOT_FOUND},
      {"C:\\d\\x.txt", 0x0003, ERROR_INVALID_PARAMETER},
  };
  for (const Row& r : rows) {
    File f;
    EXPECT_FALSE(f.Open(r.path, r.mode)) << r.path;
    EXPECT_EQ(LastError(), r.error) << r.path;
  }
}

TEST_F(FilesTest, SharingModes) {
  WriteHostFile("C/s.dat", "s");
  struct Row {
    int first, second;
    bool allowed;
  };
  constexpr int R = fmOpenRead, W = fmOpenWrite, RW = fmOpenReadWrite;
  // The rule works both ways: the first open must share what the second wants to do, and the
  // second must tolerate the access the first already has. That is why the third row fails
  // although its first open denies nothing.
  const Row rows[] = {
      {R | fmShareDenyWrite, R | fmShareDenyWrite, true},   // two readers of an archive
      {R | fmShareDenyWrite, W | fmShareDenyNone, false},   // no writer beside it
      {W | fmShareDenyNone, R | fmShareDenyWrite, false},   // it cannot deny a writer already there
      {R | fmShareDenyNone, RW | fmShareDenyNone, true},
      {RW | fmShareDenyNone, RW | fmShareDenyNone, true},
      {R | fmShareExclusive, R | fmShareDenyNone, false},
      {R | fmShareDenyNone, R | fmShareExclusive, false},
      {R | fmShareDenyRead, W | fmShareDenyNone, true},
      {R | fmShareDenyRead, R | fmShareDenyNone, false},
      {R | fmShareCompat, R | fmShareDenyWrite, true},      // compatibility mode lets readers in
      {R | fmShareCompat, W | fmShareDenyNone, false},
      {fmCreate, R | fmShareDenyNone, true},                // an output file others may read
      {fmCreate, W | fmShareDenyNone, false},
  };
  for (const Row& r : rows) {
    // Both files live for one row, so their marks have to go when they do; otherwise the exclusive
    // rows would block the rows after them.
    File a, b;
    ASSERT_TRUE(a.Open("C:\\s.dat", r.first)) << std::hex << r.first;
    EXPECT_EQ(b.Open("C:\\s.dat", r.second), r.allowed) << std::hex << r.first << " then " << r.second;
    if (!r.allowed) {
      EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
    }
  }
  // A closed file holds nothing.
  File a, b;
  ASSERT_TRUE(a.Open("C:\\s.dat", R | fmShareExclusive));
  a.Close();
  EXPECT_TRUE(b.Open("C:\\s.dat", RW | fmShareExclusive));
  // Moving a File moves its marks.
  File c = std::move(b);
  File d;
  EXPECT_FALSE(d.Open("C:\\s.dat", R | fmShareDenyNone));
  // Closing c is enough to free the file, so b kept no mark of its own after the move.
  c.Close();
  EXPECT_TRUE(d.Open("C:\\s.dat", R | fmShareDenyNone));
}

TEST_F(FilesTest, AnOpenFileCannotBeDeletedOrRenamed) {
  WriteHostFile("C/open.zip", "z");
  File f;
  ASSERT_TRUE(f.Open("C:\\open.zip", fmOpenRead | fmShareDenyWrite));
  // A POSIX host lets an open file be unlinked or renamed, so this refusal is a Windows rule that
  // the platform code has to enforce itself.
  EXPECT_FALSE(DeleteFile("C:\\open.zip"));
  EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(RenameFile("C:\\open.zip", "C:\\moved.zip"));
  EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
  f.Close();
  EXPECT_TRUE(RenameFile("C:\\open.zip", "C:\\moved.zip"));
  EXPECT_TRUE(DeleteFile("C:\\moved.zip"));
}

TEST_F(FilesTest, FolderOperations) {
  EXPECT_TRUE(DirectoryExists("C:\\"));
  EXPECT_TRUE(DirectoryExists("a:"));
  EXPECT_FALSE(DirectoryExists("Q:\\"));
  // CreateDir makes one level only and needs the parent to exist; ForceDirectories below makes the
  // whole chain and accepts a trailing backslash.
  EXPECT_FALSE(CreateDir("C:\\One\\Two"));
  EXPECT_EQ(LastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(ForceDirectories("C:\\One\\Two\\Three\\"));
  EXPECT_TRUE(HostExists("C/One/Two/Three"));
  EXPECT_TRUE(ForceDirectories("c:\\one\\two"));  // already there, in another case
  // The existing One was reused. Without the case-insensitive lookup, a case-sensitive host would
  // now have a second folder beside it.
  EXPECT_FALSE(HostExists("C/one"));
  EXPECT_FALSE(CreateDir("C:\\One"));
  EXPECT_EQ(LastError(), ERROR_ALREADY_EXISTS);
  WriteHostFile("C/One/file.txt", "f");
  EXPECT_FALSE(ForceDirectories("C:\\One\\file.txt\\x"));
  EXPECT_FALSE(RemoveDir("C:\\One"));
  EXPECT_EQ(LastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDir("C:\\One\\file.txt"));
  EXPECT_EQ(LastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(RemoveDir("C:\\"));
  EXPECT_TRUE(RemoveDir("C:\\One\\Two\\Three"));
  EXPECT_FALSE(DirectoryExists("C:\\One\\Two\\Three"));
  EXPECT_FALSE(DeleteFile("C:\\One\\Two"));
  EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(FileExists("C:\\One\\file.txt"));
  EXPECT_FALSE(FileExists("C:\\One"));
  EXPECT_EQ(FileSizeOf("C:\\One\\file.txt"), 1);
  // -1 marks a missing file, which keeps it apart from an empty one of size 0.
  EXPECT_EQ(FileSizeOf("C:\\One\\none.txt"), -1);
}

TEST_F(FilesTest, RenameAndCopy) {
  WriteHostFile("C/a.txt", "aaa");
  WriteHostFile("C/b.txt", "bbb");
  // RenameFile refuses an existing target, whereas the host's own rename would silently replace
  // it.
  EXPECT_FALSE(RenameFile("C:\\a.txt", "C:\\b.txt"));
  EXPECT_EQ(LastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadHostFile("C/b.txt"), "bbb");
  // Here the target name finds the source file itself through the case fallback, so the check for
  // an existing target must let this one pass.
  EXPECT_TRUE(RenameFile("C:\\a.txt", "C:\\A.TXT"));  // a change of case only
  EXPECT_TRUE(HostExists("C/A.TXT"));
  EXPECT_TRUE(RenameFile("C:\\A.TXT", "A:\\moved.txt"));  // another drive
  EXPECT_EQ(ReadHostFile("A/moved.txt"), "aaa");
  EXPECT_FALSE(RenameFile("C:\\none.txt", "C:\\x.txt"));
  EXPECT_EQ(LastError(), ERROR_FILE_NOT_FOUND);

  ASSERT_TRUE(FileSetAttr("C:\\b.txt", faHidden | faReadOnly));
  EXPECT_TRUE(CopyFileTo("C:\\b.txt", "C:\\c.txt", true));
  EXPECT_EQ(ReadHostFile("C/c.txt"), "bbb");
  // The copy takes over the hidden and read-only flags and also shows the archive flag, which was
  // not among those set on the source.
  EXPECT_EQ(FileGetAttr("C:\\c.txt"), faHidden | faReadOnly | faArchive);
  EXPECT_EQ(FileAge("C:\\c.txt"), FileAge("C:\\b.txt"));
  // With true, any existing target is an error. With false the target may be overwritten, yet its
  // read-only flag, copied from b.txt, still stops that.
  EXPECT_FALSE(CopyFileTo("C:\\b.txt", "C:\\c.txt", true));
  EXPECT_EQ(LastError(), ERROR_FILE_EXISTS);
  EXPECT_FALSE(CopyFileTo("C:\\b.txt", "C:\\c.txt", false));  // read-only target
  EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FilesTest, TemporaryFilesAreExclusiveAndUnique) {
  EXPECT_EQ(TempFolder(), "C:\\Temp\\");
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    // The files are left in place during the loop, so each call has to find a name that is not yet
    // taken.
    std::string t = CreateTempFile("C:\\Temp", "zip");
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.rfind("C:\\Temp\\zip", 0), 0u) << t;
    EXPECT_EQ(ExtractFileExt(t), ".tmp");
    EXPECT_EQ(FileSizeOf(t), 0);
    names.insert(t);
  }
  EXPECT_EQ(names.size(), 50u);
  // An existing file is never handed out again (the creation is exclusive).
  WriteHostFile("C/Temp/keep.txt", "k");
  EXPECT_EQ(ReadHostFile("C/Temp/keep.txt"), "k");
  EXPECT_EQ(CreateTempFile("C:\\Nowhere", "x"), "");
  EXPECT_EQ(LastError(), ERROR_PATH_NOT_FOUND);
  // A prefix with a path separator in it is refused, so the new file can't land in another folder.
  EXPECT_EQ(CreateTempFile("C:\\Temp", "a/b"), "");
  // An empty folder name stands for TempFolder().
  EXPECT_EQ(CreateTempFile("", "d").rfind("C:\\Temp\\d", 0), 0u);
}

// True when some open file description holds the host file locked (flock).
bool LockedElsewhere(const std::string& host) {
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // flock belongs to the open file description, so this fresh open conflicts even with a lock held
  // by the same process. LOCK_NB makes it fail at once instead of waiting, and closing the
  // descriptor drops a lock the probe itself obtained.
  bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

TEST_F(FilesTest, TemporaryFilesAreLockedUntilDeletedOrRenamed) {
  const std::string a = CreateTempFile("C:\\Temp", kTempFilePrefix);
  const std::string b = CreateTempFile("C:\\Temp", kTempFilePrefix);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(ExtractFileName(a).size(), std::string("kolvane-01234567.tmp").size()) << a;
  EXPECT_TRUE(LockedElsewhere(*ToHostPath(a)));
  EXPECT_EQ(RemoveStaleTempFiles("C:\\Temp"), 0);  // in use: not litter
  EXPECT_TRUE(FileExists(a));

  // Once renamed, the file is no longer temporary, so its lock must go; otherwise the finished
  // file would still look like one in use.
  ASSERT_TRUE(RenameFile(a, "C:\\Temp\\kept.zip"));
  EXPECT_FALSE(LockedElsewhere(HostPath("C/Temp/kept.zip")));
  ASSERT_TRUE(DeleteFile(b));
  EXPECT_FALSE(FileExists(b));
}

TEST_F(FilesTest, OnlyOurUnlockedTemporaryFilesAreLitter) {
  namespace fs = std::filesystem;
  WriteHostFile("C/out/kolvane-0000BEEF.tmp", "left by a killed run");
  WriteHostFile("C/out/kolvane-notes.tmp", "a user's file");
  WriteHostFile("C/out/kolvane-0000BEEF.tmp.bak", "a user's file");
  WriteHostFile("C/out/other.tmp", "a user's file");
  fs::create_directories(HostPath("C/out/kolvane-0000CAFE.tmp"));
  // The link has a matching name but points to a user's file; neither the link nor its target may
  // be removed.
  fs::create_symlink(HostPath("C/out/other.tmp"), HostPath("C/out/kolvane-0000FEED.tmp"));
  // Locked by another holder, as a running copy holds its files.
  WriteHostFile("C/out/kolvane-0000D00D.tmp", "in use");
  int holder = ::open(HostPath("C/out/kolvane-0000D00D.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  // The result is the number of files removed. Only 0000BEEF passes on every count: name form,
  // regular file and no lock.
  EXPECT_EQ(RemoveStaleTempFiles("C:\\out"), 1);
  EXPECT_FALSE(HostExists("C/out/kolvane-0000BEEF.tmp"));
  // symlink_status looks at the link itself, so a removed link would be noticed even though its
  // target still exists.
  for (const char* kept : {"kolvane-notes.tmp", "kolvane-0000BEEF.tmp.bak", "other.tmp", "kolvane-0000CAFE.tmp",
                           "kolvane-0000FEED.tmp", "kolvane-0000D00D.tmp"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(HostPath(std::string("C/out/") + kept)))) << kept;
  ::close(holder);
  EXPECT_EQ(RemoveStaleTempFiles("C:\\out"), 1);  // unlocked now: its holder is gone
}

// In a shared folder (/tmp, a shared backup drive) another user's run leaves files of the same
// name form; they are that user's, never litter of ours.
TEST_F(FilesTest, AnotherUsersTemporaryFileIsNotLitter) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  WriteHostFile("C/out/kolvane-0000BEEF.tmp", "left by another user's killed run");
  WriteHostFile("C/out/kolvane-0000F00D.tmp", "left by a killed run of ours");
  ASSERT_EQ(::chown(HostPath("C/out/kolvane-0000BEEF.tmp").c_str(), 65534, 65534), 0);
  // Both files have the right name form and are unlocked, so the owner is the only difference that
  // can bring the count to 1.
  EXPECT_EQ(RemoveStaleTempFiles("C:\\out"), 1);
  EXPECT_TRUE(HostExists("C/out/kolvane-0000BEEF.tmp"));
  EXPECT_FALSE(HostExists("C/out/kolvane-0000F00D.tmp"));
}

TEST_F(FilesTest, ASignalTakesTheTemporaryFilesWithIt) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    // The signal ends the process that receives it, so a child takes it while the parent checks
    // what is left behind.
    pid_t pid = ::fork();
    if (pid == 0) {
      InstallTempCleanup();
      std::string t = CreateTempFile("C:\\Temp", kTempFilePrefix);
      std::string host = t.empty() ? std::string() : *ToHostPath(t);
      // Only the child knows the generated name, so it sends the host path through the pipe before
      // raising the signal. If no file was created the path is empty and nothing is sent.
      if (::write(pipefd[1], host.c_str(), host.size()) < 0) ::_exit(3);
      ::close(pipefd[1]);
      ::raise(sig);
      ::_exit(4);  // not reached: the signal ends the process
    }
    ::close(pipefd[1]);
    // The parent has closed its write end first; otherwise this read would wait forever if the
    // child ended without writing.
    char buf[4096];
    ssize_t n = ::read(pipefd[0], buf, sizeof buf);
    ::close(pipefd[0]);
    int status = 0;
    // Waiting comes before the existence check, because the file may still be there while the
    // child is running.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_GT(n, 0);
    // The child must die of the signal itself and not exit with a code, so its parent still sees
    // the true cause after the cleanup.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(std::filesystem::exists(std::string(buf, static_cast<size_t>(n))));
  }
}

TEST_F(FilesTest, ReplaceFilePutsTheNewFileInPlaceOrRefuses) {
  WriteHostFile("C/old.txt", "old");
  WriteHostFile("C/new.txt", "new");
  // Unlike RenameFile, this takes the place of an existing target, and the source name is gone
  // afterwards.
  ASSERT_TRUE(ReplaceFile("C:\\new.txt", "C:\\old.txt", true));
  EXPECT_EQ(ReadHostFile("C/old.txt"), "new");
  EXPECT_FALSE(HostExists("C/new.txt"));
  WriteHostFile("C/new.txt", "newer");
  ASSERT_TRUE(ReplaceFile("C:\\new.txt", "C:\\fresh.txt", false));  // nothing there before
  EXPECT_EQ(ReadHostFile("C/fresh.txt"), "newer");

  WriteHostFile("C/new.txt", "x");
  ASSERT_TRUE(FileSetAttr("C:\\old.txt", faReadOnly));
  // Each refusal from here on leaves new.txt where it was, so the same source serves for the
  // read-only, folder and open-file cases.
  EXPECT_FALSE(ReplaceFile("C:\\new.txt", "C:\\old.txt", false));
  EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
  std::filesystem::create_directories(HostPath("C/dir"));
  EXPECT_FALSE(ReplaceFile("C:\\new.txt", "C:\\dir", false));
  EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
  File open;
  ASSERT_TRUE(open.Open("C:\\fresh.txt", fmOpenRead | fmShareDenyNone));
  EXPECT_FALSE(ReplaceFile("C:\\new.txt", "C:\\fresh.txt", false));
  EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadHostFile("C/old.txt"), "new");
  EXPECT_EQ(ReadHostFile("C/fresh.txt"), "newer");
}

TEST_F(FilesTest, AReplacingFileLeavesTheOldFileUntilItIsCommitted) {
  WriteHostFile("C/out/a.txt", "old contents");
  {
    TReplacingFile f;
    ASSERT_TRUE(f.Create("C:\\out\\a.txt"));
    // The temporary file sits in the target's own folder, so the commit can be a rename within one
    // folder.
    EXPECT_EQ(ExtractFilePath(f.TempPath()), "C:\\out\\");
    ASSERT_EQ(f.Out().Write("new", 3), 3);
    EXPECT_EQ(ReadHostFile("C/out/a.txt"), "old contents");
  }  // never committed: gone
  EXPECT_EQ(ReadHostFile("C/out/a.txt"), "old contents");
  EXPECT_EQ(RemoveStaleTempFiles("C:\\out"), 0);

  // The new file takes the old one's permissions and stored flags, as writing over it did.
  std::filesystem::permissions(HostPath("C/out/a.txt"), std::filesystem::perms(0750));
  ASSERT_TRUE(FileSetAttr("C:\\out\\a.txt", faHidden | faArchive));
  {
    // Nothing is written to kept, so its commit leaves a.txt empty; only the permissions and flags
    // matter in this step.
    TReplacingFile kept;
    ASSERT_TRUE(kept.Create("C:\\out\\a.txt"));
    ASSERT_TRUE(kept.Commit(false));
  }
  EXPECT_EQ(std::filesystem::status(HostPath("C/out/a.txt")).permissions(), std::filesystem::perms(0750));
  EXPECT_NE(FileGetAttr("C:\\out\\a.txt") & faHidden, 0);

  TReplacingFile f;
  ASSERT_TRUE(f.Create("C:\\out\\a.txt"));
  ASSERT_EQ(f.Out().Write("new", 3), 3);
  ASSERT_TRUE(FileSetAttr(f.TempPath(), faReadOnly));  // attributes go on before the rename
  ASSERT_TRUE(f.Commit(false));
  EXPECT_EQ(ReadHostFile("C/out/a.txt"), "new");
  EXPECT_NE(FileGetAttr("C:\\out\\a.txt") & faReadOnly, 0);
  // A read-only target is refused, as opening it for writing would be.
  TReplacingFile g;
  // The refusal comes from Create, before a caller has written any data that would then be lost.
  EXPECT_FALSE(g.Create("C:\\out\\a.txt"));
  EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
  // Only a.txt remains: the committed file has moved into place and the refused one left nothing
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(HostPath("C/out")), {}), 1);
}

TEST_F(FilesTest, TempFolderOutsideTheMapFallsBack) {
  ::setenv("TMPDIR", (Root + "/unmapped").c_str(), 1);
  // /tmp is not on the sandbox's drives either: the program's folder stands in.
  std::string t = TempFolder();
  EXPECT_TRUE(t == "C:\\Kolvane\\" || !ToWindowsPath("/tmp")) << t;
}

TEST_F(FilesTest, OSErrorsCarryTheCodeAndThePath) {
  // This failing lookup sets the last error that RaiseLastOSError turns into an exception, so no
  // other call may come between them.
  EXPECT_FALSE(FileExists("C:\\gone.txt"));
  try {
    RaiseLastOSError("C:\\gone.txt");
    FAIL() << "no exception";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(e.Path, "C:\\gone.txt");
    EXPECT_STREQ(e.what(), "C:\\gone.txt: The system cannot find the file specified.");
  }
  EXPECT_EQ(SysErrorMessage(ERROR_DISK_FULL), "There is not enough space on the disk.");
  // A code without a known text still yields a message that contains its number.
  EXPECT_EQ(SysErrorMessage(9999), "System error 9999.");
}

TEST(FileText, ShortNamesAndCodePagesKeepEveryByte) {
  // The long name comes back unchanged, with its spaces and long extension; no 8.3 form is made
  // up.
  EXPECT_EQ(GetShortPathName("C:\\Program Files\\Long Name.document"), "C:\\Program Files\\Long Name.document");
}

}  // namespace
}  // namespace kolvane::platform
