/*
 * Decides whether a run on an archive may start, and carries out a restore. CheckArchive stops at
 * its first failed check and takes the refusal's title from the kind of run; RunRestore loads the
 * whole request into the engine before its single UnZip call.
 */
#include "app/core/restore_run.h"

#include "app/core/operations.h"
#include "app/core/set_encryption.h"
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
  if (!platform::FileExists(archive)) return TRefusal{TitlesOf(run).Error, kBackupNotFound, true};
  check.SetZipName(archive);
  try {
    // Only EIncompleteZip becomes a refusal; any other exception passes through to the caller.
    check.ReadZip();
  } catch (const EIncompleteZip&) {
    return TRefusal{TitlesOf(run).LastDisk, kLastDiskText, true};
  }
  return std::nullopt;
}

int32_t RunRestore(TZipWriter& zip, const TRestoreRequest& request) {
  std::optional<TSetPasswordScope> key;
  if (!request.Password.empty()) key.emplace(zip, request.Password);
  zip.RecreateDirs = request.RecreateDirs;
  zip.SetDestDir(request.DestDir);
  zip.SetZipName(request.Archive);
  zip.DoAll = request.Entries.empty();
  zip.SetFilesList(request.Entries);
  // Held in a named variable so that it outlives UnZip. It is destroyed before key, the reverse of
  // their creation.
  const auto mode = OverwriteModeForRun(zip, request.Overwrite);
  return zip.UnZip();
}

}  // namespace kolvane
