#include "app/core/restore_run.h"

#include <set>

#include "app/core/operations.h"
#include "base/wildcard.h"
#include "platform/ascii.h"
#include "app/core/set_encryption.h"
#include "app/core/versions.h"
#include "platform/files.h"
#include "zip/zip_errors.h"

namespace kolvane {

const TArchiveRunTitles& TitlesOf(TArchiveRun run) {
  static const TArchiveRunTitles restore{"Nothing To Restore", "Restore Error", "Unable to restore, last disk required."};
  static const TArchiveRunTitles test{"Nothing To Test", "Test Error", "Unable to test, last disk required."};
  // Synchronizing writes the set's files as a restore does, and says so in the same words.
  return run == arTest ? test : restore;
}

TRefusal NothingListed(TArchiveRun run) { return {TitlesOf(run).Nothing, kSelectSet, false}; }

std::optional<TRefusal> CheckArchive(TZipReader& check, const std::string& archive, TArchiveRun run) {
  // A backup with versions that was interrupted is rolled back first (as its next run would),
  // so what is read is the archive of the last completed backup.
  try {
    RecoverInterruptedRun(archive);
  } catch (const std::exception& e) {
    return TRefusal{TitlesOf(run).Error, e.what(), true};
  }
  if (!platform::FileExists(archive)) return TRefusal{TitlesOf(run).Error, kBackupNotFound, true};
  check.SetZipName(archive);
  try {
    check.ReadZip();
  } catch (const EIncompleteZip&) {
    return TRefusal{TitlesOf(run).LastDisk, kLastDiskText, true};
  }
  return std::nullopt;
}

namespace {

// The entries a restore asks for: every one, or those a listed name or pattern picks
// (letter case ignored, as the engine's selection goes).
bool Asked(const std::vector<std::string>& entries, const std::string& name) {
  if (entries.empty()) return true;
  const std::string folded = ToUpperAscii(name);
  for (const std::string& e : entries)
    if (ToUpperAscii(e) == folded || IsMatch(ToUpperAscii(e), folded)) return true;
  return false;
}

}  // namespace

int32_t RunRestore(TZipWriter& zip, const TRestoreRequest& request) {
  std::optional<TSetPasswordScope> key;
  if (!request.Password.empty()) key.emplace(zip, request.Password);
  zip.RecreateDirs = request.RecreateDirs;
  zip.SetDestDir(request.DestDir);
  zip.SetZipName(request.Archive);
  zip.DoAll = request.Entries.empty();
  zip.SetFilesList(request.Entries);
  if (!request.DestDir.empty() && !request.RecreateDirs) {
    // Flat: two files of one name from different folders would land on one file, the
    // second over the first (silently with "Overwrite"). The first is written, the others
    // are named and left in the archive.
    zip.ReadZip();
    std::set<std::string> taken;  // file names already given to an entry
    std::vector<std::string> kept;
    std::vector<int32_t> dropped;
    for (int32_t i = 0; i < zip.Count(); ++i) {
      const std::string name = zip.FileName(i), full = zip.FullName(i);
      if (name.empty() || !Asked(request.Entries, full)) continue;
      if (taken.insert(name).second)
        kept.push_back(full);
      else
        dropped.push_back(i);
    }
    if (!dropped.empty()) {
      zip.DoAll = false;
      zip.SetFilesList(kept);
      for (const int32_t i : dropped)
        if (zip.OnEntryFailed) zip.OnEntryFailed(&zip, i, zip.FullName(i), kFlatNameTaken);
    }
  }
  const auto mode = OverwriteModeForRun(zip, request.Overwrite);
  return zip.UnZip();
}

}  // namespace kolvane
