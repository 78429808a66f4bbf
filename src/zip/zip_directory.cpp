#include "zip/zip_directory.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/datetime.h"
#include "zip/zip_utils.h"

namespace kolvane {

namespace {

// A stored date-time that does not convert counts as 0.
platform::TDateTime EntryDate(const TZipHeaderInfo& e) {
  platform::TDateTime value = 0;
  if (!platform::TryDosDateTimeToDateTime(e.LastModFileDateTime, value)) value = 0;
  return value;
}

}  // namespace

int CompareText(std::string_view a, std::string_view b) { return CompareIgnoreAsciiCase(a, b); }

int CompressionRate(const TZipHeaderInfo& e) {
  if (e.UncompressedSize <= 0) return 0;
  // 1 byte of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38; an entry that grew when packed
  // is held at 100.
  int64_t rate = RoundHalfEven(static_cast<double>(e.CompressedSize) * 100.0 / e.UncompressedSize);
  return static_cast<int>(std::min<int64_t>(rate, 100));
}

TZipHeaderInfo* TSortedZip::AddCompact(TZipHeaderInfo&& entry) {
  if (pool_.empty() || pool_.back()->Used == pool_.back()->Capacity)
    pool_.push_back(std::make_unique<TPoolBlock>(pool_.empty() ? 64 : std::min<size_t>(pool_.back()->Capacity * 2, 4096)));
  TPoolBlock& block = *pool_.back();
  TZipHeaderInfo* kept = new (block.At(block.Used)) TZipHeaderInfo(std::move(entry));
  ++block.Used;
  kept->pooled_ = true;
  kept->MoveBytesTo(arena_);
  // A directory is read in its own order: each entry usually goes last, found so with one
  // comparison instead of a search.
  if (Count() > 0 && Count() < Limit && Compare(Items(Count() - 1), kept) < 0) {
    InsertAt(Count(), kept);
    return kept;
  }
  const int before = Count();
  Add(kept);
  return Count() == before ? nullptr : kept;
}

void TSortedZip::TakeSorted(std::vector<TZipHeaderInfo*> items) {
  if (Count() != 0) RaiseListError(kListIndexError);
  // Compare(b, a) > 0 is "a goes before b" in every order. Add puts a new item before its
  // equals where Compare can say 0, and after them where it never does (date and sizes).
  const bool arrivalOrder = SortMode == ByDate || SortMode == ByCompressedSize || SortMode == ByUnCompressedSize;
  if (!arrivalOrder) std::reverse(items.begin(), items.end());
  std::stable_sort(items.begin(), items.end(),
                   [this](const TZipHeaderInfo* a, const TZipHeaderInfo* b) { return Compare(b, a) > 0; });
  if (SortMode != ByNone && Duplicates == RejectDuplicates)
    for (size_t i = 1; i < items.size(); ++i)
      if (Compare(items[i - 1], items[i]) == 0) RaiseListError(kDuplicateError);
  SetCapacity(static_cast<int>(std::min<size_t>(items.size(), static_cast<size_t>(Limit))));
  for (TZipHeaderInfo* item : items) InsertAt(Count(), item);
}

int TSortedZip::Compare(const TZipHeaderInfo* key1, const TZipHeaderInfo* key2) const {
  const TZipHeaderInfo& a = *key1;
  const TZipHeaderInfo& b = *key2;
  switch (SortMode) {
    case ByName: {
      const int byText = CompareText(a.FullNameView(), b.FullNameView());
      return byText != 0 || !CaseSensitiveNames ? byText : a.FullNameView().compare(b.FullNameView());
    }
    case ByFileName:
      return CompareText(a.FileNameView(), b.FileNameView());
    case ByDirectoryName:
      return CompareText(a.DirectoryView(), b.DirectoryView());
    case ByDate:
      return EntryDate(b) > EntryDate(a) ? 1 : -1;
    case ByCompressedSize:
      return b.CompressedSize > a.CompressedSize ? 1 : -1;
    case ByUnCompressedSize:
      return b.UncompressedSize > a.UncompressedSize ? 1 : -1;
    case ByRate:
      return CompressionRate(b) - CompressionRate(a);
    case ByNone:
      break;
  }
  if (a.DiskNumberStart != b.DiskNumberStart) return a.DiskNumberStart - b.DiskNumberStart;
  if (a.RelativeOffsetOfLocalHeader == b.RelativeOffsetOfLocalHeader) return 0;
  return a.RelativeOffsetOfLocalHeader > b.RelativeOffsetOfLocalHeader ? 1 : -1;
}

}  // namespace kolvane
