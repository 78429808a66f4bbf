#include "app/core/synch_run.h"

#include <optional>

#include "app/core/backup_set.h"
#include "app/core/operations.h"
#include "app/core/set_encryption.h"
#include "app/core/set_editor.h"
#include "app/core/synch_set.h"
#include "platform/ascii.h"
#include "platform/paths.h"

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
  // Each location whose primary folder has a folder entry: given that entry's mode and time
  // once every file is written, as a restore gives them to the folder itself.
  std::vector<std::pair<std::string, std::string>> folders;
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
    folders.emplace_back(platform::IncludeTrailingBackslash(FolderOfPath(entry)), SecondaryFolder(request.Secondary[i]));
  }
  for (const auto& [primary, secondary] : folders) {
    // The entry as a backup names it (below the root), or as an earlier version did.
    const std::string stored = platform::RootRelativeName(primary).value_or(primary);
    for (int32_t k = 0; k < zip.Count(); ++k)
      if (zip.FileName(k).empty() && (zip.PathName(k) == stored || zip.PathName(k) == primary)) {
        zip.ApplyFolderEntry(k, secondary);
        break;
      }
  }
  return run;
}

}  // namespace kolvane
