#include "app/core/backup_set.h"

#include <algorithm>
#include <cctype>

#include "app/core/text_file.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace kolvane {
namespace {

// The text after the last "\" or ":".
std::string NamePart(const std::string& path) {
  size_t p = path.find_last_of("\\:");
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Walks the visible files that match a pattern.
template <typename Visit>
void ForEachVisibleMatch(const std::string& pattern, Visit visit) {
  platform::TSearchRec rec;
  int rc = platform::FindFirst(pattern, platform::faAnyFile, rec);
  while (rc == 0) {
    if ((rec.Attr & (platform::faDirectory | platform::faHidden)) == 0) visit(rec);
    rc = platform::FindNext(rec);
  }
  platform::FindClose(rec);
}

}  // namespace

TBackupSet ReadBackupSet(const std::string& path) {
  std::vector<std::string> lines = ReadTextLines(path);
  TBackupSet set;
  if (lines.empty()) return set;
  set.Destination = lines[0];
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string entry = TrimBlanks(lines[i]);
    if (entry.empty()) continue;
    set.Entries.push_back(entry);
    set.Wildcard.push_back(IsWildcardEntry(lines[i]));
  }
  return set;
}

void WriteBackupSet(const std::string& path, const std::string& destination, const std::vector<std::string>& entries) {
  std::vector<std::string> lines;
  lines.reserve(entries.size() + 1);
  lines.push_back(destination);
  lines.insert(lines.end(), entries.begin(), entries.end());
  WriteTextLines(path, lines);
}

bool IsWildcardEntry(const std::string& entry) {
  std::string name = NamePart(entry);
  return !name.empty() && name[0] == '*';
}

std::string SetNameOf(const std::string& setFileName) {
  return setFileName.size() > 4 ? setFileName.substr(0, setFileName.size() - 4) : std::string();
}

std::string ArchivePath(const std::string& destination, const std::string& setFileName) {
  std::string folder = destination;
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  std::string name = setFileName;
  size_t sep = name.find_last_of("\\:");
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) name.erase(dot);
  return folder + name + ".zip";
}

std::vector<std::string> ListFolderFiles(const std::string& folder, const std::string& mask) {
  std::vector<std::string> names;
  platform::TSearchRec rec;
  // Plain files only: hidden and system files are not asked for.
  int rc = platform::FindFirst(platform::IncludeTrailingBackslash(folder) + mask, 0, rec);
  while (rc == 0) {
    if ((rec.Attr & (platform::faDirectory | platform::faHidden | platform::faSysFile)) == 0) names.push_back(rec.Name);
    rc = platform::FindNext(rec);
  }
  platform::FindClose(rec);
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
  return names;
}

int64_t MatchingFileCount(const std::string& pattern) {
  int64_t count = 0;
  ForEachVisibleMatch(pattern, [&](const platform::TSearchRec&) { ++count; });
  return count;
}

int64_t MatchingFileBytes(const std::string& pattern) {
  int64_t bytes = 0;
  ForEachVisibleMatch(pattern, [&](const platform::TSearchRec& rec) { bytes += rec.Size; });
  return bytes;
}

int64_t VisibleFileSize(const std::string& path) {
  platform::TSearchRec rec;
  int64_t size = 0;
  if (platform::FindFirst(platform::ExpandFileName(path), platform::faAnyFile, rec) == 0 &&
      (rec.Attr & (platform::faHidden | platform::faDirectory)) == 0)
    size = rec.Size;
  platform::FindClose(rec);
  return size;
}

void AddEntryToTotals(TEntryTotals& totals, const std::string& entry, bool wildcard) {
  if (wildcard) {
    totals.Files += MatchingFileCount(entry);
    totals.Bytes += MatchingFileBytes(entry);
  } else {
    totals.Files += 1;
    totals.Bytes += VisibleFileSize(entry);
  }
}

TEntryTotals CountEntries(const std::vector<std::string>& entries) {
  TEntryTotals totals;
  for (const std::string& e : entries) AddEntryToTotals(totals, e, IsWildcardEntry(e));
  return totals;
}

std::string BackupTotalsLine(int64_t files, const std::string& formattedBytes) {
  return "Selected Files - " + std::to_string(files) + "    Bytes - " + formattedBytes;
}

}  // namespace kolvane
