#include "app/core/engine_setup.h"

#include <exception>

#include "platform/files.h"

namespace kolvane {

void ConfigureBackupWriter(TZipWriter& zip) {
  zip.SortMode = ByFileName;
  zip.RecreateDirs = true;
  zip.PackLevel = 7;
  zip.SetStorePaths(true);
  zip.SetStoreVolumes(true);
  zip.MultiZipInfo().MultiMode = mmSpan;
  // The reader's copies of the multi-disk values follow MultiZipInfo only once loaded.
  zip.Loaded();
}

bool IsHiddenFile(const std::string& fname) {
  bool hidden = false;
  platform::TSearchRec rec;
  for (int rc = platform::FindFirst(fname, platform::faAnyFile, rec); rc == 0; rc = platform::FindNext(rec))
    if (rec.Attr & platform::faHidden) hidden = true;
  platform::FindClose(rec);
  return hidden;
}

TBackupRun RunBackup(TZipWriter& zip, const std::string& archive, const std::vector<std::string>& entries,
                     bool overwrite) {
  TBackupRun run;
  zip.FilesList().clear();
  zip.ZipAction = overwrite ? zaReplace : zaUpdate;
  try {
    if (platform::FileExists(archive)) {
      // The writer refuses to rebuild a single-disk archive while spanning; reading the
      // directory sets the mode the archive really has.
      zip.ClearZip();
      zip.SetZipName(archive);
      zip.ReadZip();
    }
    zip.SetZipName(archive);
    zip.SetFilesList(entries);
    run.Count = zip.Zip();
    run.Written = true;
  } catch (const std::exception& e) {
    zip.ClearZip();
    run.Count = 0;
    run.Error = e.what();
    if (run.Error.empty()) run.Error = "the archive could not be written";
  }
  return run;
}

}  // namespace kolvane
