// The Windows path space: drive letters mapped onto host folders (drives.ini), the
// conversion both ways, the current folder, and the program's and configuration folders.
//
// Every path above this layer is a Windows path ("C:\Data\report.doc"); only this layer
// knows host paths. A path on a drive that is not mapped, a UNC path that is not mapped,
// or a name that cannot exist on Windows maps to nothing: callers then see "not found".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kolvane::platform {

// GetDriveType's values.
enum class DriveType : int {
  Unknown = 0,
  NoRootDir = 1,
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  CDRom = 5,
};

// One drive of the map.
struct DriveInfo {
  char Letter = 0;           // upper case, 'A'..'Z'
  std::string HostPath;      // host folder behind the drive's root, no trailing '/' (except "/")
  DriveType Type = DriveType::Fixed;
  int64_t Capacity = -1;     // simulated medium size in bytes, -1 when none
};

// The configuration folder (host path): $KOLVANE_CONFIG, $XDG_CONFIG_HOME/kolvane, ~/.config/kolvane.
std::string ConfigFolder();

// (Re)reads drives.ini from the configuration folder, or sets up the defaults without one.
// Called on first use; tests call it after changing the environment.
void ReloadDriveMap();
// The drives now mapped, in letter order.
std::vector<DriveInfo> Drives();
// The drive of a letter (either case), or nothing.
std::optional<DriveInfo> Drive(char letter);
// Maps (or re-points) a drive at run time, as when a disk is swapped in; not saved.
void SetDrive(const DriveInfo& drive);
// Removes a drive from the map at run time.
void RemoveDrive(char letter);
// Writes the current map to drives.ini.
bool SaveDriveMap();

// The host path of a Windows path, relative ones taken from the current folder. The exact
// host name is tried first; a missing component is then matched ignoring letter case when
// exactly one entry matches. Nothing for an unmapped drive, a UNC path or an invalid name
// (such a call also sets LastError to ERROR_PATH_NOT_FOUND or ERROR_INVALID_NAME).
std::optional<std::string> ToHostPath(const std::string& winPath);
// The Windows path of a host path, through the drive whose folder is its longest prefix;
// nothing when no drive covers it or a component cannot stand in a Windows name (it holds
// a '\', a control character or one of <>:"|?*).
std::optional<std::string> ToWindowsPath(const std::string& hostPath);

// The full Windows path of a (possibly relative) path: drive, '\' separators, "." and ".."
// resolved, drive letter upper case (ExpandFileName).
std::string ExpandFileName(const std::string& path);
// True when the name is a full path with a drive ("C:\x") or a UNC path.
bool IsAbsolutePath(const std::string& path);

// The current folder, a Windows path without a trailing '\' except at a drive root ("C:\").
// A process starts in its host working folder when a drive covers it, else at C:\.
std::string GetCurrentDir();
// Makes a folder current; false (and LastError) when it does not exist.
bool SetCurrentDir(const std::string& winPath);
// The current folder of a drive (the process keeps one per drive, as Windows does), with a
// trailing '\'; drive 0 means the current drive, 1..26 or a letter name one.
std::string GetDriveCurrentDir(char drive);

// The program's folder, as a Windows path ending in '\': $KOLVANE_HOME when set, else the
// executable's folder; the current folder when no drive covers it.
// An installed binary's folder is replaced by the user's data folder (program_folder.h),
// which is made unless `create` is false.
std::string ProgramFolder(bool create = true);

// Path helpers that only look at the text.
std::string ExtractFilePath(const std::string& path);   // up to and including the last '\' or ':'
std::string ExtractFileName(const std::string& path);   // after the last '\' or ':'
std::string ExtractFileExt(const std::string& path);    // from the last '.' of the name, or ""
std::string ExtractFileDrive(const std::string& path);  // "C:" or "\\server\share", or ""
std::string ChangeFileExt(const std::string& path, const std::string& ext);
std::string IncludeTrailingBackslash(const std::string& path);
std::string ExcludeTrailingBackslash(const std::string& path);

}  // namespace kolvane::platform
