// Rules of the pages' operations that need no window: the floppy's free-space rule and the
// clearing of its root, the names and questions of further disks, the overwrite question,
// the restore totals and their recount, the closing count messages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/backup_set.h"
#include "platform/scope_guard.h"
#include "zip/read/zip_reader.h"

namespace kolvane {

// Why an operation does not start, as a box shows it.
struct TRefusal {
  std::string Title;
  std::string Text;
  bool IsError = false;  // error icon; else information
};

// A backup to the floppy wants this many whole kilobytes free.
inline constexpr int64_t kFloppyRoomKB = 20;

// True when the drive needs room: fewer than 20 whole kilobytes free, or the free space is
// unknown (-1).
bool FloppyNeedsRoom(int64_t freeBytes);
// The question before the floppy's root files are deleted, and what a file that would not go
// is told with.
inline constexpr const char* kDiskFullTitle = "Disk full";
inline constexpr const char* kDeleteFilesQuestion = "Delete files and continue?";
inline constexpr const char* kFileDeleteFailed = "File delete failed.";
// Deletes every entry that root + "*.*" matches, whatever its attributes (files of the root;
// sub-folders and their contents stay), by root + name; `onFailure` hears each entry that
// could not be deleted (a folder, a read-only file) and the loop goes on.
void DeleteRootEntries(const std::string& root, const std::function<void(const std::string& path)>& onFailure);

// "Please insert disk N of the multi-disk set."
std::string NextDiskQuestion(int32_t nextDisk);
// What the disk in the drive is, when the disk asked for was not: "The disk in the drive is
// disk 1 of a backup (label "PKBACK# 001"), not disk 2." or, for a disk of no backup, its
// label or that it has none.
std::string WrongDiskText(const std::string& label, int32_t wanted);
// A numbered volume file: the name's extension replaced by "." and the disk number in at
// least three digits (Docs.zip, 2 -> Docs.002); a name without an extension gets one.
std::string BlockFileName(const std::string& fileName, int32_t disk);

// The overwrite question's caption and text for an existing destination file.
inline constexpr const char* kOverwriteCaption = "A file of the same name exists in the destination folder.";
inline constexpr int kOverwriteHelpTopic = 57;
std::string OverwriteQuestion(const std::string& fileName);

// The answers to the overwrite question and what each does: Yes replaces this file, No keeps
// it, All replaces it and every later one without asking, Cancel keeps it and every later
// existing file without asking (files not there yet are still written).
enum TOverwriteAnswer { oaYes, oaNo, oaAll, oaCancel };
void ApplyOverwriteAnswer(TZipReader& zip, TOverwriteAnswer answer, bool& overwriteIt);

// An extraction's overwrite mode for one run. All or Cancel may change it while the run goes
// on; when the scope ends, however it ends, the mode is Prompt again, the mode at rest.
[[nodiscard]] inline auto OverwriteModeForRun(TZipReader& zip, TUZOverwriteMode mode) {
  zip.OverwriteMode = mode;
  return TScopeGuard([&zip] { zip.OverwriteMode = Prompt; });
}

// A file in the way of an entry, as the overwrite question shows it: both sizes and times,
// and whether the file already holds the entry's data (same size and CRC-32), in which case
// nothing is asked and the file is kept.
struct TFileInTheWay {
  int64_t FileSize = 0;
  int64_t FileTime = 0;   // seconds since 1970, UTC
  int64_t EntrySize = 0;
  int64_t EntryTime = 0;  // the entry's UTC time when stored, else its DOS time as local time
  bool Identical = false;
};
// Nothing when `target` (a Windows path) is not a file that can be read.
std::optional<TFileInTheWay> CompareWithEntry(const TZipHeaderInfo& entry, const std::string& target);

// The time a run has left at its pace so far: "about 40 s left", "about 3 min left"; empty
// before 3 seconds have passed (the pace means nothing yet) and at 0% or 100%.
std::string TimeLeftText(int64_t elapsedMs, int percent);

// "Files To Restore - <count>    Bytes - <bytes>", the bytes already formatted.
std::string RestoreTotalsLine(int64_t count, const std::string& formattedBytes);

// One archive entry as a listing sees it: stored path plus file name, uncompressed size.
struct TArchiveItem {
  std::string Name;
  int64_t Size = 0;
};
// The entries whose name is still one of `listed` (letter case ignored), and their bytes.
TEntryTotals CountListedEntries(const std::vector<TArchiveItem>& entries, const std::vector<std::string>& listed);

// The closing message of an operation: the count followed by its text, e.g.
// "12 file(s) backed up.".
inline constexpr const char* kBackedUp = " file(s) backed up.";
inline constexpr const char* kRestored = " file(s) restored.";
inline constexpr const char* kUnzipped = " file(s) unzipped.";
inline constexpr const char* kWritten = " file(s) written.";
inline std::string CountMessage(int64_t count, const char* text) { return std::to_string(count) + text; }

}  // namespace kolvane
