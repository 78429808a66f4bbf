// Extra fields and the Zip64 records: walking and replacing fields, the Zip64 field that a
// record builds from its values (present exactly when a value needs it), the Zip64 end
// record and locator, and the extended timestamp.
#include <gtest/gtest.h>

#include <string>

#include "base/streams.h"
#include "format/zip_extra.h"
#include "format/zip_format.h"
#include "zip/zip_header.h"

namespace kolvane {
namespace {

using namespace zipfmt;

std::string Field(uint16_t id, const std::string& data) { return MakeExtraField(id, data); }

uint32_t At32(const std::string& s, size_t at) { return GetLE32(reinterpret_cast<const uint8_t*>(s.data()) + at); }
uint16_t At16(const std::string& s, size_t at) { return GetLE16(reinterpret_cast<const uint8_t*>(s.data()) + at); }
uint64_t At64(const std::string& s, size_t at) { return GetLE64(reinterpret_cast<const uint8_t*>(s.data()) + at); }

TEST(ExtraFields, ReplaceKeepsEveryOtherByteAndItsOrder) {
  const std::string ut = Field(extra::kExtendedTimestamp, std::string("\x01\x10\x20\x30\x40", 5));
  const std::string ux = Field(extra::kInfoZipUnixNew, std::string("\x01\x04\xe8\x03\x00\x00\x04\xe8\x03\x00\x00", 11));
  const std::string aes = Field(extra::kAes, std::string("\x02\x00" "AE\x03\x08\x00", 7));
  const std::string z64old = Field(extra::kZip64, std::string(8, '\x7f'));
  const std::string z64new = Field(extra::kZip64, std::string(16, '\x01'));
  struct Row {
    const char* what;
    std::string extra;
    std::optional<std::string> data;
    std::string expected;
  } rows[] = {
      {"put in place of the old one", ut + z64old + aes, std::string(16, '\x01'), ut + z64new + aes},
      {"appended when there was none", ut + ux, std::string(16, '\x01'), ut + ux + z64new},
      {"taken out", ut + z64old + ux, std::nullopt, ut + ux},
      {"a second copy goes too", z64old + ut + z64old, std::nullopt, ut},
      {"nothing to take out", aes + ux, std::nullopt, aes + ux},
      // A tail that is not a field stays at the end, after a new field.
      {"a malformed tail is kept", ut + "EEE", std::string(16, '\x01'), ut + z64new + "EEE"},
      {"a field running past the end is a tail", ut + std::string("\x01\x00\x30\x00zz", 6), std::nullopt,
       ut + std::string("\x01\x00\x30\x00zz", 6)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::optional<std::string_view> data;
    if (r.data) data = *r.data;
    EXPECT_EQ(ReplaceExtraField(r.extra, extra::kZip64, data), r.expected);
  }
  EXPECT_EQ(ExtraFields(ut + ux + "EEE").size(), 2u);
  EXPECT_EQ(FindExtraField(ut + aes, extra::kAes)->size(), 7u);
  EXPECT_FALSE(FindExtraField(ut + "EEEEEEE", extra::kAes).has_value());
}

TEST(ExtraFields, ExtendedTimestamp) {
  EXPECT_EQ(ExtendedModTime(ExtendedTimeData(1700000000)), 1700000000);
  EXPECT_EQ(ExtendedModTime(ExtendedTimeData(-86400 * 365)), -86400 * 365);  // 1969: signed
  // Info-ZIP's local form with mtime and atime: the mtime comes first.
  EXPECT_EQ(ExtendedModTime(std::string("\x03\x01\x00\x00\x00\x02\x00\x00\x00", 9)), 1);
  EXPECT_FALSE(ExtendedModTime(std::string("\x02\x01\x00\x00\x00", 5)).has_value());  // atime only
  EXPECT_FALSE(ExtendedModTime(std::string("\x01\x01\x00", 3)).has_value());          // cut short
  EXPECT_TRUE(ExtendedTimeFits(0x7FFFFFFF));
  EXPECT_TRUE(ExtendedTimeFits(-0x80000000LL));
  // Past 2038 the 32 bits are unsigned, as Info-ZIP writes them, to 2106-02-07.
  EXPECT_TRUE(ExtendedTimeFits(0xFFFFFFFFLL));
  EXPECT_FALSE(ExtendedTimeFits(0x100000000LL));
  EXPECT_FALSE(ExtendedTimeFits(-0x80000001LL));
  EXPECT_EQ(ExtendedTimeData(0xFFFFFFFFLL), std::string("\x01\xFF\xFF\xFF\xFF", 5));
}

// The central header escapes exactly the fields that overflow, and the Zip64 field holds
// those values in APPNOTE order; reading gives the record back.
// The same 32 bits are 1969 or 2105 for Info-ZIP: the DOS date says which (1980, its
// earliest, for a time before 1970; 2038 and later for an unsigned time).
TEST(ExtraFields, ExtendedTimestampReadsBothFormsByTheDosDate) {
  struct Row {
    int64_t written;
    uint32_t dosYear;
  };
  for (const Row r : {Row{-14182940, 1980}, Row{2214202150, 2040}, Row{0xFFFFFFFFLL, 2106},
                      Row{0x7FFFFFFFLL, 2038}, Row{1700000000, 2023}}) {
    SCOPED_TRACE(r.written);
    TZipHeaderInfo h;
    h.LastModFileDateTime = ((r.dosYear - 1980) << 25) | (1u << 21) | (1u << 16);
    h.CentralExtra = Field(extra::kExtendedTimestamp, ExtendedTimeData(r.written));
    EXPECT_EQ(h.ModTimeUtc(), r.written);
  }
}

// Info-ZIP's Unix and Unicode fields as rows of data bytes: what each reads, and the short,
// foreign or stale forms that read as nothing.
TEST(ExtraFields, InfoZipUnixAndUnicodeFields) {
  const std::string times("\x10\x00\x00\x00\x00\xb4\x69\xd0", 8);  // mtime 0xd069b400 (2080)
  EXPECT_EQ(InfoZipUnixModTime(times), std::optional<int64_t>(0xd069b400));
  EXPECT_FALSE(InfoZipUnixModTime(times.substr(0, 7)));
  EXPECT_FALSE(InfoZipUnixOwner(times));
  const auto owner = InfoZipUnixOwner(times + std::string("\xd2\x04\x2e\x16", 4));
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->Uid, 1234u);
  EXPECT_EQ(owner->Gid, 5678u);

  struct Row {
    const char* Label;
    std::string Data;
    bool Reads;
    uint32_t Uid, Gid;
  } rows[] = {
      {"4-byte ids", std::string("\x01\x04\xe8\x03\x00\x00\x04\xe9\x03\x00\x00", 11), true, 1000, 1001},
      {"2-byte ids", std::string("\x01\x02\x01\x00\x02\x02\x00", 7), true, 1, 2},
      {"8-byte ids of 32-bit values", std::string("\x01\x08\x05", 3) + std::string(7, '\0') + "\x08\x06" + std::string(7, '\0'), true, 5, 6},
      {"an id past 32 bits", std::string("\x01\x08\x05\x00\x00\x00\x01", 7) + std::string(3, '\0') + "\x01\x06", false, 0, 0},
      {"version 2", std::string("\x02\x01\x05\x01\x06", 5), false, 0, 0},
      {"gid cut off", std::string("\x01\x01\x05\x02\x06", 5), false, 0, 0},
      {"empty", std::string(), false, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Label);
    const auto got = InfoZipUnixNewOwner(r.Data);
    ASSERT_EQ(got.has_value(), r.Reads);
    if (got) {
      EXPECT_EQ(got->Uid, r.Uid);
      EXPECT_EQ(got->Gid, r.Gid);
    }
  }

  const std::string unicode = std::string("\x01\x78\x56\x34\x12", 5) + "caf\xc3\xa9";
  EXPECT_EQ(UnicodeFieldText(unicode, 0x12345678), std::optional<std::string_view>("caf\xc3\xa9"));
  EXPECT_FALSE(UnicodeFieldText(unicode, 0x12345679));  // stands for another name
  EXPECT_FALSE(UnicodeFieldText("\x02" + unicode.substr(1), 0x12345678));
  EXPECT_FALSE(UnicodeFieldText(unicode.substr(0, 4), 0x12345678));
}

TEST(Zip64Records, CentralHeaderEscapesOnlyWhatOverflows) {
  struct Row {
    int64_t size, csize;
    uint64_t offset;
    int32_t disk;
    size_t fieldData;  // bytes of the Zip64 field's data, 0 for no field
  } rows[] = {
      {5, 3, 7, 0, 0},
      {0xFFFFFFFELL, 0xFFFFFFFELL, 0xFFFFFFFEULL, 0xFFFE, 0},  // the last values without Zip64
      {0xFFFFFFFFLL, 3, 7, 0, 8},                             // the escape value itself needs Zip64
      {5LL << 30, 3, 7, 0, 8},
      {5, 5LL << 30, 7, 0, 8},
      {5, 3, 6ULL << 30, 0, 8},
      {5, 3, 7, 70000, 4},
      {5LL << 30, 5LL << 30, 6ULL << 30, 70000, 28},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.size << " " << r.csize << " " << r.offset << " " << r.disk);
    TZipHeaderInfo h;
    h.SetFileName("big.bin");
    h.UncompressedSize = r.size;
    h.CompressedSize = r.csize;
    h.RelativeOffsetOfLocalHeader = r.offset;
    h.DiskNumberStart = r.disk;
    h.CentralExtra = Field(extra::kExtendedTimestamp, ExtendedTimeData(1234));
    TMemoryStream s;
    h.SaveCentralToStream(s);
    const std::string b(s.Bytes());
    ASSERT_EQ(b.size(), h.CentralRecordSize());
    const std::string extraBytes = b.substr(central::kSize + 7, At16(b, central::kExtraLength));
    auto field = FindExtraField(extraBytes, extra::kZip64);
    EXPECT_EQ(field.has_value(), r.fieldData != 0);
    if (field) {
      EXPECT_EQ(field->size(), r.fieldData);
    }
    EXPECT_EQ(At16(b, central::kVersionNeeded), r.fieldData ? 45 : 20);
    EXPECT_EQ(At32(b, central::kUncompressedSize) == kZip64Escape32, r.size >= 0xFFFFFFFFLL);
    EXPECT_TRUE(FindExtraField(extraBytes, extra::kExtendedTimestamp).has_value());

    s.SetPosition(0);
    TZipHeaderInfo back;
    ASSERT_TRUE(back.ReadCentralFromStream(s));
    EXPECT_EQ(back.UncompressedSize, r.size);
    EXPECT_EQ(back.CompressedSize, r.csize);
    EXPECT_EQ(back.RelativeOffsetOfLocalHeader, r.offset);
    EXPECT_EQ(back.DiskNumberStart, r.disk);
    EXPECT_EQ(back.ModTimeUtc(), 1234);
  }
}

// A local header with a Zip64 field escapes both sizes and carries both in the field, also
// when the writer asked for the field ahead of knowing the sizes.
TEST(Zip64Records, LocalHeaderCarriesBothSizes) {
  for (bool reserved : {false, true}) {
    TZipHeaderInfo h;
    h.SetFileName("f");
    h.UncompressedSize = reserved ? 10 : 5LL << 30;
    h.CompressedSize = 9;
    h.LocalZip64 = reserved;
    TMemoryStream s;
    h.SaveLocalToStream(s);
    const std::string b(s.Bytes());
    ASSERT_EQ(b.size(), h.LocalRecordSize());
    EXPECT_EQ(At16(b, local::kVersionNeeded), 45);
    EXPECT_EQ(At32(b, local::kUncompressedSize), kZip64Escape32);
    EXPECT_EQ(At32(b, local::kCompressedSize), kZip64Escape32);
    ASSERT_EQ(h.ExtraFieldLength, 20);
    EXPECT_EQ(At16(b, local::kSize + 1), extra::kZip64);
    EXPECT_EQ(At64(b, local::kSize + 1 + 4), static_cast<uint64_t>(h.UncompressedSize));
    EXPECT_EQ(At64(b, local::kSize + 1 + 12), 9u);
  }
  TZipHeaderInfo small;
  small.SetFileName("f");
  small.UncompressedSize = 10;
  EXPECT_EQ(small.LocalRecordSize(), local::kSize + 1);
}

TEST(Zip64Records, EndRecordGetsTheZip64RecordAndLocatorOnlyWhenNeeded) {
  TEndCentral small;
  small.TotalEntries = small.EntriesThisDisk = 65534;
  small.CentralOffset = 0xFFFFFFFEULL;
  small.CentralSize = 100;
  EXPECT_FALSE(small.NeedsZip64());
  EXPECT_EQ(small.EndCentralRecordSize(), 22u);

  TEndCentral big;
  big.TotalEntries = big.EntriesThisDisk = 70000;
  big.CentralOffset = 100;
  big.CentralSize = 200;
  ASSERT_TRUE(big.NeedsZip64());
  TMemoryStream s;
  s.WriteBuffer("0123456789", 10);
  big.SaveToStream(s);
  const std::string b(s.Bytes().substr(10));
  ASSERT_EQ(b.size(), big.EndCentralRecordSize());
  ASSERT_EQ(b.size(), 56u + 20u + 22u);
  EXPECT_EQ(At32(b, 0), kZip64EndCentralSignature);
  EXPECT_EQ(At64(b, zip64end::kRecordSize), 44u);
  EXPECT_EQ(At64(b, zip64end::kTotalEntries), 70000u);
  EXPECT_EQ(At64(b, zip64end::kEntriesThisDisk), 70000u);
  EXPECT_EQ(At64(b, zip64end::kCentralOffset), 100u);
  EXPECT_EQ(At64(b, zip64end::kCentralSize), 200u);
  EXPECT_EQ(At32(b, 56), kZip64EndLocatorSignature);
  EXPECT_EQ(At64(b, 56 + zip64locator::kEndRecordOffset), 10u);  // where the Zip64 record starts
  EXPECT_EQ(At32(b, 56 + zip64locator::kTotalDisks), 1u);
  const size_t end = 76;
  EXPECT_EQ(At32(b, end), kEndCentralSignature);
  EXPECT_EQ(At16(b, end + endcentral::kTotalEntries), 0xFFFF);  // escaped
  EXPECT_EQ(At32(b, end + endcentral::kCentralOffset), 100u);   // fits: kept
}

// On the last disk of a spanned or block set the Zip64 records carry the disk numbers: the
// end record's disk and the directory's first disk, and the locator the number of disks.
TEST(Zip64Records, ASpannedSetsZip64RecordsNameTheirDisks) {
  TEndCentral end;
  end.ThisDisk = 3;
  end.StartOfCentralDisk = 2;
  end.TotalEntries = 70000;
  end.EntriesThisDisk = 1000;
  end.CentralOffset = 512;
  end.CentralSize = 4096;
  TMemoryStream s;
  s.WriteBuffer("x", 1);
  end.SaveToStream(s);
  const std::string b(s.Bytes().substr(1));
  EXPECT_EQ(At32(b, zip64end::kThisDisk), 3u);
  EXPECT_EQ(At32(b, zip64end::kStartOfCentralDisk), 2u);
  EXPECT_EQ(At64(b, zip64end::kEntriesThisDisk), 1000u);
  EXPECT_EQ(At32(b, 56 + zip64locator::kEndRecordDisk), 3u);
  EXPECT_EQ(At64(b, 56 + zip64locator::kEndRecordOffset), 1u);  // on its own disk
  EXPECT_EQ(At32(b, 56 + zip64locator::kTotalDisks), 4u);
  EXPECT_EQ(At16(b, 76 + endcentral::kThisDisk), 3u);              // small enough: kept
  EXPECT_EQ(At16(b, 76 + endcentral::kEntriesThisDisk), 1000u);
  EXPECT_EQ(At16(b, 76 + endcentral::kTotalEntries), 0xFFFFu);
}

}  // namespace
}  // namespace kolvane
