#include "app/core/retention_run.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>

#include "app/core/set_options.h"
#include "app/core/text_file.h"
#include "base/errors.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "zip/read/zip_reader.h"
#include "zip/write/raw_copy.h"

namespace kolvane {

namespace {

constexpr const char* kJournalFirstLine = "kolvane retention journal 1";
constexpr const char* kRecordFolder = ".kolvane\\";  // the record entries of a version archive

void Step(const TThinningStep& step, int n) {
  if (step) step(n);
}

void DeleteVersionArchive(const std::string& path) {
  if (platform::FileExists(path) && !platform::DeleteFile(path)) platform::RaiseLastOSError(path);
}

void SyncVersionsFolder(const std::string& archive) {
  const std::string folder = VersionsFolder(archive);
  if (!platform::SyncFolder(folder)) platform::RaiseLastOSError(folder);
}

bool IsRecordEntry(const TZipHeaderInfo& e) { return e.FullName().rfind(kRecordFolder, 0) == 0; }

// The entries of a version archive other than its record, by their names in the archive's
// form ('/' between folders), as the records name them.
std::unordered_map<std::string, TZipHeaderInfo> EntriesOf(const std::string& versionArchive) {
  TZipReader reader;
  reader.SetZipName(versionArchive);
  reader.ReadZip();
  std::unordered_map<std::string, TZipHeaderInfo> entries;
  for (int32_t i = 0; i < reader.Count(); ++i) {
    const TZipHeaderInfo& e = reader.Entry(i);
    if (!IsRecordEntry(e)) entries.emplace(MemoryNameToArchive(e.FullName()), e);
  }
  return entries;
}

int64_t VersionArchiveBytes(const std::string& archive) {
  int64_t total = 0;
  for (const std::string& id : ListVersionIds(archive)) {
    const int64_t size = platform::FileSizeOf(VersionArchivePath(archive, id));
    if (size > 0) total += size;
  }
  return total;
}

// The new oldest version's archive keeps its record alone: the state before it is rebuilt
// by nothing now. Done only after every older archive is gone, so that no listed version
// ever needs what it held.
void EmptyOldest(const TVersion& oldest, const TThinningStep& step) {
  bool holdsEntries = false;
  {
    TZipReader reader;
    reader.SetZipName(oldest.Archive);
    reader.ReadZip();
    for (int32_t i = 0; i < reader.Count() && !holdsEntries; ++i) holdsEntries = !IsRecordEntry(reader.Entry(i));
  }
  if (!holdsEntries) return;
  WriteRawCopy(std::vector<TRawSource>{}, VersionRecordEntries(oldest.Record), oldest.Archive);
  Step(step, 6);
}

// Merges versions[k..m] into versions[m + 1] (see the header).
void MergeRun(const std::string& archive, const std::vector<TVersion>& versions, size_t k, size_t m,
              const TThinningStep& step) {
  std::vector<const TVersionRecord*> records;
  for (size_t j = k; j <= m + 1; ++j) records.push_back(&versions[j].Record);
  TMergePlan plan = PlanMerge(records);
  for (size_t j = k; j <= m; ++j) plan.Record.Merged.push_back(versions[j].Record.Id);

  // Each source's entries in the order they lie in it, so every source is read straight on.
  std::vector<TRawSource> sources;
  std::map<size_t, size_t> sourceOf;  // index into records -> index into sources
  std::vector<std::unordered_map<std::string, TZipHeaderInfo>> directories(records.size());
  std::vector<bool> read(records.size(), false);
  for (const auto& [name, index] : plan.Sources) {
    const TVersion& v = versions[k + index];
    if (!read[index]) {
      directories[index] = EntriesOf(v.Archive);
      read[index] = true;
    }
    const auto it = directories[index].find(name);
    if (it == directories[index].end())
      throw Exception(v.Archive + ": its record names " + name +
                      " but the archive does not hold it; no version was dropped (kolvane-cli test --set SET "
                      "--all-versions checks every version)");
    auto [at, fresh] = sourceOf.emplace(index, sources.size());
    if (fresh) sources.push_back(TRawSource{v.Archive, {}});
    sources[at->second].Entries.push_back(it->second);
  }
  for (TRawSource& s : sources)
    std::sort(s.Entries.begin(), s.Entries.end(), [](const TZipHeaderInfo& a, const TZipHeaderInfo& b) {
      return a.RelativeOffsetOfLocalHeader < b.RelativeOffsetOfLocalHeader;
    });

  std::string merging = "merge=";
  for (size_t j = k; j <= m; ++j) merging += (j == k ? "" : " ") + versions[j].Record.Id;
  WriteTextLines(RetentionJournalPath(archive), {kJournalFirstLine, merging, "into=" + versions[m + 1].Record.Id});
  Step(step, 1);
  // The merged archive takes V_{m+1}'s place in one rename: from here on its record says
  // that V_k..V_m are dead, so every reader already passes over them.
  WriteRawCopy(sources, VersionRecordEntries(plan.Record), versions[m + 1].Archive);
  Step(step, 2);
  for (size_t j = k; j <= m; ++j) {
    DeleteVersionArchive(versions[j].Archive);
    if (j == k) Step(step, 3);
  }
  SyncVersionsFolder(archive);
  Step(step, 4);
  DeleteVersionArchive(RetentionJournalPath(archive));
  SyncVersionsFolder(archive);
}

}  // namespace

std::string RetentionJournalPath(const std::string& archive) { return VersionsFolder(archive) + kRetentionJournalName; }

TMergePlan PlanMerge(const std::vector<const TVersionRecord*>& records) {
  // For each name: whether the state before the first of these runs held it (and which
  // archive holds that entry), and whether the state after the last one does.
  struct TName {
    bool Before = false;
    size_t Source = 0;
    bool After = false;
  };
  std::vector<std::string> order;
  std::unordered_map<std::string, TName> names;
  for (size_t j = 0; j < records.size(); ++j) {
    auto touch = [&](const std::string& name, bool before, bool after) {
      auto [it, first] = names.try_emplace(name);
      if (first) {
        order.push_back(name);
        it->second.Before = before;
        it->second.Source = j;
      }
      it->second.After = after;
    };
    for (const std::string& n : records[j]->Added) touch(n, false, true);
    for (const std::string& n : records[j]->Replaced) touch(n, true, true);
    for (const std::string& n : records[j]->Removed) touch(n, true, false);
  }
  TMergePlan plan;
  const TVersionRecord& target = *records.back();
  plan.Record.Id = target.Id;
  plan.Record.Time = target.Time;
  plan.Record.Files = target.Files;
  plan.Record.Bytes = target.Bytes;
  for (const std::string& name : order) {
    const TName& n = names[name];
    if (!n.Before && !n.After) continue;  // made and gone again within the runs merged
    if (!n.Before) {
      plan.Record.Added.push_back(name);
      continue;
    }
    (n.After ? plan.Record.Replaced : plan.Record.Removed).push_back(name);
    plan.Sources.emplace_back(name, n.Source);
  }
  return plan;
}

TThinning PlanRetention(const std::vector<TVersion>& versions, const TRetentionPolicy& policy, int64_t now) {
  std::vector<int64_t> times;
  for (const TVersion& v : versions) times.push_back(v.Record.Time);
  const std::vector<TKeepDecision> decisions = SelectVersionsToKeep(times, policy, now);
  TThinning plan;
  for (size_t i = 0; i < versions.size(); ++i) {
    TVersionChoice c;
    c.Id = versions[i].Record.Id;
    c.Time = versions[i].Record.Time;
    c.Keep = decisions[i].Keep;
    c.Reasons = decisions[i].Reasons;
    c.Size = std::max<int64_t>(0, platform::FileSizeOf(versions[i].Archive));
    if (!c.Keep) {
      plan.Dropped.push_back(c.Id);
      plan.Freed += c.Size;
    }
    plan.Versions.push_back(std::move(c));
  }
  return plan;
}

void FinishInterruptedThinning(const std::string& archive) {
  const std::string journal = RetentionJournalPath(archive);
  if (!platform::FileExists(journal)) return;
  // Whatever the journal says, the records decide: an archive named as merged by a newer
  // one is dead; if the merged archive never took its place, nothing is.
  std::vector<std::string> ids = ListVersionIds(archive);
  std::sort(ids.begin(), ids.end(),
            [](const std::string& a, const std::string& b) { return CompareVersionIds(a, b) < 0; });
  std::set<std::string> dead;
  for (const std::string& id : ids)
    for (const std::string& merged : ReadVersionRecord(VersionArchivePath(archive, id)).Merged)
      if (CompareVersionIds(merged, id) < 0) dead.insert(merged);
  for (const std::string& id : dead) DeleteVersionArchive(VersionArchivePath(archive, id));
  SyncVersionsFolder(archive);
  DeleteVersionArchive(journal);
  SyncVersionsFolder(archive);
}

void DropVersions(const std::string& archive, const std::vector<TVersion>& versions, const std::vector<bool>& keep,
                  const TThinningStep& step) {
  const size_t n = versions.size();
  if (n == 0) return;
  auto kept = [&](size_t i) { return i + 1 == n || (i < keep.size() && keep[i]); };
  size_t oldest = 0;
  while (!kept(oldest)) ++oldest;
  // The oldest first: their room is what a full disk needs soonest.
  if (oldest > 0) {
    for (size_t i = 0; i < oldest; ++i) {
      DeleteVersionArchive(versions[i].Archive);
      Step(step, 5);
    }
    SyncVersionsFolder(archive);
    EmptyOldest(versions[oldest], step);
  }
  for (size_t i = oldest + 1; i < n;) {
    if (kept(i)) {
      ++i;
      continue;
    }
    size_t m = i;
    while (!kept(m + 1)) ++m;
    MergeRun(archive, versions, i, m, step);
    i = m + 1;
  }
}

TThinning ApplyRetention(const std::string& archive, const TRetentionPolicy& policy, int64_t now,
                         const TThinningStep& step) {
  const std::vector<TVersion> versions = ListVersions(archive);
  TThinning plan = PlanRetention(versions, policy, now);
  if (plan.Dropped.empty()) return plan;
  const int64_t before = VersionArchiveBytes(archive);
  std::vector<bool> keep;
  for (const TVersionChoice& c : plan.Versions) keep.push_back(c.Keep);
  DropVersions(archive, versions, keep, step);
  plan.Freed = std::max<int64_t>(0, before - VersionArchiveBytes(archive));
  return plan;
}

std::vector<std::string> DropOldestVersions(const std::string& archive, size_t count, const TThinningStep& step) {
  const std::vector<TVersion> versions = ListVersions(archive);
  const size_t n = versions.size();
  const size_t drop = n > kVersionsKeptForRoom ? std::min(count, n - kVersionsKeptForRoom) : 0;
  std::vector<std::string> ids;
  if (drop == 0) return ids;
  std::vector<bool> keep(n, true);
  for (size_t i = 0; i < drop; ++i) {
    keep[i] = false;
    ids.push_back(versions[i].Record.Id);
  }
  DropVersions(archive, versions, keep, step);
  return ids;
}

std::optional<TRetentionPolicy> ReadSetRetentionPolicy(const std::string& setPath, std::string& error) {
  try {
    return RetentionPolicyOf(ReadSetOptions(setPath));
  } catch (const std::exception& e) {
    error = SetOptionsPath(setPath) + ": " + e.what() + "; no version is dropped until the policy is set again";
    return std::nullopt;
  }
}

TKeptBackup RunBackupKeepingVersions(TZipWriter& zip, const std::string& archive,
                                     const std::vector<std::string>& entries, bool overwrite,
                                     const std::optional<TRetentionPolicy>& policy, const std::string& policyError,
                                     const TThinningStep& step) {
  TKeptBackup kept;
  kept.Run = RunBackup(zip, archive, entries, overwrite, true);
  // A run that did not fit rolled itself back; the oldest versions make room for it. A run
  // that creates the archive has no versions to give.
  for (size_t batch = 1; !kept.Run.Written && kept.Run.Error.rfind(kDiskFullMessage, 0) == 0; batch *= 2) {
    std::vector<std::string> dropped;
    try {
      TSetVersions lock(archive);
      lock.Prepare();
      FinishInterruptedThinning(archive);
      dropped = DropOldestVersions(archive, batch, step);
    } catch (const std::exception& e) {
      kept.RetentionError = e.what();
      break;
    }
    if (dropped.empty()) break;
    kept.DroppedForRoom.insert(kept.DroppedForRoom.end(), dropped.begin(), dropped.end());
    kept.Run = RunBackup(zip, archive, entries, overwrite, true);
  }
  if (!kept.Run.Written) return kept;
  if (!policy) {
    kept.RetentionError = policyError;
    return kept;
  }
  try {
    TSetVersions lock(archive);
    lock.Prepare();
    FinishInterruptedThinning(archive);
    kept.Dropped = ApplyRetention(archive, *policy, static_cast<int64_t>(std::time(nullptr)), step).Dropped;
  } catch (const std::exception& e) {
    kept.RetentionError = e.what();
  }
  return kept;
}

}  // namespace kolvane
