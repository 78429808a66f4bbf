// The archive's records in memory: one entry (TZipHeaderInfo) and the end of central
// directory record (TEndCentral), with their readers and writers, the name encoding and
// the date-time repair rule. Reader and writer both go through exactly these, so a record
// written by one reads back unchanged through the other.
//
// Name encoding: inside the archive a name uses '/' between folders and the OEM code page;
// in memory '\' and the ANSI code page. Both conversions keep every byte, so the stored
// length is the in-memory length.
//
// Extra fields: a record keeps the extra bytes of its headers as read (CentralExtra) or as
// the writer made them (LocalExtra, CentralExtra), and writes them back byte for byte, except
// the Zip64 field, which it always builds anew from its sizes, offset and disk: a field is
// there exactly when a value needs it. Sizes and offsets are 64-bit in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/persistent.h"
#include "base/streams.h"
#include "format/zip_extra.h"
#include "format/zip_format.h"

namespace kolvane {

class TZipHeaderInfo;

// The next-disk callback of ReadCentralFromStream: closes the disk whose stream it is given,
// opens the next one and hands its stream back through the same reference.
using TNextDiskFunc = std::function<void(TZipHeaderInfo& header, TStream*& stream)>;

// An MS-DOS date-time with every field brought into range (hour <= 23, minute and
// second <= 59, year 1980..2107, month 1..12, day 1..31); a value that needed no change is
// returned bit for bit. Every date-time read from a header passes through this.
uint32_t RepairDosDateTime(uint32_t dosDateTime);

// The entry comment a Unicode comment field (0x6375) in the central extra field gives for
// the header's `comment` (raw bytes), when it stands for exactly that comment; else the
// comment itself.
std::string UnicodeComment(std::string_view centralExtra, std::string comment);

// The usual name of a compression method (APPNOTE 4.4.5), or null for a number without one.
const char* CompressionMethodName(uint16_t method);
// The engine decompresses this method.
bool CanDecompress(uint16_t method);

// Archive name <-> memory name ('/' <-> '\', host names <-> their spelling in the Windows
// path space, OEM <-> ANSI). With backslashIsName (a name not made on DOS or Windows) a '\'
// is part of a name, not a folder separator. MemoryNameToArchive is the archive name of a
// file's path.
std::string ArchiveNameToMemory(const std::string& stored, bool backslashIsName = false);
std::string MemoryNameToArchive(const std::string& name);

class TZipHeaderInfo;

// Storage for the bytes of many entries (names, extra fields) in few large blocks: a
// directory of a million entries costs a million small allocations less. Bytes stay until
// the arena goes.
class TByteArena {
 public:
  TByteArena() = default;
  TByteArena(const TByteArena&) = delete;
  TByteArena& operator=(const TByteArena&) = delete;
  char* Allocate(size_t n);

 private:
  static constexpr size_t kChunk = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<std::unique_ptr<char[]>> large_;  // pieces too large to share a chunk
  size_t used_ = kChunk;  // in the newest chunk
};

// Bytes an entry keeps (its name, an extra field): none (8 bytes, no allocation), a heap
// block of its own, or, once the entry's directory took it in (MoveTo), the directory's
// arena. A change or a copy always gets a block of its own.
class TEntryBytes {
 public:
  TEntryBytes() = default;
  explicit TEntryBytes(std::string_view bytes) { Assign(bytes); }
  TEntryBytes(const TEntryBytes& other) { Assign(other.View()); }
  TEntryBytes(TEntryBytes&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  TEntryBytes& operator=(const TEntryBytes& other) {
    if (this != &other) Assign(other.View());
    return *this;
  }
  TEntryBytes& operator=(TEntryBytes&& other) noexcept;
  TEntryBytes& operator=(std::string_view bytes) {
    Assign(bytes);
    return *this;
  }
  ~TEntryBytes() { Free(); }

  std::string_view View() const;
  operator std::string_view() const { return View(); }
  size_t size() const { return View().size(); }
  bool empty() const { return p_ == nullptr; }
  const char* data() const { return View().data(); }
  void clear() { Free(); }
  // Moves the bytes into `arena`, freeing a block of its own.
  void MoveTo(TByteArena& arena);

 private:
  void Assign(std::string_view bytes);
  void Free();
  // A 4-byte header (the size, its top bit set in an arena), then the bytes.
  char* p_ = nullptr;
};

inline bool operator==(const TEntryBytes& a, std::string_view b) { return a.View() == b; }
std::ostream& operator<<(std::ostream& out, const TEntryBytes& bytes);

// Why an entry's local header (its kSize fixed bytes and its extra field) disagrees with
// the entry's central header, or "" when it agrees: a method of its own, a compressed size
// of its own (unless the sizes follow the data), or two Zip64 fields. Readers that trust
// one header or the other would give two different files for such an entry, so it is
// refused as the peers refuse it.
std::string LocalHeaderMismatch(const TZipHeaderInfo& entry, const uint8_t* local, std::string_view localExtra);

// One archive entry.
class TZipHeaderInfo : public TPersistent {
 public:
  TZipHeaderInfo() = default;
  TZipHeaderInfo(const TZipHeaderInfo& other) : TPersistent() { AssignFrom(other); }
  TZipHeaderInfo& operator=(const TZipHeaderInfo& other) {
    if (this != &other) AssignFrom(other);
    return *this;
  }
  // Takes every field and the bytes without copying them.
  TZipHeaderInfo(TZipHeaderInfo&& other) noexcept;
  ~TZipHeaderInfo() override = default;
  const char* ClassName() const override { return "TZipHeaderInfo"; }

  // Every field back to its default.
  void Clear();
  // Copies another entry; anything else raises "Cannot assign a %s to a %s".
  void Assign(const TPersistent& source) override;
  // The same for a source known to be an entry (also what copying does).
  void AssignFrom(const TZipHeaderInfo& source);

  // Sets RelativeOffsetOfLocalHeader to the stream's position, then writes the local header,
  // the name and the local extra field (LocalExtraToWrite), and sets ExtraFieldLength to its
  // length. The stream's write errors propagate.
  void SaveLocalToStream(TStream& stream);
  // Writes the central header, the name, the central extra field (CentralExtraToWrite) and
  // the comment.
  void SaveCentralToStream(TStream& stream) const;
  // Reads a central header at the stream's position, its extra field into CentralExtra and
  // the Zip64 values behind escaped fields (an escaped value the Zip64 field lacks stays
  // all ones); false (the stream back where it was) for a short or foreign record. With nextDisk, a header that begins at the end of a
  // disk is continued on the next one, and `stream` then names the new disk's stream.
  bool ReadCentralFromStream(TStream*& stream, const TNextDiskFunc& nextDisk);
  bool ReadCentralFromStream(TStream& stream);
  // Reads a local header, its name and its extra field into LocalExtra (the sizes behind
  // escapes taken from its Zip64 field); false (stream back where it was) when it is short
  // or foreign. On success the stream is just after the name, before the extra field.
  bool ReadLocalFromStream(TStream& stream);

  // Flag bit 0 (traditional cipher), flag bit 3 (sizes and CRC after the data), a comment.
  bool IsEncrypted() const { return (GeneralPurposeBitFlag & zipfmt::kFlagEncrypted) != 0; }
  bool HasDataDescriptor() const {
    return (GeneralPurposeBitFlag & zipfmt::kFlagDataDescriptor) != 0;
  }
  bool HasComment() const { return FileCommentLength != 0; }
  // The bytes SaveLocalToStream writes: 30, the name and the local extra field.
  uint32_t LocalRecordSize() const;
  // The bytes SaveCentralToStream writes: 46, the name, the extra field and the comment.
  uint32_t CentralRecordSize() const;

  // The extra fields as the headers will carry them: the kept bytes with the Zip64 field
  // built from the record's values. The local one has a Zip64 field (with both sizes) when
  // a size needs it, LocalZip64 asks for it, or LocalExtra already had one.
  std::string LocalExtraToWrite() const;
  std::string CentralExtraToWrite() const;
  bool LocalNeedsZip64() const;
  bool CentralNeedsZip64() const;

  // Made on Unix: the high half of the external attributes is st_mode.
  bool IsUnixMade() const { return zipfmt::HostOf(VersionMadeBy) == zipfmt::kHostUnix; }
  // st_mode of an entry made on Unix, else 0.
  uint32_t UnixMode() const {
    return IsUnixMade() ? ExternalFileAttributes >> zipfmt::kExternalModeShift : 0;
  }
  // A symbolic link made on Unix: its data is the link's target.
  bool IsSymLink() const { return (UnixMode() & zipfmt::kUnixTypeMask) == zipfmt::kUnixTypeSymlink; }
  // The extended timestamp's modification time (UTC seconds since 1970), from the central
  // extra field, else the local one, else an NTFS times field's (7-Zip writes those);
  // nothing when none has one.
  std::optional<int64_t> ModTimeUtc() const;
  // The owner Info-ZIP's Unix fields keep (0x7875, else the local form of 0x5855), from
  // the local extra field, else the central one; nothing when neither has one.
  std::optional<TUnixOwner> UnixOwner() const;
  // WinZip AES (method 99): the traditional cipher's password check does not apply.
  bool IsAesEncrypted() const { return CompressionMethod == zipfmt::kMethodAes; }
  // The method the data is compressed with: under AES, the one its extra field names.
  uint16_t DataMethod() const;

  // The name without its folder, and the folder part (ending in '\' unless empty). Setting
  // either recomputes FileNameLength; a folder without its trailing '\' gets one.
  std::string FileName() const { return std::string(FileNameView()); }
  std::string Directory() const { return std::string(DirectoryView()); }
  std::string_view FileNameView() const { return FullNameView().substr(directoryLength_); }
  std::string_view DirectoryView() const { return FullNameView().substr(0, directoryLength_); }
  void SetFileName(std::string_view name);
  void SetDirectory(std::string_view dir);
  // Directory + FileName, as held in memory.
  std::string FullName() const { return std::string(FullNameView()); }
  std::string_view FullNameView() const { return name_.View(); }

  // The entry's comment text, or none (then FileCommentLength may still say how long the
  // comment in the archive is; it is read on demand).
  std::optional<std::string> FileComment() const {
    return comment_ ? std::optional<std::string>(*comment_) : std::nullopt;
  }
  // Replaces the comment: a copy of `text` and its length, or none and 0 for an empty text.
  void SetFileComment(const std::string& text);
  // Keeps a comment read from the archive without touching FileCommentLength.
  void SetLoadedFileComment(std::string text) { comment_ = std::make_unique<std::string>(std::move(text)); }
  // Moves the entry's bytes into a directory's arena (see TEntryBytes).
  void MoveBytesTo(TByteArena& arena);

  // The fields, widest first, so that a directory of many entries packs them tightly.
  int64_t CompressedSize = 0;        // Zip64 values included
  int64_t UncompressedSize = 0;
  uint64_t RelativeOffsetOfLocalHeader = 0;
  uint64_t CentralHeaderOffset = 0;  // where this entry's central header was read
  TEntryBytes LocalExtra;            // the local extra field (see LocalExtraToWrite)
  TEntryBytes CentralExtra;          // the central extra field as read or to be written
  uint32_t LastModFileDateTime = 0;  // MS-DOS: time in the low word, date in the high word
  uint32_t CRC32 = 0xFFFFFFFF;
  uint32_t ExternalFileAttributes = zipfmt::kExternalDosArchive;  // low byte: DOS attributes
  int32_t DiskNumberStart = 0;       // 0-based disk holding the local header
  uint16_t VersionMadeBy = zipfmt::kVersionDefault;
  uint16_t VersionNeededToExtract = zipfmt::kVersionDefault;
  uint16_t GeneralPurposeBitFlag = 0;
  uint16_t CompressionMethod = zipfmt::kMethodDeflated;
  uint16_t FileNameLength = 0;       // the length of the name as written (MemoryNameToArchive)
  uint16_t ExtraFieldLength = 0;     // of the header last read or written
  uint16_t FileCommentLength = 0;
  uint16_t InternalFileAttributes = zipfmt::kInternalText;
  bool LocalZip64 = false;           // the local header gets a Zip64 field even when sizes fit
  bool Selected = false;             // chosen for the running extraction
  uint8_t TestState = 0;             // 0 untested, 1 tested good, 2 tested bad

 private:
  friend class TSortedZip;
  void SetNameFromArchive(const std::string& memoryName);
  // Sets the folder (with its trailing '\' when not empty) and the name at once.
  void SetName(std::string_view dir, std::string_view name);
  // Takes the values behind escaped size, offset and disk fields from the Zip64 field.
  void ApplyZip64Field();
  void UpdateNameLength();
  uint16_t WrittenCommentLength() const;

  bool pooled_ = false;            // held in a directory's own storage (TSortedZip)
  uint16_t directoryLength_ = 0;   // the folder part of name_
  TEntryBytes name_;               // Directory + FileName
  std::unique_ptr<std::string> comment_;  // none for the many entries without one
};

// The end of central directory record.
class TEndCentral : public TPersistent {
 public:
  TEndCentral() = default;
  TEndCentral(const TEndCentral& other) : TPersistent() { AssignFrom(other); }
  TEndCentral& operator=(const TEndCentral& other) {
    if (this != &other) AssignFrom(other);
    return *this;
  }
  ~TEndCentral() override = default;
  const char* ClassName() const override { return "TEndCentral"; }

  // The signature set, the numeric fields, the comment, ZipCommentPos and Modified cleared.
  void Clear();
  // Copies another end record; anything else raises "Cannot assign a %s to a %s".
  void Assign(const TPersistent& source) override;
  // The same for a source known to be an end record (also what copying does).
  void AssignFrom(const TEndCentral& source);
  // Writes the 22-byte record and the comment, and before them, when a value needs it, the
  // Zip64 end record and its locator (at the stream's position, on disk ThisDisk). The
  // classic record then holds all ones in each field too small for its value. The stream's
  // write errors propagate.
  void SaveToStream(TStream& stream) const;
  // A count, disk number, size or offset is too large for the classic record.
  bool NeedsZip64() const;
  // Looks for the record in the last 65557 bytes of the stream (the record and the longest
  // comment), the one nearest the end winning; false when there is none. The comment itself is not read. The stream's
  // position is kept.
  bool FindEndCentral(TStream& stream);
  // After FindEndCentral: the record holds a Zip64 escape value (all ones in a count, disk
  // number, size or offset) and a Zip64 end locator stands right before it, so the true
  // values are in the Zip64 end record. An escape value alone is taken at its word. The
  // stream's position is kept.
  bool IsZip64(TStream& stream) const;
  // After FindEndCentral: a Zip64 end locator stands right before the end record. The
  // stream's position is kept.
  bool HasZip64Locator(TStream& stream) const;
  // After FindEndCentral, with a locator: reads the Zip64 end record (where the locator
  // says, else right before the locator) and takes its disks, counts, size and offset.
  // False when there is no such record on this disk. The stream's position is kept.
  bool ReadZip64End(TStream& stream);
  // The record says it has an archive comment.
  bool HasZipComment() const { return ZipCommentLength != 0; }
  // The bytes SaveToStream writes: 22 and the comment, and the Zip64 records when needed.
  uint32_t EndCentralRecordSize() const;

  const std::optional<std::string>& ZipComment() const { return zipComment_; }
  // Replaces the comment and its length (none and 0 for an empty text).
  void SetZipComment(const std::string& text);
  // Keeps a comment read from the archive without touching ZipCommentLength or Modified.
  void SetLoadedZipComment(std::string text) { zipComment_ = std::move(text); }

  uint32_t Signature = zipfmt::kEndCentralSignature;
  int32_t ThisDisk = 0;  // values beyond the classic fields' range come from or go to Zip64
  int32_t StartOfCentralDisk = 0;
  uint64_t EntriesThisDisk = 0;
  uint64_t TotalEntries = 0;
  uint64_t CentralSize = 0;
  uint64_t CentralOffset = 0;
  uint16_t ZipCommentLength = 0;
  int64_t ZipCommentPos = 0;  // where the comment starts in the archive file
  int64_t EndRecordPos = 0;   // where the end record starts
  bool Zip64 = false;         // the values came from a Zip64 end record
  int64_t Zip64EndPos = 0;    // where that record starts
  bool Modified = false;       // a comment was changed since reading

 private:
  uint16_t WrittenCommentLength() const;
  std::optional<std::string> zipComment_;
};

}  // namespace kolvane
