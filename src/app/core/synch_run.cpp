/*
 * Synchronizes a set one entry at a time: the archive, password and overwrite mode are set once,
 * then each pass gives the engine a new file list and destination before UnZip.
 */
#include "app/core/synch_run.h"

#include <optional>

#include "app/core/backup_set.h"
#include "app/core/operations.h"
#include "app/core/set_encryption.h"
#include "app/core/synch_set.h"

namespace kolvane {

TSynchRun RunSynch(TZipWriter& zip, const TSynchRequest& request,
                   const std::function<void(const TSynchLeftOut&)>& onLeftOut) {
  std::optional<TSetPasswordScope> key;
  if (!request.Password.empty()) key.emplace(zip, request.Password);
  TSynchRun run;
  zip.SetZipName(request.Archive);
  zip.RecreateDirs = false;
  zip.DoAll = false;
  const auto mode = OverwriteModeForRun(zip, request.Overwrite);
  // Entries and locations pair up by index, and the shorter list ends the loop: three entries with
  // two locations reach only the first two.
  for (size_t i = 0; i < request.Primary.size() && i < request.Secondary.size(); ++i) {
    const std::string& entry = request.Primary[i];
    if (IsRecursiveEntry(entry)) {
      run.LeftOut.push_back({entry, kFolderEntryNotSynchronized});
      if (onLeftOut) onLeftOut(run.LeftOut.back());
      continue;
    }
    zip.SetFilesList({entry});
    zip.SetDestDir(SecondaryFolder(request.Secondary[i]));
    run.Count += zip.UnZip();
  }
  return run;
}

}  // namespace kolvane
