// A set's versions: every backup run that changed the set's archive leaves, beside it, a
// version archive holding the entries the run replaced or removed (their bytes as they were)
// and a record of what it added, replaced and removed, so that every earlier state can be
// rebuilt exactly, by this program or by hand with unzip.
//
// Destination folder D, archive D/NAME.zip (the current state):
//   D/NAME.versions/ID.zip   the version archive of one run; ID is the run's UTC time,
//                            YYYY-MM-DDTHHMMSSZ, with -2, -3, ... for further runs in the
//                            same second; IDs order the versions
//   D/NAME.versions/journal  present only while a run changes NAME.zip: what the next run
//                            needs to roll an interrupted one back
// Each version archive holds the record `.kolvane/version.json` (stored, never encrypted:
// it names only what the archives' directories already show in the clear).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "zip/write/raw_copy.h"
#include "zip/write/zip_writer.h"

namespace kolvane {

// The record entry of a version archive, as the archive stores it and in memory.
inline constexpr const char* kVersionRecordArchiveName = ".kolvane/version.json";
inline constexpr const char* kVersionRecordName = ".kolvane\\version.json";
// Beside it, the names the run added, each ended by a NUL, for a shell that undoes the run
// with unzip alone: unzip -p V.zip .kolvane/added | (cd out && xargs -0r rm -rf --).
inline constexpr const char* kVersionAddedName = ".kolvane\\added";
// The extension of the folder of version archives beside NAME.zip.
inline constexpr const char* kVersionsFolderExt = ".versions";
inline constexpr const char* kJournalName = "journal";

// D\NAME.versions\ (ending in '\') for the archive D\NAME.zip.
std::string VersionsFolder(const std::string& archive);
// D\NAME.versions\ID.zip.
std::string VersionArchivePath(const std::string& archive, const std::string& id);
// D\NAME.versions\journal.
std::string JournalPath(const std::string& archive);

// --- ids ---
// The id of a run at `utcSeconds`: "2027-01-04T030000Z".
std::string VersionIdAt(int64_t utcSeconds);
// Whether `text` is an id (with or without a "-N" suffix, N >= 2).
bool IsVersionId(const std::string& text);
// Orders ids: by their time, then by suffix (none, -2, -3, ..., -10, ...). <0, 0, >0.
int CompareVersionIds(const std::string& a, const std::string& b);
// The id of a new run at `utcSeconds`, after every id in `existing`: its own second's id,
// or the next suffix of the newest id when that is the same second or later (a clock set
// back never makes a new version sort before an older one).
std::string NewVersionId(int64_t utcSeconds, const std::vector<std::string>& existing);
// "2027-01-04T03:00:00Z", the ISO 8601 form of a UTC time.
std::string IsoUtcTime(int64_t utcSeconds);
// The UTC seconds of an ISO 8601 UTC time as IsoUtcTime writes it; nothing for other text.
std::optional<int64_t> ParseIsoUtcTime(const std::string& text);

// --- the record ---
// What one run changed and the totals of the state it left. Names are stored names in the
// archive's form ('/' between folders).
struct TVersionRecord {
  std::string Id;
  int64_t Time = 0;  // UTC seconds of the run
  std::vector<std::string> Added;     // names the run added (not in the state before it)
  std::vector<std::string> Replaced;  // names whose entry the run replaced
  std::vector<std::string> Removed;   // names the run took out
  int64_t Files = 0;  // entries of the state after the run
  int64_t Bytes = 0;  // their uncompressed bytes
  // The ids of dropped versions whose changes this archive took over when retention merged
  // them into it. An archive named here is dead, should a killed thinning have left it.
  std::vector<std::string> Merged;
};
std::string VersionRecordJson(const TVersionRecord& record);
// The stored entries that carry a record in its version archive: the JSON record and the
// NUL-ended list of what undoing the run deletes: the names it added, and each folder that
// came with them (no name of the state before the run lay in it), so that by hand, too, the
// state before comes back without folders it never had. `before`: the names of that state
// (archive form); the list is the added names alone when it is not given.
std::vector<TStoredEntry> VersionRecordEntries(const TVersionRecord& record,
                                               const std::vector<std::string>* before = nullptr);
// Raises Exception with a reason when the text is not such a record.
TVersionRecord ParseVersionRecord(const std::string& json);
// Reads the record of a version archive (its stored record entry, CRC checked). Raises
// Exception, EBadZipFile or the system's error when it cannot.
TVersionRecord ReadVersionRecord(const std::string& versionArchive);

// --- the list ---
struct TVersion {
  TVersionRecord Record;
  std::string Archive;  // its version archive
};
// Every version of the archive, oldest first (empty when there are none). Files in the
// folder that are not named by an id are passed over. A version archive whose record
// cannot be read raises, naming it: a state past it could not be rebuilt.
std::vector<TVersion> ListVersions(const std::string& archive);

// Where the entry of each name of state j (the state after versions[j]) is: the index of
// the version archive that holds it, or versions.size() for the current archive. For
// j = versions.size() - 1 every name of `current` comes from the current archive.
// `current` holds the names of the current archive, in the archive's form.
using TStateSources = std::unordered_map<std::string, size_t>;
TStateSources StateSources(const std::vector<TVersion>& versions, size_t j, const std::vector<std::string>& current);
// The same for one name: nothing when the name is not in state j.
std::optional<size_t> SourceOf(const std::vector<TVersion>& versions, size_t j, const std::string& name,
                               bool inCurrent);

// The latest version made at or before `utcSeconds`; nothing when every one is later.
std::optional<size_t> VersionAsOf(const std::vector<TVersion>& versions, int64_t utcSeconds);
// A local date or date and time as a user types it: "2027-01-03" (the end of that day),
// "2027-01-03 18:00" or "2027-01-03 18:00:30" (also with 'T'); UTC seconds, or nothing.
std::optional<int64_t> ParseLocalTime(const std::string& text);

// The ids of the version archives in the folder, unsorted (records not read).
std::vector<std::string> ListVersionIds(const std::string& archive);

// --- restoring a past state ---
// The restore of a past state: for each archive that holds some of its entries, their names
// (memory form), the current archive first.
struct TVersionRestorePlan {
  std::vector<std::pair<std::string, std::vector<std::string>>> Parts;
  int64_t Files = 0;
  int64_t Bytes = 0;  // as far as the records tell (the current archive's sizes are exact)
};
// The plan for state j of `archive` (ListVersions' versions): the names of that state that
// match one of `wanted` (patterns as restore takes them, letter case ignored; every name when
// empty). `current` is the current archive's directory. Raises Exception naming a pattern
// that matches no name of the state.
TVersionRestorePlan PlanVersionRestore(const std::string& archive, const std::vector<TVersion>& versions, size_t j,
                                       TZipReader& current, const std::vector<std::string>& wanted);
// Finds the version `id` ("latest" for the newest); nothing when there is none.
std::optional<size_t> FindVersion(const std::vector<TVersion>& versions, const std::string& id);
// When a backup of the archive was interrupted, rolls it back now (as the next backup would)
// so the archive can be read; the rolled-back run's id, "" when there was none. Raises
// Exception when a backup of the set is running.
std::string RecoverInterruptedRun(const std::string& archive);

// --- a backup run with versions ---
// The set option that turns versions off ("versions=off" in NAME.opt; "on" or nothing: on).
inline constexpr const char* kVersionsOption = "versions";
// Whether a backup of the set at `setPath` into `destination` keeps versions: on unless the
// set's option says off, and only for a folder on a fixed or network drive (a set that spans
// removable disks keeps its single archive).
bool VersionsEnabled(const std::string& setPath, const std::string& destination);

// The versions side of one backup run of the archive: the lock on the versions folder from
// Prepare to the end of the run, the roll-back of a run that was interrupted, compaction, and
// the writer's keeper, which writes the run's version archive. Raises Exception (with what
// to do) where a step cannot be done; the archive and its versions are then as they were.
class TSetVersions : public TUpdateKeeper {
 public:
  explicit TSetVersions(std::string archive);
  ~TSetVersions() override;

  // Takes the lock, rolls an interrupted run back and removes what killed runs left.
  void Prepare();
  // An archive with no version yet (made before versions, or by a run killed right after
  // creating it) gets a record-only version of its state, dated by the file; `zip` holds
  // the archive's directory.
  void EnsureBaseVersion(TZipReader& zip);
  // Compacts the archive when dead bytes are more than a third of it: the live entries,
  // each verified first (with the engine's password), copied raw into a fresh archive put
  // in its place. An entry that fails is left out and told to `onDamaged` (name, reason), so
  // that the run stores its file again. True when it compacted; `zip`'s directory is then
  // cleared and must be read again.
  bool CompactIfDue(TZipReader& zip, const std::function<void(const std::string&, const std::string&)>& onDamaged);
  // After a run that created the archive: version 1's record-only archive.
  void RecordCreated(TZipReader& zip);
  // The version the run made, else the newest one there is ("" when none).
  std::string VersionId() const;
  // The id of a run that was rolled back by Prepare ("" when none).
  const std::string& RolledBack() const { return rolledBack_; }
  // Set before the run, for tests: the run's time.
  int64_t Now;

  // TUpdateKeeper
  void Begin(const std::string& archive, int64_t oldLength) override;
  void Keep(const std::string& archive, const TUpdateChanges& changes) override;
  void Commit() override;
  void Abandon(bool restored) noexcept override;

 private:
  void WriteRecordOnly(TZipReader& zip, const std::string& id, int64_t time);

  std::string archive_;
  std::string folder_;
  platform::TFolderLock lock_;
  std::string id_;           // the id of this run's version
  bool made_ = false;        // its archive was written
  bool committed_ = false;
  std::string rolledBack_;
};

}  // namespace kolvane
