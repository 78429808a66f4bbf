// The writer as the main window designs it (`Zip1`, `Zip2`) and the backup run that both
// front ends share, so that a set backed up from the window and from kolvane-cli gives the
// same archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/operations.h"
#include "zip/write/zip_writer.h"

namespace kolvane {

// The six design settings of Zip1 and Zip2: sorted by file name, folders re-created, pack
// level 7, full paths with the drive, spanning; then Loaded(), as a component loaded from
// the form. Events and the engine's UI are the caller's.
void ConfigureBackupWriter(TZipWriter& zip);

// Zip1StartZip's rule, the one place both front ends take it from: a file whose stored
// hidden flag is on is left out. The writer has just read the file's attributes into the
// entry it raises the event with, so nothing is read again (a search of the file's folder for
// each file made a backup's time grow with the size of its folders).
void SkipHiddenFile(TObject* Sender, const std::string& FName, TZipHeaderInfo& ZipHeader, bool& Skip);

inline constexpr const char* kNothingToBackup = "Nothing To Backup";

// Step 2 of a backup: the destination folder must be reachable, tried by making it the
// current folder (which goes back to `home` afterwards). Nothing when it is; else the box
// that says so (for the floppy, to insert a disk).
std::optional<TRefusal> CheckBackupDestination(const std::string& destination, const std::string& home);

// A missing disk is not an empty folder. When the last backup of the set (its file
// `setPath`) wrote `archive` and it is not there now (the folder empty of it, an empty mount
// point, the folder gone), the backup is refused with the folder's host path and the
// question whether the disk is connected, unless a new archive is asked for there.
inline constexpr const char* kArchiveWrittenKey = "archive-written";
inline constexpr const char* kBackupDiskTitle = "Backup Disk Not Found";
std::optional<TRefusal> CheckArchiveStillThere(const std::string& setPath, const std::string& archive);
// Remembers that a backup of the set wrote `archive` (the set options' "archive-written").
void RecordArchiveWritten(const std::string& setPath, const std::string& archive);

// A file the backup was asked for and did not store, with the reason in words.
struct TLeftOutFile {
  std::string Name;    // its Windows path (for a pattern whose folder is missing, the pattern)
  std::string Reason;  // e.g. "cannot be read: permission denied"
  bool ByRule = false; // left out on purpose (hidden, excluded, Kolvane's own, no file), not for a failure
  // Left out by the set's exclude patterns, as a cache folder, as Kolvane's own file or as no
  // file at all: what the user never asked to see listed after a backup.
  bool Excluded = false;
};

// How one backup run ended.
struct TBackupRun {
  int32_t Count = 0;     // files written; 0 after any failure
  bool Written = false;  // Zip completed
  bool Updated = false;  // a readable archive existed before the run
  bool Halted = false;   // Halt, or a next disk that was refused
  std::string Error;     // the engine's message when it failed
  // The archive under the set's name could not be read and was left alone: Error says what
  // is wrong and how to go on, for the user.
  bool Unreadable = false;
  std::vector<TLeftOutFile> LeftOut;  // every file asked for and not stored, in order
  // The version of the set this run made, or when it changed nothing the newest one there
  // is; "" for an archive that keeps no versions.
  std::string Version;
  // Entries of the archive that failed their check when it was compacted: dropped, and
  // their files stored again by the run (Reason: what the check found).
  std::vector<TLeftOutFile> Damaged;
  // The id of an interrupted run that this run rolled back first ("" when none).
  std::string RolledBack;
  // What became of a new archive an interrupted run had left in the temporary folder
  // (RecoverStrandedArchive), "" when there was none.
  std::string Recovered;
};

// The reason told for a file that Zip1StartZip's rule left out.
inline constexpr const char* kHiddenLeftOut = "a hidden file (backups leave hidden files out)";

// Steps 5 to 8 of a backup: FilesList := entries, ZipAction from `overwrite`, ZipName :=
// archive, Zip. An existing archive's directory is read afresh first, so an update goes by
// that archive's own disk mode. An archive that cannot be read (damaged, cut short by a
// killed run) is replaced with `overwrite` and otherwise refused (Unreadable). Any failure
// clears the engine and counts 0. Every file left out is collected in LeftOut (the writer's
// OnFileLeftOut is taken for the run). With `versions` the run keeps the set's versions
// (versions.h): an interrupted run is rolled back first, the archive is compacted when due,
// the update is made in place, files gone from the set leave the archive, and what the run
// replaces or removes goes into its version archive.
TBackupRun RunBackup(TZipWriter& zip, const std::string& archive, const std::vector<std::string>& entries,
                     bool overwrite, bool versions = false);

// The closing message: "N file(s) backed up.", and when N is 0 why: nothing changed, every
// file was left out, nothing matched, the run was halted or failed (with the reason). What
// became of a stranded archive comes first.
std::string BackupResultMessage(const TBackupRun& run);

}  // namespace kolvane
