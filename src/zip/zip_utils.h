// Small services the reader and the writer share: the directory search that expands the
// writer's file patterns, progress percentages, file dates, short names, temporary files,
// whole-file copies, volume labels and a few string helpers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/files.h"

namespace kolvane {

// One open folder listing of a directory search: every entry of the folder, any attribute.
class TSearchData {
 public:
  // Starts listing `path` (which ends in '\').
  explicit TSearchData(const std::string& path);
  ~TSearchData();
  TSearchData(const TSearchData&) = delete;
  TSearchData& operator=(const TSearchData&) = delete;
  // Moves to the next entry; FindResult then says whether there is one.
  void Next();
  bool HasEntry() const { return FindResult == 0; }

  std::string Path;       // the folder, ending in '\'
  std::string Pattern;    // what the listing was opened with (Path + "*.*")
  int FindResult = 0;     // 0 while an entry is at hand, else the platform's error
  platform::TSearchRec SearchRec;
};

// A resumable depth-first walk over a folder that hands out the files whose names match a
// mask. A subfolder's files come out where the subfolder stands in its parent's listing.
// Folders are never handed out; "." and "..", and folders reached through a symbolic link,
// are never entered, so the walk always ends. The stack of open listings grows with the
// tree: there is no depth limit, and no recursion.
class TDirSearch {
 public:
  // Opens the listing of `folder` ('\' appended when missing) as the first level.
  TDirSearch(const std::string& folder, bool recurse, const std::string& mask);
  ~TDirSearch();
  TDirSearch(const TDirSearch&) = delete;
  TDirSearch& operator=(const TDirSearch&) = delete;

  // The next matching file as a full name with its search record; an empty name (and
  // false) when the walk is over.
  bool NextFile(platform::TSearchRec& searchRecord, std::string& fileName);
  // Every folder the walk has entered so far, the first one included, each ending in '\'.
  const std::vector<std::string>& Folders() const { return folders_; }

  // Told each folder (full name) that a recursive walk passes over because it is reached
  // through a link, so that a caller can say what was not searched.
  std::function<void(const std::string& folder)> OnLinkedFolder;
  // Asked before a recursive walk enters a folder (full name ending in '\'): true keeps the
  // walk out of it, so nothing below it is listed or read.
  std::function<bool(const std::string& folder)> SkipFolder;

 private:
  void Push(const std::string& path);
  void Pop();

  std::vector<std::unique_ptr<TSearchData>> stack_;
  std::string mask_;
  bool recurse_;
  std::vector<std::string> folders_;
};

// Rounds to the nearest integer, a half to the even neighbour (the toolkit's Round).
int64_t RoundHalfEven(double value);
// done * 100 / total rounded (halves to even), at most 100; 0 when total <= 0.
int PercentDone(int64_t done, int64_t total);
// The file's last-write time (repaired) as a date-time value; now when that fails.
platform::TDateTime FileDateTime(const std::string& name);
// The path with each existing component replaced by its short (8.3) name where the file
// system has one. Paths without a drive letter come back unchanged.
std::string ShortPathName(const std::string& path);
// A new, empty, uniquely named file "kolvane-XXXXXXXX.tmp" in `folder`, locked as this
// run's temporary file; its full name. Raises the platform's error when it cannot be made.
std::string NewTempFile(const std::string& folder);
// Copies every byte of `source` into `dest` (created or truncated); stream errors propagate.
void CopyWholeFile(const std::string& source, const std::string& dest);
// True when the name holds any of * ? < > |.
bool HasWildcard(const std::string& name);
// The volume label of a drive root (at most 13 characters), "" when it has none.
std::string GetVolumeLabel(const std::string& root);
// Sets the volume label of a drive root; false when the platform refused.
bool SetVolumeLabel(const std::string& root, const std::string& label);

// --- one-line helpers ---
// The first n characters, and the last n (all of a shorter string).
std::string LeftStr(const std::string& s, size_t n);
std::string RightStr(const std::string& s, size_t n);
bool FileExists(const std::string& name);

}  // namespace kolvane
