// The archive records: every field through a stream and back, the name encoding, the
// date-time repair rule, the end-record search, bad input, the sort orders, and the
// central directories of archives other programs made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/sandbox.h"
#include "codec/crc32.h"
#include "base/streams.h"
#include "zip/zip_directory.h"
#include "format/zip_format.h"
#include "zip/zip_header.h"

namespace kolvane {
namespace {

using zipfmt::PutLE16;
using zipfmt::PutLE32;

// An MS-DOS date-time from its fields (second2 = seconds / 2), no range checks.
constexpr uint32_t Dos(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                       uint32_t minute, uint32_t second2) {
  // The fields are packed from the low bits up with widths 5, 6, 5, 5, 4 and 7, so Dos(2020, 5,
  // 17, 13, 45, 10) gives 0x50B16DAA. Nothing is masked: a value that is invalid but still fits
  // its width, such as hour 25 or month 0, goes through as it is, which the repair tests need. A
  // value too wide for its field would spill into the next one, and the seven year bits reach from
  // 1980 to 2107.
  return second2 | (minute << 5) | (hour << 11) | (day << 16) | (month << 21) |
         ((year - 1980) << 25);
}

// A central header as another program would write it, field by field.
std::string CentralBytes(const std::string& name, uint16_t extra = 0, uint16_t comment = 0,
                         uint32_t dosTime = Dos(2020, 5, 17, 13, 45, 10)) {
  // The writes below cover all 46 bytes (the last is four bytes at 42), so no byte of the
  // uninitialised buffer reaches the result.
  uint8_t h[46];
  PutLE32(h + 0, 0x02014b50);    // signature
  PutLE16(h + 4, 0x0314);        // made by: Unix, 2.0
  PutLE16(h + 6, 20);            // needed
  PutLE16(h + 8, 0x0008);        // flags: data descriptor
  PutLE16(h + 10, 8);            // deflated
  PutLE32(h + 12, dosTime);      // time, date
  PutLE32(h + 16, 0xCAFEBABE);   // CRC-32
  PutLE32(h + 20, 1234);         // compressed size
  PutLE32(h + 24, 5678);         // uncompressed size
  PutLE16(h + 28, static_cast<uint16_t>(name.size()));
  PutLE16(h + 30, extra);        // extra field length
  PutLE16(h + 32, comment);      // comment length
  PutLE16(h + 34, 3);            // disk number start
  PutLE16(h + 36, 1);            // internal attributes: text
  // 0x81A4 is octal 100644, a regular file with mode rw-r--r--.
  PutLE32(h + 38, 0x81A40020);   // external: Unix mode in the high half, DOS archive bit
  PutLE32(h + 42, 0x00012345);   // local header offset
  // The string is built from pointer and length because the header contains zero bytes. As many
  // 'E' and 'C' bytes follow as the two length fields state, so the record is consistent and a
  // test can tell extra field from comment.
  return std::string(reinterpret_cast<char*>(h), 46) + name + std::string(extra, 'E') +
         std::string(comment, 'C');
}

// A local header, field by field.
std::string LocalBytes(const std::string& name, uint16_t extra = 0,
                       uint32_t dosTime = Dos(2001, 2, 3, 4, 5, 6)) {
  // A local header has no made-by field, so from the flags on each field sits two bytes earlier
  // than in the central one. The values differ from those of CentralBytes, so a reader that used
  // the wrong layout would show it.
  uint8_t h[30];
  PutLE32(h + 0, 0x04034b50);   // signature
  PutLE16(h + 4, 10);           // needed
  PutLE16(h + 6, 0x0001);       // flags: encrypted
  PutLE16(h + 8, 0);            // stored
  PutLE32(h + 10, dosTime);     // time, date
  PutLE32(h + 14, 0x11223344);  // CRC-32
  PutLE32(h + 18, 77);          // compressed size
  PutLE32(h + 22, 65);          // uncompressed size
  PutLE16(h + 26, static_cast<uint16_t>(name.size()));
  PutLE16(h + 28, extra);       // extra field length
  return std::string(reinterpret_cast<char*>(h), 30) + name + std::string(extra, 'E');
}

// An end record, field by field, with `comment` after it and its stated length.
std::string EndBytes(uint16_t thisDisk, uint16_t entries, uint32_t size, uint32_t offset,
                     const std::string& comment, int statedLength = -1) {
  // With statedLength left at -1 the record states the real size of the comment. Any value from 0
  // up is written instead, which lets a test state more bytes than follow.
  uint8_t h[22];
  PutLE32(h + 0, 0x06054b50);  // signature
  PutLE16(h + 4, thisDisk);    // this disk
  PutLE16(h + 6, 1);           // disk of the central directory
  PutLE16(h + 8, entries);     // entries on this disk
  PutLE16(h + 10, entries);    // total entries
  PutLE32(h + 12, size);       // central directory size
  PutLE32(h + 16, offset);     // central directory offset
  // The field is 16 bits wide, so 65,535 bytes is the longest comment that can be stated
  // truthfully here.
  PutLE16(h + 20, static_cast<uint16_t>(statedLength < 0 ? comment.size() : statedLength));
  return std::string(reinterpret_cast<char*>(h), 22) + comment;
}

// A record with every field away from its default.
TZipHeaderInfo FullRecord() {
  // The date is the highest valid one, so the repair made while reading leaves it alone and a
  // round trip can compare it exactly. The setters keep FileNameLength in step: "Data\Sub\" and
  // "report.doc" give 9 + 10 = 19. ExtraFieldLength and CentralHeaderOffset are left at their
  // defaults; a test that needs them sets them itself.
  TZipHeaderInfo h;
  h.VersionMadeBy = 0x0B17;
  h.VersionNeededToExtract = 10;
  h.GeneralPurposeBitFlag = 0x0009;
  h.CompressionMethod = 6;
  h.LastModFileDateTime = Dos(2024, 12, 31, 23, 59, 29);
  h.CRC32 = 0x89ABCDEF;
  h.CompressedSize = 0xFFFFFFFE;  // the largest size the 32-bit field holds without Zip64
  h.UncompressedSize = 0x7FFFFFFF;
  h.DiskNumberStart = 0xFFFE;
  // Zero is the non-default value here, since a cleared record has 1.
  h.InternalFileAttributes = 0;
  h.ExternalFileAttributes = 0xA5A5A521;
  h.RelativeOffsetOfLocalHeader = 0xDEADBEEF;
  h.SetDirectory("Data\\Sub");
  h.SetFileName("report.doc");
  h.SetFileComment("an entry comment");
  return h;
}

// The fields both headers carry.
void ExpectSameFixedFields(const TZipHeaderInfo& a, const TZipHeaderInfo& b) {
  // Only what a local header can hold as well is compared. The extra field length is in both
  // headers but is left out, because the local and the central extra field are separate and may
  // differ in size.
  EXPECT_EQ(a.VersionNeededToExtract, b.VersionNeededToExtract);
  EXPECT_EQ(a.GeneralPurposeBitFlag, b.GeneralPurposeBitFlag);
  EXPECT_EQ(a.CompressionMethod, b.CompressionMethod);
  EXPECT_EQ(a.LastModFileDateTime, b.LastModFileDateTime);
  EXPECT_EQ(a.CRC32, b.CRC32);
  EXPECT_EQ(a.CompressedSize, b.CompressedSize);
  EXPECT_EQ(a.UncompressedSize, b.UncompressedSize);
  EXPECT_EQ(a.FileNameLength, b.FileNameLength);
  EXPECT_EQ(a.Directory(), b.Directory());
  EXPECT_EQ(a.FileName(), b.FileName());
}

// --- defaults and setters ---

TEST(ZipHeaderInfo, DefaultsAndClear) {
  // Starting from a filled record makes the checks below show that Clear resets the fields, which
  // a freshly built record could not show.
  TZipHeaderInfo h = FullRecord();
  h.Selected = true;
  h.TestState = 2;
  h.Clear();
  EXPECT_EQ(h.VersionMadeBy, 20);
  EXPECT_EQ(h.VersionNeededToExtract, 20);
  EXPECT_EQ(h.GeneralPurposeBitFlag, 0);
  EXPECT_EQ(h.CompressionMethod, 8);
  EXPECT_EQ(h.LastModFileDateTime, 0u);
  EXPECT_EQ(h.CRC32, 0xFFFFFFFFu);
  EXPECT_EQ(h.CompressedSize, 0);
  EXPECT_EQ(h.UncompressedSize, 0);
  EXPECT_EQ(h.FileNameLength, 0);
  EXPECT_EQ(h.ExtraFieldLength, 0);
  EXPECT_EQ(h.FileCommentLength, 0);
  EXPECT_EQ(h.DiskNumberStart, 0);
  EXPECT_EQ(h.InternalFileAttributes, 1);
  EXPECT_EQ(h.ExternalFileAttributes, 32u);
  EXPECT_EQ(h.RelativeOffsetOfLocalHeader, 0u);
  EXPECT_EQ(h.CentralHeaderOffset, 0u);
  EXPECT_EQ(h.FileName(), "");
  EXPECT_EQ(h.Directory(), "");
  EXPECT_FALSE(h.FileComment().has_value());
  EXPECT_FALSE(h.Selected);
  EXPECT_EQ(h.TestState, 0);
}

// FileNameLength counts folder and file name together, and each setter must refresh it without
// losing the other part: 5 for "a.txt", 5 + 8 = 13 once "dir\sub\" is set, and 5 again when the
// folder is emptied.
TEST(ZipHeaderInfo, NameSettersKeepTheLength) {
  TZipHeaderInfo h;
  h.SetFileName("a.txt");
  EXPECT_EQ(h.FileNameLength, 5);
  h.SetDirectory("dir\\sub");  // no trailing '\': one is appended
  EXPECT_EQ(h.Directory(), "dir\\sub\\");
  EXPECT_EQ(h.FileNameLength, 13);
  // An empty folder must stay empty. Appending the '\' here too would turn a file without a folder
  // into one under a root.
  h.SetDirectory("");
  EXPECT_EQ(h.Directory(), "");
  EXPECT_EQ(h.FileNameLength, 5);
  h.SetFileComment("note");
  EXPECT_EQ(h.FileCommentLength, 4);
  // Setting an empty comment leaves no text at all, not an empty one, so has_value() tells whether
  // there is a comment to write.
  h.SetFileComment("");
  EXPECT_EQ(h.FileCommentLength, 0);
  EXPECT_FALSE(h.FileComment().has_value());
}

// --- through a stream and back ---

TEST(ZipHeaderInfo, CentralRoundTripKeepsEveryField) {
  // The record takes 46 + 19 + 16 = 81 bytes for fixed part, name and comment, so with the
  // six-byte prefix the stream ends at 87.
  TZipHeaderInfo written = FullRecord();
  TMemoryStream s;
  s.WriteBuffer("prefix", 6);  // the header does not start at 0
  written.SaveCentralToStream(s);
  EXPECT_EQ(s.Size(), 6 + static_cast<int64_t>(written.CentralRecordSize()));
  // The name goes out in archive form.
  EXPECT_EQ(s.Bytes().substr(6 + 46, 19), "Data/Sub/report.doc");

  s.SetPosition(6);
  TZipHeaderInfo read;
  // Set beforehand so that the check further down proves that reading clears the mark.
  read.Selected = true;
  ASSERT_TRUE(read.ReadCentralFromStream(s));
  // The reader passes over the comment without loading it. That leaves the stream at the next
  // central header, so a directory can be read in a plain loop.
  EXPECT_EQ(s.Position(), s.Size());  // past name and comment
  ExpectSameFixedFields(written, read);
  EXPECT_EQ(read.VersionMadeBy, written.VersionMadeBy);
  EXPECT_EQ(read.FileCommentLength, written.FileCommentLength);
  EXPECT_EQ(read.DiskNumberStart, written.DiskNumberStart);
  EXPECT_EQ(read.InternalFileAttributes, written.InternalFileAttributes);
  EXPECT_EQ(read.ExternalFileAttributes, written.ExternalFileAttributes);
  EXPECT_EQ(read.RelativeOffsetOfLocalHeader, written.RelativeOffsetOfLocalHeader);
  EXPECT_EQ(read.CentralHeaderOffset, 6u);
  EXPECT_FALSE(read.FileComment().has_value());  // read on demand, not here
  EXPECT_FALSE(read.Selected);
  EXPECT_EQ(s.Bytes().substr(6 + 46 + 19), "an entry comment");
}

TEST(ZipHeaderInfo, LocalRoundTripKeepsItsFields) {
  // Saving a local header also changes the record: it stores the stream position in
  // RelativeOffsetOfLocalHeader and the size of LocalExtra in ExtraFieldLength. The central header
  // written later depends on that offset.
  TZipHeaderInfo written = FullRecord();
  written.LocalExtra = "xyz";  // not a well-formed field: kept as it is all the same
  TMemoryStream s;
  s.SetSize(100);
  s.SetPosition(100);
  written.SaveLocalToStream(s);
  EXPECT_EQ(written.RelativeOffsetOfLocalHeader, 100u);  // set before writing
  EXPECT_EQ(written.ExtraFieldLength, 3);
  EXPECT_EQ(s.Size(), 100 + 30 + 19 + 3);
  EXPECT_EQ(s.Bytes().substr(100 + 30 + 19), "xyz");

  s.SetPosition(100);
  // The target starts out filled, so the zeros expected below for fields a local header lacks must
  // come from the read. They are not the defaults either: VersionMadeBy becomes 0, where Clear
  // gives 20.
  TZipHeaderInfo read = FullRecord();
  ASSERT_TRUE(read.ReadLocalFromStream(s));
  // Unlike the central reader, this one stops after the name. Whoever wants the entry's data must
  // still pass over ExtraFieldLength bytes, three in this case.
  EXPECT_EQ(s.Position(), 100 + 30 + 19);  // before the extra field
  ExpectSameFixedFields(written, read);
  EXPECT_EQ(read.ExtraFieldLength, 3);
  EXPECT_EQ(read.VersionMadeBy, 0);
  EXPECT_EQ(read.FileCommentLength, 0);
  EXPECT_EQ(read.DiskNumberStart, 0);
  EXPECT_EQ(read.InternalFileAttributes, 0);
  EXPECT_EQ(read.ExternalFileAttributes, 0u);
  EXPECT_EQ(read.CentralHeaderOffset, 0u);
  EXPECT_EQ(read.RelativeOffsetOfLocalHeader, 100u);
  EXPECT_FALSE(read.FileComment().has_value());
}

// The bytes on disk sit at the APPNOTE's offsets (checked against a header built by hand).
TEST(ZipHeaderInfo, CentralBytesAreTheFormat) {
  // The input is laid out by hand, so an error made alike in the reader and the writer, which a
  // round trip would hide, shows up here.
  TMemoryStream in(CentralBytes("d/f.txt"));
  TZipHeaderInfo h;
  ASSERT_TRUE(h.ReadCentralFromStream(in));
  EXPECT_EQ(h.VersionMadeBy, 0x0314);
  EXPECT_EQ(h.GeneralPurposeBitFlag, 8);
  // The flags are 8, that is bit 3 alone: a data descriptor follows the data. Encryption is bit 0,
  // which is clear.
  EXPECT_TRUE(h.HasDataDescriptor());
  EXPECT_FALSE(h.IsEncrypted());
  EXPECT_EQ(h.CRC32, 0xCAFEBABEu);
  EXPECT_EQ(h.CompressedSize, 1234);
  EXPECT_EQ(h.UncompressedSize, 5678);
  EXPECT_EQ(h.DiskNumberStart, 3);
  EXPECT_EQ(h.ExternalFileAttributes, 0x81A40020u);
  EXPECT_EQ(h.RelativeOffsetOfLocalHeader, 0x12345u);
  TMemoryStream out;
  h.SaveCentralToStream(out);
  // Byte equality holds because the date is valid and needs no repair, and because the header has
  // neither an extra field nor a comment.
  EXPECT_EQ(out.Bytes(), CentralBytes("d/f.txt"));
}

// A record read from another program's archive keeps its extra field byte for byte (even
// one that is not well-formed); a comment whose text was never loaded is not promised.
TEST(ZipHeaderInfo, CentralWriterKeepsTheExtraFieldAndNeverPromisesMissingBytes) {
  // Nine 'E' bytes do not parse as a sequence of id, size and data, so a writer that rebuilt the
  // field from its parts would lose them.
  TMemoryStream in(CentralBytes("f.txt", /*extra=*/9, /*comment=*/4));
  TZipHeaderInfo h;
  ASSERT_TRUE(h.ReadCentralFromStream(in));
  EXPECT_EQ(h.ExtraFieldLength, 9);
  EXPECT_EQ(h.CentralExtra, std::string(9, 'E'));
  EXPECT_EQ(h.FileCommentLength, 4);  // no text loaded

  // The first header has a stated comment length of 4 but no text, so it goes out with length 0.
  // The second has its text loaded and keeps the 4. The sizes are 46 + 5 + 9 = 60 and 46 + 5 + 9 +
  // 4 = 64 bytes, 124 in all.
  TMemoryStream out;
  h.SaveCentralToStream(out);
  TZipHeaderInfo second = h;
  second.SetFileName("g.txt");
  second.SetLoadedFileComment("Text");
  second.SaveCentralToStream(out);
  EXPECT_EQ(out.Size(), 46 + 5 + 9 + 46 + 5 + 9 + 4);

  out.SetPosition(0);
  TZipHeaderInfo a, b;
  // Had the first header still stated four comment bytes, this read would have taken the second
  // header's signature for the comment, and the next read would fail.
  ASSERT_TRUE(a.ReadCentralFromStream(out));
  ASSERT_TRUE(b.ReadCentralFromStream(out));  // the first did not swallow the second
  EXPECT_EQ(a.FileName(), "f.txt");
  EXPECT_EQ(a.CentralExtra, std::string(9, 'E'));
  EXPECT_EQ(a.FileCommentLength, 0);
  EXPECT_EQ(b.FileName(), "g.txt");
  EXPECT_EQ(b.FileCommentLength, 4);
  EXPECT_EQ(out.Position(), out.Size());
}

// One name as the archive stores it, as the record holds it in memory, and as the writer puts it
// out again.
struct NameCase {
  const char* stored;
  const char* directory;
  const char* fileName;
  // The length in bytes of the archive form. It can be less than what the two strings hold, since
  // a respelled character takes three bytes in memory.
  uint16_t length;
  // Equal to the stored name except where reading added a separator, as with "C:a.txt".
  const char* writtenBack;
};

// Info-ZIP reads a '\\' in a name made on Unix as part of the name and elsewhere as a folder
// separator; so does the reader, and a name made on Unix is written back as it was.
TEST(ZipHeaderInfo, BackslashIsASeparatorUnlessTheNameWasMadeOnUnix) {
  // CentralBytes sets the made-by host to 3, Unix, so the '\' belongs to the file name. In memory
  // it becomes EF 81 9C, the UTF-8 form of U+F05C (0xF000 + 0x5C), which cannot be mistaken for a
  // separator. The length stays 18, the bytes stored, though the two strings hold 20.
  TMemoryStream unixIn(CentralBytes("dir/back\\slash.txt"));
  TZipHeaderInfo u;
  ASSERT_TRUE(u.ReadCentralFromStream(unixIn));
  EXPECT_EQ(u.Directory(), "dir\\");
  EXPECT_EQ(u.FileName(), "back\xEF\x81\x9Cslash.txt");
  EXPECT_EQ(u.FileNameLength, 18);
  TMemoryStream out;
  u.SaveCentralToStream(out);
  EXPECT_EQ(out.Bytes().substr(46), "dir/back\\slash.txt");

  // Only the host byte matters for the outcome: the same kind of name is split at the '\' once the
  // upper half of the made-by field is 0.
  std::string dos = CentralBytes("win\\style.txt");
  PutLE16(reinterpret_cast<uint8_t*>(dos.data()) + 4, 0x0014);  // made by MS-DOS, 2.0
  TMemoryStream dosIn(dos);
  TZipHeaderInfo d;
  ASSERT_TRUE(d.ReadCentralFromStream(dosIn));
  EXPECT_EQ(d.Directory(), "win\\");
  EXPECT_EQ(d.FileName(), "style.txt");

  TMemoryStream localIn(LocalBytes("win\\style.txt"));  // a local header names no host
  TZipHeaderInfo l;
  ASSERT_TRUE(l.ReadLocalFromStream(localIn));
  EXPECT_EQ(l.Directory(), "win\\");
  EXPECT_EQ(l.FileName(), "style.txt");
}

TEST(ZipHeaderInfo, NameEncoding) {
  // A respelled character is U+F000 plus its code, in UTF-8: '?' is 0x3F, hence U+F03F, hence EF
  // 80 BF. The rows cover '?', ':', '"', a tab and a dot at the end of a folder or file name. A
  // ':' after the drive letter ends the folder, while one later in a name is just a character to
  // respell. "C:a.txt" gains a separator, so its length is 8 although 7 bytes were stored.
  const NameCase rows[] = {
      {"dir/sub/file.txt", "dir\\sub\\", "file.txt", 16, "dir/sub/file.txt"},
      {"dir/", "dir\\", "", 4, "dir/"},               // a folder entry
      {"file", "", "file", 4, "file"},
      {"C:/Data/a.txt", "C:\\Data\\", "a.txt", 13, "C:/Data/a.txt"},  // drive kept
      {"C:a.txt", "C:\\", "a.txt", 8, "C:/a.txt"},      // a ':' ends the folder, '\' added
      // Names Windows could not carry are spelled in memory and written back as they were.
      {"what?.txt", "", "what\xEF\x80\xBF.txt", 9, "what?.txt"},
      {"dir/meeting 10:30.txt", "dir\\", "meeting 10\xEF\x80\xBA" "30.txt", 21, "dir/meeting 10:30.txt"},
      {"dots./x.", "dots\xEF\x80\xAE\\", "x\xEF\x80\xAE", 8, "dots./x."},
      {"tab\there/q\"t\"", "tab\xEF\x80\x89here\\", "q\xEF\x80\xA2t\xEF\x80\xA2", 13, "tab\there/q\"t\""},
      {"\xE9t\xE9/\x80.txt", "\xE9t\xE9\\", "\x80.txt", 9, "\xE9t\xE9/\x80.txt"},  // bytes kept
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    TMemoryStream in(CentralBytes(row.stored));
    TZipHeaderInfo h;
    ASSERT_TRUE(h.ReadCentralFromStream(in));
    EXPECT_EQ(h.Directory(), row.directory);
    EXPECT_EQ(h.FileName(), row.fileName);
    EXPECT_EQ(h.FileNameLength, row.length);

    // The same stored bytes must split alike from a local header, or the two headers of one entry
    // would appear to name different files.
    TMemoryStream local(LocalBytes(row.stored));
    TZipHeaderInfo l;
    ASSERT_TRUE(l.ReadLocalFromStream(local));
    EXPECT_EQ(l.Directory(), row.directory);
    EXPECT_EQ(l.FileName(), row.fileName);

    TMemoryStream out;
    h.SaveLocalToStream(out);
    // The record has no local extra field, so whatever follows the 30 fixed bytes is the name.
    EXPECT_EQ(out.Bytes().substr(30), row.writtenBack);
    // The length field at offset 26 must count the bytes written, not those held in memory.
    // Otherwise a respelled name would make readers run into the entry's data.
    EXPECT_EQ(zipfmt::GetLE16(out.Memory() + 26), std::string(row.writtenBack).size());
  }
}

// --- the repair rule ---

struct RepairCase {
  // Names the row in the failure message.
  const char* what;
  // The date-time as found in a header, possibly with fields out of range.
  uint32_t stored;
  // What the repair must return; the same value where nothing is to be repaired.
  uint32_t repaired;
};

TEST(RepairDosDateTime, ClampsEachFieldAndKeepsValidValues) {
  // Each field is clamped by itself, and the others keep their bits. The two-second field ends at
  // 29, which is 58 seconds. Month and day also have a lower bound of 1, so 0 becomes 1 January
  // 1980. With all bits set, month 15 becomes 12, hour 31 becomes 23, minute 63 becomes 59 and the
  // seconds field 31 becomes 29, while day 31 and year 2107 are valid already. Day against month
  // is not checked, so 31 April stays.
  const RepairCase rows[] = {
      {"valid", Dos(2010, 9, 5, 12, 12, 1), Dos(2010, 9, 5, 12, 12, 1)},
      {"first valid", Dos(1980, 1, 1, 0, 0, 0), Dos(1980, 1, 1, 0, 0, 0)},
      {"last valid", Dos(2107, 12, 31, 23, 59, 29), Dos(2107, 12, 31, 23, 59, 29)},
      {"31 April is not checked", Dos(2000, 4, 31, 1, 2, 3), Dos(2000, 4, 31, 1, 2, 3)},
      {"hour 25", Dos(2010, 9, 5, 25, 12, 1), Dos(2010, 9, 5, 23, 12, 1)},
      {"hour 31", Dos(2010, 9, 5, 31, 0, 0), Dos(2010, 9, 5, 23, 0, 0)},
      {"minute 60", Dos(2010, 9, 5, 1, 60, 0), Dos(2010, 9, 5, 1, 59, 0)},
      {"minute 63", Dos(2010, 9, 5, 1, 63, 0), Dos(2010, 9, 5, 1, 59, 0)},
      {"second 60", Dos(2010, 9, 5, 1, 2, 30), Dos(2010, 9, 5, 1, 2, 29)},
      {"second 62", Dos(2010, 9, 5, 1, 2, 31), Dos(2010, 9, 5, 1, 2, 29)},
      {"month 0", Dos(2010, 0, 5, 1, 2, 3), Dos(2010, 1, 5, 1, 2, 3)},
      {"month 13", Dos(2010, 13, 5, 1, 2, 3), Dos(2010, 12, 5, 1, 2, 3)},
      {"month 15", Dos(2010, 15, 5, 1, 2, 3), Dos(2010, 12, 5, 1, 2, 3)},
      {"day 0", Dos(2010, 6, 0, 1, 2, 3), Dos(2010, 6, 1, 1, 2, 3)},
      {"year 2100 is kept", Dos(2100, 6, 7, 1, 2, 3), Dos(2100, 6, 7, 1, 2, 3)},
      {"year 2107 is kept", Dos(2107, 6, 7, 1, 2, 3), Dos(2107, 6, 7, 1, 2, 3)},
      {"zero", 0, Dos(1980, 1, 1, 0, 0, 0)},
      {"all bits", 0xFFFFFFFF, Dos(2107, 12, 31, 23, 59, 29)},
  };
  for (const auto& row : rows) EXPECT_EQ(RepairDosDateTime(row.stored), row.repaired) << row.what;
}

TEST(RepairDosDateTime, AppliesToBothHeaders) {
  // Month 0 and hour 25 together, so one read has to repair two fields: they become 1 and 23.
  uint32_t bad = Dos(2010, 0, 5, 25, 12, 1);
  TMemoryStream c(CentralBytes("a", 0, 0, bad));
  TZipHeaderInfo h;
  ASSERT_TRUE(h.ReadCentralFromStream(c));
  EXPECT_EQ(h.LastModFileDateTime, Dos(2010, 1, 5, 23, 12, 1));
  TMemoryStream l(LocalBytes("a", 0, bad));
  // The same record is read into again. It already holds the repaired date, but the local reader
  // stores the date from its own input, so that path must apply the repair as well.
  ASSERT_TRUE(h.ReadLocalFromStream(l));
  EXPECT_EQ(h.LastModFileDateTime, Dos(2010, 1, 5, 23, 12, 1));
}

// --- bad input: false, the stream where it was, no exception ---

struct BadInput {
  // One input that is read from a known position, with a label for the failure message.
  const char* what;
  std::string bytes;
};

// Rows a central reader must refuse, either because bytes are missing or because the signature is
// not that of a central header. The length rows stop before the signature is whole, one byte short
// of the fixed part, and after five of the eight name bytes. The others with a wrong signature
// show that "PK" alone is not enough.
std::vector<BadInput> BadCentralRows() {
  std::string good = CentralBytes("name.txt", 2, 3);
  std::string wrongSig = good;
  wrongSig[2] = 3;  // PK\3\2
  return {
      {"empty", ""},
      {"three bytes", "PK\x01"},
      {"45 bytes", good.substr(0, 45)},
      {"name cut short", good.substr(0, 46 + 5)},
      {"wrong signature", wrongSig},
      {"a local header", LocalBytes("name.txt")},
      {"an end record", EndBytes(0, 1, 2, 3, "")},
      {"garbage", std::string("\x50\x4b\x01\x03\xff\xff\xff\xff\x00\x00", 10) + std::string(60, '\xff')},
  };
}

// Seven bytes stand before the input so that going back to where the read began differs from going
// back to 0. A caller that gets false can then try another kind of record at the same place.
TEST(ZipHeaderInfo, BadCentralHeadersLeaveTheStream) {
  for (const auto& row : BadCentralRows()) {
    SCOPED_TRACE(row.what);
    TMemoryStream s("junk!!!" + row.bytes);
    s.SetPosition(7);
    TZipHeaderInfo h = FullRecord();
    EXPECT_FALSE(h.ReadCentralFromStream(s));
    EXPECT_EQ(s.Position(), 7);
  }
}

TEST(ZipHeaderInfo, BadLocalHeadersLeaveTheStream) {
  std::string good = LocalBytes("name.txt");
  // The last row has 44 bytes, more than the 30 a local header needs, so its signature must be
  // what refuses it. The cut name has seven of its eight bytes.
  const BadInput rows[] = {
      {"empty", ""},
      {"29 bytes", good.substr(0, 29)},
      {"name cut short", good.substr(0, 30 + 7)},
      {"a central header", CentralBytes("name.txt")},
      {"PK and zeros", std::string("PK\0\0", 4) + std::string(40, '\0')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TMemoryStream s("junk!!!" + row.bytes);
    s.SetPosition(7);
    TZipHeaderInfo h;
    EXPECT_FALSE(h.ReadLocalFromStream(s));
    EXPECT_EQ(s.Position(), 7);
  }
}

// Every prefix of a valid header is short: none reads, none moves the stream.
TEST(ZipHeaderInfo, EveryTruncationFails) {
  // The loop ends one byte before the whole header, which here is 46 + 12 = 58 bytes. It covers
  // cuts inside the signature, the fixed part and the name, and the one just between fixed part
  // and name.
  std::string central = CentralBytes("dir/file.txt");
  for (size_t n = 0; n < central.size(); ++n) {
    TMemoryStream s(central.substr(0, n));
    TZipHeaderInfo h;
    ASSERT_FALSE(h.ReadCentralFromStream(s)) << n;
    ASSERT_EQ(s.Position(), 0) << n;
  }
  std::string local = LocalBytes("dir/file.txt");
  for (size_t n = 0; n < local.size(); ++n) {
    TMemoryStream s(local.substr(0, n));
    TZipHeaderInfo h;
    ASSERT_FALSE(h.ReadLocalFromStream(s)) << n;
    ASSERT_EQ(s.Position(), 0) << n;
  }
}

// --- the next-disk callback ---

struct TwoDisks {
  // Two streams standing for two disks of a split archive. A test fills both and sets their
  // positions, because the read goes on from wherever the second one stands.
  TMemoryStream first, second;
  // How often the reader asked for a disk.
  int calls = 0;
  TNextDiskFunc Callback() {
    // The reader passes its stream pointer by reference, and the callback changes disks by
    // pointing it at the second stream. A second call would fail the check, since the pointer is
    // no longer the first stream. The lambda holds this, so the TwoDisks object must outlive the
    // callback.
    return [this](TZipHeaderInfo&, TStream*& stream) {
      ++calls;
      EXPECT_EQ(stream, &first);
      stream = &second;
    };
  }
};

// Ten bytes of the header are on the first disk and the rest on the second. The reader must join
// the two parts, leave the caller's pointer on the second disk, and still record the offset where
// the header began.
TEST(ZipHeaderInfo, CentralHeaderContinuesOnTheNextDisk) {
  std::string header = CentralBytes("dir/split.txt");
  TwoDisks disks;
  disks.first.WriteBuffer("xxxx", 4);
  disks.first.WriteBuffer(header.data(), 10);  // the disk ends inside the fixed part
  disks.second.WriteBuffer(header.data() + 10, static_cast<int64_t>(header.size()) - 10);
  disks.first.SetPosition(4);
  // Writing left the second stream at its end; without this the reader would find nothing there to
  // go on with.
  disks.second.SetPosition(0);
  TStream* stream = &disks.first;
  TZipHeaderInfo h;
  ASSERT_TRUE(h.ReadCentralFromStream(stream, disks.Callback()));
  EXPECT_EQ(disks.calls, 1);
  EXPECT_EQ(stream, &disks.second);
  EXPECT_EQ(h.FileName(), "split.txt");
  EXPECT_EQ(h.CRC32, 0xCAFEBABEu);
  EXPECT_EQ(h.CentralHeaderOffset, 4u);  // where it began, on the first disk
  EXPECT_EQ(disks.second.Position(), disks.second.Size());
}

TEST(ZipHeaderInfo, CentralHeaderStartingOnTheNextDisk) {
  TwoDisks disks;
  // The position stays at the end after the write, so the first disk has no byte to offer and the
  // whole header comes from the second.
  disks.first.WriteBuffer("end", 3);  // nothing left on this disk
  std::string header = CentralBytes("a.txt");
  disks.second.WriteBuffer("12", 2);
  disks.second.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
  disks.second.SetPosition(2);
  TStream* stream = &disks.first;
  TZipHeaderInfo h;
  ASSERT_TRUE(h.ReadCentralFromStream(stream, disks.Callback()));
  // No part of the header was on the first disk, so the offset counts from the second: it is 2,
  // after the two filler bytes.
  EXPECT_EQ(h.CentralHeaderOffset, 2u);  // on the disk it was read from
  EXPECT_EQ(h.FileName(), "a.txt");
}

// Another disk is worth asking for only when the bytes at hand could be the start of a central
// header. A whole header needs none, the second row has the end record's signature, and two bytes
// are too few to show any signature.
TEST(ZipHeaderInfo, NextDiskIsNotAskedWithoutReason) {
  const BadInput rows[] = {
      {"a whole header", CentralBytes("a.txt")},
      {"short, not a central header", std::string("PK\x05\x06", 4) + std::string(10, '\0')},
      {"two bytes", "PK"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TwoDisks disks;
    disks.first.WriteBuffer(row.bytes.data(), static_cast<int64_t>(row.bytes.size()));
    disks.first.SetPosition(0);
    TStream* stream = &disks.first;
    TZipHeaderInfo h;
    // The result is not checked because it differs by row: the first is a good header and the
    // others are not. What matters is that the callback stays unused.
    h.ReadCentralFromStream(stream, disks.Callback());
    EXPECT_EQ(disks.calls, 0);
    EXPECT_EQ(stream, &disks.first);
  }
}

TEST(ZipHeaderInfo, GarbageOnTheNextDiskFails) {
  TwoDisks disks;
  std::string header = CentralBytes("a.txt");
  // 20 of the header's 51 bytes. The next disk would have to supply 31 more but holds five.
  disks.first.WriteBuffer(header.data(), 20);
  disks.first.SetPosition(0);
  disks.second.WriteBuffer("short", 5);
  disks.second.SetPosition(0);
  TStream* stream = &disks.first;
  TZipHeaderInfo h;
  EXPECT_FALSE(h.ReadCentralFromStream(stream, disks.Callback()));
  // A failed read does not undo the change of disk. The caller's pointer stays on the second
  // stream, so a caller must not assume it still has the one it passed in.
  EXPECT_EQ(stream, &disks.second);
  EXPECT_EQ(disks.second.Position(), 0);  // back where its part began
}

// --- Assign ---

TEST(ZipHeaderInfo, AssignCopiesEveryField) {
  TZipHeaderInfo src = FullRecord();
  // Set directly, with no extra bytes behind it, to show that Assign copies the number as it
  // stands.
  src.ExtraFieldLength = 7;
  src.CentralHeaderOffset = 999;
  src.Selected = true;
  src.TestState = 1;
  TZipHeaderInfo dst;
  dst.Assign(src);
  ExpectSameFixedFields(src, dst);
  EXPECT_EQ(dst.VersionMadeBy, src.VersionMadeBy);
  EXPECT_EQ(dst.ExtraFieldLength, 7);
  EXPECT_EQ(dst.FileCommentLength, src.FileCommentLength);
  EXPECT_EQ(dst.DiskNumberStart, src.DiskNumberStart);
  EXPECT_EQ(dst.InternalFileAttributes, src.InternalFileAttributes);
  EXPECT_EQ(dst.ExternalFileAttributes, src.ExternalFileAttributes);
  EXPECT_EQ(dst.RelativeOffsetOfLocalHeader, src.RelativeOffsetOfLocalHeader);
  EXPECT_EQ(dst.CentralHeaderOffset, 999u);
  EXPECT_EQ(dst.FileComment(), src.FileComment());
  EXPECT_TRUE(dst.Selected);
  EXPECT_EQ(dst.TestState, 1);
}

// Length and text are handled apart. The length always follows the source, but a source without
// text does not erase the target's, so "mine" with its 4 bytes can stand beside a stated length of
// 12.
TEST(ZipHeaderInfo, AssignKeepsOwnCommentWhenSourceHasNoText) {
  TZipHeaderInfo dst;
  dst.SetFileComment("mine");
  TZipHeaderInfo noText;
  noText.FileCommentLength = 12;  // a comment in the archive, not loaded
  dst.Assign(noText);
  EXPECT_EQ(dst.FileComment(), std::optional<std::string>("mine"));
  EXPECT_EQ(dst.FileCommentLength, 12);
  // A source with no comment whatever behaves the same way, so Assign cannot be used to remove a
  // comment; Clear or an empty SetFileComment does that.
  TZipHeaderInfo empty;
  dst.Assign(empty);
  EXPECT_EQ(dst.FileComment(), std::optional<std::string>("mine"));
}

TEST(ZipHeaderInfo, AssignAcrossKindsRaises) {
  TZipHeaderInfo h;
  TEndCentral e;
  // The message is compared as well, source kind first and target kind second, so the exception is
  // caught by hand. FAIL() leaves the test if nothing is thrown.
  try {
    h.Assign(e);
    FAIL() << "no exception";
  } catch (const EConvertError& x) {
    EXPECT_EQ(x.Message, "Cannot assign a TEndCentral to a TZipHeaderInfo");
  }
  try {
    e.Assign(h);
    FAIL() << "no exception";
  } catch (const EConvertError& x) {
    EXPECT_EQ(x.Message, "Cannot assign a TZipHeaderInfo to a TEndCentral");
  }
}

// --- the end record ---

TEST(EndCentral, ClearAndAssign) {
  TEndCentral e;
  // Even the signature is moved off its constant, so that Assign is seen to copy it and Clear to
  // restore it.
  e.Signature = 1;
  e.ThisDisk = 2;
  e.TotalEntries = 3;
  e.CentralOffset = 4;
  e.SetZipComment("hello");
  e.ZipCommentPos = 9;
  e.Modified = true;
  TEndCentral copy;
  copy.Assign(e);
  EXPECT_EQ(copy.Signature, 1u);
  EXPECT_EQ(copy.ThisDisk, 2);
  EXPECT_EQ(copy.TotalEntries, 3);
  EXPECT_EQ(copy.CentralOffset, 4u);
  EXPECT_EQ(copy.ZipComment(), std::optional<std::string>("hello"));
  EXPECT_EQ(copy.ZipCommentPos, 9u);
  EXPECT_TRUE(copy.Modified);
  e.Clear();
  EXPECT_EQ(e.Signature, 0x06054b50u);
  EXPECT_EQ(e.ThisDisk, 0);
  EXPECT_EQ(e.TotalEntries, 0);
  EXPECT_EQ(e.ZipCommentLength, 0);
  EXPECT_FALSE(e.ZipComment().has_value());
  EXPECT_EQ(e.ZipCommentPos, 0u);
  EXPECT_FALSE(e.Modified);
}

TEST(EndCentral, RoundTripThroughFindEndCentral) {
  TEndCentral written;
  written.ThisDisk = 2;
  written.StartOfCentralDisk = 1;
  written.EntriesThisDisk = 7;
  written.TotalEntries = 300;
  written.CentralSize = 0x12345;
  written.CentralOffset = 0xABCDE;
  written.SetZipComment(std::string(100, 'c'));
  TMemoryStream s;
  s.WriteBuffer("archive data", 12);
  written.SaveToStream(s);
  // 12 bytes of data, the 22 fixed bytes and the comment make 134, so the comment is expected to
  // begin at 34.
  EXPECT_EQ(s.Size(), 12 + 22 + 100);
  EXPECT_EQ(written.EndCentralRecordSize(), 122u);

  // A position that is neither the start nor the end, so the search is seen to work from the
  // stream's size and to put the position back.
  s.SetPosition(5);
  TEndCentral read;
  ASSERT_TRUE(read.FindEndCentral(s));
  EXPECT_EQ(s.Position(), 5);  // kept
  EXPECT_EQ(read.ThisDisk, 2);
  EXPECT_EQ(read.StartOfCentralDisk, 1);
  EXPECT_EQ(read.EntriesThisDisk, 7);
  EXPECT_EQ(read.TotalEntries, 300);
  EXPECT_EQ(read.CentralSize, 0x12345u);
  EXPECT_EQ(read.CentralOffset, 0xABCDEu);
  EXPECT_EQ(read.ZipCommentLength, 100);
  EXPECT_EQ(read.ZipCommentPos, static_cast<uint32_t>(s.Size() - 100));
  EXPECT_FALSE(read.ZipComment().has_value());  // not read here
}

// The end record follows the rule of the central header: a length without its text is written as
// 0. Otherwise the file would state 40 bytes that are not there.
TEST(EndCentral, CommentNotLoadedIsNotPromised) {
  TEndCentral e;
  e.ZipCommentLength = 40;  // from an archive; the text was never read
  TMemoryStream s;
  e.SaveToStream(s);
  EXPECT_EQ(s.Size(), 22);
  s.SetPosition(0);
  TEndCentral back;
  ASSERT_TRUE(back.FindEndCentral(s));
  EXPECT_EQ(back.ZipCommentLength, 0);
}

// The last three fields have a meaning only in rows where found is true; the test skips them
// otherwise.
struct FindCase {
  const char* what;
  std::string bytes;
  bool found;
  uint16_t totalEntries;    // when found
  uint16_t commentLength;   // when found
  // Where the comment starts, counted from the beginning of the stream; the record's own signature
  // is 22 bytes before it.
  uint32_t commentPos;      // when found
};

std::vector<FindCase> FindRows() {
  std::string end = EndBytes(0, 5, 100, 200, "");
  std::string tail(65600, 'z');
  // A comment position is the data before the record plus 22: 50 + 22 = 72, or 22 + 22 = 44 for
  // the record lying inside another's comment. A stated length is cut to what the file has, so 200
  // with three bytes present gives 3. Bytes left over after the comment are tolerated, and the
  // stated 3 is kept. In the row one byte too far the record starts 65,558 bytes before the end
  // and is not found.
  return {
      {"empty", "", false, 0, 0, 0},
      {"21 bytes", end.substr(0, 21), false, 0, 0, 0},
      {"just the record", end, true, 5, 0, 22},
      {"record after data", std::string(1000, 'd') + end, true, 5, 0, 1022},
      {"100-byte comment", std::string(50, 'd') + EndBytes(0, 5, 1, 2, std::string(100, 'c')),
       true, 5, 100, 72},
      {"no signature", std::string(5000, 'P'), false, 0, 0, 0},
      {"signature cut by the end", std::string(100, 'd') + end.substr(0, 21), false, 0, 0, 0},
      // Nearer the end wins: a record inside the first record's comment.
      {"two signatures", EndBytes(0, 1, 0, 0, EndBytes(0, 9, 0, 0, "")), true, 9, 0, 44},
      // The longest comment the record can state (65,535 bytes): its record starts 65,557
      // bytes before the end, the last place searched.
      {"at the limit", std::string(5, 'd') + EndBytes(0, 4, 0, 0, std::string(65535, 'c')), true, 4, 65535, 27},
      {"one byte too far", EndBytes(0, 4, 0, 0, std::string(65535, 'c')) + "x", false, 0, 0, 0},
      {"comment longer than the file", EndBytes(0, 3, 0, 0, "abc", 200), true, 3, 3, 22},
      {"data after the comment", std::string(10, 'd') + EndBytes(0, 3, 0, 0, "abc") + "trailer",
       true, 3, 3, 32},
  };
}

TEST(EndCentral, FindEndCentralCases) {
  for (const auto& row : FindRows()) {
    SCOPED_TRACE(row.what);
    TMemoryStream s(row.bytes);
    TEndCentral e;
    // The remaining checks read fields that mean nothing when the search gave another answer than
    // expected, so a mismatch ends the test.
    ASSERT_EQ(e.FindEndCentral(s), row.found);
    EXPECT_EQ(s.Position(), 0);
    if (!row.found) continue;
    EXPECT_EQ(e.TotalEntries, row.totalEntries);
    EXPECT_EQ(e.ZipCommentLength, row.commentLength);
    EXPECT_EQ(e.ZipCommentPos, row.commentPos);
  }
}

// --- the sort orders ---

struct Entry {
  // The key fields of one record, with defaults so that a row states just what its order depends
  // on. The rows fill them by position, so a change in the order of these members changes the
  // meaning of the rows.
  const char* name;
  uint32_t date = 0;
  int32_t compressed = 0;
  int32_t uncompressed = 0;
  // Compared before the offset in the physical order, so offset 0 on disk 1 comes after offset 500
  // on disk 0.
  uint16_t disk = 0;
  uint32_t offset = 0;
};

// Entries in the order they are added, and the names a view of that mode must then list from first
// to last.
struct SortCase {
  const char* what;
  TZipSortMode mode;
  std::vector<Entry> added;         // in this order
  std::vector<std::string> sorted;  // FullName of each, in list order
};

std::vector<SortCase> SortRows() {
  // The bad date is 31 February 2003. Taken as a plain number it is larger than d3 and would come
  // first among the newest, so its place at the end shows that the order tests whether the date is
  // valid.
  const uint32_t d1 = Dos(2001, 1, 1, 0, 0, 0), d2 = Dos(2002, 1, 1, 0, 0, 0);
  const uint32_t d3 = Dos(2003, 1, 1, 0, 0, 0), bad = Dos(2003, 2, 31, 0, 0, 0);
  // Ties differ by mode: names and rates put the later entry first, while dates and sizes keep the
  // order of arrival. The sizes are compared as signed numbers, so -1 comes after 5.
  return {
      {"file name ignores case; equal names: the later first", ByFileName,
       {{"b.txt"}, {"x\\a.txt"}, {"y\\A.TXT"}},
       {"y\\A.TXT", "x\\a.txt", "b.txt"}},
      // Letters fold to upper case, so X (0x58) sorts before _ (0x5F).
      {"full name; a proper prefix first; folded to upper case", ByName,
       {{"x\\b.txt"}, {"a\\z.txt"}, {"A\\c.txt"}, {"a\\c"}, {"_"}},
       {"a\\c", "A\\c.txt", "a\\z.txt", "x\\b.txt", "_"}},
      {"directory", ByDirectoryName,
       {{"m\\1"}, {"B\\2"}, {"a\\3"}, {"4"}},
       {"4", "a\\3", "B\\2", "m\\1"}},
      {"date: newest first, equal dates in arrival order, bad dates last", ByDate,
       {{"2", d2}, {"bad", bad}, {"1", d1}, {"3", d3}, {"2b", d2}},
       {"3", "2", "2b", "1", "bad"}},
      {"compressed size: largest first, equals in arrival order", ByCompressedSize,
       {{"10", 0, 10}, {"30a", 0, 30}, {"20", 0, 20}, {"30b", 0, 30}},
       {"30a", "30b", "20", "10"}},
      {"uncompressed size", ByUnCompressedSize,
       {{"5", 0, 0, 5}, {"-1", 0, 0, -1}, {"9", 0, 0, 9}, {"5b", 0, 0, 5}},
       {"9", "5", "5b", "-1"}},
      // Rates 50, 12 (12.5 to even), 38 (37.5), 100 (capped), 0 (nothing to compress);
      // equal rates: the later first.
      {"rate: highest first", ByRate,
       {{"50", 0, 50, 100}, {"12", 0, 1, 8}, {"38", 0, 3, 8}, {"100", 0, 300, 100},
        {"0", 0, 5, 0}, {"50b", 0, 1, 2}},
       {"100", "50b", "50", "38", "12", "0"}},
      {"physical: disk first, then offset", ByNone,
       {{"d1@0", 0, 0, 0, 1, 0}, {"d0@500", 0, 0, 0, 0, 500}, {"d0@100", 0, 0, 0, 0, 100},
        {"d2@50", 0, 0, 0, 2, 50}},
       {"d0@100", "d0@500", "d1@0", "d2@50"}},
  };
}

TEST(SortedZip, Orders) {
  for (const auto& row : SortRows()) {
    SCOPED_TRACE(row.what);
    std::vector<std::unique_ptr<TZipHeaderInfo>> owned;
    TSortedZip view(AcceptDuplicates, row.mode);
    // The records belong to the unique_ptrs in owned, so the view must not delete them too.
    view.DestroyObjects = false;
    for (const auto& e : row.added) {
      auto h = std::make_unique<TZipHeaderInfo>();
      std::string full = e.name;
      size_t cut = full.rfind('\\');
      // The folder is passed with its '\' and the name is what follows the last one; an entry
      // without a '\' keeps an empty folder.
      if (cut != std::string::npos) h->SetDirectory(full.substr(0, cut + 1));
      h->SetFileName(cut == std::string::npos ? full : full.substr(cut + 1));
      h->LastModFileDateTime = e.date;
      h->CompressedSize = e.compressed;
      h->UncompressedSize = e.uncompressed;
      h->DiskNumberStart = e.disk;
      h->RelativeOffsetOfLocalHeader = e.offset;
      // Add places the record by its current fields, so all the keys have to be set before this
      // call.
      view.Add(h.get());
      owned.push_back(std::move(h));
    }
    std::vector<std::string> got;
    for (int i = 0; i < view.Count(); ++i) got.push_back(view.Items(i)->FullName());
    EXPECT_EQ(got, row.sorted);
  }
}

TEST(SortedZip, CompressionRateRounding) {
  struct Row {
    int32_t compressed, uncompressed;
    int rate;
  };
  // The rate is compressed * 100 / uncompressed, with halves going to the even number: 12.5 gives
  // 12, 37.5 gives 38, 0.5 gives 0 and 1.5 gives 2. It is capped at 100 when the data grew, and an
  // uncompressed size of 0 or less gives 0 instead of a division.
  const Row rows[] = {
      {1, 8, 12},    {3, 8, 38},      {5, 8, 62},    {7, 8, 88},  {1, 200, 0}, {3, 200, 2},
      {300, 100, 100}, {100, 100, 100}, {5, 0, 0},   {5, -1, 0},  {0, 10, 0},  {2, 3, 67},
  };
  for (const auto& r : rows) {
    TZipHeaderInfo h;
    h.CompressedSize = r.compressed;
    h.UncompressedSize = r.uncompressed;
    EXPECT_EQ(CompressionRate(h), r.rate) << r.compressed << "/" << r.uncompressed;
  }
}

// In the physical order the key is the place in the archive, so two different records at offset 40
// on the same disk count as duplicates.
TEST(SortedZip, PhysicalListRejectsTheSamePlaceTwice) {
  TSortedZip list(RejectDuplicates, ByNone);
  auto a = std::make_unique<TZipHeaderInfo>();
  a->RelativeOffsetOfLocalHeader = 40;
  auto b = std::make_unique<TZipHeaderInfo>();
  b->RelativeOffsetOfLocalHeader = 40;
  ASSERT_TRUE(list.AddOwned(a));
  try {
    list.AddOwned(b);
    FAIL() << "no exception";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message, "Duplicate Object index");
  }
  EXPECT_EQ(list.Count(), 1);
  // AddOwned takes the unique_ptr by reference and empties it only on success, so a refused record
  // is neither lost nor deleted.
  EXPECT_NE(b, nullptr);  // still the caller's
  int index = -1;
  // Find compares by place and not by pointer: b was never added, yet the search reports index 0,
  // where the other record with offset 40 is.
  EXPECT_TRUE(list.Find(b.get(), index));
  EXPECT_EQ(index, 0);
}

// --- archives other programs made ---

struct PeerEntry {
  // What is expected of one central header. The comment is an empty string where the entry has
  // none.
  const char* name;
  uint16_t method;
  uint32_t crc;
  int32_t compressed, uncompressed;
  uint32_t external;
  uint32_t offset;
  // madeBy is just the version in the low byte; the test masks off the host in the high byte.
  uint16_t madeBy, needed;
  const char* comment;
};

struct PeerArchive {
  // The file name under the peers folder of the test data.
  const char* file;
  const char* comment;
  std::vector<PeerEntry> entries;
};

// As Python's zipfile and zipinfo list them.
std::vector<PeerArchive> PeerRows() {
  // The offsets agree with the sizes. In d2-IMPLODE.ZIP the first entry takes 30 bytes of header,
  // 8 of name and 6387 of data, so the second starts at 6425; adding 38 + 2353 puts the third at
  // 8816.
  return {
      {"go-test.zip", "This is a zipfile comment.",
       {{"test.txt", 8, 0xc3edd7c0, 25, 26, 0x81a40000, 0, 30, 20, ""},
        {"gophercolor16x16.png", 0, 0x54d531fe, 785, 785, 0x81a40000, 91, 30, 10, ""}}},
      {"d2-IMPLODE.ZIP", "Test implode file.",
       {{"TEST.BMP", 6, 0x64c6e850, 6387, 750054, 0x20, 0, 10, 10, ""},
        {"TEST.GIF", 6, 0x195a28a8, 2353, 2646, 0x20, 6425, 10, 10, ""},
        {"TEST.JPG", 6, 0x134961cd, 10310, 16461, 0x20, 8816, 10, 10, ""},
        {"TEST.PCX", 6, 0xe63058f8, 3740, 29530, 0x20, 19164, 10, 10, ""},
        {"TEST.PNG", 6, 0xdfafce04, 3085, 4163, 0x20, 22942, 10, 10, ""}}},
      {"lz-testcomment.zip",
       "This is the archive comment for the file.\r\n\r\nLong.\r\n\r\nLonger.\r\n",
       {{"file1", 0, 0x7970d930, 24, 24, 0x81a40000, 0, 23, 10, ""},
        {"file2", 0, 0x90c4d1d0, 25, 25, 0x81a40000, 80, 23, 10, "First one had no comment."},
        {"file3", 0, 0xec532ae4, 24, 24, 0x81a40000, 161, 23, 10, "Third one."},
        {"file4", 0, 0x2989f508, 25, 25, 0x81a40000, 241, 23, 10, "Last."}}},
  };
}

// Reads up to n bytes at pos and returns just those that were there, so a short read shows as a
// shorter string. It moves the stream; a caller in the middle of a directory has to set the
// position again.
std::string ReadAt(TStream& s, int64_t pos, size_t n) {
  std::string out(n, '\0');
  s.SetPosition(pos);
  out.resize(static_cast<size_t>(s.Read(out.data(), static_cast<int64_t>(n))));
  return out;
}

TEST(PeerArchives, CentralDirectoryReadsAsPeersSeeIt) {
  for (const auto& archive : PeerRows()) {
    SCOPED_TRACE(archive.file);
    std::string bytes = testing::ReadWholeHostFile(testing::TestDataPath(std::string("peers/") + archive.file));
    ASSERT_FALSE(bytes.empty());
    TMemoryStream s(bytes);
    TEndCentral end;
    ASSERT_TRUE(end.FindEndCentral(s));
    EXPECT_EQ(end.ThisDisk, 0);
    // The loop below reads as many headers as the table has rows, so the counts must agree first.
    ASSERT_EQ(end.TotalEntries, archive.entries.size());
    EXPECT_EQ(ReadAt(s, end.ZipCommentPos, end.ZipCommentLength), archive.comment);

    // The comment check above moved the stream, so the directory walk sets its own start. From
    // here each header is expected to begin where the previous one ended.
    s.SetPosition(end.CentralOffset);
    for (const auto& want : archive.entries) {
      SCOPED_TRACE(want.name);
      TZipHeaderInfo h;
      int64_t at = s.Position();
      ASSERT_TRUE(h.ReadCentralFromStream(s));
      EXPECT_EQ(h.CentralHeaderOffset, static_cast<uint32_t>(at));
      EXPECT_EQ(h.FullName(), want.name);
      EXPECT_EQ(h.CompressionMethod, want.method);
      EXPECT_EQ(h.CRC32, want.crc);
      EXPECT_EQ(h.CompressedSize, want.compressed);
      EXPECT_EQ(h.UncompressedSize, want.uncompressed);
      EXPECT_EQ(h.ExternalFileAttributes, want.external);
      EXPECT_EQ(h.RelativeOffsetOfLocalHeader, want.offset);
      EXPECT_EQ(h.VersionMadeBy & 0xFF, want.madeBy);
      EXPECT_EQ(h.VersionNeededToExtract, want.needed);
      // The length is used to go back to the comment below, so a wrong one ends the test here.
      ASSERT_EQ(h.FileCommentLength, std::string(want.comment).size());
      if (h.HasComment()) {
        // The comment is the last thing of the header just read.
        int64_t next = s.Position();
        // The reader stopped after the comment, so its text begins FileCommentLength bytes before
        // the current position. ReadAt moves the stream, hence the return to next afterwards.
        EXPECT_EQ(ReadAt(s, next - h.FileCommentLength, h.FileCommentLength), want.comment);
        s.SetPosition(next);
      }
      // The local header at the recorded offset names the same entry.
      int64_t next = s.Position();
      s.SetPosition(h.RelativeOffsetOfLocalHeader);
      TZipHeaderInfo local;
      ASSERT_TRUE(local.ReadLocalFromStream(s));
      EXPECT_EQ(local.FullName(), h.FullName());
      EXPECT_EQ(local.CompressionMethod, h.CompressionMethod);
      // With a data descriptor the CRC comes after the data, and the local header need not hold
      // it. Only entries without one can be compared.
      if (!local.HasDataDescriptor()) {
        EXPECT_EQ(local.CRC32, h.CRC32);
      }
      // Back to the end of the central header just read, or the next turn would try to read one
      // among the entries' data.
      s.SetPosition(next);
    }
    // The end record follows the directory.
    EXPECT_EQ(s.Position(), static_cast<int64_t>(end.CentralOffset + end.CentralSize));
  }
}

// The comment of this archive holds a whole second archive; the end record nearer the end
// (the one inside the comment) is the one found.
TEST(PeerArchives, DecoyEndRecordInTheComment) {
  std::string bytes =
      testing::ReadWholeHostFile(testing::TestDataPath("peers/lz-zip-in-archive-comment.zip"));
  // The positions checked below hold for a file of exactly this size. The end record found fills
  // the last 22 bytes and has no comment, so its comment position is the end of the file.
  ASSERT_EQ(bytes.size(), 267u);
  TMemoryStream s(bytes);
  TEndCentral end;
  ASSERT_TRUE(end.FindEndCentral(s));
  EXPECT_EQ(end.ZipCommentPos, 267u);  // the inner record has no comment
  EXPECT_EQ(end.ZipCommentLength, 0);
  EXPECT_EQ(end.TotalEntries, 1);
  EXPECT_EQ(end.CentralSize, 0x3Au);
  EXPECT_EQ(end.CentralOffset, 0x2Au);  // relative to the inner archive
}

TEST(PeerArchives, TruncatedCommentStaysInsideTheFile) {
  std::string bytes =
      testing::ReadWholeHostFile(testing::TestDataPath("peers/go-comment-truncated.zip"));
  ASSERT_FALSE(bytes.empty());
  TMemoryStream s(bytes);
  TEndCentral end;
  ASSERT_TRUE(end.FindEndCentral(s));
  // Position and length together must stay within the file even if the record states more, so a
  // caller can read the comment without a check of its own.
  EXPECT_LE(static_cast<size_t>(end.ZipCommentPos) + end.ZipCommentLength, bytes.size());
  // The comment position is tied to the record found: 22 bytes before it the signature must stand.
  EXPECT_EQ(bytes.substr(end.ZipCommentPos - 22, 4), "PK\x05\x06");
}

// A small archive made entirely by these records reads back through them, and its stored
// CRCs are those of the data.
TEST(ZipRecords, WholeArchiveRoundTrip) {
  // A file in a folder, a folder entry that ends in '\' and has no data, and a file without a
  // folder.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Docs\\a.txt", "hello"}, {"Docs\\Sub\\", ""}, {"b.bin", std::string(300, '\x01')}};
  TMemoryStream zip;
  // Sorted by place and refusing duplicates, so the directory is written in the order in which the
  // local headers lie in the file.
  TSortedZip directory(RejectDuplicates, ByNone);
  for (const auto& [name, data] : files) {
    auto h = std::make_unique<TZipHeaderInfo>();
    size_t cut = name.rfind('\\');
    h->SetDirectory(cut == std::string::npos ? "" : name.substr(0, cut + 1));
    h->SetFileName(cut == std::string::npos ? name : name.substr(cut + 1));
    h->CompressionMethod = zipfmt::kMethodStored;
    h->CRC32 = Crc32(0, data.data(), data.size());
    h->CompressedSize = h->UncompressedSize = static_cast<int32_t>(data.size());
    h->LastModFileDateTime = Dos(2026, 12, 21, 10, 0, 0);
    // This has to come before AddOwned: it stores the stream position as the record's offset, and
    // that offset is the list's key. Added earlier, the records would all stand at offset 0 and
    // the second would be refused.
    h->SaveLocalToStream(zip);
    zip.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    ASSERT_TRUE(directory.AddOwned(h));
  }
  TEndCentral end;
  // Taken after the last entry's data and before the first central header. The entries take 30 +
  // 10 + 5, 30 + 9 and 30 + 5 + 300 bytes, so this is 45 + 39 + 335 = 419.
  end.CentralOffset = static_cast<uint32_t>(zip.Position());
  for (int i = 0; i < directory.Count(); ++i) directory.Items(i)->SaveCentralToStream(zip);
  // Three headers of 46 bytes and names of 10, 9 and 5 make 162.
  end.CentralSize = static_cast<uint32_t>(zip.Position() - end.CentralOffset);
  end.TotalEntries = end.EntriesThisDisk = static_cast<uint16_t>(directory.Count());
  end.SetZipComment("made here");
  end.SaveToStream(zip);

  TEndCentral found;
  // The stream still stands at its end after the writing; the search needs no particular position.
  ASSERT_TRUE(found.FindEndCentral(zip));
  EXPECT_EQ(found.CentralOffset, end.CentralOffset);
  EXPECT_EQ(found.CentralSize, end.CentralSize);
  EXPECT_EQ(ReadAt(zip, found.ZipCommentPos, found.ZipCommentLength), "made here");
  // ReadAt left the stream behind the archive comment, so go back to the start of the directory.
  zip.SetPosition(found.CentralOffset);
  for (int i = 0; i < directory.Count(); ++i) {
    TZipHeaderInfo h;
    ASSERT_TRUE(h.ReadCentralFromStream(zip));
    const TZipHeaderInfo& w = *directory.Items(i);
    ExpectSameFixedFields(w, h);
    EXPECT_EQ(h.RelativeOffsetOfLocalHeader, w.RelativeOffsetOfLocalHeader);
    EXPECT_EQ(h.CentralRecordSize(), w.CentralRecordSize());
  }
  // The folder entry has offset 45, between 0 and 84, so it is second in the list.
  EXPECT_EQ(directory.Items(1)->FileName(), "");  // the folder entry
  EXPECT_EQ(directory.Items(1)->Directory(), "Docs\\Sub\\");
}

}  // namespace
}  // namespace kolvane
