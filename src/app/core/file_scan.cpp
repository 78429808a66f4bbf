#include "app/core/file_scan.h"

#include <algorithm>
#include <cctype>

#include "app/core/set_editor.h"
#include "platform/ascii.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text_split.h"

namespace kolvane {
namespace {

using platform::TSearchRec;

// Walks "folder\*.*" with an attribute request; the visitor sees every entry found.
template <typename Visit>
bool ForEachEntry(const std::string& folder, int attr, Visit visit) {
  TSearchRec rec;
  int rc = platform::FindFirst(JoinPath(folder, "*.*"), attr, rec);
  if (rc != 0) {
    platform::FindClose(rec);
    return rc == platform::ERROR_FILE_NOT_FOUND || rc == platform::ERROR_NO_MORE_FILES;
  }
  while (rc == 0) {
    visit(rec);
    rc = platform::FindNext(rec);
  }
  platform::FindClose(rec);
  return true;
}

// Only the folder's own entries: a name beginning with '.' is an ordinary one.
bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

platform::TDateTime EarliestCutoff() { return CutoffOfDate(1900, 1, 1); }

platform::TDateTime CutoffOfDate(int year, int month, int day) {
  platform::DateParts parts;
  parts.Year = year;
  parts.Month = month;
  parts.Day = day;
  platform::TDateTime value = 0;
  if (!platform::TryEncodeDateTime(parts, value)) return 0;
  return value;
}

bool IsModifiedAfter(int64_t dosTime, platform::TDateTime cutoff) {
  platform::TDateTime when = 0;
  if (dosTime < 0 || !platform::TryDosDateTimeToDateTime(static_cast<uint32_t>(dosTime), when)) return false;
  return when > cutoff;
}

bool ScanFolder(const std::string& folder, platform::TDateTime cutoff, const TScanHooks& hooks) {
  // Folders still to scan, the next one on top: a folder's sub-folders are pushed in
  // reverse, so they come out depth first in listing order, at any depth, without recursion.
  std::vector<std::string> pending{folder};
  while (!pending.empty()) {
    const std::string current = std::move(pending.back());
    pending.pop_back();
    if (hooks.EnterFolder) hooks.EnterFolder(current);
    // Every entry, hidden and system ones included; hidden files are left out below.
    const bool readable = ForEachEntry(current, platform::faAnyFile, [&](const TSearchRec& rec) {
      if ((rec.Attr & (platform::faDirectory | platform::faHidden)) == 0 && IsModifiedAfter(rec.Time, cutoff))
        if (hooks.Add) hooks.Add(current + rec.Name);
    });
    const bool go = hooks.Continue ? hooks.Continue() : true;
    if (!go) return false;
    if (!readable) continue;
    // Asking for folders alone leaves hidden and system folders out.
    std::vector<std::string> subFolders;
    ForEachEntry(current, platform::faDirectory, [&](const TSearchRec& rec) {
      if ((rec.Attr & platform::faDirectory) && !IsDotName(rec.Name) && !(rec.Attr & platform::faSymLink))
        subFolders.push_back(current + rec.Name + "\\");
    });
    pending.insert(pending.end(), subFolders.rbegin(), subFolders.rend());
  }
  return true;
}

std::vector<std::string> ScanOneFolder(const std::string& folder, platform::TDateTime cutoff) {
  std::vector<std::string> found;
  ForEachEntry(folder, platform::faAnyFile, [&](const TSearchRec& rec) {
    if (!(rec.Attr & platform::faDirectory) && IsModifiedAfter(rec.Time, cutoff)) found.push_back(JoinPath(folder, rec.Name));
  });
  return found;
}

std::vector<std::string> ListFolderFilesWithAttr(const std::string& folder, const std::string& mask, int anyOf) {
  std::vector<std::string> names;
  TSearchRec rec;
  int rc = platform::FindFirst(JoinPath(folder, mask), 0, rec);
  while (rc == 0) {
    if ((rec.Attr & (platform::faDirectory | platform::faHidden | platform::faSysFile)) == 0 && (rec.Attr & anyOf))
      names.push_back(rec.Name);
    rc = platform::FindNext(rec);
  }
  platform::FindClose(rec);
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return ToLowerAscii(a) < ToLowerAscii(b); });
  return names;
}

std::vector<std::string> ListAccessedFiles(const std::string& folder) {
  return ListFolderFilesWithAttr(folder, "*.*", platform::faArchive | platform::faReadOnly);
}

int ResetArchiveAttributes(const std::string& folder) {
  if (folder.empty()) return 0;
  std::vector<std::string> names;
  ForEachEntry(folder, platform::faAnyFile, [&](const TSearchRec& rec) {
    if (rec.Name != "." && rec.Name != "..") names.push_back(rec.Name);
  });
  int changed = 0;
  for (const std::string& name : names) {
    const std::string path = JoinPath(folder, name);
    const int attr = platform::FileGetAttr(path);
    if (attr < 0) continue;
    // The folder bit is not an attribute one can write.
    if (platform::FileSetAttr(path, attr & ~(platform::faArchive | platform::faDirectory))) ++changed;
  }
  return changed;
}

std::vector<std::string> SplitList(const std::string& list) { return SplitNonEmpty(list, ';'); }

namespace {

// The plain files of one folder matching the patterns, and its sub-folders to enter; false
// when the folder cannot be entered.
bool FindIn(const std::string& folder, const std::vector<std::string>& patterns, std::vector<std::string>& out,
            std::vector<std::string>& subFolders) {
  for (const std::string& pattern : patterns) {
    TSearchRec rec;
    int rc = platform::FindFirst(JoinPath(folder, pattern), 0, rec);
    while (rc == 0) {
      if ((rec.Attr & (platform::faDirectory | platform::faHidden | platform::faSysFile)) == 0)
        out.push_back(JoinPath(folder, rec.Name));
      rc = platform::FindNext(rec);
    }
    platform::FindClose(rec);
  }
  return ForEachEntry(folder, platform::faDirectory, [&](const TSearchRec& rec) {
    if ((rec.Attr & platform::faDirectory) && rec.Name != "." && rec.Name != ".." && !(rec.Attr & platform::faSymLink))
      subFolders.push_back(JoinPath(folder, rec.Name));
  });
}

// The start folder, then its sub-folders depth first in listing order, at any depth; false
// when the start folder cannot be entered (a sub-folder that cannot be is passed over).
bool FindTree(const std::string& start, const std::vector<std::string>& patterns, bool recursive,
              std::vector<std::string>& out) {
  std::vector<std::string> subFolders;
  const bool readable = FindIn(start, patterns, out, subFolders);
  if (!recursive) return readable;
  std::vector<std::string> pending(subFolders.rbegin(), subFolders.rend());
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    subFolders.clear();
    FindIn(folder, patterns, out, subFolders);
    pending.insert(pending.end(), subFolders.rbegin(), subFolders.rend());
  }
  return readable;
}

}  // namespace

std::vector<std::string> FindFiles(const std::string& startFolders, const std::string& patterns, bool recursive) {
  std::vector<std::string> out;
  const std::vector<std::string> masks = SplitList(patterns);
  for (std::string start : SplitList(startFolders)) {
    if (start.size() > 3 && start.back() == '\\') start.pop_back();
    if (!platform::DirectoryExists(start) || !FindTree(start, masks, recursive, out)) throw EFindError(start);
  }
  return out;
}

}  // namespace kolvane
