// Thinning a set's versions: the versions a policy no longer keeps are dropped, and every
// version kept stays exactly restorable.
//
// Dropping the oldest versions deletes their archives, oldest first; the new oldest version's
// own entries (the state before it, which nothing rebuilds any more) are then emptied out of
// its archive, its record kept. A run of middle versions k..m is merged into the kept version
// m+1 after them: for each name, the oldest of V_k..V_{m+1} that touched it says what state
// k-1 held (its entry, or "added": absent), and the merged archive replaces V_{m+1} under
// V_{m+1}'s id with a record that names k..m as merged; then V_k..V_m are deleted. The
// journal NAME.versions/retention.journal stands from before the merged archive is renamed
// into place until the old archives are gone, and a version named in a newer one's `merged`
// list is dead (the version list passes over it), so a thinning stopped at any instant leaves
// every kept version restorable and is finished by the next one.
//
// Everything here expects the versions folder's lock (TSetVersions::Prepare) to be held.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/engine_setup.h"
#include "app/core/retention.h"
#include "app/core/versions.h"

namespace kolvane {

inline constexpr const char* kRetentionJournalName = "retention.journal";
// D\NAME.versions\retention.journal.
std::string RetentionJournalPath(const std::string& archive);

// A version and what the policy says of it.
struct TVersionChoice {
  std::string Id;
  int64_t Time = 0;
  bool Keep = true;
  unsigned Reasons = 0;  // TKeepReason bits
  int64_t Size = 0;      // its version archive's bytes
};

struct TThinning {
  std::vector<TVersionChoice> Versions;  // every version, oldest first
  std::vector<std::string> Dropped;      // the ids dropped (or to be dropped), oldest first
  int64_t Freed = 0;                     // bytes the version archives took less afterwards
};

// Called with the number of each step a thinning reaches (1: journal written, 2: merged
// archive in place, 3: the first old archive deleted, 4: all deleted; 5: an oldest version
// deleted, 6: the new oldest emptied), so that a test can stop the program there.
using TThinningStep = std::function<void(int)>;

// What the policy keeps of these versions at `now`; nothing is changed.
TThinning PlanRetention(const std::vector<TVersion>& versions, const TRetentionPolicy& policy, int64_t now);

// Finishes a thinning that was stopped: the versions named as merged into a newer one are
// deleted, and the journal. Nothing to do (and nothing read) when there is no journal.
void FinishInterruptedThinning(const std::string& archive);

// Drops each version whose `keep` is false (the newest is always kept). Raises Exception
// (or the system's error) on failure; what was done up to then is complete and consistent.
void DropVersions(const std::string& archive, const std::vector<TVersion>& versions, const std::vector<bool>& keep,
                  const TThinningStep& step = {});

// Plans and drops what the policy does not keep.
TThinning ApplyRetention(const std::string& archive, const TRetentionPolicy& policy, int64_t now,
                         const TThinningStep& step = {});

// Dropping for room never leaves fewer versions than this.
inline constexpr size_t kVersionsKeptForRoom = 2;
// Drops up to `count` of the oldest versions, never going below kVersionsKeptForRoom; the
// ids dropped, oldest first.
std::vector<std::string> DropOldestVersions(const std::string& archive, size_t count, const TThinningStep& step = {});

// The record of a merge and where each entry comes from. `records` are those of V_k..V_m
// and last of V_{m+1}, oldest first.
struct TMergePlan {
  TVersionRecord Record;  // V_{m+1}'s id, time and totals; the changes from state k-1
  // For each name whose state k-1 entry the merged archive holds: the index (into
  // `records`) of the archive it is copied from.
  std::vector<std::pair<std::string, size_t>> Sources;
};
TMergePlan PlanMerge(const std::vector<const TVersionRecord*>& records);

// A backup run of a set that keeps versions, with its retention: when the run fails for want
// of room, the oldest versions are dropped (1, then 2, 4, ... at a time, never below
// kVersionsKeptForRoom) and it runs again; after a completed run the policy thins the
// versions. `policy` is nothing when the set's policy cannot be read (nothing is then
// dropped for it, and RetentionError says why).
struct TKeptBackup {
  TBackupRun Run;
  std::vector<std::string> DroppedForRoom;  // versions dropped to make room, oldest first
  std::vector<std::string> Dropped;         // versions the policy dropped after the run
  std::string RetentionError;               // why the versions were not thinned ("" when they were)
};
TKeptBackup RunBackupKeepingVersions(TZipWriter& zip, const std::string& archive,
                                     const std::vector<std::string>& entries, bool overwrite,
                                     const std::optional<TRetentionPolicy>& policy, const std::string& policyError,
                                     const TThinningStep& step = {});

// The set's policy from its options file; nothing, and `error` saying why, when it cannot be
// read.
std::optional<TRetentionPolicy> ReadSetRetentionPolicy(const std::string& setPath, std::string& error);

}  // namespace kolvane
