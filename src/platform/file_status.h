// What a backup stores about a file beyond its bytes: its Unix mode, its modification time in
// UTC (with the nanoseconds the file system keeps), and, for a symbolic link, the link itself
// and its target. Windows paths in, as everywhere above the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kolvane::platform {

struct TFileStatus {
  uint32_t Mode = 0;       // st_mode: file type and permission bits
  int64_t MTime = 0;       // modification time, seconds since 1970 (UTC)
  int32_t MTimeNsec = 0;   // and its nanoseconds
  int64_t CTimeNs = 0;     // status change time, nanoseconds since 1970 (no call sets it back)
  uint64_t Inode = 0;
  uint64_t Device = 0;
  int64_t Size = 0;
  bool IsLink = false;     // the name itself is a symbolic link (only when links are not followed)
  bool IsDirectory = false;
  bool IsRegular = false;
  std::string LinkTarget;  // a link's target as stored in the link, byte for byte
  int DosAttr = -1;        // the DOS attributes (FileGetAttr), when asked for and not a link
};

// The status of the file a Windows path names; with followLinks false a symbolic link is
// described itself (lstat) and its target read. Nothing, with LastError, when it is not there
// (a dangling link is there when links are not followed). With `dosAttributes`, DosAttr is
// read too (for anything but a link described itself).
std::optional<TFileStatus> FileStatus(const std::string& path, bool followLinks, bool dosAttributes = false);

// What a folder walk needs beyond the directory search: whether the folder has nothing in
// it (the drive's label file aside), and the names of its symbolic links that the search
// does not hand out as files (links to folders and dangling links), in name order.
struct TFolderContents {
  bool Empty = true;
  std::vector<std::string> LinksNotListed;
};
// Nothing, with LastError, when the folder cannot be listed.
std::optional<TFolderContents> FolderContents(const std::string& folder);

}  // namespace kolvane::platform
