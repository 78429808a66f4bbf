// The update rule: whether a file named by an archive's entry is stored again. It is the
// one place that decides it, for zip's update and freshen and for every backup, so that what
// counts as a changed file is the same whichever way the archive is written.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/plain_file.h"
#include "platform/file_status.h"
#include "zip/zip_header.h"

namespace kolvane {

// What the entry writer saw of a file as it read it, kept in the entry's central extra field
// (zipfmt::extra::kChangeRecord) so that the next update can tell a changed file from an
// unchanged one without reading it: its size, its modification and status-change times to
// the nanosecond, its inode and its device. The status-change time cannot be set back by any
// program, so an edit whose modification time was put back is still seen; a new inode is a
// file put in the old one's place (mv, cp -p, tar x) whatever its times say.
//
// Layout (little-endian): signature "KVch", version 1, flags (none yet), then size, mtime
// ns, ctime ns, inode, device (8 bytes each). The record holds nothing of the moment it was
// made, so the same files give the same archive bytes whenever they are zipped.
using TChangeRecord = platform::TFileIdentity;

// The record in a central extra field, or nothing when it has none (or one of another
// version or program, which is ignored).
std::optional<TChangeRecord> FindChangeRecord(std::string_view centralExtra);
// `centralExtra` with its record replaced by `record` (added when it had none).
std::string WithChangeRecord(std::string_view centralExtra, const TChangeRecord& record);

// How hard an update looks at a file whose entry it could keep.
enum TChangeTest : uint8_t {
  // What the file's status says, and its contents where the entry's record cannot vouch for
  // them (no record, or a file changed just before the archive was written). The default.
  ctRecorded = 0,
  // Also compare the file's CRC-32 with the entry's every time (backup --check-contents).
  ctContents = 1,
  // The status only, never reading a file: a guess of what an update will store (the order
  // work is handed to the compressing threads in), where being wrong costs only time.
  ctStatusOnly = 2,
};

// A file changed less than one time step of its file system before its archive was written
// could change again within that step and keep every value of its record; its contents
// decide. Times with nanoseconds come from the kernel's coarse clock, which moves every tick
// (1 to 10 ms); times in whole seconds may come from a file system that keeps two (FAT).
inline constexpr int64_t kRacyWindowNs = 2'000'000'000;
inline constexpr int64_t kFineRacyWindowNs = 20'000'000;

struct TChangeContext {
  TChangeTest Test = ctRecorded;
  bool FollowLinks = false;
  // When the archive holding the entry was last written (its modification time, ns);
  // unknown, every record counts as made just before it.
  int64_t ArchiveWrittenNs = std::numeric_limits<int64_t>::min();
};

struct TChangeVerdict {
  bool Changed = true;
  // For a kept entry that had no record: the record it should carry from now on.
  std::optional<TChangeRecord> NewRecord;
};

// Whether `file` (a Windows path) has changed since `entry` was made from it. With a record
// (what the entry writer saw: size, modification and status-change times to the nanosecond,
// inode, device) any difference is a change, an older time too. An entry made without one
// (by another program, or before records were kept) is compared by size and time (any
// difference), then by contents where its CRC is known. A file that cannot be looked at
// counts as changed: the attempt to read it then keeps the old entry.
TChangeVerdict FileChangedSinceEntry(const std::string& file, const TZipHeaderInfo& entry,
                                     const TChangeContext& context);

// The time step a record's file system keeps its times in, as far as the record tells.
int64_t RacyWindowNs(const TChangeRecord& record);
// Whether a record may leave a change unseen: its file changed within RacyWindowNs of the
// moment its archive was written.
bool IsRacyRecord(const TChangeRecord& record, int64_t archiveWrittenNs);

// The record of a file as the entry writer stores it.
TChangeRecord ChangeRecordOf(const platform::TFileStatus& status);

}  // namespace kolvane
