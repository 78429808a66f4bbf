// Files and folders on Windows paths, DOS attributes and open files.
//
// DOS attributes. Read-only is the owner's write bit; hidden is a stored flag alone (a
// leading '.' is an ordinary name, backed up like any other); system is a stored flag; archive is on unless a clean mark equal to the file's
// current modification time and size is stored. The stored parts are the extended
// attribute user.kolvane.dos, a short ASCII text:
//
//     <flags>[:<mtime seconds>.<nanoseconds, 9 digits>:<size>]
//
// where <flags> is "H", "S", "HS" or "-" and the part after the first ':' is the clean mark
// ("S:1734822000.123456789:1024"). With no stored flag and no mark the attribute is removed.
// Any write changes the modification time or size, so the archive bit comes back on by
// itself, as on Windows.
//
// Sharing. Linux has no mandatory sharing modes, so each open through this layer marks its
// access (read, write) and what it denies (read, write) with open-file-description read
// locks on four bytes far beyond any real data; an open that conflicts with another's marks
// fails with ERROR_SHARING_VIOLATION, as CreateFile would. Other programs are not stopped.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>

#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/file_descriptor.h"
#include "platform/host.h"
#include "platform/paths.h"

namespace kolvane::platform {

using detail::Resolve;
using detail::SetLastErrorFromErrno;

namespace {

constexpr const char* kDosXattr = "user.kolvane.dos";

// Stored parts of the DOS attributes.
struct Stored {
  bool hidden = false, system = false, hasMark = false;
  int64_t markSec = 0, markNsec = 0, markSize = 0;
};

// Reads the stored parts; a missing, unreadable or garbled attribute stores nothing.
Stored ReadStored(const std::string& host) {
  Stored s;
  char buf[128];
  ssize_t n = ::getxattr(host.c_str(), kDosXattr, buf, sizeof buf - 1);
  if (n <= 0) return s;
  buf[n] = 0;
  const char* p = buf;
  for (; *p && *p != ':'; ++p) {
    if (*p == 'H') s.hidden = true;
    else if (*p == 'S') s.system = true;
  }
  long long sec = 0, nsec = 0, size = 0;
  if (*p == ':' && std::sscanf(p, ":%lld.%lld:%lld", &sec, &nsec, &size) == 3) {
    s.hasMark = true;
    s.markSec = sec;
    s.markNsec = nsec;
    s.markSize = size;
  }
  return s;
}

std::string FormatStored(const Stored& s) {
  std::string v = s.hidden ? (s.system ? "HS" : "H") : (s.system ? "S" : "-");
  if (s.hasMark) {
    char buf[80];
    std::snprintf(buf, sizeof buf, ":%lld.%09lld:%lld", static_cast<long long>(s.markSec),
                  static_cast<long long>(s.markNsec), static_cast<long long>(s.markSize));
    v += buf;
  }
  return v;
}

// Writes the stored parts (removing the attribute when nothing is stored); errno on failure.
bool WriteStored(const std::string& host, const Stored& s) {
  if (!s.hidden && !s.system && !s.hasMark) {
    if (::removexattr(host.c_str(), kDosXattr) == 0 || errno == ENODATA) return true;
    // A file system without extended attributes has nothing stored to remove.
    return errno == ENOTSUP;
  }
  std::string v = FormatStored(s);
  return ::setxattr(host.c_str(), kDosXattr, v.data(), v.size(), 0) == 0;
}

// WriteStored on an open file.
bool WriteStoredFd(int fd, const Stored& s) {
  if (!s.hidden && !s.system && !s.hasMark) {
    if (::fremovexattr(fd, kDosXattr) == 0 || errno == ENODATA) return true;
    return errno == ENOTSUP;
  }
  std::string v = FormatStored(s);
  return ::fsetxattr(fd, kDosXattr, v.data(), v.size(), 0) == 0;
}

bool IsClean(const Stored& s, const struct stat& st) {
  return s.hasMark && s.markSec == st.st_mtim.tv_sec && s.markNsec == st.st_mtim.tv_nsec &&
         s.markSize == st.st_size;
}

}  // namespace

int detail::DosAttributes(const std::string& host, const struct stat& st, bool /*isRoot*/) {
  Stored s = ReadStored(host);
  int attr = 0;
  if (!(st.st_mode & S_IWUSR)) attr |= faReadOnly;
  // A name beginning with '.' is an ordinary file: only the stored flag hides.
  if (s.hidden) attr |= faHidden;
  if (s.system) attr |= faSysFile;
  if (S_ISDIR(st.st_mode)) attr |= faDirectory;
  if (!IsClean(s, st)) attr |= faArchive;
  return attr;
}

namespace {

// Resolves and stats a path (links followed); LastError set on failure.
bool StatPath(const std::string& path, detail::Resolved& r, struct stat& st) {
  auto res = Resolve(path);
  if (!res) return false;
  r = std::move(*res);
  if (!detail::StatResolved(r, st)) {
    SetLastErrorFromErrno(errno, r.host);
    return false;
  }
  return true;
}

// Byte offsets of the sharing marks (see the top of the file).
constexpr off_t kMarkBase = static_cast<off_t>(1) << 62;
enum Mark : int { kReadAccess = 0, kWriteAccess = 1, kDenyRead = 2, kDenyWrite = 3 };

// true when another open of the file holds the mark (or, with len 4, any mark).
bool MarkHeldElsewhere(int fd, int mark, int len = 1) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kMarkBase + mark;
  fl.l_len = len;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;  // no locks here: nothing to honour
  return fl.l_type != F_UNLCK;
}

// true when another open holds any of the marks in the bit set `marks`. One query over
// their whole span usually settles it; only a hit inside a span with gaps needs each mark.
bool AnyMarkHeldElsewhere(int fd, unsigned marks) {
  if (marks == 0) return false;
  int lo = __builtin_ctz(marks), hi = 31 - __builtin_clz(marks);
  if (!MarkHeldElsewhere(fd, lo, hi - lo + 1)) return false;
  unsigned span = ((2u << hi) - 1) & ~((1u << lo) - 1);
  if (marks == span) return true;
  for (int m = lo; m <= hi; ++m)
    if ((marks & (1u << m)) && MarkHeldElsewhere(fd, m)) return true;
  return false;
}

// Holds the marks in the bit set `marks`, one lock for each run of neighbouring marks.
void HoldMarks(int fd, unsigned marks) {
  for (int m = 0; m < 4;) {
    if (!(marks & (1u << m))) {
      ++m;
      continue;
    }
    int end = m;
    while (end + 1 < 4 && (marks & (1u << (end + 1)))) ++end;
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kMarkBase + m;
    fl.l_len = end - m + 1;
    ::fcntl(fd, F_OFD_SETLK, &fl);
    m = end + 1;
  }
}

// true when some open through this layer has the file open (Windows refuses to delete or
// rename such a file).
bool OpenElsewhere(const std::string& host) {
  TFileDescriptor fd(::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
  return fd && MarkHeldElsewhere(fd.Get(), 0, 4);
}

bool WriteAll(int fd, const char* p, int64_t n, int64_t& done) {
  done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, p + done, static_cast<size_t>(n - done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    done += w;
  }
  return true;
}

}  // namespace

bool FileExists(const std::string& path) {
  detail::Resolved r;
  struct stat st {};
  return StatPath(path, r, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  detail::Resolved r;
  struct stat st {};
  return StatPath(path, r, st) && S_ISDIR(st.st_mode);
}

bool AreDifferentFiles(const std::string& a, const std::string& b) {
  detail::Resolved ra, rb;
  struct stat sa {}, sb {};
  if (!StatPath(a, ra, sa) || !StatPath(b, rb, sb)) return false;
  return sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino;
}

int64_t FileSizeOf(const std::string& path) {
  detail::Resolved r;
  struct stat st {};
  if (!StatPath(path, r, st)) return -1;
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  return st.st_size;
}

bool CreateDir(const std::string& path) {
  auto r = Resolve(path);
  if (!r) return false;
  if (r->isRoot) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  if (::mkdir(r->host.c_str(), 0777) != 0) {
    SetLastErrorFromErrno(errno, r->host);
    return false;
  }
  return true;
}

bool ForceDirectories(const std::string& path) {
  std::string full = ExcludeTrailingBackslash(ExpandFileName(path));
  if (full.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (full.size() == 2 && full[1] == ':') return DirectoryExists(full + "\\");  // a drive root
  // One lookup of the whole path (what exists of it in the host's spelling), then a walk
  // down from the drive's root that opens or makes one folder at a time through its
  // parent's descriptor: a deep path costs time in proportion to its length.
  auto r = Resolve(full);
  if (!r) return false;
  struct stat st {};
  if (::stat(r->host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  TFileDescriptor dir(::open(r->driveRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    SetLastErrorFromErrno(errno, r->driveRoot);
    return false;
  }
  size_t at = r->driveRoot.size();
  while (at < r->host.size()) {
    while (at < r->host.size() && r->host[at] == '/') ++at;
    size_t end = r->host.find('/', at);
    if (end == std::string::npos) end = r->host.size();
    if (end == at) break;
    const std::string name = r->host.substr(at, end - at);
    int next = ::openat(dir.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && (::mkdirat(dir.Get(), name.c_str(), 0777) == 0 || errno == EEXIST))
      next = ::openat(dir.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) {
      // A file in the way reads as "already exists", as making the folder would say.
      SetLastErrorFromErrno(errno == ENOTDIR ? EEXIST : errno, r->host.substr(0, end));
      return false;
    }
    dir.Reset(next);
    at = end;
  }
  return true;
}

bool RemoveDir(const std::string& path) {
  auto r = Resolve(path);
  if (!r) return false;
  if (r->isRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  struct stat st {};
  if (::lstat(r->host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR)) {
    SetLastError(ERROR_ACCESS_DENIED);  // a read-only folder, as on Windows
    return false;
  }
  if (::rmdir(r->host.c_str()) != 0) {
    int err = errno;
    SetLastErrorFromErrno(err, r->host);
    if (err == ENOTDIR) SetLastError(ERROR_DIRECTORY);  // a file, not a folder
    return false;
  }
  return true;
}

bool DeleteFile(const std::string& path) {
  auto r = Resolve(path);
  if (!r) return false;
  struct stat st {};
  if (::lstat(r->host.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno, r->host);
    return false;
  }
  // A link is removed itself; a folder, a read-only file or an open one is refused.
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (S_ISREG(st.st_mode) && OpenElsewhere(r->host)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  if (::unlink(r->host.c_str()) != 0) {
    SetLastErrorFromErrno(errno, r->host);
    return false;
  }
  detail::ForgetTempFile(r->host);
  if (r->drive && S_ISREG(st.st_mode))
    if (auto u = detail::UsageOf(r->drive); u && u->openFiles > 0) u->used -= st.st_size;
  return true;
}

bool RenameFile(const std::string& from, const std::string& to) {
  auto a = Resolve(from);
  if (!a) return false;
  auto b = Resolve(to);
  if (!b) return false;
  struct stat st {};
  if (::lstat(a->host.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno, a->host);
    return false;
  }
  if (a->isRoot || b->isRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // Renaming to the same file in another letter case is allowed (the lookup found the file
  // itself, so the new name is taken as written); anything else already there stops it.
  struct stat tt {};
  if (::lstat(b->host.c_str(), &tt) == 0) {
    if (tt.st_dev != st.st_dev || tt.st_ino != st.st_ino) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return false;
    }
    b->host = b->host.substr(0, b->host.find_last_of('/') + 1) + ExtractFileName(ExcludeTrailingBackslash(b->win));
    if (b->host == a->host) return true;
  }
  if (S_ISREG(st.st_mode) && OpenElsewhere(a->host)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  if (::renameat2(AT_FDCWD, a->host.c_str(), AT_FDCWD, b->host.c_str(), RENAME_NOREPLACE) == 0) {
    detail::ForgetTempFile(a->host);
    return true;
  }
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {  // no RENAME_NOREPLACE on this file system
    if (::rename(a->host.c_str(), b->host.c_str()) == 0) {
      detail::ForgetTempFile(a->host);
      return true;
    }
    err = errno;
  }
  if (err == EXDEV && S_ISREG(st.st_mode)) {
    // Windows moves a file to another drive by copying it.
    if (!CopyFileTo(from, to, true)) return false;
    if (::unlink(a->host.c_str()) != 0) {
      SetLastErrorFromErrno(errno, a->host);
      return false;
    }
    detail::ForgetTempFile(a->host);
    return true;
  }
  SetLastErrorFromErrno(err, b->host);
  return false;
}

namespace {
// fsync of a host file or folder; errno on failure.
bool SyncHost(const std::string& host, bool folder) {
  TFileDescriptor fd(::open(host.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC));
  if (!fd) return false;
  bool ok = ::fsync(fd.Get()) == 0 || (folder && errno == EINVAL);  // some file systems cannot sync folders
  int err = errno;
  fd.Reset();
  errno = err;
  return ok;
}
// Whether an existing file may be replaced, by the rules Windows applies to overwriting it:
// not a folder, not read-only, not open through this layer. LastError when not.
bool MayReplace(const std::string& host, const struct stat& st, bool readOnlyToo = false) {
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR) && !readOnlyToo)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (S_ISREG(st.st_mode) && OpenElsewhere(host)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  return true;
}

}  // namespace

bool ReplaceFile(const std::string& from, const std::string& to, bool durable) {
  auto a = Resolve(from);
  if (!a) return false;
  auto b = Resolve(to);
  if (!b) return false;
  struct stat st {};
  if (::lstat(a->host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastErrorFromErrno(S_ISREG(st.st_mode) ? errno : EACCES, a->host);
    return false;
  }
  if (b->isRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  struct stat old {};
  const bool replacing = ::lstat(b->host.c_str(), &old) == 0;
  if (replacing && !MayReplace(b->host, old)) return false;
  if (OpenElsewhere(a->host)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  if (durable && !SyncHost(a->host, false)) {
    SetLastErrorFromErrno(errno, a->host);
    return false;
  }
  if (::rename(a->host.c_str(), b->host.c_str()) != 0) {
    SetLastErrorFromErrno(errno, b->host);
    return false;
  }
  detail::ForgetTempFile(a->host);
  if (replacing && S_ISREG(old.st_mode) && b->drive)
    if (auto u = detail::UsageOf(b->drive); u && u->openFiles > 0) u->used -= old.st_size;
  // The rename is done either way: a folder that refuses the flush still names the new file.
  if (durable) SyncHost(b->host.substr(0, std::max<size_t>(1, b->host.find_last_of('/'))), true);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool TReplacingFile::Create(const std::string& target, bool carryStoredFlags, TReadOnlyTarget readOnly) {
  Discard();
  auto r = Resolve(target);
  if (!r) return false;
  // What the lookup saw of the target is used, not asked for again.
  struct stat st = r->lst;
  const bool existed = r->lstState == 1 || (r->lstState == 0 && ::lstat(r->host.c_str(), &st) == 0);
  if (existed && !MayReplace(r->host, st, readOnly == TReadOnlyTarget::Replace)) return false;
  const size_t slash = r->host.find_last_of('/');
  const std::string folderHost = slash == 0 || slash == std::string::npos ? "/" : r->host.substr(0, slash);
  target_ = r->win;
  targetHost_ = r->host;
  drive_ = r->drive;
  flagsStored_ = false;
  // Where nothing stands yet, the new file has no name at all until Commit links it in:
  // a killed run leaves nothing behind, and no lock or rename is needed.
  if (!existed && detail::CanLinkUnnamedFiles()) {
    const int fd = ::open(folderHost.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
      unnamed_ = true;
      out_.AdoptNew(fd, target_, targetHost_, r->drive);
      return true;
    }
  }
  std::string name;
  const int fd = detail::CreateOwnTempFile(folderHost, kTempFilePrefix, name, true);
  if (fd < 0) return false;
  temp_ = IncludeTrailingBackslash(ExtractFilePath(r->win)) + name;
  tempHost_ = folderHost == "/" ? "/" + name : folderHost + "/" + name;
  out_.AdoptNew(fd, temp_, tempHost_, r->drive);
  if (existed && S_ISREG(st.st_mode)) {
    // Writing over the file in place kept its permissions and stored flags; the new file
    // that takes its place starts with them too (restored attributes may change them later).
    ::fchmod(fd, st.st_mode & 0777);
    if (carryStoredFlags) {
      Stored flags = ReadStored(r->host);
      flags.hasMark = false;
      if (flags.hidden || flags.system) flagsStored_ = WriteStoredFd(fd, flags);
    }
  }
  return true;
}

bool TReplacingFile::SetMetadata(std::optional<int64_t> utcTime, uint32_t dosTime, int dosAttr,
                                 std::optional<uint32_t> unixMode) {
  const int fd = out_.Handle();
  if (fd < 0 || !Active()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  bool ok = true;
  // The archive's UTC time first (before 1970 too); where the file system cannot take it,
  // the DOS time, which is always a time it can hold.
  const auto setTime = [fd](int64_t t) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(t), 0}};
    return ::futimens(fd, times) == 0;
  };
  if (!utcTime || !setTime(*utcTime)) {
    const int64_t t = DosDateTimeToUnix(dosTime);
    if (t < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      ok = false;
    } else if (!setTime(t)) {
      SetLastErrorFromErrno(errno, out_.hostPath_);
      ok = false;
    }
  }
  // The clean mark is taken from the file as the time left it (a file system may round it).
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    SetLastErrorFromErrno(errno, out_.hostPath_);
    return false;
  }
  Stored want;
  want.hidden = (dosAttr & faHidden) != 0;
  want.system = (dosAttr & faSysFile) != 0;
  want.hasMark = !(dosAttr & faArchive);
  want.markSec = st.st_mtim.tv_sec;
  want.markNsec = st.st_mtim.tv_nsec;
  want.markSize = st.st_size;
  // A new file has nothing stored unless Create carried the old one's flags.
  if ((want.hidden || want.system || want.hasMark || flagsStored_) && !WriteStoredFd(fd, want)) {
    SetLastErrorFromErrno(errno, out_.hostPath_);
    ok = false;
  }
  const mode_t mode = st.st_mode & 07777;
  mode_t newMode = unixMode ? static_cast<mode_t>(*unixMode & 07777) : mode;
  if (!unixMode && (dosAttr & faReadOnly)) newMode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
  if (newMode != mode && ::fchmod(fd, newMode) != 0) {
    SetLastErrorFromErrno(errno, out_.hostPath_);
    ok = false;
  }
  return ok;
}

bool TReplacingFile::SetPermissions(uint32_t unixMode) {
  if (!Active() || ::fchmod(out_.Handle(), static_cast<mode_t>(unixMode & 07777)) != 0) {
    if (Active()) SetLastErrorFromErrno(errno, out_.hostPath_);
    else SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

bool TReplacingFile::Commit(bool durable) {
  if (!Active()) {
    out_.Close();
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // The target was checked at Create and the new file is ours alone: only the link or the
  // rename (and, when asked, the flushes) are left to do. The file stays open (and a named
  // one locked) until it has its name, so no other run can take it for litter on the way.
  auto usage = drive_ ? detail::UsageOf(drive_) : nullptr;
  struct stat old {};
  const bool replacing = usage && usage->openFiles > 0 && ::lstat(targetHost_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const int fd = out_.Handle();
  bool ok = !(durable && ::fsync(fd) != 0);
  if (ok && unnamed_ && !detail::LinkUnnamedFile(fd, targetHost_)) {
    // Something took the name since Create: the new file goes under a name of its own
    // first and is then renamed over it, as over a file that was there from the start.
    ok = errno == EEXIST && detail::LinkUnderTempName(fd, targetHost_, tempHost_);
  }
  if (ok && !tempHost_.empty()) ok = ::rename(tempHost_.c_str(), targetHost_.c_str()) == 0;
  if (!ok) {
    SetLastErrorFromErrno(errno, targetHost_);
    const int err = LastError();
    Discard();
    SetLastError(err);
    return false;
  }
  out_.Close();
  if (!tempHost_.empty()) detail::ForgetTempFile(tempHost_);
  if (replacing) usage->used -= old.st_size;
  if (durable) SyncHost(targetHost_.substr(0, std::max<size_t>(1, targetHost_.find_last_of('/'))), true);
  temp_.clear();
  tempHost_.clear();
  unnamed_ = false;
  return true;
}

void TReplacingFile::Discard() noexcept {
  out_.Close();
  unnamed_ = false;  // a file without a name goes with its descriptor
  if (tempHost_.empty()) {
    temp_.clear();
    return;
  }
  auto usage = drive_ ? detail::UsageOf(drive_) : nullptr;
  struct stat st {};
  const bool known = usage && ::lstat(tempHost_.c_str(), &st) == 0;
  // Also when it was made read-only: it is ours.
  if (::unlink(tempHost_.c_str()) == 0 && known && usage->openFiles > 0) usage->used -= st.st_size;
  detail::ForgetTempFile(tempHost_);
  temp_.clear();
  tempHost_.clear();
}

bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists) {
  File in;
  if (!in.Open(from, fmOpenRead | fmShareDenyWrite)) return false;
  if (FileExists(to)) {
    if (failIfExists) {
      SetLastError(ERROR_FILE_EXISTS);
      return false;
    }
  } else if (DirectoryExists(to)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  File out;
  if (!out.Open(to, fmCreate)) return false;
  std::vector<char> buf(1 << 16);
  for (;;) {
    int64_t n = in.Read(buf.data(), static_cast<int64_t>(buf.size()));
    if (n < 0) return false;
    if (n == 0) break;
    if (out.Write(buf.data(), n) != n) {
      int err = LastError();
      out.Close();
      DeleteFile(to);  // no half copy left behind
      SetLastError(err);
      return false;
    }
  }
  int64_t date = in.GetDate();
  if (date >= 0) out.SetDate(static_cast<uint32_t>(date));
  out.Close();
  // Hidden, system and read-only go with the copy; the new file waits for a backup.
  int attr = FileGetAttr(from);
  if (attr >= 0 && (attr & (faHidden | faSysFile | faReadOnly)))
    FileSetAttr(to, (attr & (faHidden | faSysFile | faReadOnly)) | faArchive);
  return true;
}

int FileGetAttr(const std::string& path) {
  detail::Resolved r;
  struct stat st {};
  if (!StatPath(path, r, st)) return -1;
  return detail::DosAttributes(r.host, st, r.isRoot);
}

bool FileSetAttr(const std::string& path, int attr) {
  detail::Resolved r;
  struct stat st {};
  if (!StatPath(path, r, st)) return false;
  // Every stored part is set from `attr` and the file, so what was stored does not matter.
  Stored want;
  want.hidden = (attr & faHidden) != 0;
  want.system = (attr & faSysFile) != 0;
  want.hasMark = !(attr & faArchive);
  if (want.hasMark) {
    want.markSec = st.st_mtim.tv_sec;
    want.markNsec = st.st_mtim.tv_nsec;
    want.markSize = st.st_size;
  }
  // The user attribute needs write permission, so it goes before the file turns read-only
  // (and a read-only file is opened up for the moment). A refused store changes nothing.
  mode_t mode = st.st_mode & 07777;
  bool readOnlyNow = !(mode & S_IWUSR);
  if (readOnlyNow) ::chmod(r.host.c_str(), mode | S_IWUSR);
  if (!WriteStored(r.host, want)) {
    int err = errno;
    if (readOnlyNow) ::chmod(r.host.c_str(), mode);
    SetLastErrorFromErrno(err, r.host);
    return false;
  }
  mode_t newMode = (attr & faReadOnly) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | (readOnlyNow ? S_IWUSR : 0));
  if ((newMode != mode || readOnlyNow) && ::chmod(r.host.c_str(), newMode) != 0) {
    SetLastErrorFromErrno(errno, r.host);
    return false;
  }
  return true;
}

int64_t FileAge(const std::string& path) {
  detail::Resolved r;
  struct stat st {};
  if (!StatPath(path, r, st)) return -1;
  return UnixToDosDateTime(st.st_mtim.tv_sec);
}

namespace {
// After a time change, a file that was clean stays clean (Windows keeps the archive bit as it
// was when only the time is set).
void KeepCleanMark(const std::string& host, bool wasClean, Stored s) {
  if (!wasClean) return;
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return;
  s.hasMark = true;
  s.markSec = st.st_mtim.tv_sec;
  s.markNsec = st.st_mtim.tv_nsec;
  s.markSize = st.st_size;
  WriteStored(host, s);
}
}  // namespace

bool FileSetDate(const std::string& path, uint32_t dosTime) {
  detail::Resolved r;
  struct stat st {};
  if (!StatPath(path, r, st)) return false;
  int64_t t = DosDateTimeToUnix(dosTime);
  if (t < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Windows sets the time through a handle open for writing, which a read-only file refuses.
  if (!S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  Stored stored = ReadStored(r.host);
  bool wasClean = IsClean(stored, st);
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(t), 0}};
  if (::utimensat(AT_FDCWD, r.host.c_str(), times, 0) != 0) {
    SetLastErrorFromErrno(errno, r.host);
    return false;
  }
  KeepCleanMark(r.host, wasClean, stored);
  return true;
}

// ---- File ----

File::~File() { Close(); }

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    hostPath_ = std::move(other.hostPath_);
    usage_ = std::move(other.usage_);
    size_ = other.size_;
    other.fd_ = -1;
  }
  return *this;
}

void File::AdoptNew(int fd, const std::string& winPath, const std::string& hostPath, char drive) {
  Close();
  fd_ = fd;
  path_ = winPath;
  hostPath_ = hostPath;
  size_ = 0;
  if (drive) usage_ = detail::UsageOf(drive);
  if (usage_) {
    if (usage_->openFiles == 0) usage_->used = detail::ScanUsedBytes(usage_->host);
    ++usage_->openFiles;
  }
}

bool File::Open(const std::string& path, int mode) {
  Close();
  int access = mode == fmCreate ? fmOpenReadWrite : (mode & 0x0F);
  int share = mode == fmCreate ? fmShareDenyWrite : (mode & 0xF0);
  if (access > fmOpenReadWrite || share > fmShareDenyNone || (mode != fmCreate && (mode & ~0xFF))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto r = Resolve(path);
  if (!r) return false;
  bool write = access != fmOpenRead;
  struct stat st {};
  bool existed = detail::StatResolved(*r, st);
  if (existed && !S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);  // a folder, a device or a pipe is never a file here
    return false;
  }
  if (existed && write && !(st.st_mode & S_IWUSR)) {
    SetLastError(ERROR_ACCESS_DENIED);  // the read-only attribute
    return false;
  }
  if (!existed && mode != fmCreate) {
    SetLastErrorFromErrno(ENOENT, r->host);
    return false;
  }
  // Read-write even for write-only opens, so the sharing marks (read locks) can be taken.
  int flags = O_CLOEXEC | O_NONBLOCK | (write ? O_RDWR : O_RDONLY) | (mode == fmCreate ? O_CREAT : 0);
  TFileDescriptor fd(::open(r->host.c_str(), flags, 0666));
  if (!fd && write && errno == EACCES) fd.Reset(::open(r->host.c_str(), (flags & ~O_RDWR) | O_WRONLY, 0666));
  if (!fd) {
    SetLastErrorFromErrno(errno, r->host);
    return false;
  }
  ::fcntl(fd.Get(), F_SETFL, 0);  // O_NONBLOCK was the only status flag set: clear it
  struct stat now {};
  if (::fstat(fd.Get(), &now) != 0 || !S_ISREG(now.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // Compatibility mode lets other readers in, as most Linux programs expect; exclusive
  // denies both.
  if (share == fmShareCompat) share = fmShareDenyWrite;
  bool denyRead = share == fmShareExclusive || share == fmShareDenyRead;
  bool denyWrite = share == fmShareExclusive || share == fmShareDenyWrite;
  bool readAccess = access != fmOpenWrite;
  auto bit = [](bool on, Mark m) { return on ? 1u << m : 0u; };
  if (AnyMarkHeldElsewhere(fd.Get(), bit(readAccess, kDenyRead) | bit(write, kDenyWrite) | bit(denyRead, kReadAccess) |
                                         bit(denyWrite, kWriteAccess))) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  HoldMarks(fd.Get(), bit(readAccess, kReadAccess) | bit(write, kWriteAccess) | bit(denyRead, kDenyRead) |
                    bit(denyWrite, kDenyWrite));

  fd_ = fd.Release();
  path_ = r->win;
  hostPath_ = r->host;
  size_ = now.st_size;
  if (write && r->drive) usage_ = detail::UsageOf(r->drive);
  if (usage_) {
    if (usage_->openFiles == 0) usage_->used = detail::ScanUsedBytes(usage_->host);
    ++usage_->openFiles;
  }
  if (mode == fmCreate && size_ > 0) {
    if (::ftruncate(fd_, 0) != 0) {
      SetLastErrorFromErrno(errno, hostPath_);
      Close();
      return false;
    }
    if (usage_) usage_->used -= size_;
    size_ = 0;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

void File::Close() {
  if (fd_ >= 0) ::close(fd_);  // the sharing marks go with the descriptor
  fd_ = -1;
  if (usage_) --usage_->openFiles;
  usage_.reset();
}

bool File::RequireOpen() const {
  if (fd_ >= 0) return true;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

bool File::StatOpen(struct ::stat& st) const {
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0) return true;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

int64_t File::Read(void* buffer, int64_t count) {
  if (!RequireOpen()) return -1;
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  int64_t done = 0;
  char* p = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = ::read(fd_, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastErrorFromErrno(errno == EISDIR ? EACCES : errno);
      if (errno == EIO) SetLastError(ERROR_READ_FAULT);
      return done > 0 ? done : -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t File::Write(const void* buffer, int64_t count) {
  if (!RequireOpen()) return -1;
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (count == 0) return 0;
  int64_t allowed = count;
  bool full = false;
  off_t pos = 0;
  if (usage_) {
    // Only growth counts against the capacity; overwriting in place is always possible.
    pos = ::lseek(fd_, 0, SEEK_CUR);
    int64_t growth = std::max<int64_t>(0, pos + count - size_);
    int64_t left = std::max<int64_t>(0, usage_->capacity - usage_->used);
    if (growth > left) {
      allowed = std::max<int64_t>(0, size_ + left - pos);
      full = true;
    }
  }
  int64_t done = 0;
  if (!WriteAll(fd_, static_cast<const char*>(buffer), allowed, done)) {
    int err = errno;
    if (err == ENOSPC || err == EDQUOT || err == EFBIG) {
      full = true;
    } else {
      SetLastErrorFromErrno(err == EIO ? EIO : err);
      if (err == EIO) SetLastError(ERROR_WRITE_FAULT);
      return done > 0 ? done : -1;
    }
  }
  if (usage_) {
    int64_t end = pos + done;
    if (end > size_) {
      usage_->used += end - size_;
      size_ = end;
    }
  }
  SetLastError(full ? ERROR_DISK_FULL : ERROR_SUCCESS);
  return done;
}

int64_t File::Seek(int64_t offset, SeekOrigin origin) {
  if (!RequireOpen()) return -1;
  int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  off_t p = ::lseek(fd_, offset, whence);
  if (p < 0) {
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
    return -1;
  }
  return p;
}

int64_t File::Size() const {
  struct stat st {};
  if (!StatOpen(st)) return -1;
  return st.st_size;
}

bool File::SetSize(int64_t size) {
  if (!RequireOpen()) return false;
  if (size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (usage_ && size > size_ && size - size_ > usage_->capacity - usage_->used) {
    SetLastError(ERROR_DISK_FULL);
    return false;
  }
  if (::ftruncate(fd_, size) != 0) {
    SetLastErrorFromErrno(errno, hostPath_);
    return false;
  }
  if (usage_) usage_->used += size - size_;
  size_ = size;
  ::lseek(fd_, size, SEEK_SET);  // the position ends at the new end, as SetEndOfFile leaves it
  return true;
}

bool File::Sync() {
  if (!RequireOpen()) return false;
  if (::fsync(fd_) != 0) {
    SetLastErrorFromErrno(errno, hostPath_);
    return false;
  }
  return true;
}

bool SyncFolder(const std::string& path) {
  auto host = ToHostPath(ExcludeTrailingBackslash(path));
  if (!host) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (!SyncHost(*host, true)) {
    SetLastErrorFromErrno(errno, *host);
    return false;
  }
  return true;
}

bool TFolderLock::Acquire(const std::string& folder) {
  Release();
  auto host = ToHostPath(ExcludeTrailingBackslash(folder));
  if (!host) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  const int fd = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno(errno, *host);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) SetLastError(ERROR_LOCK_VIOLATION);
    else SetLastErrorFromErrno(err, *host);
    return false;
  }
  fd_ = fd;
  return true;
}

void TFolderLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int64_t File::GetDate() const {
  struct stat st {};
  if (!StatOpen(st)) return -1;
  return UnixToDosDateTime(st.st_mtim.tv_sec);
}

bool File::SetDate(uint32_t dosTime) {
  if (!RequireOpen()) return false;
  int64_t t = DosDateTimeToUnix(dosTime);
  if (t < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  struct stat st {};
  Stored stored;
  bool wasClean = ::fstat(fd_, &st) == 0 && IsClean(stored = ReadStored(hostPath_), st);
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(t), 0}};
  if (::futimens(fd_, times) != 0) {
    SetLastErrorFromErrno(errno, hostPath_);
    return false;
  }
  KeepCleanMark(hostPath_, wasClean, stored);
  return true;
}

// ---- temporary files and names ----

std::string TempFolder() {
  const char* t = std::getenv("TMPDIR");
  std::string host = (t && *t == '/') ? t : "/tmp";
  if (auto win = ToWindowsPath(host)) return IncludeTrailingBackslash(*win);
  // $TMPDIR outside the drive map: /tmp if a drive covers it, else the program's folder.
  if (auto win = ToWindowsPath("/tmp")) return IncludeTrailingBackslash(*win);
  return ProgramFolder();
}

std::string GetShortPathName(const std::string& path) { return path; }

}  // namespace kolvane::platform
