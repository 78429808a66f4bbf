/*
 * Turns the outcome of a run into a THistoryRecord and the record into text or an entry in the
 * record file. A TReadTally takes over four of the zip reader's events while entries are read and
 * counts what passes through them. A TRunRecorder is made when the run begins, and one of its
 * result methods, called at the end, builds the record on top of Base(), where needed with the
 * tally's counts. These methods are const and store nothing, so the caller hands the returned
 * record to RecordRun or HistoryRecordText itself.
 */
#include "app/core/run_record.h"

#include <cstdio>
#include <ctime>

#include "app/core/locale_text.h"

#include "platform/files.h"
#include "base/errors.h"

namespace kolvane {

// The reader's handlers are saved in the initialisers, before the body replaces them, so that each
// new handler can count first and then pass the event on. The lambdas capture this, so the tally
// has to stay where it was made while they are installed.
TReadTally::TReadTally(TZipReader& zip)
    : zip_(zip),
      endUnZip_(zip.OnEndUnZip),
      badCrc_(zip.OnBadCRC),
      skipping_(zip.OnSkippingFile),
      entryFailed_(zip.OnEntryFailed) {
  zip.OnEndUnZip = [this](TObject* s, int32_t index, const std::string& name) {
    ++Written;
    // An index outside the reader's entries has no size to look up: the file still counts as
    // written but adds no bytes.
    if (index >= 0 && index < zip_.Count()) Bytes += zip_.UnCompressedSize(index);
    if (endUnZip_) endUnZip_(s, index, name);
  };
  zip.OnBadCRC = [this](TObject* s, int32_t calc, int32_t stored, int32_t index) {
    Fail(zip_.FullName(index) + ": bad CRC");
    if (badCrc_) badCrc_(s, calc, stored, index);
  };
  zip.OnSkippingFile = [this](TObject* s, TSkipReason reason, const std::string& name, int32_t index) {
    // Of the skip reasons, only a wrong password counts as a failure; the others are just passed
    // on.
    if (reason == SkipBadPassword) Fail(name + ": wrong password");
    if (skipping_) skipping_(s, reason, name, index);
  };
  zip.OnEntryFailed = [this](TObject* s, int32_t index, const std::string& name, const std::string& reason) {
    Fail(name + " could not be written: " + reason);
    if (entryFailed_) entryFailed_(s, index, name, reason);
  };
}

// Needs the reader to be alive still. Whatever is in the four slots by now is overwritten, so
// tallies nested on one reader must end in reverse order of their creation.
TReadTally::~TReadTally() {
  zip_.OnEndUnZip = std::move(endUnZip_);
  zip_.OnBadCRC = std::move(badCrc_);
  zip_.OnSkippingFile = std::move(skipping_);
  zip_.OnEntryFailed = std::move(entryFailed_);
}

void TReadTally::Fail(const std::string& text) {
  ++Failed;
  if (FirstError.empty()) FirstError = text;
}

// Two clocks are read: the wall clock gives the date to show, the steady clock the duration, which
// a change of the system time then cannot distort.
TRunRecorder::TRunRecorder(TRunKind kind, std::string set)
    : kind_(kind), set_(std::move(set)), start_(std::time(nullptr)), clock_(std::chrono::steady_clock::now()) {}

THistoryRecord TRunRecorder::Base() const {
  THistoryRecord r;
  r.Set = set_;
  r.Kind = kind_;
  r.Start = start_;
  // Measured up to this call, so a record has to be built when the run ends, not earlier.
  r.Duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock_).count();
  return r;
}

THistoryRecord TRunRecorder::Refused(const std::string& reason) const {
  THistoryRecord r = Base();
  r.Outcome = roFailed;
  r.Error = reason;
  return r;
}

THistoryRecord TRunRecorder::Backup(const TBackupRun& run, const std::string& archive) const {
  THistoryRecord r = Base();
  r.Stored = run.Count;
  for (const TLeftOutFile& f : run.LeftOut) {
    if (f.ByRule) {
      ++r.Excluded;
      continue;
    }
    // The old value is tested, so only the first file not left out by a rule gives the error text.
    // With one file left out by rule and two for other reasons, Excluded is 1, LeftOut is 2 and
    // Error names the first of those two.
    if (r.LeftOut++ == 0) r.Error = f.Name + ": " + f.Reason;
  }
  r.Version = run.Version;
  // Halted is tested before Written, so a stopped run is recorded as halted whatever was written.
  // This branch and the next replace a left-out file's reason in Error, as what ended the run
  // matters more.
  if (run.Halted) {
    r.Outcome = roHalted;
    r.Error = run.Error.empty() ? "stopped by the user" : run.Error;
  } else if (!run.Written) {
    r.Outcome = roFailed;
    r.Error = run.Error.empty() ? "the archive could not be written" : run.Error;
  } else {
    r.Outcome = r.LeftOut > 0 ? roWarnings : roOk;
    const int64_t size = platform::FileSizeOf(archive);
    r.Bytes = size < 0 ? 0 : size;
  }
  return r;
}

THistoryRecord TRunRecorder::Restore(int64_t count, const TReadTally& tally) const {
  THistoryRecord r = Base();
  r.Stored = count;
  r.Failed = tally.Failed;
  r.Bytes = tally.Bytes;
  r.Error = tally.FirstError;
  r.Outcome = tally.Failed > 0 ? roWarnings : roOk;
  return r;
}

THistoryRecord TRunRecorder::Synchronize(const TSynchRun& run, const TReadTally& tally) const {
  THistoryRecord r = Restore(run.Count, tally);
  r.LeftOut = static_cast<int64_t>(run.LeftOut.size());
  // A failure from the tally keeps its place in Error; the first left-out entry is named only when
  // there was none.
  if (!run.LeftOut.empty() && r.Error.empty()) r.Error = run.LeftOut.front().Entry + ": " + run.LeftOut.front().Reason;
  if (r.LeftOut > 0) r.Outcome = roWarnings;
  return r;
}

THistoryRecord TRunRecorder::Test(const TTestRun& run) const {
  THistoryRecord r = Base();
  // Count includes the entries that failed: 10 tested with 2 failed gives 8 here, shown as "8
  // sound".
  r.Stored = run.Count - run.Failed;
  r.Failed = run.Failed;
  r.Bytes = run.Bytes;
  r.Error = run.FirstError;
  r.Outcome = run.Failed > 0 ? roWarnings : roOk;
  return r;
}

THistoryRecord TRunRecorder::Retention(int64_t kept, int64_t dropped, int64_t freedBytes) const {
  THistoryRecord r = Base();
  r.Stored = kept;
  r.Excluded = dropped;
  r.Bytes = freedBytes;
  return r;
}

THistoryRecord TRunRecorder::Ended(const std::exception& error, const TReadTally* tally) const {
  THistoryRecord r = Base();
  if (tally) {
    r.Stored = tally->Written;
    r.Failed = tally->Failed;
    r.Bytes = tally->Bytes;
  }
  // The cast also matches classes derived from EUserCanceled. The outcome is set before the text
  // because the fallback below depends on it.
  r.Outcome = dynamic_cast<const EUserCanceled*>(&error) ? roHalted : roFailed;
  r.Error = error.what();
  if (r.Error.empty()) r.Error = r.Outcome == roHalted ? "stopped by the user" : "the run failed";
  return r;
}

platform::DateParts LocalDateParts(int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  platform::DateParts when;
  // tm counts years from 1900 and months from 0, so January 2027 arrives as 127 and 0.
  when.Year = local.tm_year + 1900;
  when.Month = local.tm_mon + 1;
  when.Day = local.tm_mday;
  when.Hour = local.tm_hour;
  when.Minute = local.tm_min;
  when.Second = local.tm_sec;
  return when;
}

std::string HistoryRecordText(const THistoryRecord& r) {
  std::string text = HistoryLineAt(r.Set, LocalDateParts(r.Start)) + "   " + RunKindWord(r.Kind) + " " + RunOutcomeWord(r.Outcome);
  std::string details;
  auto add = [&details](const std::string& piece) { (details += details.empty() ? "" : ", ") += piece; };
  const bool retention = r.Kind == rkRetention;
  const char* done = r.Kind == rkBackup ? " stored" : r.Kind == rkTest ? " sound" : retention ? " kept" : " written";
  // A count of 0 is shown only for a run that went well: "0 stored" tells something there, but
  // after a failure it would just repeat the outcome.
  if (r.Stored > 0 || r.Outcome == roOk) add(std::to_string(r.Stored) + done);
  if (r.LeftOut > 0) add(std::to_string(r.LeftOut) + " left out");
  if (r.Failed > 0) add(std::to_string(r.Failed) + " failed");
  if (r.Excluded > 0) add(std::to_string(r.Excluded) + (retention ? " dropped" : " excluded"));
  if (r.Bytes > 0) add(FormatThousands(r.Bytes) + (retention ? " bytes freed" : " bytes"));
  if (!r.Version.empty()) add("version " + r.Version);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", r.Duration);
  add(seconds);
  text += ": " + details;
  if (!r.Error.empty()) text += "; " + r.Error;
  return text;
}

void RecordRun(const std::string& programFolder, const THistoryRecord& record) {
  AddHistoryRecord(RecordFilePath(programFolder), record);
}

}  // namespace kolvane
