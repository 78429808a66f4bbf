// The record of one run, built in one place for both front ends: the window and kolvane-cli
// start it when a run is asked for, end it with the run's result (or its refusal, or the
// error that ended it) and add it to the history's records, so a run gives the same record
// from either.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>

#include "app/core/engine_setup.h"
#include "app/core/history.h"
#include "app/core/synch_run.h"
#include "app/core/test_run.h"
#include "platform/datetime.h"
#include "zip/write/zip_writer.h"

namespace kolvane {

// What a restore or synchronize met on its way, heard from the engine's events: entries
// written and their bytes, entries that failed and the first reason. The events the caller
// set are still called; they are put back when the tally goes.
class TReadTally {
 public:
  explicit TReadTally(TZipReader& zip);
  ~TReadTally();
  TReadTally(const TReadTally&) = delete;
  TReadTally& operator=(const TReadTally&) = delete;

  int64_t Written = 0;
  int64_t Bytes = 0;
  int64_t Failed = 0;
  std::string FirstError;
  void Fail(const std::string& text);

 private:
  TZipReader& zip_;
  TEndUnZipEvent endUnZip_;
  TBadCRCEvent badCrc_;
  TSkippingFileEvent skipping_;
  TEntryFailedEvent entryFailed_;
};

class TRunRecorder {
 public:
  // The run starts now.
  TRunRecorder(TRunKind kind, std::string set);

  // A run refused before it started (no entries, no destination, no archive, no password).
  THistoryRecord Refused(const std::string& reason) const;
  // A backup that reached the writer; `archive` is measured for the record's bytes.
  THistoryRecord Backup(const TBackupRun& run, const std::string& archive) const;
  // A restore that returned `count` files written.
  THistoryRecord Restore(int64_t count, const TReadTally& tally) const;
  THistoryRecord Synchronize(const TSynchRun& run, const TReadTally& tally) const;
  THistoryRecord Test(const TTestRun& run) const;
  // A retention run (forget): the versions it kept and dropped and the bytes that freed.
  THistoryRecord Retention(int64_t kept, int64_t dropped, int64_t freedBytes) const;
  // A run ended by an engine error: halted when the user stopped it, else failed.
  THistoryRecord Ended(const std::exception& error, const TReadTally* tally = nullptr) const;

  const std::string& Set() const { return set_; }

 private:
  THistoryRecord Base() const;
  TRunKind kind_;
  std::string set_;
  int64_t start_;
  std::chrono::steady_clock::time_point clock_;
};

// A record as the history shows it: the history line of its set and start, then the kind,
// the outcome, the counts that are not 0, the bytes, the version and the first error:
// "  Home   -   Monday, January 04, 2027  8:02 AM   backup warnings: 12 stored, 1 left out,
// 4,096 bytes, 0.4 s; C:\Data\a.txt: cannot be read: permission denied".
std::string HistoryRecordText(const THistoryRecord& record);
// The local date and time of a moment, for the history's date and time texts.
platform::DateParts LocalDateParts(int64_t unixSeconds);

// Adds the record to ProgramFolder's record file; raises platform::EOSError when it cannot
// be written.
void RecordRun(const std::string& programFolder, const THistoryRecord& record);

}  // namespace kolvane
