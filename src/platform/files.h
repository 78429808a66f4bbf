// Files and folders on Windows paths: existence, folders, delete and rename, open files,
// DOS attributes, MS-DOS file times, directory search, temporary files.
//
// Every function takes Windows paths (see paths.h). Failures set LastError() to the
// Windows error a program would get there (not found, access denied, ...).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct stat;  // the host's file status, <sys/stat.h>

namespace kolvane::platform {

namespace detail {
struct DriveUsage;
}

// DOS attribute bits (design: read-only is the owner's write bit, hidden the stored flag
// alone, system the stored flag, archive the absence of a clean mark).
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faNormal = 0x80;
constexpr int faAnyFile = 0x3F;
// Only in TSearchRec::Attr, beside faDirectory: a folder reached through a symbolic link.
// It is listed like any folder, but no recursive walk may enter it.
constexpr int faSymLink = 0x400;
// Only in TSearchRec::Attr: neither a file nor a folder (a pipe, a socket, a device), which
// no backup can read as a file.
constexpr int faSpecial = 0x800;

bool FileExists(const std::string& path);        // a file (not a folder) is there
bool DirectoryExists(const std::string& path);   // a folder is there (a drive root counts)
int64_t FileSizeOf(const std::string& path);     // -1 when it cannot be found out
// True when both paths name existing files and they are two files, not one (case twins
// such as "Notes.txt" and "notes.txt" on a file system that tells them apart).
bool AreDifferentFiles(const std::string& a, const std::string& b);
bool CreateDir(const std::string& path);         // one level
bool ForceDirectories(const std::string& path);  // every missing level
bool RemoveDir(const std::string& path);         // an empty folder
// A file; a read-only one is refused (access denied), so is one open through this layer
// (sharing violation), as Windows refuses to delete an open file.
bool DeleteFile(const std::string& path);
// Fails when `to` exists (a change of letter case only is allowed) or `from` is open; a
// file moves to another drive by copying.
bool RenameFile(const std::string& from, const std::string& to);
// Copies contents, time, and the hidden, system and read-only bits; the copy's archive bit
// is on. A failed copy leaves no partial file.
bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists);

// The DOS attributes of a file or folder, or -1 (with LastError) when it is not there.
int FileGetAttr(const std::string& path);
// Sets the DOS attributes; read-only and archive take effect at once, hidden and system are
// stored. false with LastError on failure, also when
// the file system refuses extended attributes for a stored flag.
bool FileSetAttr(const std::string& path, int attr);

// The file's last-write time as an MS-DOS date-time, or -1 when it is not there.
int64_t FileAge(const std::string& path);
// Sets the file's last-write time from an MS-DOS date-time; false with LastError on failure.
bool FileSetDate(const std::string& path, uint32_t dosTime);

// File open modes, the Windows toolkit's values: an access mode or'ed with a sharing mode,
// or fmCreate. Linux has no mandatory sharing: every open marks its access and what it
// denies with advisory locks that other opens through this layer honour, with the Windows
// conflict rules (ERROR_SHARING_VIOLATION). fmShareCompat acts as fmShareDenyWrite, and
// fmCreate (create or truncate, read and write) denies writing to others.
constexpr int fmOpenRead = 0x0000;
constexpr int fmOpenWrite = 0x0001;
constexpr int fmOpenReadWrite = 0x0002;
constexpr int fmShareCompat = 0x0000;
constexpr int fmShareExclusive = 0x0010;
constexpr int fmShareDenyWrite = 0x0020;
constexpr int fmShareDenyRead = 0x0030;
constexpr int fmShareDenyNone = 0x0040;
constexpr int fmCreate = 0xFFFF;  // create or truncate, read and write

enum class SeekOrigin : int { Begin = 0, Current = 1, End = 2 };

// An open file. Move-only; closes itself.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens with a mode above; false with LastError. Writes honour the drive's capacity.
  // A read-only file, a folder or a device is refused for writing (access denied).
  bool Open(const std::string& path, int mode);
  void Close();                                 // no-op when not open
  bool IsOpen() const { return fd_ >= 0; }
  int Handle() const { return fd_; }            // the host descriptor, -1 when closed

  // Bytes read or written, -1 on error (LastError set). A write that meets a full disk or
  // the drive's capacity writes what fits and returns that count (ERROR_DISK_FULL).
  int64_t Read(void* buffer, int64_t count);
  int64_t Write(const void* buffer, int64_t count);
  // The new position, or -1 (ERROR_NEGATIVE_SEEK before the start).
  int64_t Seek(int64_t offset, SeekOrigin origin);
  int64_t Size() const;        // -1 when not open
  // Cuts or extends the file to `size` and leaves the position there (SetEndOfFile);
  // growth beyond a drive's capacity fails with ERROR_DISK_FULL.
  bool SetSize(int64_t size);
  // Flushes what was written to the disk (fsync); false with LastError.
  bool Sync();
  // The file's last-write time as an MS-DOS date-time (FileGetDate), -1 on error.
  int64_t GetDate() const;
  bool SetDate(uint32_t dosTime);                     // FileSetDate on the open file
  const std::string& Path() const { return path_; }  // full Windows path as opened

 private:
  friend class TReplacingFile;
  // Takes a descriptor of a new, empty file this run alone knows (a temporary file), open
  // for reading and writing. No sharing marks: nobody else opens it.
  void AdoptNew(int fd, const std::string& winPath, const std::string& hostPath, char drive);
  // False, with ERROR_INVALID_HANDLE, when no file is open.
  bool RequireOpen() const;
  // The open file's status; false, with ERROR_INVALID_HANDLE, when none is open or it
  // cannot be read.
  bool StatOpen(struct ::stat& st) const;

  int fd_ = -1;
  std::string path_;      // the Windows path it was opened with
  std::string hostPath_;
  std::shared_ptr<detail::DriveUsage> usage_;  // set on a drive with a capacity
  int64_t size_ = 0;                           // the file's size as this handle made it
};

// A file written under a temporary name in its target's folder and put in place only when
// it is complete, so that the target always holds either its old contents or the whole new
// ones: a failed, halted or killed write leaves the old file (or none) as it was.
class TReplacingFile {
 public:
  TReplacingFile() = default;
  ~TReplacingFile() { Discard(); }
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  // Checks that `target` could be replaced (not a folder, not read-only unless `readOnly`
  // says so, not open through this layer: the errors an open for writing would give), then
  // creates the temporary file beside it, open for writing. An existing target hands its
  // permissions and, with `carryStoredFlags`, its hidden and system flags to the new file (a
  // caller that sets the attributes itself saves their read). false with LastError.
  enum class TReadOnlyTarget : uint8_t { Refuse, Replace };
  bool Create(const std::string& target, bool carryStoredFlags = true,
              TReadOnlyTarget readOnly = TReadOnlyTarget::Refuse);
  File& Out() { return out_; }
  // The temporary file's path; empty while the new file has no name (a new target on a
  // file system that allows that).
  const std::string& TempPath() const { return temp_; }
  const std::string& Target() const { return target_; }
  // Gives the new file, still open, a modification time and DOS attributes (as FileSetDate
  // or SetFileTimeUtc, then FileSetAttr, would), and with a `unixMode` those
  // permission bits in place of the read-only attribute. The attributes are stored
  // whatever the time did; false with LastError when some part could not be set.
  bool SetMetadata(std::optional<int64_t> utcTime, uint32_t dosTime, int dosAttr, std::optional<uint32_t> unixMode);
  // The new file's permission bits (a new archive readable by its owner only: 0600).
  bool SetPermissions(uint32_t unixMode);
  // Renames the file over the target (ReplaceFile), then closes it. false with LastError;
  // the temporary file is then removed.
  bool Commit(bool durable);
  // Closes and removes the temporary file, whatever attributes it was given; no-op when
  // there is none.
  void Discard() noexcept;

 private:
  File out_;
  std::string temp_;
  std::string target_;
  // Host paths, as Create resolved them: Commit and Discard need not look them up again.
  std::string tempHost_;
  std::string targetHost_;
  char drive_ = 0;
  bool flagsStored_ = false;  // the temporary file carries a stored-flags attribute
  bool unnamed_ = false;      // the new file has no name yet (O_TMPFILE)
  bool Active() const { return unnamed_ || !tempHost_.empty(); }
};

// One directory search (FindFirst/FindNext/FindClose). Owns its listing, read whole at
// FindFirst and given in name order ("." and ".." first), so deleting what it finds is safe.
struct TSearchRec {
  int64_t Time = 0;   // MS-DOS date-time
  int64_t Size = 0;   // 0 for folders
  int Attr = 0;       // DOS attributes, plus faSymLink for a linked folder, faSpecial
  std::string Name;
  struct Impl;
  std::shared_ptr<Impl> impl;
};

// Starts a search of "folder\mask" for entries whose attributes fit `attr` (a plain file
// always fits; hidden, system and folder entries only when asked for). 0 on a match, else
// a Windows error (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_NO_MORE_FILES).
int FindFirst(const std::string& pathWithMask, int attr, TSearchRec& rec);
// The next entry: 0, or ERROR_NO_MORE_FILES at the end.
int FindNext(TSearchRec& rec);
// Frees the listing (also done when the record goes away).
void FindClose(TSearchRec& rec);
// The Windows mask rule (case-insensitive; "*.*" matches all; a trailing '.' matches names
// without an extension).
bool MatchesMask(const std::string& name, const std::string& mask);

// The temporary folder: $TMPDIR or /tmp, as a Windows path ending in '\'. When no drive
// covers $TMPDIR, /tmp; when none covers that either, ProgramFolder().
std::string TempFolder();
// Creates a new, empty file named prefix + a unique part (8 hex digits) + ".tmp" in
// `folder`, exclusively, and returns its full Windows path; "" with LastError on failure
// (GetTempFileName). An empty folder means TempFolder().
//
// The file is a temporary file of this run until it is deleted or renamed through this
// layer (or ReleaseTempFile): it is locked (flock) so no other run takes it for litter, and
// the handlers of InstallTempCleanup remove it when the process is ended by a signal.
std::string CreateTempFile(const std::string& folder, const std::string& prefix);
// The prefix of Kolvane's own temporary files: "kolvane-XXXXXXXX.tmp".
inline constexpr const char* kTempFilePrefix = "kolvane-";
// True for a name CreateTempFile makes ("kolvane-" + eight hex digits + ".tmp").
bool IsTempFileName(const std::string& name);
// The file no longer is a temporary file of this run (its lock and clean-up go); the file
// itself stays.
void ReleaseTempFile(const std::string& path);
// Renames `from` over `to`, replacing an existing file in one step, so that `to` always
// names either the old or the whole new file. A read-only `to`, a folder, or one open
// through this layer is refused, as Windows refuses to replace it. With `durable`, the new
// file's data and then the folder entry are flushed to the disk (fsync) before true is
// returned. false with LastError.
bool ReplaceFile(const std::string& from, const std::string& to, bool durable);
// Removes the temporary files a killed run left in `folder`: names "kolvane-XXXXXXXX.tmp"
// that belong to this user, are plain files and that no running process holds locked.
// Returns how many went.
int RemoveStaleTempFiles(const std::string& folder);
// SIGINT, SIGTERM and SIGHUP remove this run's temporary files, then end the process as
// the signal would have. Called once by each program at start.
void InstallTempCleanup();

// While one lives, those signals wait: a step that must not be cut (the only copy of a new
// archive being put in the old one's place) runs to its end. A signal that comes meanwhile
// prints `notice` (and a line end) on stderr at once, and when the last of these goes the
// process ends as the signal would have, its temporary files removed. Without
// InstallTempCleanup nothing changes.
class TSignalsDeferred {
 public:
  explicit TSignalsDeferred(const std::string& notice);
  ~TSignalsDeferred();
  TSignalsDeferred(const TSignalsDeferred&) = delete;
  TSignalsDeferred& operator=(const TSignalsDeferred&) = delete;
};

// Flushes a folder's entries to the disk (fsync), so that a rename or delete in it lasts
// through a crash; false with LastError. A file system that cannot flush folders counts as done.
bool SyncFolder(const std::string& path);

// An exclusive lock on a folder (flock on the folder itself), held until Release or the
// object goes, and by the system until the process ends, however it ends: two runs that
// must not work on the same files at once each take it first.
class TFolderLock {
 public:
  TFolderLock() = default;
  ~TFolderLock() { Release(); }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;
  // False with LastError: ERROR_LOCK_VIOLATION when another process holds it.
  bool Acquire(const std::string& folder);
  void Release();

 private:
  int fd_ = -1;
};

// Short (8.3) names: Linux has none, every component is kept as written.
std::string GetShortPathName(const std::string& path);

}  // namespace kolvane::platform
