// The backup history "backup.mru": one line a backup run, newest first, at most 101 lines.
// Each line is two blanks, the set name, "   -   ", the date, two blanks and the time.
//
// Beside it, "backup-history.tsv" holds one record a run of any kind (backup, restore, test,
// synchronize, retention), refused runs included: what the run was and how it ended. The
// line file stays exactly as older copies write and read it; they neither see nor touch the
// records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kolvane {

inline constexpr const char* kHistoryFileName = "backup.mru";
inline constexpr size_t kHistoryMaxLines = 101;

// ProgramFolder + "backup.mru".
std::string HistoryFilePath(const std::string& programFolder);
// One history line from the set name and the run's date and time, already formatted.
std::string HistoryLine(const std::string& setName, const std::string& date, const std::string& time);
// The history's lines; empty when the file is missing or unreadable.
std::vector<std::string> ReadHistory(const std::string& path);
// Puts a line first and rewrites the file with at most 101 lines; raises platform::EOSError
// when the file cannot be written.
void AddHistoryLine(const std::string& path, const std::string& line);

// --- Run records ---

inline constexpr const char* kRecordFileName = "backup-history.tsv";
// The newest records kept; older ones are dropped when a record is added.
inline constexpr size_t kHistoryMaxRecords = 2000;

enum TRunKind : uint8_t { rkBackup, rkRestore, rkTest, rkSynchronize, rkRetention };
// ok: everything asked for was done; warnings: the run finished but files were left out or
// entries failed; failed: nothing (or not all) was done, refusals included; halted: stopped
// by the user.
enum TRunOutcome : uint8_t { roOk, roWarnings, roFailed, roHalted };

const char* RunKindWord(TRunKind kind);        // "backup", "restore", "test", "synchronize", "retention"
const char* RunOutcomeWord(TRunOutcome outcome);  // "ok", "warnings", "failed", "halted"
std::optional<TRunKind> RunKindOf(const std::string& word);
std::optional<TRunOutcome> RunOutcomeOf(const std::string& word);

struct THistoryRecord {
  std::string Set;
  TRunKind Kind = rkBackup;
  int64_t Start = 0;      // seconds since the Unix epoch
  double Duration = 0;    // seconds
  TRunOutcome Outcome = roOk;
  int64_t Stored = 0;     // files stored (backup), written (restore, synchronize), sound (test)
  int64_t LeftOut = 0;    // files asked for and not stored or written, for a failure
  int64_t Failed = 0;     // entries that failed their check or could not be written
  int64_t Excluded = 0;   // files left out on purpose (hidden, excluded)
  int64_t Bytes = 0;      // a backup: the archive's size; else the bytes written or tested
  std::string Version;    // the version the run made or read; "" where there is none
  std::string Error;      // the first error's text, "" when there was none
};

// ProgramFolder + "backup-history.tsv".
std::string RecordFilePath(const std::string& programFolder);
// The records, oldest first; empty when the file is missing or unreadable. Lines that cannot
// be read as a record are passed over.
std::vector<THistoryRecord> ReadHistoryRecords(const std::string& path);
// Adds a record and rewrites the file (newest kHistoryMaxRecords); raises platform::EOSError
// when it cannot be written.
void AddHistoryRecord(const std::string& path, const THistoryRecord& record);

// The record file's text of one record, and back (also used by tests and tools).
std::string RecordLine(const THistoryRecord& record);
std::optional<THistoryRecord> ParseRecordLine(const std::vector<std::string>& columns, const std::string& line);
// The column names of the header line, in the order RecordLine writes them.
const std::vector<std::string>& RecordColumns();

// "2027-01-04T08:02:07+01:00": the local time with its offset from UTC.
std::string IsoLocalTime(int64_t unixSeconds);
std::optional<int64_t> ParseIsoTime(const std::string& text);

// The newest backup of `set` that stored what it was asked for (ok or warnings); nothing
// when it had none.
std::optional<THistoryRecord> LastSuccessfulBackup(const std::vector<THistoryRecord>& records, const std::string& set);
// How long ago `then` was, seen at `now`: "just now", "5 minutes ago", "3 hours ago",
// "yesterday", "3 days ago", "2 weeks ago", "4 months ago", "2 years ago".
std::string AgoText(int64_t then, int64_t now);

}  // namespace kolvane
