#include "app/core/synch_run.h"

#include <optional>

#include "app/core/backup_set.h"
#include "app/core/operations.h"
#include "app/core/set_encryption.h"
#include "app/core/set_editor.h"
#include "app/core/synch_set.h"
#include "platform/ascii.h"

namespace kolvane {

namespace {

// Two folders as the path space names them; letter case is ignored, so a folder that only
// differs in case counts as the same (refusing it costs a question, writing over a file more).
bool SameFolder(const std::string& a, const std::string& b) {
  auto trimmed = [](std::string s) {
    while (s.size() > 3 && s.back() == '\\') s.pop_back();
    return ToUpperAscii(s);
  };
  return trimmed(a) == trimmed(b);
}

}  // namespace

TSynchRun RunSynch(TZipWriter& zip, const TSynchRequest& request,
                   const std::function<void(const TSynchLeftOut&)>& onLeftOut) {
  std::optional<TSetPasswordScope> key;
  if (!request.Password.empty()) key.emplace(zip, request.Password);
  TSynchRun run;
  zip.SetZipName(request.Archive);
  zip.RecreateDirs = false;
  zip.DoAll = false;
  const auto mode = OverwriteModeForRun(zip, request.Overwrite);
  for (size_t i = 0; i < request.Primary.size() && i < request.Secondary.size(); ++i) {
    const std::string& entry = request.Primary[i];
    const char* reason = IsRecursiveEntry(entry) ? kFolderEntryNotSynchronized
                         : SameFolder(FolderOfPath(entry), SecondaryFolder(request.Secondary[i]))
                             ? kOwnFolderNotSynchronized
                             : nullptr;
    if (reason) {
      run.LeftOut.push_back({entry, reason});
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
