// The runs that read a set's archive back (restore, test, synchronize): the checks before
// them, with their titles and texts, and the restore itself. The window and kolvane-cli both
// go through here; each front end only wires the engine's questions and shows the results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/operations.h"
#include "zip/write/zip_writer.h"

namespace kolvane {

inline constexpr const char* kSelectSet = "Please select backup set.";
inline constexpr const char* kBackupNotFound = "Backup file not found";
inline constexpr const char* kLastDiskText = "Please place last disk of multi-disk backup in Drive A:, and try again.";

enum TArchiveRun { arRestore, arTest, arSynchronize };

// The titles of a run's refusals: nothing listed, no archive, not the last disk.
struct TArchiveRunTitles {
  const char* Nothing;
  const char* Error;
  const char* LastDisk;
};
const TArchiveRunTitles& TitlesOf(TArchiveRun run);

// Nothing listed to work on (no set chosen, every entry removed, no secondary locations).
TRefusal NothingListed(TArchiveRun run);

// The checks before a run reads the archive: a backup with versions that was interrupted is
// rolled back (refused while a backup of the set runs), the file is there, and the archive can be read
// to its end, which for a spanned archive means its last disk is in the drive. `check` reads
// the directory (the window's Zip2, which serves only this). Nothing when the run may go on;
// any other error of the read is raised.
std::optional<TRefusal> CheckArchive(TZipReader& check, const std::string& archive, TArchiveRun run);

// What a restore writes.
struct TRestoreRequest {
  std::string Archive;
  std::string Password;       // the set's password, "" for a set not encrypted
  bool RecreateDirs = true;   // each entry's stored folders (below DestDir when one is given)
  std::string DestDir;        // "" for each entry's stored place
  TUZOverwriteMode Overwrite = Prompt;
  std::vector<std::string> Entries;  // the entries to write; empty for every entry
};

// Why a file of a flat restore is not written: an earlier entry of the same name from
// another folder goes to the same place, and one of the two would be lost.
inline constexpr const char* kFlatNameTaken =
    "a file of the same name from another folder goes there; restore without \"Flat\" to keep both";

// Writes the entries; the number written. A flat restore into a folder (DestDir given,
// RecreateDirs false) writes only the first of the entries that share a file name; each
// other one is told to the engine's OnEntryFailed (under its own stored name) with
// kFlatNameTaken and not written. The engine's questions (overwrite, next disk,
// password) and per-entry failures reach the caller through the engine's events; an engine
// error ends the run and is raised. The set's password lives in the engine for this run only,
// and the overwrite mode is Prompt again afterwards.
int32_t RunRestore(TZipWriter& zip, const TRestoreRequest& request);

}  // namespace kolvane
