// The rules of the backup-set editor that need no window: joining a folder and a name, the
// folder of a program path, the merge rule of the selected list and reading a set back for
// editing.
//
// The merge rule: every addition builds a new list from the current entries followed by the
// new ones, each inserted at its place in ascending order (letter case ignored) and dropped
// when an equal entry (letter case ignored) is already in; so an entry already present beats
// a new one that differs only in letter case.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/core/backup_set.h"

namespace kolvane {

// The folder, a "\" unless it already ends in one, and the name.
std::string JoinPath(const std::string& folder, const std::string& name);
// The entry for a folder and all its sub-folders: ">FOLDER\*.*" (the writer's recursive
// wildcard), the same entry kolvane-cli makes for a folder.
std::string FolderEntry(const std::string& folder);
// The folder of a path: the text up to its last "\" or ":", without the separator unless
// that leaves a drive root ("C:\"); "" when the path has no folder part.
std::string FolderOfPath(const std::string& path);

// Three-way comparison of two entries ignoring letter case; 0 means the two are the same
// entry. The windows pass the locale's collation, the default folds ASCII letters.
using TEntryCompare = std::function<int(const std::string&, const std::string&)>;
int CompareEntriesIgnoringCase(const std::string& a, const std::string& b);

// The comparison with case twins kept apart: two file entries that the comparison calls the
// same, but that name two existing files ("Notes.txt" and "notes.txt"), are two entries.
TEntryCompare KeepCaseTwinsApart(TEntryCompare compare);

// A list kept sorted and free of duplicates as entries are added one by one (case twins kept
// apart, as above). Each addition
// goes straight to its place, so a scan of a large tree costs n log n, not n squared.
class TMergeList {
 public:
  explicit TMergeList(TEntryCompare compare = CompareEntriesIgnoringCase);
  // The set's order refers to compare_, so the list stays where it was made.
  TMergeList(const TMergeList&) = delete;
  TMergeList& operator=(const TMergeList&) = delete;
  // Adds an entry unless an equal one is already in; true when it was added.
  bool Add(const std::string& entry);
  void AddAll(const std::vector<std::string>& entries);
  size_t Count() const { return entries_.size(); }
  // The entries in ascending order.
  std::vector<std::string> Entries() const;

 private:
  struct Less {
    const TEntryCompare* compare;
    bool operator()(const std::string& a, const std::string& b) const { return (*compare)(a, b) < 0; }
  };
  TEntryCompare compare_;
  std::set<std::string, Less> entries_;
};

// The merge rule applied once: the current entries, then the new ones.
std::vector<std::string> MergeEntries(const std::vector<std::string>& current, const std::vector<std::string>& added,
                                      const TEntryCompare& compare = CompareEntriesIgnoringCase);

// A set file read back into the editor: its destination (line 1, as stored, so saving the
// set again keeps where it backs up to), then every further line, trimmed, in file order,
// with no sorting or de-duplication. A line that is blank once trimmed is kept as an
// empty entry so that saving the set again writes what was loaded; it counts nothing, as
// the main window skips it. Raises platform::EOSError when the file cannot be read.
struct TLoadedSet {
  bool HasDestination = false;  // false for an empty file
  std::string Destination;
  std::vector<std::string> Entries;
  int64_t Files = 0;
  int64_t Bytes = 0;
};
TLoadedSet ReadSetForEditing(const std::string& path);

// The totals of the selected list by the entry-counting rule; an empty entry counts nothing.
TEntryTotals CountSelection(const std::vector<std::string>& entries);

}  // namespace kolvane
