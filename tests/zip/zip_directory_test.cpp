// The directory's compact storage and its sorted views: entries kept in the list's own
// blocks and arena read back whole, copies of them outlive the list, and a view filled in
// one sort holds the order adding the entries one by one gives, ties included.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zip/zip_directory.h"

namespace kolvane {
namespace {

TZipHeaderInfo Entry(int i) {
  TZipHeaderInfo e;
  e.SetDirectory("dir" + std::to_string(i % 7));
  e.SetFileName("file" + std::to_string(i % 13) + std::string(static_cast<size_t>(i % 40), 'x') + ".txt");
  e.RelativeOffsetOfLocalHeader = static_cast<uint64_t>(i) * 100;
  e.LastModFileDateTime = 0x5A8C6B20u + static_cast<uint32_t>(i % 5);  // ties of dates
  e.CompressedSize = i % 3;                                              // and of sizes
  e.UncompressedSize = i % 4;
  if (i % 3 == 0) e.CentralExtra = std::string("\x55\x54\x05\x00\x01", 5) + std::to_string(i);
  if (i % 5 == 0) e.LocalExtra = "local" + std::to_string(i);
  return e;
}

TEST(ZipDirectoryTest, CompactEntriesReadBackWholeAndTheirCopiesOutliveTheList) {
  std::vector<TZipHeaderInfo> copies;
  {
    TSortedZip list(RejectDuplicates, ByNone);
    for (int i = 0; i < 10000; ++i) ASSERT_NE(list.AddCompact(Entry(i)), nullptr);
    // One out of order goes to its place.
    TZipHeaderInfo early = Entry(10000);
    early.RelativeOffsetOfLocalHeader = 50;
    ASSERT_NE(list.AddCompact(std::move(early)), nullptr);
    ASSERT_EQ(list.Count(), 10001);
    EXPECT_EQ(list.Items(1)->RelativeOffsetOfLocalHeader, 50u);
    for (int i = 0; i < 10000; i += 97) {
      const TZipHeaderInfo want = Entry(i);
      const TZipHeaderInfo& got = *list.Items(i == 0 ? 0 : i + 1);
      EXPECT_EQ(got.FullName(), want.FullName());
      EXPECT_EQ(got.FileName(), want.FileName());
      EXPECT_EQ(got.FileNameLength, want.FileNameLength);
      EXPECT_EQ(got.CentralExtra, want.CentralExtra.View());
      EXPECT_EQ(got.LocalExtra, want.LocalExtra.View());
      copies.push_back(got);
    }
    // A changed entry gets bytes of its own; the others keep theirs.
    list.Items(5)->SetFileName("renamed.txt");
    EXPECT_EQ(list.Items(5)->FullName(), "dir4\\renamed.txt");
    EXPECT_EQ(list.Items(6)->FullName(), Entry(5).FullName());
    // A place already taken is refused, as Add refuses it.
    EXPECT_ANY_THROW(list.AddCompact(Entry(3)));
  }
  for (size_t k = 0; k < copies.size(); ++k) EXPECT_EQ(copies[k].FullName(), Entry(static_cast<int>(k) * 97).FullName());
}

TEST(ZipDirectoryTest, AViewSortedAtOnceHasTheOrderOfAddingOneByOne) {
  std::vector<std::unique_ptr<TZipHeaderInfo>> entries;
  for (int i = 0; i < 300; ++i) entries.push_back(std::make_unique<TZipHeaderInfo>(Entry(i)));
  for (TZipSortMode mode : {ByName, ByFileName, ByDirectoryName, ByDate, ByCompressedSize, ByUnCompressedSize, ByRate}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TSortedZip added(AcceptDuplicates, mode), sorted(AcceptDuplicates, mode);
    added.DestroyObjects = sorted.DestroyObjects = false;
    std::vector<TZipHeaderInfo*> items;
    for (auto& e : entries) {
      added.Add(e.get());
      items.push_back(e.get());
    }
    sorted.TakeSorted(items);
    ASSERT_EQ(sorted.Count(), added.Count());
    for (int i = 0; i < added.Count(); ++i) ASSERT_EQ(sorted.Items(i), added.Items(i)) << i;
  }
}

}  // namespace
}  // namespace kolvane
