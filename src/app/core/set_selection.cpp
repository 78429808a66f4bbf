#include "app/core/set_selection.h"

#include <algorithm>
#include <cstdlib>

#include "app/core/backup_set.h"
#include "app/core/set_options.h"
#include "app/core/versions.h"
#include "platform/paths.h"

namespace kolvane {

namespace {

// The home folder as a Windows path, "" when $HOME names none on a mapped drive.
std::string HomeWindowsPath() {
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return std::string();
  return platform::ToWindowsPath(home).value_or(std::string());
}

}  // namespace

std::vector<std::string> DefaultHomeExcludes() { return {"~/.cache/", "~/.local/share/Trash/", "~/.thumbnails/"}; }

bool IsHomeEntry(const std::string& entry) {
  const std::string home = HomeWindowsPath();
  if (home.empty()) return false;
  std::string whole(1, '>');
  whole += platform::IncludeTrailingBackslash(home);
  whole += "*.*";
  return entry == whole;
}

std::vector<std::string> SetExcludes(const std::string& setPath) {
  return ReadSetOptions(setPath).GetAll(kExcludeOption);
}

std::vector<std::string> ExcludeFromSet(const std::string& setPath, const std::vector<std::string>& patterns) {
  TSetOptions options = ReadSetOptions(setPath);
  std::vector<std::string> all = options.GetAll(kExcludeOption), added;
  for (const std::string& p : patterns) {
    if (std::find(all.begin(), all.end(), p) != all.end()) continue;
    // A pattern excluded again after it was taken back: its "!" line goes.
    all.erase(std::remove(all.begin(), all.end(), "!" + p), all.end());
    all.push_back(p);
    added.push_back(p);
  }
  options.SetAll(kExcludeOption, all);
  WriteSetOptions(setPath, options);
  return added;
}

std::vector<std::string> IncludeInSet(const std::string& setPath, const std::vector<std::string>& patterns) {
  TSetOptions options = ReadSetOptions(setPath);
  std::vector<std::string> all = options.GetAll(kExcludeOption), changed;
  for (const std::string& p : patterns) {
    const auto at = std::find(all.begin(), all.end(), p);
    if (at != all.end()) {
      all.erase(at);
      changed.push_back(p);
    } else if (std::find(all.begin(), all.end(), "!" + p) == all.end() && !p.empty() && p[0] != '!') {
      all.push_back("!" + p);
      changed.push_back("!" + p);
    }
  }
  options.SetAll(kExcludeOption, all);
  WriteSetOptions(setPath, options);
  return changed;
}

void ApplySetSelection(TZipWriter& zip, const std::string& setPath, const std::string& setsFolder) {
  zip.Excludes = TExcludeRules();
  zip.Excludes.AddAll(SetExcludes(setPath), HomeWindowsPath());
  zip.SkipCacheFolders = true;
  zip.OwnFiles.clear();
  const std::string folder = platform::IncludeTrailingBackslash(setsFolder);
  for (const std::string& file : ListBackupSetFiles(folder)) {
    TBackupSet set;
    try {
      set = ReadBackupSet(folder + file);
    } catch (const std::exception&) {
      continue;  // a set that cannot be read names no archive
    }
    const std::string archive = ArchivePath(set.Destination, file);
    zip.OwnFiles.push_back(archive);
    zip.OwnFiles.push_back(VersionsFolder(archive));
  }
}

}  // namespace kolvane
