// The editor's walks over folders: the dated folder-tree scan behind "Select All" and
// "Screen by Date", the one-folder date scan, the accessed-files list, clearing a folder's
// archive attributes, and the recursive file finder of the link pages.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/exception.h"

namespace kolvane {

// The oldest cut-off the editor uses, 1 January 1900 00:00: every file is later.
platform::TDateTime EarliestCutoff();
// A local date at 00:00 as a cut-off.
platform::TDateTime CutoffOfDate(int year, int month, int day);
// True when an MS-DOS date-time lies strictly after the cut-off.
bool IsModifiedAfter(int64_t dosTime, platform::TDateTime cutoff);

// What the tree scan calls back: each found path, each folder it enters (the progress
// lines), and once per folder whether to go on (the window lets its messages run there and
// answers false once "Abort" was pressed).
struct TScanHooks {
  std::function<void(const std::string& path)> Add;
  std::function<void(const std::string& folder)> EnterFolder;
  std::function<bool()> Continue;
};

// The dated folder-tree scan of a folder ending in "\": in each folder its files (system
// and read-only ones too, hidden ones not) modified after the cut-off in enumeration order,
// then its sub-folders depth first at any depth, leaving out hidden and system folders and
// linked folders ("." and ".." are no sub-folders; ".config" is one). A folder that cannot
// be read adds nothing and is not descended into. false when Continue said stop; what was found until then is kept.
bool ScanFolder(const std::string& folder, platform::TDateTime cutoff, const TScanHooks& hooks);

// One folder only: every file (hidden and system ones too, never a folder) modified after
// the cut-off, as full paths in enumeration order; empty when the folder cannot be read.
std::vector<std::string> ScanOneFolder(const std::string& folder, platform::TDateTime cutoff);

// The names of a folder's plain files (not folders, hidden or system files) that fit the
// mask and carry at least one of the DOS attribute bits of `anyOf`, sorted ignoring case.
std::vector<std::string> ListFolderFilesWithAttr(const std::string& folder, const std::string& mask, int anyOf);
// The accessed files: archive or read-only attribute set.
std::vector<std::string> ListAccessedFiles(const std::string& folder);

// Clears the archive attribute of every entry of a folder (files and sub-folders, hidden and
// system ones too, their contents untouched), keeping the other attributes. Entries whose
// attributes cannot be read or written are skipped. The number of entries changed.
int ResetArchiveAttributes(const std::string& folder);

// The recursive file finder. Start folders and patterns are lists separated by ";" (empty
// items dropped, a trailing "\" dropped except on a drive root). For each start folder it
// collects the plain files (not hidden or system) matching each pattern, then descends into
// the sub-folders that are neither hidden, system nor linked, depth first after the
// folder's own files, at any depth. Raises EFindError when a start folder cannot be entered.
class EFindError : public Exception {
 public:
  explicit EFindError(std::string folder) : Exception("Start Directory is not valid."), Folder(std::move(folder)) {}
  std::string Folder;
};
std::vector<std::string> FindFiles(const std::string& startFolders, const std::string& patterns, bool recursive);
// The items of a ";" list with empty ones dropped.
std::vector<std::string> SplitList(const std::string& list);

}  // namespace kolvane
