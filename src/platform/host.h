// Private to the platform layer: the bridge from Windows paths to host paths and the
// bookkeeping that several of its files share. Nothing above this layer includes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "platform/paths.h"

namespace kolvane::platform::detail {

// The Windows error for an errno value.
int WinErrorFromErrno(int err);
// Sets LastError from errno; for ENOENT it tells a missing file from a missing folder.
void SetLastErrorFromErrno(int err, const std::string& hostPath = "");

// A name that can stand in a Windows path: no '\', '/', control characters, or any of
// <>:"|?*, and not empty. Host names failing this are spelled (SpellHostName) in the path.
bool IsRepresentableName(std::string_view name);

// The DOS attributes of a host file already stat'ed (links followed).
int DosAttributes(const std::string& host, const struct stat& st, bool isRoot);

// A Windows path resolved onto the host.
struct Resolved {
  std::string host;        // the host path (lookup fallback applied)
  std::string win;         // the full Windows path (ExpandFileName)
  char drive = 0;          // 'A'..'Z', 0 for a mapped UNC share
  bool isRoot = false;     // the path names the drive's root folder
  std::string driveRoot;   // host folder of the drive
  // What the lookup already learned of `host` itself, so callers need not ask again:
  // 1 = lstat succeeded (`lst`), -1 = lstat failed with `lstErrno`, 0 = not looked at.
  int lstState = 0;
  int lstErrno = 0;
  struct stat lst {};
};
// stat() of a resolved path (links followed), answered from what Resolve saw where that is
// the same thing; false with errno set.
bool StatResolved(const Resolved& r, struct stat& st);
// Resolves a Windows path; nothing (LastError set) for an unmapped drive or a bad name.
std::optional<Resolved> Resolve(const std::string& winPath);

// Bytes taken on a drive with a simulated capacity. Files open on the drive share one
// record, so several writers never exceed the capacity together; with no file open the
// drive is scanned again, so changes made outside this layer are seen.
struct DriveUsage {
  int64_t capacity = -1;
  std::string host;
  int64_t used = 0;
  int openFiles = 0;
};
// The usage record of a drive letter, nullptr when the drive has no capacity.
std::shared_ptr<DriveUsage> UsageOf(char letter);
// Sum of the sizes of the regular files below a host folder (links not followed, the
// label file left out).
int64_t ScanUsedBytes(const std::string& host);

// Creates one of this run's temporary files (CreateTempFile) in a host folder: its name in
// `name`, and with `wantDescriptor` a descriptor open for reading and writing that the
// caller owns (else 0). -1 with LastError on failure.
int CreateOwnTempFile(const std::string& folderHost, const std::string& prefix, std::string& name,
                      bool wantDescriptor);

// Whether a file made without a name (O_TMPFILE) can be linked under one here (through
// /proc/self/fd); asked of the system once.
bool CanLinkUnnamedFiles();
// Links the unnamed file open as `fd` under `host`; false with errno (EEXIST when the name
// is taken).
bool LinkUnnamedFile(int fd, const std::string& host);
// Links it under a new temporary name beside `host` instead, that name in `tempHost`;
// false with errno.
bool LinkUnderTempName(int fd, const std::string& host, std::string& tempHost);

// Called when a host file was deleted or renamed through this layer: if it was one of this
// run's temporary files, its lock and its signal clean-up go.
void ForgetTempFile(const std::string& hostPath);

// Writes a host file whole through a temporary file and rename, so a crash leaves the old
// file or the new one; false with LastError.
bool WriteFileAtomically(const std::string& hostPath, const std::string& content);

}  // namespace kolvane::platform::detail
