// The archive directory: entries kept in one of eight orders. The reader's own list is in
// physical order (disk, then offset), owns its entries and rejects a second entry at the
// same place; sorted views over it own nothing and accept equal keys.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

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
  ~TSortedZip() override { FreeAll(); }

  // Adds an entry the list keeps in its own storage, as a directory read from an archive
  // does: the records side by side in large blocks, their names and extra fields in one
  // arena (about 100 bytes an entry where each entry of its own took nearly three times
  // that). The entry in the list, or null when it was not taken (an ignored duplicate); a
  // rejected duplicate raises as Add does. The entries stay until the list goes.
  TZipHeaderInfo* AddCompact(TZipHeaderInfo&& entry);
  // Fills an empty list with `items` in its order, as adding them one by one would (equal
  // keys of the name and rate orders newest first, of the date and size orders in their
  // order of arrival), in n log n steps where adding them takes n squared.
  void TakeSorted(std::vector<TZipHeaderInfo*> items);
  // Entries in the list's own storage are freed with it, the others as the list frees them.
  void FreeItem(TZipHeaderInfo* item) override {
    if (item && !item->pooled_) TSortedObjectList<TZipHeaderInfo>::FreeItem(item);
  }

  TZipSortMode SortMode;
  // ByName: names that differ only in letter case are two names (sorted next to each other),
  // as on every host file system but FAT; otherwise they are one name, as on Windows.
  bool CaseSensitiveNames = false;

  // key1 is the list's item, key2 the entry being placed. The date and size orders never
  // answer 0, so an entry goes after its equals and equal keys keep their order of arrival.
  int Compare(const TZipHeaderInfo* key1, const TZipHeaderInfo* key2) const override;

 private:
  // Records in blocks that double from 64 records to 4096, constructed in place (new[]
  // aligns for any record); the arena is declared first, so it outlives the records whose
  // bytes it holds.
  struct TPoolBlock {
    explicit TPoolBlock(size_t capacity)
        : Bytes(new unsigned char[capacity * sizeof(TZipHeaderInfo)]), Capacity(capacity) {}
    TPoolBlock(const TPoolBlock&) = delete;
    TPoolBlock& operator=(const TPoolBlock&) = delete;
    ~TPoolBlock() {
      for (size_t i = 0; i < Used; ++i) At(i)->~TZipHeaderInfo();
    }
    TZipHeaderInfo* At(size_t i) { return reinterpret_cast<TZipHeaderInfo*>(Bytes.get()) + i; }
    std::unique_ptr<unsigned char[]> Bytes;
    size_t Capacity;
    size_t Used = 0;
  };
  TByteArena arena_;
  std::vector<std::unique_ptr<TPoolBlock>> pool_;
};

}  // namespace kolvane
