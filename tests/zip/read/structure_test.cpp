// The directory's structure checks: an end record whose count hides entries, entries whose
// data overlap (the overlapping-entries zip bomb), a directory that is not where the end
// record says (a piece of another program's volume set), the longest archive comment.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/sandbox.h"
#include "zip/read/reader_support.h"
#include "zip/zip_errors.h"
#include "format/zip_format.h"
#include "zip/read/zip_reader.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::BuildZip;
using testing::Put16;
using testing::Put32;
using testing::RunCommand;
using testing::ShellQuote;

using testing::CentralOf;
using testing::HiddenEntry;
using testing::OverlappingEntries;
using testing::WithEnd;
constexpr size_t kEnd = 22;

// The same archive cut in front: the directory and end record are whole, the entries gone.
std::string CutInFront() {
  std::string zip = BuildZip({{"a.txt", std::string(3000, 'a')}, {"b.txt", std::string(3000, 'b')}});
  return zip.substr(4000);
}

struct TStructureRow {
  const char* Label;
  std::string (*Make)();
  const char* Error;
};

class StructureTest : public testing::Sandbox, public ::testing::WithParamInterface<TStructureRow> {};

TEST_P(StructureTest, IsRefusedWithItsReason) {
  const TStructureRow& row = GetParam();
  WriteHostFile("C/in.zip", row.Make());
  TZipReader zip;
  zip.SetZipName("C:\\in.zip");
  try {
    zip.ReadZip();
    FAIL() << "read with " << zip.Count() << " entries";
  } catch (const EBadZipFile& e) {
    EXPECT_EQ(e.Message, row.Error);
  }
  EXPECT_EQ(zip.Count(), 0);
  // Nothing is extracted either.
  zip.SetZipName("C:\\in.zip");
  zip.SetDestDir("C:\\out");
  zip.DoAll = true;
  EXPECT_THROW(zip.UnZip(), EBadZipFile);
  EXPECT_FALSE(fs::exists(HostPath("C/out/a.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StructureTest,
    ::testing::Values(
        TStructureRow{"overlapping entries", OverlappingEntries,
                      "The data of a.txt overlaps b.txt (an overlapping-entries zip bomb or a damaged archive): "
                      "nothing is extracted."},
        TStructureRow{"count hides an entry", HiddenEntry,
                      "The end record counts 2 entries, but the central directory holds more: the archive is "
                      "damaged."},
        TStructureRow{"cut in front", CutInFront,
                      "The archive's directory lists 2 entries, but only 0 are in this file: the archive is "
                      "truncated, or this is one piece of a split archive (join the pieces first)."}),
    [](const ::testing::TestParamInfo<TStructureRow>& info) {
      std::string n = info.param.Label;
      for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// The bomb's own shape at scale: 2,000 entries over one shared kernel, found in one pass
// over the sorted offsets.
class StructureScaleTest : public testing::Sandbox {};

TEST_F(StructureScaleTest, ManyOverlappingEntriesAreRefused) {
  std::string body = BuildZip({{"kernel", std::string(100000, 'k'), true}});
  const std::string central = CentralOf(body);
  const std::string data = body.substr(0, body.size() - kEnd - central.size());
  std::string all;
  for (int i = 0; i < 2000; ++i) {
    std::string c = central;
    // Each header claims a different start inside the kernel's local header and data.
    const uint32_t offset = static_cast<uint32_t>(i);
    for (int k = 0; k < 4; ++k)
      c[zipfmt::central::kLocalHeaderOffset + k] = static_cast<char>((offset >> (8 * k)) & 0xFF);
    all += c;
  }
  WriteHostFile("C/bomb.zip",
                    WithEnd(data + all, 2000, static_cast<uint32_t>(all.size()), static_cast<uint32_t>(data.size())));
  TZipReader zip;
  zip.SetZipName("C:\\bomb.zip");
  EXPECT_THROW(zip.ReadZip(), EBadZipFile);
}

class VolumePieceTest : public testing::Sandbox {};

// Regression: the last piece of a 7-Zip volume set listed 6 of its 29 entries and tested
// "All files check OK.".
TEST_F(VolumePieceTest, APieceOfA7ZipVolumeSetIsRefused) {
  std::string text;
  for (int i = 0; i < 40000; ++i) text += std::to_string(i * 7919 % 10007) + (i % 13 ? " " : "\n");
  for (int i = 0; i < 12; ++i) WriteHostFile("C/src/f" + std::to_string(i) + ".txt", text.substr(i * 1000));
  ASSERT_EQ(RunCommand("cd " + ShellQuote(HostPath("C/src")) + " && 7zz a -tzip -mx=0 -v64k " +
                       ShellQuote(HostPath("C/vol.zip")) + " ."),
            0);
  auto piece = [](int n) {
    char ext[16];
    std::snprintf(ext, sizeof ext, "%03d", n);
    return std::string("vol.zip.") + ext;
  };
  int last = 1;
  while (fs::exists(HostPath("C/" + piece(last + 1)))) ++last;
  ASSERT_GT(last, 2);
  TZipReader zip;
  zip.SetZipName("C:\\" + piece(last));
  try {
    zip.ReadZip();
    FAIL() << "listed " << zip.Count() << " entries";
  } catch (const EBadZipFile& e) {
    EXPECT_NE(e.Message.find("one piece of a split archive"), std::string::npos) << e.Message;
  }
  // The first piece leads to the last one, and is refused the same way.
  zip.SetZipName("C:\\vol.zip.001");
  EXPECT_THROW(zip.ReadZip(), EBadZipFile);
  // Joined, the pieces are one sound archive.
  ASSERT_EQ(RunCommand("cat " + ShellQuote(HostPath("C/vol.zip")) + ".0* > " + ShellQuote(HostPath("C/joined.zip"))),
            0);
  zip.SetZipName("C:\\joined.zip");
  zip.ReadZip();
  EXPECT_EQ(zip.Count(), 12);
  for (int i = 0; i < zip.Count(); ++i) EXPECT_TRUE(zip.FileIsOK(i)) << zip.FullName(i);
}

// The last piece of the raw volume set in the test data (sharpcompress's Zip.deflate.split).
TEST_F(VolumePieceTest, ThePeersLastRawPieceIsRefused) {
  fs::copy_file(testing::TestDataPath("peers/sc-Zip.deflate.split.006"), HostPath("C/piece.zip"));
  TZipReader zip;
  zip.SetZipName("C:\\piece.zip");
  EXPECT_THROW(zip.ReadZip(), EBadZipFile);
  EXPECT_EQ(zip.Count(), 0);
}

}  // namespace
}  // namespace kolvane
