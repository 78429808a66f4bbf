/*
 * Builds and reads the entry list of a backup set, using Windows-style paths. Additions pass
 * through a TMergeList, a sorted set whose order comes from the caller's comparison, wrapped by
 * KeepCaseTwinsApart so that two real files differing only in case both stay. ReadSetForEditing
 * bypasses that list and keeps the file's own order, counting files and bytes as it goes.
 */
#include "app/core/set_editor.h"

#include <cctype>

#include "app/core/backup_set.h"
#include "app/core/text_file.h"
#include "platform/ascii.h"
#include "platform/files.h"

namespace kolvane {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

std::string FolderEntry(const std::string& folder) {
  std::string entry = JoinPath(folder, "*.*");
  entry.insert(entry.begin(), kRecursiveEntryMark);
  return entry;
}

// "C:\Data\a.txt" gives "C:\Data", while "C:a.txt" and "C:\a.txt" both give "C:\". For "\a.txt"
// the lone separator stays, because the last step needs more than one character.
std::string FolderOfPath(const std::string& path) {
  const size_t sep = path.find_last_of("\\:");
  if (sep == std::string::npos) return std::string();
  std::string folder = path.substr(0, sep + 1);
  // "C:\" and "C:" stay a drive root; any other folder loses its separator.
  if (folder.size() == 2 && folder[1] == ':') return folder + "\\";
  if (folder.size() == 3 && folder[1] == ':' && folder[2] == '\\') return folder;
  if (folder.back() == '\\' && folder.size() > 1) folder.pop_back();
  return folder;
}

int CompareEntriesIgnoringCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Folded to lower case, so '_' and the like sort before the letters.
    const auto x = static_cast<unsigned char>(ToLowerAscii(a[i]));
    const auto y = static_cast<unsigned char>(ToLowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // When one is the start of the other, the shorter sorts first: "ab" before "abc".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

TEntryCompare KeepCaseTwinsApart(TEntryCompare compare) {
  return [compare = std::move(compare)](const std::string& a, const std::string& b) {
    const int c = compare(a, b);
    // The disk is asked only about entries that compare equal yet are spelled differently; a
    // wildcard names no single file, so it is never looked up.
    if (c != 0 || a == b || IsWildcardEntry(a) || IsWildcardEntry(b)) return c;
    // Alike but for case: one entry, unless both are there and are two files.
    if (!platform::AreDifferentFiles(a, b)) return 0;
    // Plain byte order gives the twins a fixed order whichever way round they are compared.
    return a < b ? -1 : 1;
  };
}

// entries_ orders itself through the address of compare_, which is declared first and so is built
// before the set and destroyed after it.
TMergeList::TMergeList(TEntryCompare compare)
    : compare_(KeepCaseTwinsApart(std::move(compare))), entries_(Less{&compare_}) {}

bool TMergeList::Add(const std::string& entry) { return entries_.insert(entry).second; }

void TMergeList::AddAll(const std::vector<std::string>& entries) {
  for (const std::string& e : entries) Add(e);
}

std::vector<std::string> TMergeList::Entries() const { return {entries_.begin(), entries_.end()}; }

std::vector<std::string> MergeEntries(const std::vector<std::string>& current, const std::vector<std::string>& added,
                                      const TEntryCompare& compare) {
  TMergeList list(compare);
  list.AddAll(current);
  list.AddAll(added);
  return list.Entries();
}

TLoadedSet ReadSetForEditing(const std::string& path) {
  const std::vector<std::string> lines = ReadTextLines(path);
  TLoadedSet set;
  TEntryCounter counter;
  if (!lines.empty()) {
    set.HasDestination = true;
    set.Destination = lines[0];
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string entry = TrimBlanks(lines[i]);
    // Counted as listed: a padded line would otherwise name no file and count 0 bytes until
    // the next recount of the list.
    if (!entry.empty()) counter.Add(entry, IsWildcardEntry(entry));
    // The move empties entry, so the counting has to come before it.
    set.Entries.push_back(std::move(entry));
  }
  set.Files = counter.Totals().Files;
  set.Bytes = counter.Totals().Bytes;
  return set;
}

// Starts from a new counter on each call, so the totals cover just the given list and can be taken
// again after any change to it.
TEntryTotals CountSelection(const std::vector<std::string>& entries) {
  TEntryCounter counter;
  for (const std::string& e : entries)
    if (!e.empty()) counter.Add(e, IsWildcardEntry(e));
  return counter.Totals();
}

}  // namespace kolvane
