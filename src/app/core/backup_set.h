// Backup sets: the "*.bus" file format, set names, the archive path of a set and the rule
// by which a set's entries are counted and sized.
//
// A set file holds the destination folder on line 1 and one entry a line after it: the
// absolute path of one file, or a wildcard entry (a folder, "\", "*." and an extension
// pattern). Line 1 is kept as written; entry lines lose their leading and trailing blanks
// and control characters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kolvane {

inline constexpr const char* kBackupSetMask = "*.bus";
inline constexpr const char* kFloppyDestination = "A:\\";

struct TBackupSet {
  std::string Destination;           // line 1, unchanged
  std::vector<std::string> Entries;  // trimmed entry lines
  std::vector<bool> Wildcard;        // per entry: a wildcard entry (judged on the line as read)
};

// Reads a set file; raises platform::EOSError when it cannot be opened or read. Lines that
// are empty once trimmed name no file and are skipped.
TBackupSet ReadBackupSet(const std::string& path);
// Writes a set file (destination, then the entries); raises platform::EOSError on failure.
void WriteBackupSet(const std::string& path, const std::string& destination,
                    const std::vector<std::string>& entries);

// True when the entry's file-name part (after the last "\" or ":") begins with "*".
bool IsWildcardEntry(const std::string& entry);
// A wildcard entry that also takes the files of every sub-folder: ">" before the folder, as
// the writer reads it (">C:\Data\*.*"). kolvane-cli adds one for a folder, so files made
// later are backed up too.
inline constexpr char kRecursiveEntryMark = '>';
inline bool IsRecursiveEntry(const std::string& entry) {
  return !entry.empty() && entry[0] == kRecursiveEntryMark && IsWildcardEntry(entry);
}
// The set name of a set file name: the name without its last four characters.
std::string SetNameOf(const std::string& setFileName);
// The archive of a set: destination + "\" (unless present) + the set file's name with its
// extension replaced by ".zip".
std::string ArchivePath(const std::string& destination, const std::string& setFileName);

// The names of a folder's files that fit a mask and are neither hidden nor system files,
// sorted by name ignoring case (what the folder file list shows).
std::vector<std::string> ListFolderFiles(const std::string& folder, const std::string& mask);
// The set files of a folder.
inline std::vector<std::string> ListBackupSetFiles(const std::string& folder) {
  return ListFolderFiles(folder, kBackupSetMask);
}

// Entries matching a pattern that are neither folders nor hidden.
int64_t MatchingFileCount(const std::string& pattern);
// The total size of the entries MatchingFileCount counts.
int64_t MatchingFileBytes(const std::string& pattern);
// The size of the first entry matching the path made absolute; 0 when nothing matches or
// that entry is hidden (or a folder).
int64_t VisibleFileSize(const std::string& path);

// A set's totals by the entry-counting rule. Kept in 64 bits so that large sets still show
// true figures.
struct TEntryTotals {
  int64_t Files = 0;
  int64_t Bytes = 0;
};
// Adds one entry: a wildcard entry its matching files, a file entry one file (present or
// not) and its visible size. Searches the entry's folder afresh; for many entries use
// TEntryCounter or CountEntries.
void AddEntryToTotals(TEntryTotals& totals, const std::string& entry, bool wildcard);

// Totals many entries with one search of each folder they name, instead of one search per
// entry. Each entry is answered from its folder's listing exactly as the search routines
// above would answer it. The listings live as long as the counter, so a counter serves one
// totals computation and is then dropped: what it holds never goes stale.
class TEntryCounter {
 public:
  TEntryCounter();
  ~TEntryCounter();
  TEntryCounter(const TEntryCounter&) = delete;
  TEntryCounter& operator=(const TEntryCounter&) = delete;

  void Add(const std::string& entry, bool wildcard);
  const TEntryTotals& Totals() const { return totals_; }

 private:
  struct Listing;
  const Listing& ListingOf(const std::string& folder);

  TEntryTotals totals_;
  std::unordered_map<std::string, std::unique_ptr<Listing>> listings_;  // by expanded folder
};

// The totals of a list of entries, each judged by IsWildcardEntry.
TEntryTotals CountEntries(const std::vector<std::string>& entries);
// The totals of a list of entries with their wildcard flags (as TBackupSet holds them).
TEntryTotals CountEntries(const std::vector<std::string>& entries, const std::vector<bool>& wildcard);

// "Selected Files - <files>    Bytes - <bytes>", the bytes already formatted for the locale.
std::string BackupTotalsLine(int64_t files, const std::string& formattedBytes);

}  // namespace kolvane
