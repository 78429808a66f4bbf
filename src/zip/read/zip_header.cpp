/*
 * Converts the records of a zip archive, the local and central file headers and the end record,
 * between their little-endian bytes and objects in memory. A reader first finds the end record by
 * searching back from the end of the stream, then reads central headers one after another; local
 * headers are read the same way when the directory has to be rebuilt. Reading a record takes in
 * only the length of its comment and drops any text held, so a length without a text means "not
 * loaded yet". For writing, the local header comes first, because saving it records the offset
 * that the central header stores.
 */
#include "zip/read/zip_header.h"

#include <algorithm>
#include <vector>

#include "platform/system.h"
#include "zip/read/zip_utils.h"

namespace kolvane {

using namespace zipfmt;

namespace {

// Reads until `count` bytes are in or the stream has no more; the bytes read.
int64_t ReadUpTo(TStream& stream, void* buffer, int64_t count) {
  // One Read may deliver less than was asked for, so the loop goes on until the count is reached.
  // A zero or negative result ends it, which makes an error look like the end of the data; callers
  // compare the result with the size they need.
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t got = 0;
  while (got < count) {
    int64_t n = stream.Read(p + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

// Reads a name of `length` bytes in archive form; false on a short read.
bool ReadName(TStream& stream, uint16_t length, std::string& name) {
  name.assign(length, '\0');
  // An empty name succeeds without touching the stream.
  return length == 0 || ReadUpTo(stream, name.data(), length) == length;
}

}  // namespace

// Brings each field of a packed DOS time into its valid range. An all-zero value has month 0 and
// day 0; both become 1, giving 0x00210000, which is 1 January 1980 at 00:00.
uint32_t RepairDosDateTime(uint32_t dos) {
  // Seconds are stored halved, so the five bits can hold up to 31, or 62 seconds. A stored 30
  // means 60, is clamped to 59 and goes back as 59 / 2 = 29, which reads as 58 seconds.
  uint32_t second = (dos & 0x1F) * 2;
  uint32_t minute = (dos >> 5) & 0x3F;
  uint32_t hour = (dos >> 11) & 0x1F;
  uint32_t day = (dos >> 16) & 0x1F;
  uint32_t month = (dos >> 21) & 0x0F;
  uint32_t year = 1980 + ((dos >> 25) & 0x7F);
  bool clamped = false;
  auto clamp = [&clamped](uint32_t& v, uint32_t lo, uint32_t hi) {
    if (v < lo) v = lo, clamped = true;
    if (v > hi) v = hi, clamped = true;
  };
  clamp(hour, 0, 23);
  clamp(minute, 0, 59);
  clamp(second, 0, 59);
  // Seven bits of year reach 1980 + 127 = 2107, so only the upper bound can take effect here.
  clamp(year, 1980, 2099);
  clamp(month, 1, 12);
  clamp(day, 1, 31);  // 31 April is left alone: only the field ranges are repaired
  // A value whose fields are all in range is returned bit for bit as it came.
  if (!clamped) return dos;
  return (second / 2) | (minute << 5) | (hour << 11) | (day << 16) | (month << 21) |
         ((year - 1980) << 25);
}

// In memory names use '\' and the ANSI code page, in the archive '/' and the OEM one.
// MemoryNameToArchive is the way back, and both save methods go through it.
std::string ArchiveNameToMemory(const std::string& stored) {
  std::string name = stored;
  ToDosSlashes(name);
  return platform::OemToAnsi(name);
}

std::string MemoryNameToArchive(const std::string& name) {
  std::string stored = name;
  ToArchiveSlashes(stored);
  return platform::AnsiToOem(stored);
}

// --- TZipHeaderInfo ---

void TZipHeaderInfo::Clear() {
  *this = TZipHeaderInfo();
  fileComment_.reset();  // assignment keeps a text the source lacks; clearing does not
}

void TZipHeaderInfo::Assign(const TPersistent& source) { AssignSameKind<TZipHeaderInfo>(source); }

void TZipHeaderInfo::AssignFrom(const TZipHeaderInfo& s) {
  VersionMadeBy = s.VersionMadeBy;
  VersionNeededToExtract = s.VersionNeededToExtract;
  GeneralPurposeBitFlag = s.GeneralPurposeBitFlag;
  CompressionMethod = s.CompressionMethod;
  LastModFileDateTime = s.LastModFileDateTime;
  CRC32 = s.CRC32;
  CompressedSize = s.CompressedSize;
  UncompressedSize = s.UncompressedSize;
  ExtraFieldLength = s.ExtraFieldLength;
  FileCommentLength = s.FileCommentLength;
  DiskNumberStart = s.DiskNumberStart;
  InternalFileAttributes = s.InternalFileAttributes;
  ExternalFileAttributes = s.ExternalFileAttributes;
  RelativeOffsetOfLocalHeader = s.RelativeOffsetOfLocalHeader;
  CentralHeaderOffset = s.CentralHeaderOffset;
  // FileNameLength is missing from the fields copied above because these setters work it out again
  // from the two parts.
  SetFileName(s.fileName_);
  SetDirectory(s.directory_);
  // A source without a loaded text leaves this record's own text in place.
  if (s.FileCommentLength != 0 && s.fileComment_) fileComment_ = s.fileComment_;
  Selected = s.Selected;
  TestState = s.TestState;
}

// Must run after every change to either part, since the save methods cut the written name to this
// length and CentralRecordSize counts with it. "docs\" and "a.txt" give 5 + 5 = 10; a sum above
// 65535 is held at 65535 instead of wrapping in the 16-bit field.
void TZipHeaderInfo::UpdateNameLength() {
  size_t n = directory_.size() + fileName_.size();
  FileNameLength = static_cast<uint16_t>(std::min<size_t>(n, 0xFFFF));
}

void TZipHeaderInfo::SetFileName(const std::string& name) {
  if (name == fileName_) return;
  fileName_ = name;
  UpdateNameLength();
}

void TZipHeaderInfo::SetDirectory(const std::string& dir) {
  // The '\' is added before the comparison, so "docs" and "docs\" count as the same folder. An
  // empty folder stays empty, or a bare name would turn into a rooted one.
  std::string d = dir;
  if (!d.empty() && d.back() != '\\') d += '\\';
  if (d == directory_) return;
  directory_ = std::move(d);
  UpdateNameLength();
}

void TZipHeaderInfo::SetFileComment(const std::string& text) {
  if (text.empty()) {
    fileComment_.reset();
    FileCommentLength = 0;
    return;
  }
  // The length field is 16 bits; a longer text is cut so the two always agree.
  fileComment_ = text.substr(0, 0xFFFF);
  FileCommentLength = static_cast<uint16_t>(fileComment_->size());
}

// The file name is what follows the last '\' or ':', the folder everything up to it.
void TZipHeaderInfo::SetNameFromArchive(const std::string& memoryName) {
  // "docs\a.txt" is cut at index 4 into "docs\" and "a.txt". A name that ends in '\' is a folder
  // entry and leaves the file name empty.
  size_t cut = memoryName.find_last_of("\\:");
  if (cut == std::string::npos) {
    SetDirectory("");
    SetFileName(memoryName);
  } else {
    SetDirectory(memoryName.substr(0, cut + 1));  // "C:" gets its '\' from the setter
    SetFileName(memoryName.substr(cut + 1));
  }
}

// A header read from an archive can have a nonzero FileCommentLength while its text is not loaded;
// that counts as 0 here, since there are no bytes to write. The smaller of length and text size
// keeps the write inside the text.
uint16_t TZipHeaderInfo::WrittenCommentLength() const {
  if (FileCommentLength == 0 || !fileComment_) return 0;
  return static_cast<uint16_t>(std::min<size_t>(FileCommentLength, fileComment_->size()));
}

// Leaves out ExtraFieldLength even when it is nonzero, because SaveCentralToStream writes no extra
// field.
uint32_t TZipHeaderInfo::CentralRecordSize() const {
  return static_cast<uint32_t>(central::kSize) + FileNameLength + WrittenCommentLength();
}

void TZipHeaderInfo::SaveLocalToStream(TStream& stream) {
  // Taken before anything is written, while the position is still that of the header.
  // SaveCentralToStream later stores this value, so the local header has to be saved first.
  RelativeOffsetOfLocalHeader = static_cast<uint32_t>(stream.Position());
  std::string name = MemoryNameToArchive(FullName()).substr(0, FileNameLength);
  uint8_t h[local::kSize];
  PutLE32(h + local::kSignature, kLocalHeaderSignature);
  PutLE16(h + local::kVersionNeeded, VersionNeededToExtract);
  PutLE16(h + local::kFlags, GeneralPurposeBitFlag);
  PutLE16(h + local::kMethod, CompressionMethod);
  PutLE32(h + local::kDateTime, LastModFileDateTime);
  PutLE32(h + local::kCrc32, CRC32);
  PutLE32(h + local::kCompressedSize, static_cast<uint32_t>(CompressedSize));
  PutLE32(h + local::kUncompressedSize, static_cast<uint32_t>(UncompressedSize));
  PutLE16(h + local::kNameLength, static_cast<uint16_t>(name.size()));
  PutLE16(h + local::kExtraLength, ExtraFieldLength);
  stream.WriteBuffer(h, sizeof h);
  if (!name.empty()) stream.WriteBuffer(name.data(), static_cast<int64_t>(name.size()));
}

// No extra-field bytes are kept, so the central header says 0 of them: the lengths in a
// header always match the bytes that follow it. The same holds for the comment.
void TZipHeaderInfo::SaveCentralToStream(TStream& stream) const {
  std::string name = MemoryNameToArchive(FullName()).substr(0, FileNameLength);
  uint16_t commentLength = WrittenCommentLength();
  uint8_t h[central::kSize];
  PutLE32(h + central::kSignature, kCentralHeaderSignature);
  PutLE16(h + central::kVersionMadeBy, VersionMadeBy);
  PutLE16(h + central::kVersionNeeded, VersionNeededToExtract);
  PutLE16(h + central::kFlags, GeneralPurposeBitFlag);
  PutLE16(h + central::kMethod, CompressionMethod);
  PutLE32(h + central::kDateTime, LastModFileDateTime);
  PutLE32(h + central::kCrc32, CRC32);
  PutLE32(h + central::kCompressedSize, static_cast<uint32_t>(CompressedSize));
  PutLE32(h + central::kUncompressedSize, static_cast<uint32_t>(UncompressedSize));
  PutLE16(h + central::kNameLength, static_cast<uint16_t>(name.size()));
  PutLE16(h + central::kExtraLength, 0);
  PutLE16(h + central::kCommentLength, commentLength);
  PutLE16(h + central::kDiskNumberStart, DiskNumberStart);
  PutLE16(h + central::kInternalAttributes, InternalFileAttributes);
  PutLE32(h + central::kExternalAttributes, ExternalFileAttributes);
  PutLE32(h + central::kLocalHeaderOffset, RelativeOffsetOfLocalHeader);
  stream.WriteBuffer(h, sizeof h);
  if (!name.empty()) stream.WriteBuffer(name.data(), static_cast<int64_t>(name.size()));
  if (commentLength != 0) stream.WriteBuffer(fileComment_->data(), commentLength);
}

bool TZipHeaderInfo::ReadCentralFromStream(TStream& stream) {
  // The local pointer satisfies the reference parameter, and the empty function turns off the step
  // to a next disk: a short header then simply fails.
  TStream* s = &stream;
  return ReadCentralFromStream(s, TNextDiskFunc());
}

bool TZipHeaderInfo::ReadCentralFromStream(TStream*& stream, const TNextDiskFunc& nextDisk) {
  int64_t start = stream->Position();
  uint8_t h[central::kSize];
  int64_t got = ReadUpTo(*stream, h, sizeof h);
  // A header that starts at the very end of a disk (or not before its end at all) goes on
  // at the start of the next one. Failing after that leaves the new disk where its part
  // began: the old disk is gone.
  uint32_t headerOffset = static_cast<uint32_t>(start);
  // With 1 to 3 bytes the signature cannot be checked, so no disk is asked for and the read fails.
  // If 20 of the 46 header bytes are on the old disk, the other 26 are read from the new one and
  // joined behind them.
  if (nextDisk && (got == 0 || (got >= 4 && got < static_cast<int64_t>(sizeof h) &&
                                GetLE32(h) == kCentralHeaderSignature))) {
    nextDisk(*this, stream);
    // Returns directly because fail() would use the null stream.
    if (stream == nullptr) return false;
    start = stream->Position();
    // The header belongs to the new disk only if none of it was on the old one; a split header
    // keeps the offset where it began.
    if (got == 0) headerOffset = static_cast<uint32_t>(start);
    got += ReadUpTo(*stream, h + got, static_cast<int64_t>(sizeof h) - got);
  }
  // Captures by reference, so after a disk change it seeks in the new stream to the new start.
  auto fail = [&] {
    stream->Seek(start, soFromBeginning);
    return false;
  };
  if (got < static_cast<int64_t>(sizeof h) || GetLE32(h) != kCentralHeaderSignature) return fail();
  std::string name;
  // The name is read before the first field is assigned, so a failed read leaves the record as it
  // was.
  if (!ReadName(*stream, GetLE16(h + central::kNameLength), name)) return fail();
  // Leaves the stream at the next central header, which lets a caller walk the directory by
  // calling this repeatedly.
  stream->Seek(static_cast<int64_t>(GetLE16(h + central::kExtraLength)) +
                   GetLE16(h + central::kCommentLength),
               soFromCurrent);

  VersionMadeBy = GetLE16(h + central::kVersionMadeBy);
  VersionNeededToExtract = GetLE16(h + central::kVersionNeeded);
  GeneralPurposeBitFlag = GetLE16(h + central::kFlags);
  CompressionMethod = GetLE16(h + central::kMethod);
  LastModFileDateTime = RepairDosDateTime(GetLE32(h + central::kDateTime));
  CRC32 = GetLE32(h + central::kCrc32);
  CompressedSize = static_cast<int32_t>(GetLE32(h + central::kCompressedSize));
  UncompressedSize = static_cast<int32_t>(GetLE32(h + central::kUncompressedSize));
  ExtraFieldLength = GetLE16(h + central::kExtraLength);
  FileCommentLength = GetLE16(h + central::kCommentLength);
  DiskNumberStart = GetLE16(h + central::kDiskNumberStart);
  InternalFileAttributes = GetLE16(h + central::kInternalAttributes);
  ExternalFileAttributes = GetLE32(h + central::kExternalAttributes);
  RelativeOffsetOfLocalHeader = GetLE32(h + central::kLocalHeaderOffset);
  SetNameFromArchive(ArchiveNameToMemory(name));
  // TZipReader::LoadFileComment seeks to this offset to fetch the comment text when it is wanted.
  CentralHeaderOffset = headerOffset;
  fileComment_.reset();
  Selected = false;
  return true;
}

// On success the stream stands right after the name, at the extra field; the caller skips that and
// the data. On failure it is back at the start and the record is unchanged.
bool TZipHeaderInfo::ReadLocalFromStream(TStream& stream) {
  int64_t start = stream.Position();
  uint8_t h[local::kSize];
  auto fail = [&] {
    stream.Seek(start, soFromBeginning);
    return false;
  };
  if (ReadUpTo(stream, h, sizeof h) != static_cast<int64_t>(sizeof h) ||
      GetLE32(h) != kLocalHeaderSignature)
    return fail();
  std::string name;
  if (!ReadName(stream, GetLE16(h + local::kNameLength), name)) return fail();

  // A local header has no counterpart for this field or for the others zeroed below, so values
  // from an earlier use of the record must not linger.
  VersionMadeBy = 0;
  VersionNeededToExtract = GetLE16(h + local::kVersionNeeded);
  GeneralPurposeBitFlag = GetLE16(h + local::kFlags);
  CompressionMethod = GetLE16(h + local::kMethod);
  LastModFileDateTime = RepairDosDateTime(GetLE32(h + local::kDateTime));
  CRC32 = GetLE32(h + local::kCrc32);
  CompressedSize = static_cast<int32_t>(GetLE32(h + local::kCompressedSize));
  UncompressedSize = static_cast<int32_t>(GetLE32(h + local::kUncompressedSize));
  ExtraFieldLength = GetLE16(h + local::kExtraLength);
  FileCommentLength = 0;
  DiskNumberStart = 0;
  InternalFileAttributes = 0;
  ExternalFileAttributes = 0;
  CentralHeaderOffset = 0;
  SetNameFromArchive(ArchiveNameToMemory(name));
  fileComment_.reset();
  Selected = false;
  // The place where the header was actually found, not an offset stored in the archive.
  RelativeOffsetOfLocalHeader = static_cast<uint32_t>(start);
  return true;
}

// --- TEndCentral ---

void TEndCentral::Clear() {
  *this = TEndCentral();
  zipComment_.reset();
}

void TEndCentral::Assign(const TPersistent& source) { AssignSameKind<TEndCentral>(source); }

void TEndCentral::AssignFrom(const TEndCentral& s) {
  Signature = s.Signature;
  ThisDisk = s.ThisDisk;
  StartOfCentralDisk = s.StartOfCentralDisk;
  EntriesThisDisk = s.EntriesThisDisk;
  TotalEntries = s.TotalEntries;
  CentralSize = s.CentralSize;
  CentralOffset = s.CentralOffset;
  ZipCommentLength = s.ZipCommentLength;
  ZipCommentPos = s.ZipCommentPos;
  Modified = s.Modified;
  if (s.ZipCommentLength != 0 && s.zipComment_) zipComment_ = s.zipComment_;
}

void TEndCentral::SetZipComment(const std::string& text) {
  if (text.empty()) {
    zipComment_.reset();
    ZipCommentLength = 0;
    return;
  }
  zipComment_ = text.substr(0, 0xFFFF);
  ZipCommentLength = static_cast<uint16_t>(zipComment_->size());
}

uint16_t TEndCentral::WrittenCommentLength() const {
  if (ZipCommentLength == 0 || !zipComment_) return 0;
  return static_cast<uint16_t>(std::min<size_t>(ZipCommentLength, zipComment_->size()));
}

// Matches the number of bytes SaveToStream writes, so a comment that is not loaded adds nothing.
uint32_t TEndCentral::EndCentralRecordSize() const {
  return static_cast<uint32_t>(endcentral::kSize) + WrittenCommentLength();
}

// The comment length written is the number of comment bytes that follow, so a record
// whose text was never loaded still makes a readable archive.
void TEndCentral::SaveToStream(TStream& stream) const {
  uint16_t commentLength = WrittenCommentLength();
  uint8_t h[endcentral::kSize];
  PutLE32(h + endcentral::kSignature, Signature);
  PutLE16(h + endcentral::kThisDisk, ThisDisk);
  PutLE16(h + endcentral::kStartOfCentralDisk, StartOfCentralDisk);
  PutLE16(h + endcentral::kEntriesThisDisk, EntriesThisDisk);
  PutLE16(h + endcentral::kTotalEntries, TotalEntries);
  PutLE32(h + endcentral::kCentralSize, CentralSize);
  PutLE32(h + endcentral::kCentralOffset, CentralOffset);
  PutLE16(h + endcentral::kCommentLength, commentLength);
  stream.WriteBuffer(h, sizeof h);
  if (commentLength != 0) stream.WriteBuffer(zipComment_->data(), commentLength);
}

// Restores the stream position whether or not a record is found. The fields change only on a
// match, so after a false result the caller has to clear old values itself.
bool TEndCentral::FindEndCentral(TStream& stream) {
  int64_t size = stream.Size();
  if (size < static_cast<int64_t>(endcentral::kSize)) return false;
  int64_t keep = stream.Position();
  int64_t span = std::min<int64_t>(size, endcentral::kSearchLimit);
  std::vector<uint8_t> buf(static_cast<size_t>(span));
  // Both the seek and the full read must succeed, because the offsets below assume that the buffer
  // holds exactly the last `span` bytes of the stream.
  bool ok = stream.Seek(size - span, soFromBeginning) == size - span &&
            ReadUpTo(stream, buf.data(), span) == span;
  stream.Seek(keep, soFromBeginning);
  if (!ok) return false;
  // Starts at the last place where a whole record still fits and moves back, so the match nearest
  // the end wins. Comparing one byte first avoids decoding four at every step.
  for (int64_t i = span - static_cast<int64_t>(endcentral::kSize); i >= 0; --i) {
    const uint8_t* r = buf.data() + i;
    if (*r != kSignatureFirstByte || GetLE32(r) != kEndCentralSignature) continue;
    Signature = kEndCentralSignature;
    ThisDisk = GetLE16(r + endcentral::kThisDisk);
    StartOfCentralDisk = GetLE16(r + endcentral::kStartOfCentralDisk);
    EntriesThisDisk = GetLE16(r + endcentral::kEntriesThisDisk);
    TotalEntries = GetLE16(r + endcentral::kTotalEntries);
    CentralSize = GetLE32(r + endcentral::kCentralSize);
    CentralOffset = GetLE32(r + endcentral::kCentralOffset);
    // The comment starts right after the record; a length that claims more bytes than the
    // file holds is cut to what is there, so reading the comment stays inside the file.
    int64_t commentStart = size - span + i + static_cast<int64_t>(endcentral::kSize);
    // In a 1000-byte file with a 22-byte record at 970, the comment starts at 992; a claimed
    // length of 20 is cut to 8.
    ZipCommentLength = static_cast<uint16_t>(
        std::min<int64_t>(GetLE16(r + endcentral::kCommentLength), size - commentStart));
    ZipCommentPos = static_cast<uint32_t>(commentStart);
    zipComment_.reset();
    Modified = false;
    return true;
  }
  return false;
}

// Relies on ZipCommentPos, so FindEndCentral must have succeeded first. An escape value alone
// proves nothing, since an ordinary archive may really have 65535 entries; the locator's signature
// has to be there too.
bool TEndCentral::IsZip64(TStream& stream) const {
  const bool escaped = ThisDisk == kZip64Escape16 || StartOfCentralDisk == kZip64Escape16 ||
                       EntriesThisDisk == kZip64Escape16 || TotalEntries == kZip64Escape16 ||
                       CentralSize == kZip64Escape32 || CentralOffset == kZip64Escape32;
  // The locator ends where the end record begins. With the comment at 1042, the record starts at
  // 1020 and the 20-byte locator at 1000. The signed arithmetic lets a position too near the start
  // come out negative and be refused instead of wrapping.
  const int64_t locatorPos = static_cast<int64_t>(ZipCommentPos) - static_cast<int64_t>(endcentral::kSize) -
                             static_cast<int64_t>(zip64locator::kSize);
  if (!escaped || locatorPos < 0) return false;
  const int64_t keep = stream.Position();
  uint8_t locator[zip64locator::kSize];
  const bool read = stream.Seek(locatorPos, soFromBeginning) == locatorPos &&
                    ReadUpTo(stream, locator, sizeof locator) == static_cast<int64_t>(sizeof locator);
  stream.Seek(keep, soFromBeginning);
  return read && GetLE32(locator + zip64locator::kSignature) == kZip64EndLocatorSignature;
}

}  // namespace kolvane
