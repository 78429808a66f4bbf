#include "app/core/engine_setup.h"

#include <exception>

#include "app/core/operations.h"
#include "app/core/settings.h"
#include "app/core/versions.h"
#include "app/core/backup_set.h"
#include "app/core/set_options.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/scope_guard.h"
#include "platform/volumes.h"
#include "zip/zip_errors.h"

namespace kolvane {

void ConfigureBackupWriter(TZipWriter& zip) {
  zip.SortMode = ByFileName;
  zip.RecreateDirs = true;
  zip.PackLevel = 7;
  zip.SetStorePaths(true);
  zip.SetStoreVolumes(true);
  zip.StoreFolders = true;
  zip.MultiZipInfo().MultiMode = mmSpan;
  zip.CompressThreads = ReadCompressThreads();
  zip.SplitBigFiles = ReadSplitBigFiles();
  // The reader's copies of the multi-disk values follow MultiZipInfo only once loaded.
  zip.Loaded();
}

void SkipHiddenFile(TObject*, const std::string&, TZipHeaderInfo& ZipHeader, bool& Skip) {
  // The low byte of the external attributes is the file's DOS attribute byte.
  Skip = (ZipHeader.ExternalFileAttributes & platform::faHidden) != 0;
}

std::optional<TRefusal> CheckBackupDestination(const std::string& destination, const std::string& home) {
  const bool reachable = platform::SetCurrentDir(destination);
  platform::SetCurrentDir(home);
  if (reachable) return std::nullopt;
  // The folder is named, as the user knows it: which one is missing is the first question.
  return TRefusal{"Backup Directory Not Found",
                  destination == kFloppyDestination
                      ? "Please insert floppy disk in drive A:\\."
                      : "Unable to access backup directory " + platform::ShownPath(destination) + ".",
                  true};
}

std::optional<TRefusal> CheckArchiveStillThere(const std::string& setPath, const std::string& archive) {
  // On a removable drive disks come and go: a span asks for the disk it needs, and a new
  // archive kept in the temporary folder is put back by the writer.
  if (setPath.empty() || platform::GetDriveType(archive) == platform::DriveType::Removable ||
      platform::FileExists(archive))
    return std::nullopt;
  std::optional<std::string> written;
  try {
    written = ReadSetOptions(setPath).Get(kArchiveWrittenKey);
  } catch (const std::exception&) {
    return std::nullopt;  // unreadable options hold no record; the backup finds its own way
  }
  if (!written || !EqualsIgnoreAsciiCase(*written, archive)) return std::nullopt;
  const std::string folder = platform::ExtractFilePath(archive);
  return TRefusal{kBackupDiskTitle,
                  "The last backup of this set wrote its archive " + platform::ShownPath(archive) + ", and " +
                      platform::ShownPath(folder) + " no longer holds it. Is the backup disk connected? Connect it "
                      "and back up again, or start a new archive there (kolvane-cli backup SET --new).",
                  true};
}

void RecordArchiveWritten(const std::string& setPath, const std::string& archive) {
  if (setPath.empty()) return;
  try {
    TSetOptions options = ReadSetOptions(setPath);
    if (options.Get(kArchiveWrittenKey) == archive) return;
    options.Set(kArchiveWrittenKey, archive);
    WriteSetOptions(setPath, options);
  } catch (const std::exception&) {
    // The backup is written; only the next run's check of a missing disk goes without.
  }
}

namespace {

// An archive under the set's name that cannot be read: with `overwrite` the new archive
// replaces it (true); otherwise the run stops with a message that says what is wrong and
// how to go on (false), and the file is left as it is.
bool ReplaceUnreadableArchive(TZipWriter& zip, const std::string& archive, const std::string& reason,
                              bool overwrite, TBackupRun& run) {
  zip.ClearZip();
  if (overwrite) {
    zip.ReplaceUnreadable = true;
    return true;
  }
  run.Unreadable = true;
  run.Error = "The archive \"" + archive + "\" is damaged or incomplete (" + reason +
              ") and cannot be updated; it was left as it is. Back up with \"Overwrite\" "
              "(kolvane-cli backup SET --overwrite) to replace it with a new archive, or move it away.";
  return false;
}

// Encryption covers the whole set. The password given must open the archive's encrypted
// entries (a wrong one is refused before anything is written: entries under two passwords
// would open under neither); an archive whose files are not all as the set now wants them
// (encryption turned on or off) has every entry written again. False when refused.
bool CoversTheWholeSet(TZipWriter& zip, TBackupRun& run) {
  const bool encrypting = !zip.Password.empty();
  bool mixed = false;
  int32_t probe = -1;
  for (int32_t i = 0; i < zip.Count(); ++i) {
    const TZipHeaderInfo& e = zip.Entry(i);
    if (e.FileName().empty()) continue;  // a folder's entry holds no data
    const bool encrypted = e.IsEncrypted();
    mixed = mixed || encrypted != encrypting;
    if (encrypted && probe < 0) probe = i;
  }
  if (encrypting && probe >= 0 && !zip.FileIsOK(probe) && zip.FailureReason() == kReasonWrongPassword) {
    zip.ClearZip();
    run.Updated = false;
    run.Error = "wrong password for the set";
    return false;
  }
  if (mixed) zip.ZipAction = zaReplace;
  return true;
}

}  // namespace

TBackupRun RunBackup(TZipWriter& zip, const std::string& archive, const std::vector<std::string>& entries,
                     bool overwrite, bool versions) {
  TBackupRun run;
  std::optional<TSetVersions> kept;
  const TScopeGuard noKeeper([&zip] { zip.Versions = nullptr; });
  zip.FilesList().clear();
  zip.ZipAction = overwrite ? zaReplace : zaUpdate;
  const TScopeGuard resetReplace([&zip] { zip.ReplaceUnreadable = false; });
  // The run's own listener; whatever the caller had is put back afterwards.
  TFileLeftOutEvent saved = zip.OnFileLeftOut;
  const TScopeGuard listenerBack([&zip, &saved] { zip.OnFileLeftOut = std::move(saved); });
  zip.OnFileLeftOut = [&run, &saved](TObject* sender, const std::string& name, TLeftOutReason reason,
                                     const std::string& detail) {
    run.LeftOut.push_back({name, LeftOutText(reason, reason == loVetoed ? kHiddenLeftOut : detail),
                           IsLeftOutByRule(reason), IsLeftOutByRule(reason) && reason != loVetoed});
    if (saved) saved(sender, name, reason, detail);
  };
  try {
    // Before anything looks at the archive: a new one a killed update left stranded may be
    // the only copy there is.
    run.Recovered = zip.RecoverStrandedArchive(archive);
    if (versions) {
      kept.emplace(archive);
      kept->Prepare();
      run.RolledBack = kept->RolledBack();
    }
    if (platform::FileExists(archive)) {
      run.Updated = true;
      // The writer refuses to rebuild a single-disk archive while spanning; reading the
      // directory sets the mode the archive really has.
      zip.ClearZip();
      zip.SetZipName(archive);
      try {
        zip.ReadZip();
      } catch (const EIncompleteZip& e) {
        // On a removable disk this is usually one disk of a spanned set, not damage: the
        // last disk is asked for, as before, and nothing is replaced.
        if (platform::GetDriveType(archive) == platform::DriveType::Removable) throw;
        run.Updated = false;
        if (!ReplaceUnreadableArchive(zip, archive, e.what(), overwrite, run)) return run;
      } catch (const EBadZipFile& e) {
        run.Updated = false;
        if (!ReplaceUnreadableArchive(zip, archive, e.what(), overwrite, run)) return run;
      }
    }
    if (run.Updated && !CoversTheWholeSet(zip, run)) return run;
    if (kept && run.Updated) {
      kept->EnsureBaseVersion(zip);
      // Compaction is housekeeping: one that fails (a full disk) leaves the archive as it was
      // and the run goes on without it.
      bool reread = false;
      try {
        reread = kept->CompactIfDue(zip, [&run](const std::string& name, const std::string& reason) {
          run.Damaged.push_back({name, reason, false});
        });
      } catch (const std::exception&) {
        reread = true;
      }
      if (reread) {
        zip.SetZipName(archive);
        zip.ReadZip();
      }
      // An entry found damaged is never carried on: where compaction did not drop it, the
      // test's mark makes the update drop it and store its file again.
      for (const TLeftOutFile& d : run.Damaged)
        for (int32_t i = 0; i < zip.Count(); ++i)
          if (zip.FullName(i) == d.Name) zip.FileIsOK(i);
    }
    zip.SetZipName(archive);
    zip.SetFilesList(entries);
    zip.Versions = kept ? &*kept : nullptr;
    run.Count = zip.Zip();
    run.Written = true;
    if (kept && !run.Updated) {
      // The archive is complete; without version 1's record the next run dates the archive
      // as its first version instead, so a failure here costs nothing.
      try {
        kept->RecordCreated(zip);
      } catch (const std::exception&) {
      }
    }
    if (kept) run.Version = kept->VersionId();
  } catch (const EUserCanceled& e) {
    zip.ClearZip();
    run.Count = 0;
    run.Halted = true;
    run.Error = e.what();
  } catch (const std::exception& e) {
    zip.ClearZip();
    run.Count = 0;
    run.Error = e.what();
    if (run.Error.empty()) run.Error = "the archive could not be written";
  }
  return run;
}

std::string BackupResultMessage(const TBackupRun& run) {
  if (!run.Recovered.empty()) {
    TBackupRun rest = run;
    rest.Recovered.clear();
    return run.Recovered + " " + BackupResultMessage(rest);
  }
  std::string text = CountMessage(run.Count, kBackedUp);
  // An archive that could not be read is told on its own, with what to do.
  if (run.Count > 0 || run.Unreadable) return text;
  if (run.Halted) return text + " The backup was stopped before it was complete.";
  if (!run.Written) return text + " The backup failed: " + run.Error;
  bool failures = false;
  for (const TLeftOutFile& f : run.LeftOut) failures = failures || !f.ByRule;
  if (failures) return text + " Nothing new could be stored; the list of files left out says why.";
  if (run.Updated) return text + " Nothing changed since the last backup.";
  if (!run.LeftOut.empty()) return text + " Every file the set names was left out; the list says why.";
  return text + " No file matches the set's entries.";
}

}  // namespace kolvane
