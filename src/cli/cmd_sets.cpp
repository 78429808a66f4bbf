// Backup sets from the command line. Every step goes through the same toolkit-free code as
// the main window (set files, archive path, counting rule, synch sets, history, the writer's
// design settings and backup run), so a set backed up here and from the window gives the
// same archive and the same history line. The window's message boxes become lines: results
// on stdout, refusals and failures on stderr as "TITLE: TEXT" with the window's own texts.
#include "cli/cmd_sets.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <string>

#include "app/core/backup_set.h"
#include "app/core/engine_setup.h"
#include "app/core/history.h"
#include "app/core/locale_text.h"
#include "app/core/operations.h"
#include "app/core/restore_run.h"
#include "app/core/retention_run.h"
#include "app/core/run_record.h"
#include "app/core/schedule.h"
#include "app/core/set_encryption.h"
#include "app/core/set_selection.h"
#include "app/core/set_keyring.h"
#include "app/core/settings.h"
#include "app/core/synch_run.h"
#include "app/core/synch_set.h"
#include "app/core/test_run.h"
#include "app/core/text_file.h"
#include "app/core/versions.h"
#include "cli/cli_support.h"
#include "cli/cmd_forget.h"
#include "cli/desktop_notify.h"
#include "cli/run_log.h"
#include "cli/output.h"
#include "cli/password.h"
#include "cli/progress.h"
#include "platform/ascii.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "platform/volumes.h"
#include "base/wildcard.h"
#include "zip/zip_errors.h"
#include "zip/write/zip_writer.h"

namespace kolvane::cli {

namespace {

using platform::StdStream;

constexpr int kFloppyDrive = 1;  // A:

// A question the command would have to ask while standard input is no terminal. Thrown out
// of an engine event, it ends the operation before the file in question is touched.
class EUnanswered : public std::exception {
 public:
  explicit EUnanswered(std::string reason) : reason_(std::move(reason)) {}
  const char* what() const noexcept override { return reason_.c_str(); }

 private:
  std::string reason_;
};

// Tests signal a backup at a known point of its run: with KOLVANE_TEST_STOP_AT=N in the
// environment the process stops itself (SIGSTOP) once, when the total reaches N percent, and
// the test sends its signal to the stopped process.
void StopForTests(int percent) {
  static const int at = [] {
    const char* v = std::getenv("KOLVANE_TEST_STOP_AT");
    return v && *v ? std::atoi(v) : -1;
  }();
  static bool stopped = false;
  if (at < 0 || stopped || percent < at) return;
  stopped = true;
  std::raise(SIGSTOP);
}

// The same at a named step of the writer: with KOLVANE_TEST_STOP_AT_STEP=STEP the process
// stops itself there (the writer's OnStepForTests).
void StopAtStepForTests(const char* step) {
  const char* v = std::getenv("KOLVANE_TEST_STOP_AT_STEP");
  if (v && std::strcmp(v, step) == 0) std::raise(SIGSTOP);
}

// A refusal or failure with the window's title and text; always exit status 2.
int Fail(const TCommand& self, const std::string& title, const std::string& text) {
  return CommandFailed(self, title.empty() ? text : title + ": " + text);
}

// A set named on the command line, found among the set files of ProgramFolder.
struct TSetRef {
  std::string FileName;  // as listed, e.g. "Weekly Backup.bus"
  std::string Name;      // its set name, as the window's list shows it
  std::string Path;      // ProgramFolder + FileName
};

// A set name must stay a file name inside ProgramFolder: no folders, drives, ".." or
// wildcards, which could make the name point elsewhere or at several files.
bool IsPlainSetName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || std::string("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string::npos) return false;
  return true;
}

// The state every set command starts from: ProgramFolder, made current as the window does
// on activation, so relative entries and counting behave the same.
// A command that only reads (sets, history) makes no folder and copies no help file.
struct TSession {
  explicit TSession(bool readOnly = false)
      : ProgramFolder(platform::IncludeTrailingBackslash(platform::ProgramFolder(!readOnly))) {
    platform::SetCurrentDir(ProgramFolder);
  }
  std::string ProgramFolder;
  bool Interactive = platform::IsTerminal(StdStream::In);
  TTerminalProgress Progress{TTerminalProgress::TStyle::Bar};
};

// A scheduled run that failed or left files out tells the desktop: the set, the outcome and
// the first reason. Without a notification server the run's output and record say it all.
void NotifyScheduledRun(const TCommand& self, const std::string& set, TRunOutcome outcome, const std::string& reason) {
  TDesktopNotice notice;
  notice.Set = set;
  notice.Critical = outcome == roFailed;
  notice.Summary = "Backup of \"" + Printable(set) + "\" " +
                   (outcome == roFailed ? "failed" : "finished with warnings");
  notice.Body = reason.empty() ? std::string(outcome == roFailed ? "The backup did not complete." : "") : reason;
  std::string error;
  if (!NotifyDesktop(notice, error))
    std::fprintf(stderr, "kolvane-cli %s: no desktop notification: %s\n", self.Name, error.c_str());
}

// The history record of one run of a set. Each command ends it with its result; a command
// that returns before the run (a refusal, a missing password, an archive not there) is
// recorded as failed, with the first error it told.
class TRecording {
 public:
  TRecording(const TCommand& self, const TSession& session, TRunKind kind, const std::string& set,
             bool scheduled = false)
      : self_(self), folder_(session.ProgramFolder), recorder_(kind, set), scheduled_(scheduled) {}
  ~TRecording() {
    if (!done_)
      Finish(recorder_.Refused(Report().Errors.empty() ? std::string("the run did not start") : Report().Errors.front()));
    // The desktop hears of it last, after the run's own lines.
    if (scheduled_ && (outcome_ == roFailed || outcome_ == roWarnings))
      NotifyScheduledRun(self_, set_, outcome_, HostMessage(error_));
  }
  TRecording(const TRecording&) = delete;
  TRecording& operator=(const TRecording&) = delete;

  const TRunRecorder& Run() const { return recorder_; }
  // Adds the record; one that cannot be written is said on stderr (the run's own result
  // stands).
  void Finish(const THistoryRecord& record) {
    done_ = true;
    try {
      RecordRun(folder_, record);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kolvane-cli %s: the run's history record could not be written: %s\n", self_.Name,
                   HostMessage(e.what()).c_str());
    }
    set_ = record.Set;
    outcome_ = record.Outcome;
    error_ = record.Error;
  }

 private:
  const TCommand& self_;
  std::string folder_;
  TRunRecorder recorder_;
  bool scheduled_;
  bool done_ = false;
  std::string set_;
  TRunOutcome outcome_ = roOk;
  std::string error_;
};

// Finds the set; false (reason on stderr) when the name is unsafe or no such set exists.
bool FindSet(const TCommand& self, const TSession& session, const std::string& given, TSetRef& set) {
  if (!IsPlainSetName(given)) {
    Fail(self, "", "\"" + given + "\" is not a set name (a set name holds no folder, drive, \"..\" or wildcard)");
    return false;
  }
  const std::vector<std::string> files = ListBackupSetFiles(session.ProgramFolder);
  std::string name = given;
  if (name.size() > 4 && ToUpperAscii(name.substr(name.size() - 4)) == ".BUS") {
    bool direct = false;
    for (const std::string& f : files) direct = direct || ToUpperAscii(SetNameOf(f)) == ToUpperAscii(name);
    if (!direct) name.resize(name.size() - 4);  // "Docs.bus" names the set "Docs"
  }
  const std::string* found = nullptr;
  int caseMatches = 0;
  for (const std::string& f : files) {
    if (SetNameOf(f) == name) {
      found = &f;
      caseMatches = 1;
      break;
    }
    if (ToUpperAscii(SetNameOf(f)) == ToUpperAscii(name) && ++caseMatches == 1) found = &f;
  }
  if (!found || caseMatches != 1) {
    Fail(self, "", "no backup set \"" + given + "\" in " + HostShown(session.ProgramFolder) + " (kolvane-cli sets lists them)");
    return false;
  }
  set.FileName = *found;
  set.Name = SetNameOf(*found);
  set.Path = session.ProgramFolder + *found;
  return true;
}

// Reads the set file; false (the system's error on stderr) when it cannot be read.
bool LoadSet(const TCommand& self, const TSetRef& ref, TBackupSet& set) {
  try {
    set = ReadBackupSet(ref.Path);
    return true;
  } catch (const std::exception& e) {
    Fail(self, "", e.what());
    return false;
  }
}

enum class TPage { Backup, Restore, Synchronize };

// The end of every listing of a set: its synch set kept in step. Returns the secondary
// locations. A synch set that cannot be read is reported and the command goes on, as the
// window's lists stay usable after its error box.
std::vector<std::string> KeepSynchSet(const TCommand& self, const TSetRef& ref, size_t entryCount, TPage page) {
  std::vector<std::string> secondary;
  try {
    secondary = KeepSynchSetInStep(ref.Path, entryCount, page == TPage::Restore, [] { Info("%s", kSynchSetRewritten); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kolvane-cli %s: %s\n", self.Name, HostMessage(e.what()).c_str());
  }
  return secondary;
}

// The floppy free-space check: true to go on. On a terminal it asks before deleting the
// disk's root files; without one it refuses, so nothing is deleted unasked.
bool CheckFloppySpace(const TCommand& self, TSession& session, bool& unanswered) {
  unanswered = false;
  if (!FloppyNeedsRoom(platform::DiskFree(kFloppyDrive))) return true;
  session.Progress.Clear();
  if (!session.Interactive) {
    unanswered = true;
    return false;
  }
  if (!IsYes(Ask(std::string(kDiskFullTitle) + ": " + kDeleteFilesQuestion + " [y/N] "))) return false;
  DeleteRootEntries(kFloppyDestination, [&](const std::string& path) {
    std::fprintf(stderr, "kolvane-cli %s: %s (%s)\n", self.Name, kFileDeleteFailed, HostShown(path).c_str());
  });
  return true;
}

// Zip1GetNextDisk: a spanned set asks for the disk (and, while backing up, checks its room);
// any other mode names the next block file.
void NextDisk(const TCommand& self, TSession& session, TZipWriter& zip, bool backingUp, int32_t nextDisk,
              std::string& fname, std::string& refusal) {
  if (zip.MultiZipInfo().MultiMode != mmSpan) {
    fname = BlockFileName(fname, nextDisk);
    return;
  }
  session.Progress.Clear();
  if (!session.Interactive) {
    refusal = NextDiskQuestion(nextDisk) + " (not asked: standard input is no terminal)";
    fname.clear();
    return;
  }
  if (!AskNextDisk(nextDisk)) {
    refusal = "the next disk was refused";
    fname.clear();
    return;
  }
  bool unanswered = false;
  if (backingUp && !CheckFloppySpace(self, session, unanswered)) {
    refusal = "the disk in drive A: has no room";
    fname.clear();
  }
}

// Zip1PromptForOverwrite on the terminal; without one, the restore stops at this file.
void PromptForOverwrite(TSession& session, TZipWriter& zip, bool& overwriteIt, const std::string& fname) {
  session.Progress.Clear();
  if (!session.Interactive)
    throw EUnanswered(HostShown(fname) + " exists; not asked whether to overwrite it, as standard input is no terminal "
                      "(use --overwrite or --never)");
  ApplyOverwriteAnswer(zip, AskOverwrite(HostShown(fname)), overwriteIt);
}

// An archive entry from the command line: stored names use "\"; a host path maps through
// the drive map (the engine also matches it to the name a backup stores below the root).
std::string EntryArgument(const std::string& text) {
  if (!text.empty() && text[0] == '/') {
    if (auto win = platform::ToWindowsPath(text)) return *win;
  }
  return EntryPattern(text);
}

// Wires the engine's events to the terminal for a restore, test or synchronize.
struct TReadEvents {
  int Failed = 0;
  std::string Refusal;
};

// Gives the writer the window's engine settings and this run's terminal answers.
void SetUpReading(const TCommand& self, TSession& session, TZipWriter& zip, TReadEvents& events) {
  ConfigureBackupWriter(zip);
  zip.OnTotalPercentDone = [&session](TObject*, int32_t percent) { session.Progress.Show(percent); };
  zip.OnGetNextDisk = [&self, &session, &zip, &events](TObject*, int32_t nextDisk, std::string& fname) {
    NextDisk(self, session, zip, false, nextDisk, fname, events.Refusal);
  };
  zip.OnPromptForOverwrite = [&session, &zip](TObject*, bool& overwriteIt, int32_t, std::string& fname) {
    PromptForOverwrite(session, zip, overwriteIt, fname);
  };
  zip.OnBadCRC = [&session, &zip, &events](TObject*, int32_t, int32_t, int32_t index) {
    session.Progress.Clear();
    PrintFailed(zip, zip.FullName(index), "bad CRC");
    ++events.Failed;
  };
  zip.OnSkippingFile = [&session, &zip, &events](TObject*, TSkipReason reason, const std::string& fname, int32_t) {
    if (reason != SkipBadPassword) return;
    session.Progress.Clear();
    PrintFailed(zip, fname, "wrong password");
    ++events.Failed;
  };
  zip.OnEntryFailed = [&self, &session, &events](TObject*, int32_t, const std::string& fname,
                                                 const std::string& reason) {
    session.Progress.Clear();
    EntryNotWritten(self.Name, fname, reason);
    ++events.Failed;
  };
  zip.OnEndUnZip = [&session](TObject*, int32_t, const std::string& fname) {
    if (!Output().Verbose) return;
    session.Progress.Clear();
    Detail("  inflating: %s", HostShown(fname).c_str());
  };
  // A wrong password is asked for again on a terminal; without one the entry fails.
  zip.OnBadPassword = [&session, &zip](TObject*, int32_t index, std::string& newPassword) {
    if (!session.Interactive) return;
    session.Progress.Clear();
    std::string error;
    if (auto pw = AskPasswordTwice("Wrong password for " + zip.FullName(index) + ". Password: ", false, error))
      newPassword = *pw;
  };
}

// The archive checks before a restore, test or synchronize: the archive is there and its
// last disk is in the drive (read through a second engine, as the window's Zip2).
int CheckArchive(const TCommand& self, const std::string& archive, TArchiveRun run) {
  TZipWriter zip2;
  ConfigureBackupWriter(zip2);
  try {
    if (const auto refusal = CheckArchive(zip2, archive, run)) return Fail(self, refusal->Title, refusal->Text);
  } catch (const std::exception& e) {
    return Fail(self, "", e.what());
  }
  return kExitOK;
}

// A refusal before the run, with its title and the reason it has on the command line.
int Refuse(const TCommand& self, const TRefusal& refusal, const std::string& why) {
  return Fail(self, refusal.Title, refusal.Text + " (" + why + ")");
}

// The engine's error, or the clearer reason an event gave for it.
int EngineFailure(const TCommand& self, const std::exception& e, const TReadEvents& events) {
  return Fail(self, "", events.Refusal.empty() ? e.what() : events.Refusal);
}

// The record of a run that an engine error ended, with the clearer reason an event gave.
THistoryRecord EndedRecord(const TRecording& recording, const std::exception& e, const TReadTally& tally,
                           const TReadEvents& events) {
  THistoryRecord record = recording.Run().Ended(e, &tally);
  if (!events.Refusal.empty()) record.Error = events.Refusal;
  return record;
}

struct TSetArgs {
  std::string Set;
  TPasswordOptions Password;
  std::optional<std::string> To;
  bool Overwrite = false;
  bool Never = false;
  int Jobs = 0;  // 0: the "Compress Threads" setting
  bool SplitBig = false;  // else the "Split Big Files" setting
  bool Flat = false;
  bool Scheduled = false;  // a run of a timer or cron: stamped lines, a notice when it fails
  bool CheckContents = false;  // compare every kept file's contents too
  std::optional<std::string> Version;  // restore: the version by its id
  std::optional<std::string> AsOf;     // restore: the latest version at or before a local time
  bool AllVersions = false;            // test: every version archive too
  bool New = false;  // a new archive where the last one is missing
  std::vector<std::string> Entries;
};

// The options a command takes besides SET.
enum TSetOption : unsigned {
  soOverwrite = 1, soNever = 2, soTo = 4, soEntries = 8, soJobs = 16, soFlat = 32, soSplitBig = 64, soScheduled = 128,
  soCheckContents = 256, soVersion = 512, soAllVersions = 1024, soNew = 2048
};

// Parses SET and the options `allowed` lets through; an error text, or "" when all is well.
std::string ParseSetArgs(const std::vector<std::string>& args, unsigned allowed, TSetArgs& out) {
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (std::string error; options && TakePasswordOption(args, i, false, out.Password, error)) {
      if (!error.empty()) return error;
    } else if (options && a == "--overwrite" && (allowed & soOverwrite)) {
      out.Overwrite = true;
    } else if (options && a == "--never" && (allowed & soNever)) {
      out.Never = true;
    } else if (options && (allowed & soJobs) && (a == "-j" || (a.size() > 2 && a.compare(0, 2, "-j") == 0))) {
      std::string text = a.substr(2);
      if (text.empty()) {
        if (i + 1 >= args.size()) return "option -j needs a number of threads";
        text = args[++i];
      }
      out.Jobs = ParseJobs(text);
      if (out.Jobs <= 0) return "option -j: not a number of threads: " + text;
    } else if (options && a == "--split-big" && (allowed & soSplitBig)) {
      out.SplitBig = true;
    } else if (options && a == "--scheduled" && (allowed & soScheduled)) {
      out.Scheduled = true;
    } else if (options && a == "--check-contents" && (allowed & soCheckContents)) {
      out.CheckContents = true;
    } else if (options && a == "--new" && (allowed & soNew)) {
      out.New = true;
    } else if (options && a == "--flat" && (allowed & soFlat)) {
      out.Flat = true;
    } else if (options && (a == "--version" || a == "--as-of") && (allowed & soVersion)) {
      if (i + 1 >= args.size()) return a + (a == "--version" ? " needs a version id (kolvane-cli versions SET lists them)"
                                                             : " needs a date, such as 2027-01-03 or '2027-01-03 18:00'");
      (a == "--version" ? out.Version : out.AsOf) = args[++i];
    } else if (options && a == "--all-versions" && (allowed & soAllVersions)) {
      out.AllVersions = true;
    } else if (options && a == "--to" && (allowed & soTo)) {
      if (i + 1 >= args.size()) return "--to needs a folder";
      out.To = args[++i];
    } else if (options && a.size() > 1 && a[0] == '-') {
      return "unknown option " + a;
    } else if (out.Set.empty()) {
      out.Set = a;
    } else if (allowed & soEntries) {
      out.Entries.push_back(a);
    } else {
      return "unexpected argument " + a;
    }
  }
  if (out.Set.empty()) return "no set given";
  if (out.Overwrite && out.Never) return "--overwrite and --never exclude each other";
  if (out.Flat && !out.To) return "--flat needs --to";
  if (out.Version && out.AsOf) return "--version and --as-of exclude each other";
  if (out.AsOf && !ParseLocalTime(*out.AsOf))
    return "--as-of: not a date or a date and time: " + *out.AsOf + " (for example 2027-01-03 or '2027-01-03 18:00')";
  return "";
}

// The password of an encrypted set: the command line's password options, else
// KOLVANE_PASSWORD, else (on a terminal) asked, twice for a backup. False (reason on stderr)
// when none can be had. A set that is not encrypted needs none: an option naming one is an
// error for a backup (it would not encrypt), and is used for reading.
bool SetPassword(const TCommand& self, const TSession& session, const TSetRef& ref, const TSetArgs& opt, bool backup,
                 std::optional<std::string>& password) {
  auto refuse = [&](const std::string& reason) {
    Fail(self, "", reason);
    return false;
  };
  const bool explicitOption = opt.Password.CommandLine || opt.Password.File || opt.Password.Ask;
  const bool encrypted = IsSetEncrypted(ref.Path);
  if (!encrypted && backup) {
    if (explicitOption)
      return refuse("the set \"" + ref.Name + "\" is not encrypted (kolvane-cli encrypt \"" + ref.Name + "\" marks it)");
    return true;
  }
  std::string error;
  password = ResolvePassword(opt.Password, backup, self.Name, error);
  if (!error.empty()) return refuse(error);
  if (password || !encrypted) return true;
  // A set whose password is kept in the desktop keyring: scheduled runs take it from there.
  std::string keyringError;
  if (SetUsesKeyring(ref.Path)) {
    password = LookupSetPassword(ref.Path, ref.Name, keyringError);
    if (password) return true;
    if (keyringError.empty()) keyringError = "the keyring holds no password for it";
  }
  if (!session.Interactive)
    return refuse("the set \"" + ref.Name + "\" is encrypted: give its password with -e, --password-file or " +
                  kPasswordVariable +
                  (keyringError.empty() ? std::string() : " (its password could not be read from the desktop keyring: " +
                                                              keyringError + ")"));
  password = AskPasswordTwice(SetPasswordPrompt(ref.Name) + " ", backup, error);
  if (!password) return refuse(error);
  return true;
}

// A set as restore, test and synch find it: the set file read and its archive's path (both
// also in the run record). False with the reason on stderr when the set cannot be had.
struct TOpenSet {
  TSetRef Ref;
  TBackupSet Set;
  std::string Archive;
};
bool OpenSet(const TCommand& self, const TSession& session, const std::string& given, TOpenSet& open) {
  Report().Set = given;
  if (!FindSet(self, session, given, open.Ref) || !LoadSet(self, open.Ref, open.Set)) return false;
  open.Archive = ArchivePath(open.Set.Destination, open.Ref.FileName);
  Report().Set = open.Ref.Name;
  Report().Archive = HostShown(open.Archive);
  return true;
}

// The checks before `run` reads the set's archive, then the set's password ("" for a set not
// encrypted); kExitOK to go on, else the exit status after the reason on stderr.
int ReadyToRead(const TCommand& self, const TSession& session, const TOpenSet& open, const TSetArgs& opt,
                TArchiveRun run, std::string& password) {
  // An interrupted backup is rolled back first, as the next backup would, so the archive of
  // the last completed run is what is read.
  try {
    if (const std::string id = RecoverInterruptedRun(open.Archive); !id.empty())
      std::fprintf(stderr, "kolvane-cli %s: an interrupted backup (version %s) was rolled back first\n", self.Name,
                   id.c_str());
  } catch (const std::exception& e) {
    return Fail(self, "", e.what());
  }
  if (int rc = CheckArchive(self, open.Archive, run); rc != kExitOK) return rc;
  std::optional<std::string> given;
  if (!SetPassword(self, session, open.Ref, opt, false, given)) return kExitError;
  password = given.value_or("");
  return kExitOK;
}

}  // namespace

int CmdEncrypt(const std::vector<std::string>& args, const TCommand& self) {
  bool off = false, keyring = false, forget = false;
  std::string name;
  TPasswordOptions given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (std::string error; TakePasswordOption(args, i, false, given, error)) {
      if (!error.empty()) return UsageError(self, error);
    } else if (a == "--off") off = true;
    else if (a == "--keyring") keyring = true;
    else if (a == "--forget") forget = true;
    else if (a.size() > 1 && a[0] == '-') return UsageError(self, "unknown option " + a);
    else if (name.empty()) name = a;
    else return UsageError(self, "unexpected argument " + a);
  }
  if (name.empty()) return UsageError(self, "no set given");
  if (off + keyring + forget > 1) return UsageError(self, "--off, --keyring and --forget exclude each other");
  if ((given.CommandLine || given.File || given.Ask) && !keyring)
    return UsageError(self, "a password option goes with --keyring only (no password is kept anywhere else)");
  TSession session;
  TSetRef ref;
  if (!FindSet(self, session, name, ref)) return kExitError;
  if (keyring) {
    // The password: the options, KOLVANE_PASSWORD, else asked twice on the terminal.
    std::string error;
    std::optional<std::string> password = ResolvePassword(given, true, self.Name, error);
    if (!error.empty()) return Fail(self, "", error);
    if (!password) {
      if (!session.Interactive)
        return Fail(self, "", "no password to keep: give it with -e, --password-file or " + std::string(kPasswordVariable));
      password = AskPasswordTwice(SetPasswordPrompt(ref.Name) + " ", true, error);
      if (!password) return Fail(self, "", error);
    }
    if (password->empty()) return Fail(self, "", "an empty password would not encrypt");
    if (!StoreSetPassword(ref.Path, ref.Name, *password, error))
      return Fail(self, "", "the desktop keyring could not keep the password: " + error);
    std::fill(password->begin(), password->end(), '\0');
    try {
      MarkSetEncrypted(ref.Path, true);
      MarkSetKeyring(ref.Path, true);
    } catch (const std::exception& e) {
      return Fail(self, "", e.what());
    }
    std::printf("The backup set \"%s\" is encrypted (AES-256), its password kept in the desktop keyring: its runs, "
                "scheduled ones too, read it from there.\n",
                ref.Name.c_str());
    return kExitOK;
  }
  try {
    if (off || forget) {
      if (SetUsesKeyring(ref.Path)) {
        std::string error;
        if (!ForgetSetPassword(ref.Path, ref.Name, error))
          std::fprintf(stderr, "kolvane-cli %s: the password could not be removed from the desktop keyring: %s\n",
                       self.Name, error.c_str());
      }
      MarkSetKeyring(ref.Path, false);
    }
    if (!forget) MarkSetEncrypted(ref.Path, !off);
  } catch (const std::exception& e) {
    return Fail(self, "", e.what());
  }
  if (forget) {
    std::printf("The password of \"%s\" is no longer kept in the desktop keyring.\n", ref.Name.c_str());
    return kExitOK;
  }
  std::printf(off ? "The backup set \"%s\" is not encrypted any more: its next backups are not.\n"
                  : "The backup set \"%s\" is encrypted (AES-256): each backup, restore and test asks for its password.\n",
              ref.Name.c_str());
  return kExitOK;
}

int CmdSets(const std::vector<std::string>& args, const TCommand& self) {
  bool namesOnly = false;  // --names: one set name a line, for shell completion
  for (const std::string& a : args) {
    if (a == "--names")
      namesOnly = true;
    else
      return UsageError(self, "unexpected argument " + a);
  }
  TSession session(true);
  const std::vector<std::string> files = ListBackupSetFiles(session.ProgramFolder);
  if (namesOnly) {
    for (const std::string& file : files) std::printf("%s\n", SetNameOf(file).c_str());
    return kExitOK;
  }
  if (files.empty() && !Output().Json)
    std::fprintf(stderr, "kolvane-cli %s: no backup sets in %s\n", self.Name, HostShown(session.ProgramFolder).c_str());
  int status = kExitOK;
  const std::vector<THistoryRecord> records = ReadHistoryRecords(RecordFilePath(session.ProgramFolder));
  const std::vector<TScheduledSet> schedules = ListSchedules();
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::string json = "{\"folder\": " + JsonString(HostShown(session.ProgramFolder)) + ", \"sets\": [";
  bool first = true;
  for (const std::string& file : files) {
    TBackupSet set;
    try {
      set = ReadBackupSet(session.ProgramFolder + file);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kolvane-cli %s: %s\n", self.Name, HostMessage(e.what()).c_str());
      status = kExitEntryFailed;
      continue;
    }
    const TEntryTotals totals = CountEntries(set.Entries, set.Wildcard);
    const std::string name = SetNameOf(file);
    const auto last = LastSuccessfulBackup(records, name);
    std::optional<std::string> schedule;
    for (const TScheduledSet& t : schedules)
      if (t.Set == name) schedule = WhenOfCalendar(t.Calendar).value_or(t.Calendar);
    if (Output().Json) {
      json += std::string(first ? "" : ", ") + "{\"name\": " + JsonString(SetNameOf(file)) +
              ", \"destination\": " + JsonString(HostShown(set.Destination)) +
              ", \"archive\": " + JsonString(HostShown(ArchivePath(set.Destination, file))) +
              ", \"files\": " + std::to_string(totals.Files) + ", \"bytes\": " + std::to_string(totals.Bytes) +
              ", \"last_backup\": " + (last ? JsonString(IsoLocalTime(last->Start)) : std::string("null")) +
              ", \"schedule\": " + (schedule ? JsonString(*schedule) : std::string("null")) + ", \"entries\": [";
      for (size_t i = 0; i < set.Entries.size(); ++i)
        json += (i ? ", " : "") + JsonString(ShownSetEntry(set.Entries[i]));
      json += "]}";
      first = false;
      continue;
    }
    std::printf("%s\n  Backup To: %s\n  %s\n", Printable(SetNameOf(file)).c_str(), HostShown(set.Destination).c_str(),
                BackupTotalsLine(totals.Files, FormatThousands(totals.Bytes)).c_str());
    if (IsSetEncrypted(session.ProgramFolder + file))
      std::printf("  Encrypted: %s%s\n", kEncryptionMarkText,
                  SetUsesKeyring(session.ProgramFolder + file) ? " (password in the desktop keyring)" : "");
    // When it last succeeded, so a set whose backups stopped is seen at a glance.
    std::printf("  Last backup: %s\n",
                last ? (AgoText(last->Start, now) + " (" + HistoryDateText(LocalDateParts(last->Start)) + "  " +
                        HistoryTimeText(LocalDateParts(last->Start)) + ")")
                           .c_str()
                     : "never");
    if (schedule) std::printf("  Schedule: %s\n", Printable(*schedule).c_str());
  }
  if (Output().Json) std::printf("%s]}\n", json.c_str());
  return status;
}

int CmdHistory(const std::vector<std::string>& args, const TCommand& self) {
  std::optional<std::string> only;  // SET
  bool failedOnly = false;          // --failed: the runs that did not end ok
  for (const std::string& a : args) {
    if (a == "--failed") failedOnly = true;
    else if (a.size() > 1 && a[0] == '-') return UsageError(self, "unknown option " + a);
    else if (!only) only = a;
    else return UsageError(self, "unexpected argument " + a);
  }
  TSession session(true);
  if (only) {
    // A set named as the set list names it; a deleted set's runs are still shown by its name.
    if (IsPlainSetName(*only)) {
      for (const std::string& f : ListBackupSetFiles(session.ProgramFolder))
        if (ToUpperAscii(SetNameOf(f)) == ToUpperAscii(*only)) only = SetNameOf(f);
    }
  }
  auto wanted = [&](const std::string& set) { return !only || ToUpperAscii(set) == ToUpperAscii(*only); };
  const std::vector<THistoryRecord> records = ReadHistoryRecords(RecordFilePath(session.ProgramFolder));
  if (!records.empty()) {
    std::string json = "{\"history\": [";
    bool first = true;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      const THistoryRecord& r = *it;
      if (!wanted(r.Set) || (failedOnly && r.Outcome == roOk)) continue;
      if (!Output().Json) {
        std::printf("%s\n", HostMessage(HistoryRecordText(r)).c_str());
        continue;
      }
      json += std::string(first ? "" : ", ") + "{\"set\": " + JsonString(r.Set) +
              ", \"kind\": " + JsonString(RunKindWord(r.Kind)) + ", \"start\": " + JsonString(IsoLocalTime(r.Start)) +
              ", \"duration\": " + std::to_string(r.Duration) + ", \"outcome\": " + JsonString(RunOutcomeWord(r.Outcome)) +
              ", \"stored\": " + std::to_string(r.Stored) + ", \"left_out\": " + std::to_string(r.LeftOut) +
              ", \"failed\": " + std::to_string(r.Failed) + ", \"excluded\": " + std::to_string(r.Excluded) +
              ", \"bytes\": " + std::to_string(r.Bytes) + ", \"version\": " + JsonString(r.Version) +
              ", \"error\": " + JsonString(HostMessage(r.Error)) +
              ", \"date\": " + JsonString(HistoryDateText(LocalDateParts(r.Start))) +
              ", \"time\": " + JsonString(HistoryTimeText(LocalDateParts(r.Start))) + "}";
      first = false;
    }
    if (Output().Json) std::printf("%s]}\n", json.c_str());
    return kExitOK;
  }
  // No records yet (a history written by an older copy): its lines, which say no outcome.
  const std::vector<std::string> lines = ReadHistory(HistoryFilePath(session.ProgramFolder));
  // "  SET   -   DATE  TIME": the set name may itself hold " - ", the date never does.
  std::string json = "{\"history\": [";
  bool first = true;
  for (const std::string& line : lines) {
    std::string set, date, time;
    if (const size_t dash = line.rfind("   -   "); dash != std::string::npos) {
      set = TrimBlanks(line.substr(0, dash));
      const std::string when = TrimBlanks(line.substr(dash + 7));
      const size_t gap = when.find("  ");
      date = gap == std::string::npos ? when : when.substr(0, gap);
      time = gap == std::string::npos ? "" : TrimBlanks(when.substr(gap));
    }
    if (failedOnly || !wanted(set)) continue;
    if (!Output().Json) {
      std::printf("%s\n", Printable(line).c_str());
      continue;
    }
    json += std::string(first ? "" : ", ") + "{\"set\": " + JsonString(set) + ", \"date\": " + JsonString(date) +
            ", \"time\": " + JsonString(time) + ", \"line\": " + JsonString(line) + "}";
    first = false;
  }
  if (Output().Json) std::printf("%s]}\n", json.c_str());
  return kExitOK;
}

int CmdBackup(const std::vector<std::string>& args, const TCommand& self) {
  TSetArgs opt;
  if (std::string err = ParseSetArgs(args, soOverwrite | soJobs | soSplitBig | soScheduled | soCheckContents | soNew, opt);
      !err.empty())
    return UsageError(self, err);
  if (opt.Scheduled && !Output().Json) StampOutputLines(opt.Set);
  TSession session;
  TSetRef ref;
  TBackupSet set;
  Report().Set = opt.Set;
  if (!FindSet(self, session, opt.Set, ref)) {
    // A timer of a set that was deleted or renamed: the desktop hears of it too.
    if (opt.Scheduled) NotifyScheduledRun(self, opt.Set, roFailed, Report().Errors.empty() ? "" : Report().Errors.front());
    return kExitError;
  }
  TRecording recording(self, session, rkBackup, ref.Name, opt.Scheduled);
  if (!LoadSet(self, ref, set)) return kExitError;
  Report().Set = ref.Name;
  Report().Archive = HostShown(ArchivePath(set.Destination, ref.FileName));
  KeepSynchSet(self, ref, set.Entries.size(), TPage::Backup);

  if (set.Entries.empty())
    return Fail(self, kNothingToBackup, std::string(kSelectSet) + " (the set \"" + ref.Name + "\" has no entries)");
  const std::string& destination = set.Destination;
  if (const auto refusal = CheckBackupDestination(destination, session.ProgramFolder))
    return Fail(self, refusal->Title, HostMessage(refusal->Text));
  if (!opt.New)
    if (const auto missing = CheckArchiveStillThere(ref.Path, ArchivePath(destination, ref.FileName)))
      return Fail(self, missing->Title, HostMessage(missing->Text));
  if (destination == kFloppyDestination) {
    bool unanswered = false;
    if (!CheckFloppySpace(self, session, unanswered))
      return Fail(self, kDiskFullTitle,
                  unanswered ? std::string(kDeleteFilesQuestion) + " (not asked: standard input is no terminal; nothing written)"
                             : "nothing written");
  }

  std::optional<std::string> password;
  if (!SetPassword(self, session, ref, opt, true, password)) return kExitError;

  TZipWriter zip;
  ConfigureBackupWriter(zip);
  zip.OnStepForTests = StopAtStepForTests;
  std::optional<TSetPasswordScope> encrypt;
  if (password) encrypt.emplace(zip, *password);
  if (opt.Jobs > 0) zip.CompressThreads = opt.Jobs;
  if (opt.SplitBig) zip.SplitBigFiles = true;
  if (opt.CheckContents) zip.ChangeTest = ctContents;
  std::string refusal;
  zip.OnStartZip = SkipHiddenFile;
  zip.OnGetNextDisk = [&](TObject*, int32_t nextDisk, std::string& fname) {
    NextDisk(self, session, zip, true, nextDisk, fname, refusal);
  };
  // One bar for the whole run: the per-file percentages would make it jump back and forth.
  zip.OnTotalPercentDone = [&](TObject*, int32_t percent) {
    session.Progress.Show(percent);
    StopForTests(percent);
  };
  zip.OnEndZip = [&](TObject*, const std::string& fname, int32_t, int32_t, int32_t) {
    if (!Output().Verbose) return;
    session.Progress.Clear();
    Detail("  adding: %s", HostShown(fname).c_str());
  };
  zip.FollowLinks = ReadSetFollowsLinks(ref.Name);
  try {
    ApplySetSelection(zip, ref.Path, session.ProgramFolder);
  } catch (const std::exception& e) {
    return Fail(self, "", e.what());
  }
  const std::string archive = ArchivePath(destination, ref.FileName);
  const bool versions = destination != kFloppyDestination && VersionsEnabled(ref.Path, destination);
  TKeptBackup kept;
  if (versions) {
    std::string policyError;
    const auto policy = ReadSetRetentionPolicy(ref.Path, policyError);
    kept = RunBackupKeepingVersions(zip, archive, set.Entries, opt.Overwrite, policy, policyError,
                                    StopInThinningForTests);
  } else {
    kept.Run = RunBackup(zip, archive, set.Entries, opt.Overwrite, false);
  }
  TBackupRun& run = kept.Run;
  session.Progress.Clear();
  if (!run.Written && !refusal.empty()) {
    run.Error = refusal;
    // A disk that could not be asked for (no terminal) failed the run; nobody halted it.
    if (!session.Interactive) run.Halted = false;
  }
  recording.Finish(recording.Run().Backup(run, archive));
  if (run.Written) RecordArchiveWritten(ref.Path, archive);
  Report().Version = run.Version;
  if (!run.RolledBack.empty())
    std::fprintf(stderr, "kolvane-cli %s: an interrupted backup (version %s) was rolled back first\n", self.Name,
                 run.RolledBack.c_str());
  // Versions dropped are named: for room before the run, by the set's policy after it.
  for (const std::string& id : kept.DroppedForRoom)
    std::fprintf(stderr, "kolvane-cli %s: version %s was dropped to make room on the destination\n", self.Name,
                 id.c_str());
  for (const std::string& id : kept.Dropped) Info("Version %s dropped (the set's retention keeps it no longer).", id.c_str());
  Report().DroppedVersions = kept.DroppedForRoom;
  Report().DroppedVersions.insert(Report().DroppedVersions.end(), kept.Dropped.begin(), kept.Dropped.end());
  if (!kept.RetentionError.empty()) {
    std::fprintf(stderr, "kolvane-cli %s: the versions were not thinned: %s\n", self.Name,
                 HostMessage(kept.RetentionError).c_str());
    Report().Errors.push_back(HostMessage(kept.RetentionError));
  }
  // An entry found damaged is named, and its file was stored again where it still exists.
  for (const TLeftOutFile& d : run.Damaged) {
    std::fprintf(stderr, "kolvane-cli %s: the archive's entry %s failed its check (%s); it was dropped and its file stored again\n",
                 self.Name, Printable(HostShown(d.Name)).c_str(), d.Reason.c_str());
    Report().Failed.push_back({HostShown(d.Name), d.Reason});
  }

  // Every run that reached the writer is recorded, whatever its outcome.
  try {
    AddHistoryLine(HistoryFilePath(session.ProgramFolder), HistoryLineNow(ref.Name));
  } catch (const std::exception& e) {
    return Fail(self, "", e.what());
  }
  Report().Count = run.Count;
  // Each file that could not be stored on a line of its own, by the host name the user knows
  // it by; what a rule left out (excluded, hidden, Kolvane's own, no file) only under -v and
  // in --json, so that a nightly run says something only when something is wrong.
  size_t failures = 0;
  for (const TLeftOutFile& f : run.LeftOut) {
    if (f.ByRule) {
      session.Progress.Clear();
      Excluded(HostShown(f.Name), f.Reason);
    } else {
      LeftOut(self.Name, HostShown(f.Name), f.Reason);
      ++failures;
    }
  }
  if (!run.Written) {
    Info("%s", CountMessage(run.Count, kBackedUp).c_str());
    return Fail(self, "", refusal.empty() ? run.Error : refusal);
  }
  Info("%s", BackupResultMessage(run).c_str());
  if (!run.Version.empty()) Detail("Version: %s", run.Version.c_str());
  if (run.LeftOut.size() > failures) Detail("%zu file(s) and folder(s) excluded", run.LeftOut.size() - failures);
  if (failures > 0) {
    std::fprintf(stderr, "kolvane-cli %s: %zu file(s) left out\n", self.Name, failures);
    return kExitEntryFailed;
  }
  return run.Damaged.empty() ? kExitOK : kExitEntryFailed;
}

int CmdRestore(const std::vector<std::string>& args, const TCommand& self) {
  TSetArgs opt;
  if (std::string err = ParseSetArgs(args, soOverwrite | soNever | soTo | soEntries | soFlat | soVersion, opt); !err.empty()) return UsageError(self, err);
  // Host paths are resolved before ProgramFolder becomes the current folder.
  std::optional<std::string> target;
  if (opt.To) {
    target = PathArgument(*opt.To);
    if (!target) return Fail(self, "", *opt.To + " is not on a mapped drive");
  }
  std::vector<std::string> wanted;
  for (const std::string& e : opt.Entries) wanted.push_back(EntryArgument(e));

  TSession session;
  TOpenSet open;
  if (!OpenSet(self, session, opt.Set, open)) return kExitError;
  TRecording recording(self, session, rkRestore, open.Ref.Name);
  const std::string& archive = open.Archive;
  std::string password;
  if (int rc = ReadyToRead(self, session, open, opt, arRestore, password); rc != kExitOK) return rc;

  TZipWriter zip;
  TReadEvents events;
  SetUpReading(self, session, zip, events);
  try {
    zip.SetZipName(archive);
    zip.ReadZip();
  } catch (const std::exception& e) {
    return EngineFailure(self, e, events);
  }
  KeepSynchSet(self, open.Ref, static_cast<size_t>(zip.Count()), TPage::Restore);
  // A past version: each of its entries from the archive that holds it.
  std::optional<TVersionRestorePlan> plan;
  if (opt.Version || opt.AsOf) {
    try {
      const std::vector<TVersion> versions = ListVersions(archive);
      std::optional<size_t> j;
      if (opt.Version) {
        j = FindVersion(versions, *opt.Version);
        if (!j)
          return Fail(self, "", "the set \"" + open.Ref.Name + "\" has no version " + *opt.Version +
                                    " (kolvane-cli versions \"" + open.Ref.Name + "\" lists them)");
      } else {
        j = VersionAsOf(versions, *ParseLocalTime(*opt.AsOf));
        if (!j)
          return Fail(self, "", "the set \"" + open.Ref.Name + "\" has no version made at or before " + *opt.AsOf +
                                    (versions.empty() ? std::string(" (it has no versions)")
                                                      : " (the first is " + versions[0].Record.Id + ")"));
      }
      plan = PlanVersionRestore(archive, versions, *j, zip, wanted);
      Report().Version = versions[*j].Record.Id;
    } catch (const std::exception& e) {
      return Fail(self, "", HostMessage(e.what()));
    }
    if (plan->Files == 0) return Refuse(self, NothingListed(arRestore), "the version holds no files");
  }
  if (!plan && zip.Count() == 0) return Refuse(self, NothingListed(arRestore), "the archive is empty");
  // An entry that names nothing in the archive is a typing error: stop before writing.
  // A host path names its entry by either form a backup stored (below the root, or with a drive).
  for (const std::string& w : plan ? std::vector<std::string>{} : wanted) {
    std::vector<std::string> forms{ToUpperAscii(w)};
    if (auto host = platform::RootRelativeName(w)) forms.push_back(ToUpperAscii(*host));
    bool matched = false;
    for (int32_t i = 0; i < zip.Count() && !matched; ++i) {
      const std::string name = ToUpperAscii(zip.PathName(i) + zip.FileName(i));
      for (const std::string& form : forms) matched = matched || name == form || IsMatch(form, name);
    }
    if (!matched) return Fail(self, "", Printable(w) + " is not in " + archive);
  }
  if (target && !platform::DirectoryExists(*target) && !platform::ForceDirectories(*target))
    return Fail(self, "", "cannot create the folder " + *target);

  // Into a folder, each entry keeps its stored folders (without the drive) below it, so that
  // two files of one name from different folders stay two files; --flat puts every file
  // straight into the folder, where a second file of a name meets the overwrite rules.
  TRestoreRequest request;
  request.Archive = archive;
  request.Password = password;
  request.RecreateDirs = !opt.Flat;
  request.DestDir = target.value_or("");
  request.Overwrite = opt.Overwrite ? Always : opt.Never ? Never : Prompt;
  request.Entries = wanted;
  int32_t n = 0;
  {
    TReadTally tally(zip);
    try {
      if (!plan) {
        n = RunRestore(zip, request);
      } else {
        for (const auto& [from, names] : plan->Parts) {
          request.Archive = from;
          request.Entries = names;
          n += RunRestore(zip, request);
        }
      }
    } catch (const std::exception& e) {
      session.Progress.Clear();
      recording.Finish(EndedRecord(recording, e, tally, events));
      return EngineFailure(self, e, events);
    }
    recording.Finish(recording.Run().Restore(n, tally));
  }
  session.Progress.Clear();
  Report().Count = n;
  Info("%s", CountMessage(n, kRestored).c_str());
  return events.Failed == 0 ? kExitOK : kExitEntryFailed;
}

int CmdTestSet(const std::vector<std::string>& args, const TCommand& self) {
  TSetArgs opt;
  if (std::string err = ParseSetArgs(args, soAllVersions, opt); !err.empty()) return UsageError(self, err);
  TSession session;
  TOpenSet open;
  if (!OpenSet(self, session, opt.Set, open)) return kExitError;
  TRecording recording(self, session, rkTest, open.Ref.Name);
  std::string password;
  if (int rc = ReadyToRead(self, session, open, opt, arTest, password); rc != kExitOK) return rc;

  TZipWriter zip;
  TReadEvents events;
  SetUpReading(self, session, zip, events);
  // The bar moves by entries: FileIsOK reports no total of its own.
  zip.OnTotalPercentDone = nullptr;
  TTestEvents tell;
  tell.OnTesting = [&](int32_t i, int32_t count) { session.Progress.Show(static_cast<int>(int64_t{i} * 100 / count)); };
  tell.OnPassed = [&](int32_t i) { Detail("    testing: %-40s OK", Printable(zip.FullName(i)).c_str()); };
  tell.OnFailed = [&](int32_t i, const std::string&) {
    session.Progress.Clear();
    PrintFailed(zip, zip.FullName(i), "bad data or CRC");
  };
  KeepSynchSet(self, open.Ref, open.Set.Entries.size(), TPage::Restore);
  // With --all-versions every version archive is tested after the set's archive.
  std::vector<std::pair<std::string, std::string>> archives{{std::string(), open.Archive}};
  if (opt.AllVersions) {
    try {
      for (const TVersion& v : ListVersions(open.Archive)) archives.emplace_back(v.Record.Id, v.Archive);
    } catch (const std::exception& e) {
      return Fail(self, "", HostMessage(e.what()));
    }
  }
  TTestRun run;
  try {
    for (const auto& [id, path] : archives) {
      if (!id.empty()) Detail("Version %s: %s", id.c_str(), HostShown(path).c_str());
      const TTestRun one = RunTest(zip, path, password, tell);
      run.Count += one.Count;
      run.Failed += one.Failed;
      run.Bytes += one.Bytes;
      if (run.FirstError.empty()) run.FirstError = one.FirstError;
      if (!one.AllOK() && !id.empty()) {
        session.Progress.Clear();
        std::fprintf(stderr, "kolvane-cli %s: version %s (%s): %d of %d entries failed\n", self.Name, id.c_str(),
                     HostShown(path).c_str(), static_cast<int>(one.Failed), static_cast<int>(one.Count));
      }
    }
  } catch (const std::exception& e) {
    session.Progress.Clear();
    THistoryRecord record = recording.Run().Ended(e);
    if (!events.Refusal.empty()) record.Error = events.Refusal;
    recording.Finish(record);
    return EngineFailure(self, e, events);
  }
  recording.Finish(recording.Run().Test(run));
  session.Progress.Clear();
  Report().Count = run.Count;
  if (run.AllOK())
    Info("%s", TestResultMessage(run));
  else if (!Output().Json)
    std::puts(TestResultMessage(run));
  return run.AllOK() ? kExitOK : kExitEntryFailed;
}

int CmdVersions(const std::vector<std::string>& args, const TCommand& self) {
  TSetArgs opt;
  if (std::string err = ParseSetArgs(args, 0, opt); !err.empty()) return UsageError(self, err);
  // Only reads: a journal's unfinished version is passed over, not rolled back.
  TSession session(true);
  TOpenSet open;
  if (!OpenSet(self, session, opt.Set, open)) return kExitError;
  std::vector<TVersion> versions;
  try {
    versions = ListVersions(open.Archive);
  } catch (const std::exception& e) {
    return Fail(self, "", HostMessage(e.what()));
  }
  const std::string folder = HostShown(VersionsFolder(open.Archive));
  if (Output().Json) {
    std::string json = "{\"set\": " + JsonString(open.Ref.Name) + ", \"archive\": " + JsonString(HostShown(open.Archive)) +
                       ", \"folder\": " + JsonString(folder) + ", \"versions\": [";
    for (size_t i = 0; i < versions.size(); ++i) {
      const TVersionRecord& r = versions[i].Record;
      json += std::string(i ? ", " : "") + "{\"id\": " + JsonString(r.Id) + ", \"time\": " + JsonString(IsoUtcTime(r.Time)) +
              ", \"files\": " + std::to_string(r.Files) + ", \"bytes\": " + std::to_string(r.Bytes) +
              ", \"added\": " + std::to_string(r.Added.size()) + ", \"replaced\": " + std::to_string(r.Replaced.size()) +
              ", \"removed\": " + std::to_string(r.Removed.size()) + ", \"current\": " +
              (i + 1 == versions.size() ? "true" : "false") + ", \"archive\": " +
              JsonString(HostShown(versions[i].Archive)) + "}";
    }
    std::printf("%s]}\n", json.c_str());
    return kExitOK;
  }
  if (versions.empty()) {
    std::printf("The set \"%s\" has no versions yet: its next backup makes the first.\n", Printable(open.Ref.Name).c_str());
    return kExitOK;
  }
  std::printf("%-22s %-19s %10s %15s  %s\n", "VERSION", "TIME", "FILES", "BYTES", "ADDED REPLACED REMOVED");
  for (size_t i = 0; i < versions.size(); ++i) {
    const TVersionRecord& r = versions[i].Record;
    char when[32] = "";
    const std::time_t t = static_cast<std::time_t>(r.Time);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    std::printf("%-22s %-19s %10s %15s  %5zu %8zu %7zu%s\n", r.Id.c_str(), when, FormatThousands(r.Files).c_str(),
                FormatThousands(r.Bytes).c_str(), r.Added.size(), r.Replaced.size(), r.Removed.size(),
                i + 1 == versions.size() ? "  (current)" : "");
  }
  std::printf("%zu version(s) in %s\n", versions.size(), folder.c_str());
  return kExitOK;
}

int CmdSynch(const std::vector<std::string>& args, const TCommand& self) {
  TSetArgs opt;
  if (std::string err = ParseSetArgs(args, soOverwrite | soNever, opt); !err.empty()) return UsageError(self, err);
  TSession session;
  TOpenSet open;
  if (!OpenSet(self, session, opt.Set, open)) return kExitError;
  TRecording recording(self, session, rkSynchronize, open.Ref.Name);
  TSynchRequest request;
  request.Primary = open.Set.Entries;
  request.Secondary = KeepSynchSet(self, open.Ref, request.Primary.size(), TPage::Synchronize);
  if (request.Secondary.empty()) {
    const TRefusal nothing = NothingListed(arSynchronize);
    return Fail(self, nothing.Title, nothing.Text);
  }
  request.Archive = open.Archive;
  if (int rc = ReadyToRead(self, session, open, opt, arSynchronize, request.Password); rc != kExitOK) return rc;
  request.Overwrite = opt.Overwrite ? Always : opt.Never ? Never : Prompt;

  TZipWriter zip;
  TReadEvents events;
  SetUpReading(self, session, zip, events);
  TSynchRun run;
  {
    TReadTally tally(zip);
    try {
      run = RunSynch(zip, request, [&](const TSynchLeftOut& e) {
        session.Progress.Clear();
        LeftOut(self.Name, ShownSetEntry(e.Entry), e.Reason);
        ++events.Failed;
      });
    } catch (const std::exception& e) {
      session.Progress.Clear();
      recording.Finish(EndedRecord(recording, e, tally, events));
      return EngineFailure(self, e, events);
    }
    recording.Finish(recording.Run().Synchronize(run, tally));
  }
  session.Progress.Clear();
  Info("%s", CountMessage(run.Count, kWritten).c_str());
  return events.Failed == 0 ? kExitOK : kExitEntryFailed;
}

bool FindSetFile(const char* command, const std::string& given, TFoundSet& found, bool readOnly) {
  const TCommand self{command, "", "", nullptr};
  TSession session(readOnly);
  TSetRef ref;
  if (!FindSet(self, session, given, ref)) return false;
  found.Path = ref.Path;
  found.Name = ref.Name;
  return true;
}

bool IsSetName(const std::string& name) { return IsPlainSetName(name); }

std::string ShownSetEntry(const std::string& entry) { return Printable(platform::ShownEntry(entry)); }

std::string SetsFolder() { return platform::IncludeTrailingBackslash(platform::ProgramFolder()); }

int CmdTestArchiveOrSet(const std::vector<std::string>& args, const TCommand& self) {
  if (!args.empty() && args[0] == "--set") {
    return CmdTestSet(std::vector<std::string>(args.begin() + 1, args.end()), self);
  }
  return CmdTest(args, self);
}

}  // namespace kolvane::cli
