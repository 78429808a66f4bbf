#include "zip/write/change_check.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "codec/crc32.h"
#include "format/zip_extra.h"
#include "format/zip_format.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/plain_file.h"

namespace kolvane {

namespace {
constexpr char kSignature[4] = {'K', 'V', 'c', 'h'};
constexpr uint8_t kVersion = 1;
constexpr size_t kValues = 5;
constexpr size_t kDataSize = sizeof kSignature + 2 + kValues * 8;

std::string ChangeRecordData(const TChangeRecord& record) {
  uint8_t data[kDataSize];
  std::memcpy(data, kSignature, sizeof kSignature);
  data[4] = kVersion;
  data[5] = 0;  // flags
  const uint64_t values[kValues] = {static_cast<uint64_t>(record.Size), static_cast<uint64_t>(record.ModifiedNs),
                                    static_cast<uint64_t>(record.ChangedNs), record.Inode, record.Device};
  for (size_t i = 0; i < kValues; ++i) zipfmt::PutLE64(data + 6 + 8 * i, values[i]);
  return std::string(reinterpret_cast<const char*>(data), sizeof data);
}

}  // namespace

std::optional<TChangeRecord> FindChangeRecord(std::string_view centralExtra) {
  const std::optional<std::string_view> field = FindExtraField(centralExtra, zipfmt::extra::kChangeRecord);
  if (!field || field->size() < kDataSize || std::memcmp(field->data(), kSignature, sizeof kSignature) != 0 ||
      static_cast<uint8_t>((*field)[4]) != kVersion)
    return std::nullopt;
  const auto* p = reinterpret_cast<const uint8_t*>(field->data());
  TChangeRecord r;
  r.Size = static_cast<int64_t>(zipfmt::GetLE64(p + 6));
  r.ModifiedNs = static_cast<int64_t>(zipfmt::GetLE64(p + 14));
  r.ChangedNs = static_cast<int64_t>(zipfmt::GetLE64(p + 22));
  r.Inode = zipfmt::GetLE64(p + 30);
  r.Device = zipfmt::GetLE64(p + 38);
  return r;
}

std::string WithChangeRecord(std::string_view centralExtra, const TChangeRecord& record) {
  const std::string data = ChangeRecordData(record);
  return ReplaceExtraField(centralExtra, zipfmt::extra::kChangeRecord, std::string_view(data));
}

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

int64_t ModifiedNs(const platform::TFileStatus& status) {
  return status.MTime * kNsPerSecond + status.MTimeNsec;
}

// The bytes an entry of this file holds: a link's target, a folder's nothing, a file's data.
int64_t DataSize(const platform::TFileStatus& status) {
  if (status.IsLink) return static_cast<int64_t>(status.LinkTarget.size());
  return status.IsDirectory ? 0 : status.Size;
}

// The CRC-32 of what the entry would hold now; nothing when the file cannot be read whole.
std::optional<uint32_t> CurrentCrc(const std::string& file, const platform::TFileStatus& status) {
  if (status.IsLink) return Crc32(0, status.LinkTarget.data(), status.LinkTarget.size());
  if (status.IsDirectory) return 0u;
  const std::optional<std::string> host = platform::ToHostPath(file);
  platform::TPlainReader reader;
  if (!host || !reader.Open(*host)) return std::nullopt;
  uint32_t reg = kCrcInit;
  static constexpr int64_t kChunk = 256 * 1024;
  std::string buffer(kChunk, '\0');
  for (;;) {
    const int64_t got = reader.Read(buffer.data(), kChunk);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    reg = CrcUpdate(reg, buffer.data(), static_cast<size_t>(got));
  }
  return ~reg;
}

// The CRC-32 an entry vouches for; nothing for WinZip AE-2, which does not store it.
std::optional<uint32_t> EntryCrc(const TZipHeaderInfo& entry) {
  if (entry.IsAesEncrypted() && entry.CRC32 == 0 && entry.UncompressedSize != 0) return std::nullopt;
  return entry.CRC32;
}

// An entry without a record: size and time, any difference either way.
bool StatusDiffers(const platform::TFileStatus& status, const TZipHeaderInfo& entry) {
  if (DataSize(status) != entry.UncompressedSize) return true;
  if (const std::optional<int64_t> utc = entry.ModTimeUtc()) return status.MTime != *utc;
  return platform::UnixToDosDateTime(status.MTime) != entry.LastModFileDateTime;
}

}  // namespace

int64_t RacyWindowNs(const TChangeRecord& record) {
  const bool fine = record.ModifiedNs % kNsPerSecond != 0 || record.ChangedNs % kNsPerSecond != 0;
  return fine ? kFineRacyWindowNs : kRacyWindowNs;
}

bool IsRacyRecord(const TChangeRecord& record, int64_t archiveWrittenNs) {
  // Every write sets the status-change time, so it is the latest of the two.
  const int64_t last = std::max(record.ModifiedNs, record.ChangedNs);
  return archiveWrittenNs == std::numeric_limits<int64_t>::min() || archiveWrittenNs - last < RacyWindowNs(record);
}

TChangeRecord ChangeRecordOf(const platform::TFileStatus& status) {
  TChangeRecord r;
  r.Size = DataSize(status);
  r.ModifiedNs = ModifiedNs(status);
  r.ChangedNs = status.CTimeNs;
  r.Inode = status.Inode;
  r.Device = status.Device;
  return r;
}

TChangeVerdict FileChangedSinceEntry(const std::string& file, const TZipHeaderInfo& entry,
                                     const TChangeContext& context) {
  TChangeVerdict changed;
  const std::optional<platform::TFileStatus> status = platform::FileStatus(file, context.FollowLinks);
  if (!status) return changed;
  // A link where a file was, or the other way round, is another thing altogether.
  if (status->IsLink != entry.IsSymLink()) return changed;

  const std::optional<TChangeRecord> record = FindChangeRecord(entry.CentralExtra);
  const TChangeRecord seen = ChangeRecordOf(*status);
  bool contentsNeeded = context.Test == ctContents;
  if (record) {
    if (!(seen == *record)) return changed;
    contentsNeeded = contentsNeeded || IsRacyRecord(*record, context.ArchiveWrittenNs);
  } else {
    if (StatusDiffers(*status, entry)) return changed;
    contentsNeeded = true;
  }
  if (contentsNeeded && context.Test != ctStatusOnly && !status->IsDirectory) {
    const std::optional<uint32_t> want = EntryCrc(entry);
    // Without a CRC to compare, a racy record or an explicit check cannot vouch: store again.
    // An entry of an earlier version without a record is taken on its size and time.
    if (!want && (record || context.Test == ctContents)) return changed;
    if (want) {
      const std::optional<uint32_t> crc = CurrentCrc(file, *status);
      if (!crc || *crc != *want) return changed;
      // Changed while it was read: the next run finds another status and stores it.
      const std::optional<platform::TFileStatus> after = platform::FileStatus(file, context.FollowLinks);
      if (!after || !(ChangeRecordOf(*after) == seen)) return changed;
    }
  }
  TChangeVerdict kept{false, std::nullopt};
  if (!record && context.Test != ctStatusOnly) kept.NewRecord = seen;
  return kept;
}

}  // namespace kolvane
