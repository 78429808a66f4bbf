// Archives made of another archive's entries, copied byte for byte: the version archives of
// a set and a compacted archive. Each entry's bytes from its local header through its data
// descriptor are copied unchanged (compressed and encrypted as they are, never decoded), so
// a copy is exactly as good as its source; only the new central directory is written anew,
// with the entries' new offsets and Zip64 where an offset, a size or the count needs it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/streams.h"
#include "zip/zip_header.h"

namespace kolvane {

// A small entry made from bytes in memory, stored (method 0) and not encrypted: a record the
// program itself reads back.
struct TStoredEntry {
  std::string Name;  // memory name ('\' between folders)
  std::string Data;
  int64_t ModTimeUtc = 0;  // seconds since 1970, UTC
};

// The bytes of `entry` in `archive` from its local header on: the local header with its own
// name and extra lengths, the data, and the data descriptor when the flags announce one (with
// or without its signature; 8-byte sizes when the local header has a Zip64 field). Raises
// EBadZipFile when no local header stands at the entry's offset.
int64_t RawEntryLength(TStream& archive, const TZipHeaderInfo& entry);

// Entries of one archive file to copy: records of its directory, in the order wanted.
struct TRawSource {
  std::string Archive;
  std::vector<TZipHeaderInfo> Entries;
};

// Writes the archive `target`: the entries of each source in turn, copied raw, then
// `stored`, then the directory and the end record with `comment`.
// It is written under a temporary name beside `target` (with the permissions `unixMode` when
// `target` is new), flushed to the disk and renamed over `target` durably, so `target` names
// either what it held before or the whole new archive. The source is only read, and may be
// open for writing elsewhere. Raises the stream's or the system's error; `target` is then as
// it was. The records of the new directory, in order, when `written` is given.
void WriteRawCopy(const std::vector<TRawSource>& sources, const std::vector<TStoredEntry>& stored,
                  const std::string& target, const std::string& comment = std::string(), uint32_t unixMode = 0600,
                  std::vector<TZipHeaderInfo>* written = nullptr);
// The same for one source.
inline void WriteRawCopy(const std::string& source, const std::vector<TZipHeaderInfo>& entries,
                         const std::vector<TStoredEntry>& stored, const std::string& target,
                         const std::string& comment = std::string(), uint32_t unixMode = 0600,
                         std::vector<TZipHeaderInfo>* written = nullptr) {
  WriteRawCopy({TRawSource{source, entries}}, stored, target, comment, unixMode, written);
}

}  // namespace kolvane
