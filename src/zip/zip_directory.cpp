/*
 * Orders archive entries for a sorted list: Compare picks the key by SortMode, and the sign of its
 * answer places an entry before or after another. Text orders ignore ASCII letter case, the date,
 * size and rate orders put the largest value first, and physical order is what is left when no
 * other key applies.
 */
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

int TSortedZip::Compare(const TZipHeaderInfo* key1, const TZipHeaderInfo* key2) const {
  const TZipHeaderInfo& a = *key1;
  const TZipHeaderInfo& b = *key2;
  switch (SortMode) {
    case ByName: {
      const int byText = CompareText(a.FullName(), b.FullName());
      // With CaseSensitiveNames a tie is settled by byte order, so Readme and README never compare
      // equal.
      return byText != 0 || !CaseSensitiveNames ? byText : a.FullName().compare(b.FullName());
    }
    case ByFileName:
      return CompareText(a.FileName(), b.FileName());
    case ByDirectoryName:
      return CompareText(a.Directory(), b.Directory());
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
