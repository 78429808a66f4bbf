// What an archive made on Unix carries beyond the DOS view of files.h: permission bits,
// modification times in UTC seconds, and symbolic links, on Windows paths. Extraction uses
// these to restore a file as it was and never to write through a link it did not choose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kolvane::platform {

// Sets the permission bits (the low 12 bits of `mode`, of which the caller keeps only what
// it wants applied); a link is left alone. false with LastError on failure.
bool SetUnixPermissions(const std::string& path, uint32_t mode);
// Sets the last-write time to `seconds` since 1970 UTC, on the link itself when the path
// names one. false with LastError on failure.
bool SetFileTimeUtc(const std::string& path, int64_t seconds);
// The path's last component is a symbolic link (dangling or not).
bool IsSymbolicLink(const std::string& path);
// Creates a symbolic link at `path` holding `target` as it stands (not checked, not
// mapped). false with LastError when the name is taken or the folder refuses it.
bool CreateSymbolicLink(const std::string& path, const std::string& target);
// Creates the link under a temporary name beside `path` and renames it over whatever file
// or link is there (never a folder), so the old one stays until the new one is in place.
// false with LastError; nothing is changed then.
bool ReplaceWithSymbolicLink(const std::string& path, const std::string& target);
// Removes the link at `path` itself (never what it points at). false with LastError.
bool RemoveSymbolicLink(const std::string& path);
// Where a symbolic link at `path` ends (links followed all the way, as a Windows path), so
// a file is updated through its link as Info-ZIP does; `path` itself when it is no link,
// or when the file it leads to does not exist or lies on no mapped drive.
std::string FollowLinks(const std::string& path);
// The first folder of `path` below `root` (both Windows paths, `path` inside `root`) that
// is a symbolic link, as a Windows path; nothing when none is (folders that do not exist
// yet are no links). Letter case is matched as every lookup matches it.
std::optional<std::string> LinkBelow(const std::string& root, const std::string& path);

}  // namespace kolvane::platform
