// The archive directory: entries kept in one of eight orders. The reader's own list is in
// physical order (disk, then offset), owns its entries and rejects a second entry at the
// same place; sorted views over it own nothing and accept equal keys.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/containers.h"
#include "format/zip_format.h"
#include "zip/zip_header.h"

namespace kolvane {

enum TZipSortMode : uint8_t {
  ByName,              // folder + name, ascending, letter case ignored
  ByFileName,          // name without folder
  ByDirectoryName,     // folder
  ByDate,              // newest first
  ByCompressedSize,    // largest first
  ByUnCompressedSize,  // largest first
  ByRate,              // highest compressed-to-original percentage first
  ByNone,              // physical order: disk, then offset of the local header
};

// ASCII case-insensitive comparison (a-z fold to upper case, other bytes by value, a proper
// prefix first): <0, 0 or >0.
int CompareText(std::string_view a, std::string_view b);
// The compressed size as a percentage of the uncompressed size, rounded half to even, at
// most 100; 0 when the uncompressed size is not positive.
int CompressionRate(const TZipHeaderInfo& entry);

class TSortedZip : public TSortedObjectList<TZipHeaderInfo> {
 public:
  TSortedZip(TDuplicates duplicates, TZipSortMode sortMode)
      : TSortedObjectList<TZipHeaderInfo>(duplicates), SortMode(sortMode) {
    Limit = zipfmt::kMaxDirectorySize;
  }
  explicit TSortedZip(TDuplicates duplicates) : TSortedZip(duplicates, ByNone) {}

  TZipSortMode SortMode;
  // ByName: names that differ only in letter case are two names (sorted next to each other),
  // as on every host file system but FAT; otherwise they are one name, as on Windows.
  bool CaseSensitiveNames = false;

  // key1 is the list's item, key2 the entry being placed. The date and size orders never
  // answer 0, so an entry goes after its equals and equal keys keep their order of arrival.
  int Compare(const TZipHeaderInfo* key1, const TZipHeaderInfo* key2) const override;
};

}  // namespace kolvane
