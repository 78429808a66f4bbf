#include "app/core/backup_set.h"

#include <algorithm>
#include <cctype>

#include "app/core/text_file.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "zip/zip_utils.h"

namespace kolvane {
namespace {

// The text after the last "\" or ":".
std::string NamePart(const std::string& path) {
  size_t p = path.find_last_of("\\:");
  return p == std::string::npos ? path : path.substr(p + 1);
}

// Walks the visible files that match a pattern.
template <typename Visit>
void ForEachVisibleMatch(const std::string& pattern, Visit visit) {
  platform::TSearchRec rec;
  if (IsRecursiveEntry(pattern)) {
    // The walk the writer makes for such an entry, so the totals are what a backup stores.
    const std::string full = platform::ExpandFileName(pattern.substr(1));
    if (full.empty() || !platform::DirectoryExists(platform::ExtractFilePath(full))) return;
    TDirSearch search(platform::ExtractFilePath(full), true, platform::ExtractFileName(full));
    std::string found;
    while (search.NextFile(rec, found))
      if ((rec.Attr & (platform::faDirectory | platform::faHidden)) == 0) visit(rec);
    return;
  }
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
                   [](const std::string& a, const std::string& b) { return ToLowerAscii(a) < ToLowerAscii(b); });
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

// One folder as a search with every attribute allowed hands it out: "." and ".." first (but
// not at a drive root), then the entries in name order. A search for a mask gives the
// entries of this listing that fit the mask, in this order, so each entry can be answered
// from it.
struct TEntryCounter::Listing {
  struct Item {
    std::string Name;
    int64_t Size = 0;
    int Attr = 0;
  };
  std::vector<Item> Items;
  std::unordered_map<std::string, size_t> First;  // lower-case name -> its first item
  std::unordered_map<std::string, size_t> Exact;  // name -> its item

  // The first item a search for the mask would find, or nothing.
  const Item* FirstMatch(const std::string& mask) const {
    if (mask.find_first_of("*?") != std::string::npos) {
      for (const Item& item : Items)
        if (platform::MatchesMask(item.Name, mask)) return &item;
      return nullptr;
    }
    // A name that exists as written is that file alone (its case twins are other files).
    if (auto it = Exact.find(mask); it != Exact.end()) return &Items[it->second];
    // Without wildcards a mask fits only the names equal to it ignoring case, and, when it
    // ends in '.', the names equal to it without that dot. Names alike but for case fit
    // alike, so only the first item of each spelling needs asking.
    size_t best = Items.size();
    auto consider = [&](const std::string& key) {
      auto it = First.find(key);
      if (it != First.end() && it->second < best && platform::MatchesMask(Items[it->second].Name, mask))
        best = it->second;
    };
    consider(ToLowerAscii(mask));
    if (mask.back() == '.') consider(ToLowerAscii(mask.substr(0, mask.size() - 1)));
    return best < Items.size() ? &Items[best] : nullptr;
  }

};

namespace {
bool IsVisibleFile(int attr) { return (attr & (platform::faDirectory | platform::faHidden)) == 0; }
}  // namespace

TEntryCounter::TEntryCounter() = default;
TEntryCounter::~TEntryCounter() = default;

const TEntryCounter::Listing& TEntryCounter::ListingOf(const std::string& folder) {
  auto [it, added] = listings_.try_emplace(folder);
  if (!added) return *it->second;
  auto listing = std::make_unique<Listing>();
  platform::TSearchRec rec;
  int rc = platform::FindFirst(folder + "*", platform::faAnyFile, rec);
  while (rc == 0) {
    listing->First.try_emplace(ToLowerAscii(rec.Name), listing->Items.size());
    listing->Exact.try_emplace(rec.Name, listing->Items.size());
    listing->Items.push_back({rec.Name, rec.Size, rec.Attr});
    rc = platform::FindNext(rec);
  }
  platform::FindClose(rec);
  it->second = std::move(listing);
  return *it->second;
}

// The same answers as AddEntryToTotals: the entry is made absolute as the search makes it,
// and its name part is the search's mask within its folder.
void TEntryCounter::Add(const std::string& entry, bool wildcard) {
  if (wildcard && IsRecursiveEntry(entry)) {
    AddEntryToTotals(totals_, entry, true);
    return;
  }
  if (!wildcard) ++totals_.Files;
  const std::string full = platform::ExpandFileName(entry);
  const std::string mask = platform::ExtractFileName(full);
  if (full.empty() || mask.empty()) return;
  const Listing& listing = ListingOf(platform::ExtractFilePath(full));
  if (wildcard) {
    for (const Listing::Item& item : listing.Items)
      if (IsVisibleFile(item.Attr) && platform::MatchesMask(item.Name, mask)) {
        ++totals_.Files;
        totals_.Bytes += item.Size;
      }
  } else if (const Listing::Item* first = listing.FirstMatch(mask); first && IsVisibleFile(first->Attr)) {
    totals_.Bytes += first->Size;
  }
}

TEntryTotals CountEntries(const std::vector<std::string>& entries) {
  TEntryCounter counter;
  for (const std::string& e : entries) counter.Add(e, IsWildcardEntry(e));
  return counter.Totals();
}

TEntryTotals CountEntries(const std::vector<std::string>& entries, const std::vector<bool>& wildcard) {
  TEntryCounter counter;
  for (size_t i = 0; i < entries.size(); ++i)
    counter.Add(entries[i], i < wildcard.size() ? wildcard[i] : IsWildcardEntry(entries[i]));
  return counter.Totals();
}

std::string BackupTotalsLine(int64_t files, const std::string& formattedBytes) {
  return "Selected Files - " + std::to_string(files) + "    Bytes - " + formattedBytes;
}

}  // namespace kolvane
