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
#include <string_view>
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
  bool IgnoreCase = false;   // case=ignore: names compare ignoring case, as on FAT
};

// The configuration folder (host path): $KOLVANE_CONFIG, $XDG_CONFIG_HOME/kolvane, ~/.config/kolvane.
std::string ConfigFolder();

// (Re)reads drives.ini from the configuration folder, or sets up the defaults without one.
// Called on first use; tests call it after changing the environment.
void ReloadDriveMap();
// The first line of drives.ini that cannot be used, as "FILE line N: WHAT" ("" when every
// line is sound); the map in force leaves such a line out.
std::string DriveMapProblem();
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

// Host names that Windows could not carry (they hold a '\', a control character or one of
// <>:"|?*, or end in '.' or ' ') are spelled in the path space with private-use characters:
// each such character c becomes U+F000+c (UTF-8 EF 80|c>>6 80|c&3F), as Cygwin and Samba
// spell them; a trailing '.' or ' ' only when it ends the name. Undoing the spelling gives
// the host name back byte for byte.
std::string SpellHostName(std::string_view hostName);
// The host name a Windows path component stands for (the spelling above undone).
std::string HostNameOf(std::string_view winName);
// True when a host name needs the spelling above.
bool NeedsSpelling(std::string_view hostName);
// False when a Windows path (or a component) holds no spelled character, so that HostNameOf
// gives each component back unchanged.
bool HasSpelledCharacter(std::string_view winName);
// The bytes of the UTF-8 character starting at `i` (1 for a byte that starts none), so that a
// wildcard's '?' takes a spelled or accented character whole.
size_t CharLengthAt(std::string_view text, size_t i);

// While one lives on this thread, a name that does not exist as written is not looked up
// ignoring letter case: what is then created or replaced is the name as written, so that two
// names differing only in case stay two files (extraction and restore write under it). A FAT
// medium still matches names ignoring case, as its file system does, and so does a drive of
// drives.ini with case=ignore.
class TExactNames {
 public:
  TExactNames();
  ~TExactNames();
  TExactNames(const TExactNames&) = delete;
  TExactNames& operator=(const TExactNames&) = delete;
};

// A path spelled as the host spells what exists of it (a component found ignoring case gets
// the host's letters); the path as given when nothing of it is found.
std::string ExistingSpelling(const std::string& winPath);

// True when names on the path's file system are compared ignoring case (FAT and exFAT media,
// or a drive of drives.ini with case=ignore); false on every other host folder.
bool NamesIgnoreCase(const std::string& winPath);

// True when two Windows paths name one file: spelled alike, or alike but for case where
// names ignore case or where one of them is only found through the case fallback. Case
// twins ("T.zip" and "t.zip" both there) are two files.
bool NamesOneFile(const std::string& a, const std::string& b);

// True when the host path of a full Windows path stays within what Linux can name: 4095
// bytes in all, 255 a name. Only the drive is looked up, so the answer costs time in
// proportion to the path's length however deep it goes.
bool FitsHostPath(const std::string& winPath);

// The host path of a Windows path, relative ones taken from the current folder. The exact
// host name is tried first; a missing component is then matched ignoring letter case when
// exactly one entry matches. Nothing for an unmapped drive, a UNC path or an invalid name
// (such a call also sets LastError to ERROR_PATH_NOT_FOUND or ERROR_INVALID_NAME).
std::optional<std::string> ToHostPath(const std::string& winPath);
// The Windows path of a host path, through the drive whose folder is its longest prefix
// (each component spelled as above); nothing when no drive covers it.
std::optional<std::string> ToWindowsPath(const std::string& hostPath);

// A backup's stored names say where each file lives on the host, relative to the folder
// behind C: (the host's "/" unless drives.ini maps C: elsewhere): C:\home\alice\notes.txt is
// "home\alice\notes.txt", and a file on a drive mapped at /mnt/data is "mnt\data\...", as tar
// and Info-ZIP store absolute paths. So any unzip makes a plain tree, and the drive map is
// needed only to put files back. The name is in the path space's spelling, with '\' between
// folders. Nothing for a path without a drive, on a drive or share that is not mapped, or on
// one whose folder lies outside C:'s (such a name keeps its drive).
std::optional<std::string> RootRelativeName(const std::string& winPath);
// The Windows path of such a name (a trailing '\' kept); nothing when no drive covers it.
std::optional<std::string> FromRootRelativeName(const std::string& name);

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
// The help file `name` the windows open, as a Windows path: ProgramFolder's copy when it has
// one, else the one beside the executable, else the installed <prefix>/share/kolvane copy.
// With KOLVANE_HOME pointing at a folder of sets only, help still comes from the program.
// ProgramFolder's (missing) file when none exists, so the help window names that.
std::string HelpFilePath(const std::string& name);
// The same for an executable in the host folder `exeFolder`.
std::string HelpFilePath(const std::string& name, const std::string& exeFolder);

// What a user reads: a Windows path of the drive space as the host path it stands for
// (C:\home\alice\x.txt as /home/alice/x.txt, a spelled name as its real one). A file that
// is gone or a pattern shows its folder's host path and its name; a path no drive holds
// is shown as it is.
std::string ShownPath(const std::string& winPath);
// A set entry so shown; a folder entry with its sub-folders (">C:\Data\*.doc") as its
// folder, the pattern unless "*.*", and " (and sub-folders)".
std::string ShownEntry(const std::string& entry);
// Every Windows path in a message turned into its host path: a path starts at a drive
// letter, ":" and "\" after a blank, quote or parenthesis (or at the start) and runs to the
// closing quote, else to the next blank or ")"; a full stop, comma or colon ending it stays.
std::string ShownMessage(const std::string& message);

// Path helpers that only look at the text.
std::string ExtractFilePath(const std::string& path);   // up to and including the last '\' or ':'
std::string ExtractFileName(const std::string& path);   // after the last '\' or ':'
std::string ExtractFileExt(const std::string& path);    // from the last '.' of the name, or ""
std::string ExtractFileDrive(const std::string& path);  // "C:" or "\\server\share", or ""
std::string ChangeFileExt(const std::string& path, const std::string& ext);
std::string IncludeTrailingBackslash(const std::string& path);
std::string ExcludeTrailingBackslash(const std::string& path);

}  // namespace kolvane::platform
