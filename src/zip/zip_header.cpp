/*
 * Turns zip entry headers and the end-of-directory record from their little-endian archive bytes
 * into fields, and back. Reading takes the fixed header, the name and the extra field, then
 * replaces escaped sizes from the Zip64 field and brings the name into its in-memory form; writing
 * goes the other way and builds the Zip64 field afresh. Names and extra fields are held in
 * length-prefixed blocks, either owned singly or lying in a shared arena, and the prefix tells
 * which. A local header has to be saved before its central one, which repeats the offset noted
 * then. FindEndCentral comes before the Zip64 end methods, which look just in front of the
 * position it stores.
 */
#include "zip/zip_header.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "codec/crc32.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace kolvane {

using namespace zipfmt;

namespace {

// A comment and its 16-bit length field: a longer text is cut so the two always agree, and
// an empty one is no comment at all.
void SetComment(const std::string& text, std::optional<std::string>& comment, uint16_t& length) {
  if (text.empty()) {
    comment.reset();
    length = 0;
    return;
  }
  comment = text.substr(0, 0xFFFF);
  length = static_cast<uint16_t>(comment->size());
}

// Reads until `count` bytes are in or the stream has no more; the bytes read.
int64_t ReadUpTo(TStream& stream, void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t got = 0;
  // A stream may hand over fewer bytes than asked for, so one call is not enough. A result of zero
  // or less ends the loop, and callers see the shortfall by comparing the count.
  while (got < count) {
    int64_t n = stream.Read(p + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

// Reads a name of `length` bytes in archive form; false on a short read.
bool ReadName(TStream& stream, uint16_t length, std::string& name) {
  // The string gets its full length first and is filled in place. After a short read it still has
  // that length, with zero bytes at the end, so the content is of no use when false comes back.
  name.assign(length, '\0');
  return length == 0 || ReadUpTo(stream, name.data(), length) == length;
}

// True for an empty text too. ASCII bytes are the same in UTF-8, so such a name needs no UTF-8
// flag.
bool IsAsciiText(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The name a Unicode path field gives for the header's `name` field (raw bytes), when the
// field stands for exactly that name; a text holding a NUL names no file and is ignored.
bool TakeUnicodePath(std::string_view extraBytes, std::string& name) {
  auto field = FindExtraField(extraBytes, extra::kUnicodePath);
  if (!field) return false;
  // The checksum is taken over the raw bytes from the header, so this has to run before
  // ArchiveNameToMemory changes the name.
  auto text = UnicodeFieldText(*field, Crc32(0, name.data(), name.size()));
  if (!text || text->empty() || text->find('\0') != std::string_view::npos) return false;
  name.assign(*text);
  return true;
}

}  // namespace

// The text of the Unicode comment field, if there is one that goes with this comment by the
// checksum of its raw bytes; otherwise the comment comes back as given. The comment is passed by
// value, so the caller's string stays as it is.
std::string UnicodeComment(std::string_view centralExtra, std::string comment) {
  if (auto field = FindExtraField(centralExtra, extra::kUnicodeComment))
    if (auto text = UnicodeFieldText(*field, Crc32(0, comment.data(), comment.size()))) comment.assign(*text);
  return comment;
}

// Unpacks the date-time, brings each part into its range and packs it again. The value 0 has month
// 0 and day 0; both become 1, and the result is 0x00210000, midnight on 1980-01-01. A value
// already in range comes back bit for bit.
uint32_t RepairDosDateTime(uint32_t dos) {
  // Seconds are stored halved, and five bits reach 31, so 62 is possible. A stored 30 means 60
  // seconds, is clamped to 59 and goes back as 29, which reads as 58.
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
  // The 7-bit year field runs to 2107, and every year of it is kept.
  clamp(year, 1980, 2107);
  clamp(month, 1, 12);
  clamp(day, 1, 31);  // 31 April is left alone: only the field ranges are repaired
  if (!clamped) return dos;
  return (second / 2) | (minute << 5) | (hour << 11) | (day << 16) | (month << 21) |
         ((year - 1980) << 25);
}

// An archive name holds the real host names, '/' between folders. In memory every name is
// a Windows path: '\\' between folders, and each component that Windows could not carry
// spelled as the platform spells host names (what?.txt, a trailing dot), so extraction
// reaches the real name and writing gives it back. A leading "C:" stays a drive.
std::string ArchiveNameToMemory(const std::string& stored, bool backslashIsName) {
  std::string name;
  name.reserve(stored.size());
  size_t i = 0;
  // The drive is copied ahead of the loop so that its ':' is not treated as a character Windows
  // cannot carry. Only one ASCII letter followed by ':' at the very start counts.
  if (stored.size() >= 2 && stored[1] == ':' && std::isalpha(static_cast<unsigned char>(stored[0]))) {
    name.assign(stored, 0, 2);
    i = 2;
  }
  // With backslashIsName the stored name a\b/c has two components, a\b and c; without it there are
  // three.
  const char* separators = backslashIsName ? "/" : "/\\";
  for (;;) {
    // After a closing separator, as in "docs/", the loop goes round once more with an empty part,
    // so the separator itself is kept and the name still reads as a folder.
    const size_t end = stored.find_first_of(separators, i);
    const std::string_view part = std::string_view(stored).substr(i, (end == std::string::npos ? stored.size() : end) - i);
    // Most names need no spelling: they are copied as they are, with no string of their own.
    if (platform::NeedsSpelling(part))
      name += platform::SpellHostName(part);
    else
      name.append(part);
    if (end == std::string::npos) break;
    name += '\\';
    i = end + 1;
  }
  return platform::OemToAnsi(name);
}

// The reverse of ArchiveNameToMemory: '\\' becomes '/', and spelled components become host names
// again. UpdateNameLength measures its result, so a change here also changes the stated name
// length.
std::string MemoryNameToArchive(const std::string& name) {
  // Without a spelled character only the separators change.
  if (!platform::HasSpelledCharacter(name)) {
    std::string stored = name;
    std::replace(stored.begin(), stored.end(), '\\', '/');
    return platform::AnsiToOem(stored);
  }
  std::string stored;
  stored.reserve(name.size());
  for (size_t i = 0;;) {
    // The name is split before its components are turned back. A '\\' that comes out of a spelling
    // is thus part of a file name and is not mistaken for a separator.
    const size_t end = name.find('\\', i);
    stored += platform::HostNameOf(std::string_view(name).substr(i, (end == std::string::npos ? name.size() : end) - i));
    if (end == std::string::npos) break;
    stored += '/';
    i = end + 1;
  }
  return platform::AnsiToOem(stored);
}

// --- the bytes of entries ---

char* TByteArena::Allocate(size_t n) {
  // This bounds the waste: a chunk is only left for a new one when the room in it is smaller than
  // the piece, so at most a quarter of a chunk is lost at its end.
  if (n > kChunk / 4) {
    // A large piece gets a block of its own; the chunk being filled goes on.
    large_.push_back(std::make_unique<char[]>(n));
    return large_.back().get();
  }
  // The first chunk is opened here as well, so used_ has to start out with no room left; otherwise
  // chunks_.back() below would be called on an empty list.
  if (kChunk - used_ < n) {
    chunks_.push_back(std::make_unique<char[]>(kChunk));
    used_ = 0;
  }
  // Pieces are packed end to end with no alignment. That suits character data, but a number in a
  // piece has to be copied in and out with memcpy.
  char* p = chunks_.back().get() + used_;
  used_ += n;
  return p;
}

namespace {

constexpr size_t kBytesHeader = sizeof(uint32_t);
// The top bit of the length prefix marks a block that lies in an arena and must not be deleted. A
// five-byte name has the prefix 0x00000005 in a block of its own and 0x80000005 in an arena.
// Lengths have to stay below 2^31 to leave the bit free.
constexpr uint32_t kInArena = 0x80000000u;

// Copied out rather than read through a pointer, since an arena piece can start at any address.
uint32_t BytesHeader(const char* p) {
  uint32_t h;
  std::memcpy(&h, p, sizeof h);
  return h;
}

}  // namespace

// A null pointer is how an empty value is held, so it costs no block. The view points into the
// block and ends with the next Free, Assign or MoveTo that replaces it.
std::string_view TEntryBytes::View() const {
  if (!p_) return std::string_view();
  return std::string_view(p_ + kBytesHeader, BytesHeader(p_) & ~kInArena);
}

// Arena bytes are only let go of, not given back: they stay in use until the arena itself goes. A
// value changed after MoveTo therefore leaves its old bytes behind there.
void TEntryBytes::Free() {
  if (p_ && (BytesHeader(p_) & kInArena) == 0) delete[] p_;
  p_ = nullptr;
}

// The result is in a block of its own even when the old value lay in an arena, so one entry of a
// pooled list can be changed without touching its neighbours.
void TEntryBytes::Assign(std::string_view bytes) {
  if (bytes.empty()) {
    Free();
    return;
  }
  // The new block first: `bytes` may be this object's own.
  char* p = new char[kBytesHeader + bytes.size()];
  const auto size = static_cast<uint32_t>(bytes.size());
  std::memcpy(p, &size, sizeof size);
  std::memcpy(p + kBytesHeader, bytes.data(), bytes.size());
  Free();
  p_ = p;
}

// Only the pointer changes hands, and the arena mark travels in the block. A value taken from an
// arena still depends on that arena's lifetime.
TEntryBytes& TEntryBytes::operator=(TEntryBytes&& other) noexcept {
  if (this != &other) {
    Free();
    p_ = other.p_;
    other.p_ = nullptr;
  }
  return *this;
}

// An empty value or one already in an arena is left alone, so a second call uses no more space.
// The bytes are viewed in the old block, which is why Free comes after the copy.
void TEntryBytes::MoveTo(TByteArena& arena) {
  if (!p_ || (BytesHeader(p_) & kInArena) != 0) return;
  const std::string_view bytes = View();
  char* p = arena.Allocate(kBytesHeader + bytes.size());
  const uint32_t header = static_cast<uint32_t>(bytes.size()) | kInArena;
  std::memcpy(p, &header, sizeof header);
  std::memcpy(p + kBytesHeader, bytes.data(), bytes.size());
  Free();
  p_ = p;
}

std::ostream& operator<<(std::ostream& out, const TEntryBytes& bytes) { return out << bytes.View(); }

// --- TZipHeaderInfo ---

TZipHeaderInfo::TZipHeaderInfo(TZipHeaderInfo&& s) noexcept
    : TPersistent(),
      CompressedSize(s.CompressedSize),
      UncompressedSize(s.UncompressedSize),
      RelativeOffsetOfLocalHeader(s.RelativeOffsetOfLocalHeader),
      CentralHeaderOffset(s.CentralHeaderOffset),
      LocalExtra(std::move(s.LocalExtra)),
      CentralExtra(std::move(s.CentralExtra)),
      LastModFileDateTime(s.LastModFileDateTime),
      CRC32(s.CRC32),
      ExternalFileAttributes(s.ExternalFileAttributes),
      DiskNumberStart(s.DiskNumberStart),
      VersionMadeBy(s.VersionMadeBy),
      VersionNeededToExtract(s.VersionNeededToExtract),
      GeneralPurposeBitFlag(s.GeneralPurposeBitFlag),
      CompressionMethod(s.CompressionMethod),
      FileNameLength(s.FileNameLength),
      ExtraFieldLength(s.ExtraFieldLength),
      FileCommentLength(s.FileCommentLength),
      InternalFileAttributes(s.InternalFileAttributes),
      LocalZip64(s.LocalZip64),
      Selected(s.Selected),
      TestState(s.TestState),
      directoryLength_(s.directoryLength_),
      name_(std::move(s.name_)),
      comment_(std::move(s.comment_)) {
  // The name has moved out, so the folder length has to go as well, or the source would claim a
  // folder part in an empty name. The pooled_ mark is not carried over: it tells how a record is
  // stored, and AddCompact sets it on the record it places.
  s.directoryLength_ = 0;
}

void TZipHeaderInfo::Clear() {
  *this = TZipHeaderInfo();
  comment_.reset();  // assignment keeps a text the source lacks; clearing does not
}

void TZipHeaderInfo::Assign(const TPersistent& source) { AssignSameKind<TZipHeaderInfo>(source); }

// Copies what the entry holds but not pooled_, which says who frees this very record. Copying it
// would make FreeItem leak a record or delete one inside a pool block.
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
  LocalExtra = s.LocalExtra;
  CentralExtra = s.CentralExtra;
  LocalZip64 = s.LocalZip64;
  // An equal name keeps its block, which spares an allocation. The folder length is compared too,
  // because the same full text can be split into folder and name at different places.
  if (FullNameView() != s.FullNameView() || directoryLength_ != s.directoryLength_) {
    name_ = s.name_;
    directoryLength_ = s.directoryLength_;
    UpdateNameLength();
  }
  // A source without a loaded text leaves this record's own text in place.
  if (s.FileCommentLength != 0 && s.comment_) comment_ = std::make_unique<std::string>(*s.comment_);
  Selected = s.Selected;
  TestState = s.TestState;
}

void TZipHeaderInfo::UpdateNameLength() {
  // The length of the name as written, which a spelled character makes shorter than in memory
  // (without one it is the same).
  const std::string_view full = FullNameView();
  const size_t n = platform::HasSpelledCharacter(full) ? MemoryNameToArchive(std::string(full)).size() : full.size();
  // Both save methods cut the written name to this length, so the cap keeps the 16-bit field and
  // the bytes after it in step.
  FileNameLength = static_cast<uint16_t>(std::min<size_t>(n, 0xFFFF));
}

// Folder and name are kept as one string, and directoryLength_ marks the split. The folder "docs"
// and the name "a.txt" give docs\a.txt with a folder length of 5, the added '\\' included.
void TZipHeaderInfo::SetName(std::string_view dir, std::string_view name) {
  std::string full(dir);
  if (!full.empty() && full.back() != '\\') full += '\\';
  const size_t dirLength = std::min<size_t>(full.size(), 0xFFFF);
  full.append(name);
  // An unchanged name returns early and keeps both its block and the FileNameLength it has.
  if (dirLength == directoryLength_ && full == FullNameView()) return;
  name_ = full;
  directoryLength_ = static_cast<uint16_t>(dirLength);
  UpdateNameLength();
}

void TZipHeaderInfo::SetFileName(std::string_view name) { SetName(std::string(DirectoryView()), name); }

void TZipHeaderInfo::SetDirectory(std::string_view dir) { SetName(dir, std::string(FileNameView())); }

void TZipHeaderInfo::SetFileComment(const std::string& text) {
  // The optional is there so that entries can share SetComment with TEndCentral. An entry holds
  // its text behind a pointer, which stays null when there is no comment.
  std::optional<std::string> comment;
  SetComment(text, comment, FileCommentLength);
  comment_ = comment ? std::make_unique<std::string>(std::move(*comment)) : nullptr;
}

// AddCompact calls this once the record is in its pool block. The comment is not moved and keeps a
// string of its own, freed by the record's destructor.
void TZipHeaderInfo::MoveBytesTo(TByteArena& arena) {
  name_.MoveTo(arena);
  LocalExtra.MoveTo(arena);
  CentralExtra.MoveTo(arena);
}

// The file name is what follows the last '\' or ':', the folder everything up to it.
void TZipHeaderInfo::SetNameFromArchive(const std::string& memoryName) {
  // In docs\a.txt the cut is at 4, so the folder gets five characters and the name the rest. A
  // name that ends in '\\' leaves the file name empty.
  size_t cut = memoryName.find_last_of("\\:");
  if (cut == std::string::npos)
    SetName("", memoryName);
  else
    SetName(std::string_view(memoryName).substr(0, cut + 1), std::string_view(memoryName).substr(cut + 1));
}

// After a central read FileCommentLength states a length while no text is loaded. Record size and
// writing both ask here, so the length written never exceeds the bytes at hand.
uint16_t TZipHeaderInfo::WrittenCommentLength() const {
  if (FileCommentLength == 0 || !comment_) return 0;
  return static_cast<uint16_t>(std::min<size_t>(FileCommentLength, comment_->size()));
}

namespace {

// The escape value itself counts as too large: written as a plain size it would send a reader to
// the Zip64 field.
bool Overflows32(uint64_t value) { return value >= kZip64Escape32; }
uint32_t Field32(uint64_t value) { return Overflows32(value) ? kZip64Escape32 : static_cast<uint32_t>(value); }
// A negative value gives the escape as well. This also covers a 64-bit count too large for the
// signed parameter, which arrives as a negative number.
uint16_t Field16(int64_t value) { return value < 0 || value >= kZip64Escape16 ? kZip64Escape16 : static_cast<uint16_t>(value); }
// A negative size counts as 0. Cast directly it would become a huge number and call for Zip64.
uint64_t Unsigned(int64_t size) { return size < 0 ? 0 : static_cast<uint64_t>(size); }

// The extra field length a header can state; a longer field is cut (the writer's fields are
// far shorter, and a read one was never longer).
std::string CutExtra(std::string extra) {
  if (extra.size() > 0xFFFF) extra.resize(0xFFFF);
  return extra;
}

}  // namespace

// Large sizes are not the only reason: a set LocalZip64, or a Zip64 field already in LocalExtra,
// is enough. LocalRecordSize and SaveLocalToStream both depend on the answer, so none of these may
// change between sizing a record and writing it.
bool TZipHeaderInfo::LocalNeedsZip64() const {
  return LocalZip64 || Overflows32(Unsigned(UncompressedSize)) || Overflows32(Unsigned(CompressedSize)) ||
         FindExtraField(LocalExtra, extra::kZip64).has_value();
}

// Unlike the local test, this one ignores a Zip64 field left from reading; only values that do not
// fit their header fields count.
bool TZipHeaderInfo::CentralNeedsZip64() const {
  return Overflows32(Unsigned(UncompressedSize)) || Overflows32(Unsigned(CompressedSize)) ||
         Overflows32(RelativeOffsetOfLocalHeader) || DiskNumberStart >= kZip64Escape16;
}

std::string TZipHeaderInfo::LocalExtraToWrite() const {
  if (!LocalNeedsZip64()) return CutExtra(std::string(LocalExtra.View()));
  TZip64Values values;
  // Both sizes go in even when one or both would fit, because SaveLocalToStream then escapes both
  // header fields.
  values.UncompressedSize = Unsigned(UncompressedSize);
  values.CompressedSize = Unsigned(CompressedSize);
  return CutExtra(ReplaceExtraField(LocalExtra, extra::kZip64, Zip64FieldData(values)));
}

std::string TZipHeaderInfo::CentralExtraToWrite() const {
  // A Zip64 field that came with the entry is dropped when nothing needs it any more, for instance
  // after the entry has moved to an offset below 4 GB.
  if (!CentralNeedsZip64()) return CutExtra(ReplaceExtraField(CentralExtra, extra::kZip64, std::nullopt));
  TZip64Values values;
  // Only values whose header field is escaped go in, since a reader decides by those escapes what
  // the field contains. An entry of 5 GB packed to 1 GB, with a low offset, gets the uncompressed
  // size alone. The tests here have to match Field32 and Field16 in SaveCentralToStream.
  if (Overflows32(Unsigned(UncompressedSize))) values.UncompressedSize = Unsigned(UncompressedSize);
  if (Overflows32(Unsigned(CompressedSize))) values.CompressedSize = Unsigned(CompressedSize);
  if (Overflows32(RelativeOffsetOfLocalHeader)) values.LocalHeaderOffset = RelativeOffsetOfLocalHeader;
  if (DiskNumberStart >= kZip64Escape16) values.DiskNumberStart = static_cast<uint32_t>(DiskNumberStart);
  return CutExtra(ReplaceExtraField(CentralExtra, extra::kZip64, Zip64FieldData(values)));
}

namespace {

// The modification time of an NTFS extra field, in seconds since 1970 UTC.
std::optional<int64_t> NtfsModTime(std::string_view extraBytes) {
  auto field = FindExtraField(extraBytes, extra::kNtfsTimes);
  if (!field) return std::nullopt;
  size_t at = extra::kNtfsReserved;
  // Walks the tagged blocks inside the field. Each round moves on by at least a block header, so
  // the loop ends even when a block states size 0, and a block that claims more than is left stops
  // the walk.
  while (at + extra::kHeaderSize <= field->size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(field->data() + at);
    const uint16_t tag = GetLE16(p);
    const size_t size = GetLE16(p + 2);
    if (at + extra::kHeaderSize + size > field->size()) break;
    if (tag == extra::kNtfsTimesTag && size >= extra::kNtfsTimesSize) {
      const auto units = static_cast<int64_t>(GetLE64(p + extra::kHeaderSize));
      // A zero time, or one whose top bit is set, counts as no time at all, rather than as a date
      // in 1601 or before it.
      if (units <= 0) return std::nullopt;
      // Windows file times count 100-nanosecond units from 1601. The value 116444736000000000
      // divides to 11644473600 seconds, and taking off the distance to 1970 leaves 0.
      return units / extra::kFileTimeUnitsPerSecond - extra::kFileTimeTo1970Seconds;
    }
    at += extra::kHeaderSize + size;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> TZipHeaderInfo::ModTimeUtc() const {
  // The timestamp's 32 bits are signed for Info-ZIP before 1970 and unsigned for it after
  // 2038-01-19 (to 2106): the DOS date, which runs to 2107, tells the two apart.
  const bool past2038 = 1980 + (LastModFileDateTime >> 25) >= 2038;
  // Within each kind of field the central copy is asked before the local one, and a field without
  // a usable time falls through to the next source. A stored -2147483648 with a DOS year of 2038
  // becomes 2147483648, which is 2038-01-19 03:14:08 UTC; with a DOS year before 2038 it stays
  // negative.
  for (const TEntryBytes* extra : {&CentralExtra, &LocalExtra})
    if (auto field = FindExtraField(*extra, extra::kExtendedTimestamp))
      if (auto time = ExtendedModTime(*field)) return *time < 0 && past2038 ? *time + (int64_t{1} << 32) : *time;
  // The old Info-ZIP Unix field of older zips and of macOS's Archive Utility.
  for (const TEntryBytes* extra : {&CentralExtra, &LocalExtra})
    if (auto field = FindExtraField(*extra, extra::kInfoZipUnixOld))
      if (auto time = InfoZipUnixModTime(*field)) return time;
  for (const TEntryBytes* extra : {&CentralExtra, &LocalExtra})
    if (auto time = NtfsModTime(*extra)) return time;
  return std::nullopt;
}

std::optional<TUnixOwner> TZipHeaderInfo::UnixOwner() const {
  // The local copy goes first here, the opposite of ModTimeUtc, because Info-ZIP's old Unix field
  // carries the ids only in the local header. ReadCentralFromStream empties LocalExtra, so that
  // copy has to be loaded before it can answer.
  for (const TEntryBytes* extra : {&LocalExtra, &CentralExtra}) {
    if (auto field = FindExtraField(*extra, extra::kInfoZipUnixNew))
      if (auto owner = InfoZipUnixNewOwner(*field)) return owner;
    if (auto field = FindExtraField(*extra, extra::kInfoZipUnixOld))
      if (auto owner = InfoZipUnixOwner(*field)) return owner;
  }
  return std::nullopt;
}

// The method that packed the data. For an AES entry the header names only the encryption, and the
// real method stands in the AES extra field; when that field is absent or too short, the header's
// own value is returned.
uint16_t TZipHeaderInfo::DataMethod() const {
  if (!IsAesEncrypted()) return CompressionMethod;
  auto aes = FindExtraField(CentralExtra, extra::kAes);
  if (!aes || aes->size() < extra::kAesDataSize) return CompressionMethod;
  return GetLE16(reinterpret_cast<const uint8_t*>(aes->data()) + extra::kAesMethodOffset);
}

// Null for a number without a name, so a caller has to check before using the result as text. Both
// zstd numbers give the same name.
const char* CompressionMethodName(uint16_t method) {
  switch (method) {
    case kMethodStored: return "Stored";
    case kMethodShrunk: return "Shrunk";
    case kMethodReduced1: return "Reduced1";
    case kMethodReduced2: return "Reduced2";
    case kMethodReduced3: return "Reduced3";
    case kMethodReduced4: return "Reduced4";
    case kMethodImploded: return "Imploded";
    case kMethodTokenized: return "Tokenized";
    case kMethodDeflated: return "Deflated";
    case kMethodDeflate64: return "Deflate64";
    case kMethodPkImplode: return "PKWARE DCL Implode";
    case kMethodBzip2: return "bzip2";
    case kMethodLzma: return "LZMA";
    case kMethodCmpsc: return "IBM CMPSC";
    case kMethodTerse: return "IBM TERSE";
    case kMethodLz77: return "IBM LZ77";
    case kMethodZstdOld:
    case kMethodZstd: return "zstd";
    case kMethodMp3: return "MP3";
    case kMethodXz: return "xz";
    case kMethodJpeg: return "JPEG";
    case kMethodWavPack: return "WavPack";
    case kMethodPpmd: return "PPMd";
    case kMethodAes: return "AES";
    default: return nullptr;
  }
}

// The range test relies on the numbers from Shrunk to Imploded being consecutive. AES is not in
// the list, so for an encrypted entry it is the result of DataMethod that has to be asked about.
// The older zstd number has a name above but is not accepted here.
bool CanDecompress(uint16_t method) {
  return method == kMethodStored || (method >= kMethodShrunk && method <= kMethodImploded) ||
         method == kMethodDeflated || method == kMethodDeflate64 || method == kMethodBzip2 ||
         method == kMethodLzma || method == kMethodXz || method == kMethodZstd;
}

// An empty string means the two headers agree; otherwise the text says what differs. The `local`
// pointer has to give a whole fixed header of local::kSize bytes, whose signature is not looked at
// here.
std::string LocalHeaderMismatch(const TZipHeaderInfo& entry, const uint8_t* local, std::string_view localExtra) {
  int zip64Fields = 0;
  // More than one Zip64 field is refused before any size is compared, since it would be open which
  // of them states the real sizes.
  for (const TExtraField& f : ExtraFields(localExtra)) zip64Fields += f.Id == extra::kZip64;
  if (zip64Fields > 1) return "two Zip64 fields in the local header";
  const uint16_t method = GetLE16(local + local::kMethod);
  if (method != entry.CompressionMethod)
    return "the local header's method (" + std::to_string(method) + ") is not the directory's (" +
           std::to_string(entry.CompressionMethod) + ")";
  // With a data descriptor the sizes follow the data, and the local header may hold zeros, so
  // there is nothing to compare.
  if ((GetLE16(local + local::kFlags) & kFlagDataDescriptor) != 0) return std::string();
  // Escaped local sizes stand in the local Zip64 field, which then holds both.
  uint64_t size = GetLE32(local + local::kCompressedSize);
  if (size == kZip64Escape32 || GetLE32(local + local::kUncompressedSize) == kZip64Escape32)
    if (auto field = FindExtraField(localExtra, extra::kZip64))
      if (size == kZip64Escape32)
        if (auto value = ReadZip64Field(*field, true, true, false, false).CompressedSize) size = *value;
  if (size != static_cast<uint64_t>(entry.CompressedSize))
    return "the local header's compressed size (" + std::to_string(size) + ") is not the directory's (" +
           std::to_string(entry.CompressedSize) + ")";
  return std::string();
}

// Takes FileNameLength for the name rather than building the archive form, which works as long as
// UpdateNameLength has followed each change of name. The extra field is built in full, so a Zip64
// field that will be added is counted.
uint32_t TZipHeaderInfo::LocalRecordSize() const {
  return static_cast<uint32_t>(local::kSize + FileNameLength + LocalExtraToWrite().size());
}

// The result depends on the local header's offset: past 4 GB a Zip64 field is added. A size asked
// for before the local header is placed can therefore be too small.
uint32_t TZipHeaderInfo::CentralRecordSize() const {
  return static_cast<uint32_t>(central::kSize + FileNameLength + CentralExtraToWrite().size() +
                               WrittenCommentLength());
}

void TZipHeaderInfo::SaveLocalToStream(TStream& stream) {
  // Notes where the record starts, which SaveCentralToStream later writes into the directory.
  // Together with ExtraFieldLength below, this is why the method is not const.
  RelativeOffsetOfLocalHeader = static_cast<uint64_t>(stream.Position());
  std::string name = MemoryNameToArchive(FullName()).substr(0, FileNameLength);
  const bool zip64 = LocalNeedsZip64();
  const std::string extraBytes = LocalExtraToWrite();
  ExtraFieldLength = static_cast<uint16_t>(extraBytes.size());
  uint8_t h[local::kSize];
  PutLE32(h + local::kSignature, kLocalHeaderSignature);
  // Only the written number is raised to the Zip64 version; the member keeps its value, so the
  // entry can be written without Zip64 another time.
  PutLE16(h + local::kVersionNeeded, zip64 ? std::max(VersionNeededToExtract, kVersionZip64) : VersionNeededToExtract);
  PutLE16(h + local::kFlags, GeneralPurposeBitFlag);
  PutLE16(h + local::kMethod, CompressionMethod);
  PutLE32(h + local::kDateTime, LastModFileDateTime);
  PutLE32(h + local::kCrc32, CRC32);
  // With a Zip64 field the local sizes are always escaped: the field holds both.
  PutLE32(h + local::kCompressedSize, zip64 ? kZip64Escape32 : static_cast<uint32_t>(CompressedSize));
  PutLE32(h + local::kUncompressedSize, zip64 ? kZip64Escape32 : static_cast<uint32_t>(UncompressedSize));
  PutLE16(h + local::kNameLength, static_cast<uint16_t>(name.size()));
  PutLE16(h + local::kExtraLength, ExtraFieldLength);
  stream.WriteBuffer(h, sizeof h);
  if (!name.empty()) stream.WriteBuffer(name.data(), static_cast<int64_t>(name.size()));
  if (!extraBytes.empty()) stream.WriteBuffer(extraBytes.data(), static_cast<int64_t>(extraBytes.size()));
}

// The lengths in a header always match the bytes that follow it: a comment whose text was
// never loaded is written as none.
void TZipHeaderInfo::SaveCentralToStream(TStream& stream) const {
  // Built just as in SaveLocalToStream, so both headers carry the same name bytes.
  std::string name = MemoryNameToArchive(FullName()).substr(0, FileNameLength);
  uint16_t commentLength = WrittenCommentLength();
  const bool zip64 = CentralNeedsZip64();
  const std::string extraBytes = CentralExtraToWrite();
  uint8_t h[central::kSize];
  PutLE32(h + central::kSignature, kCentralHeaderSignature);
  PutLE16(h + central::kVersionMadeBy, VersionMadeBy);
  PutLE16(h + central::kVersionNeeded, zip64 ? std::max(VersionNeededToExtract, kVersionZip64) : VersionNeededToExtract);
  PutLE16(h + central::kFlags, GeneralPurposeBitFlag);
  PutLE16(h + central::kMethod, CompressionMethod);
  PutLE32(h + central::kDateTime, LastModFileDateTime);
  PutLE32(h + central::kCrc32, CRC32);
  // Here each value is escaped on its own, unlike in the local header, to match the values
  // CentralExtraToWrite has put in the Zip64 field.
  PutLE32(h + central::kCompressedSize, Field32(Unsigned(CompressedSize)));
  PutLE32(h + central::kUncompressedSize, Field32(Unsigned(UncompressedSize)));
  PutLE16(h + central::kNameLength, static_cast<uint16_t>(name.size()));
  PutLE16(h + central::kExtraLength, static_cast<uint16_t>(extraBytes.size()));
  PutLE16(h + central::kCommentLength, commentLength);
  PutLE16(h + central::kDiskNumberStart, Field16(DiskNumberStart));
  PutLE16(h + central::kInternalAttributes, InternalFileAttributes);
  PutLE32(h + central::kExternalAttributes, ExternalFileAttributes);
  PutLE32(h + central::kLocalHeaderOffset, Field32(RelativeOffsetOfLocalHeader));
  stream.WriteBuffer(h, sizeof h);
  if (!name.empty()) stream.WriteBuffer(name.data(), static_cast<int64_t>(name.size()));
  if (!extraBytes.empty()) stream.WriteBuffer(extraBytes.data(), static_cast<int64_t>(extraBytes.size()));
  // The length is nonzero only when a text is loaded, so comment_ is not null here.
  if (commentLength != 0) stream.WriteBuffer(comment_->data(), commentLength);
}

bool TZipHeaderInfo::ReadCentralFromStream(TStream& stream) {
  // The empty function switches the change of disk off, and the pointer is a local one, so the
  // caller's stream cannot be exchanged.
  TStream* s = &stream;
  return ReadCentralFromStream(s, TNextDiskFunc());
}

// Reads one central header and leaves the stream at the next one. On failure it returns false with
// the stream back at the start, except when nextDisk leaves no stream at all.
bool TZipHeaderInfo::ReadCentralFromStream(TStream*& stream, const TNextDiskFunc& nextDisk) {
  int64_t start = stream->Position();
  uint8_t h[central::kSize];
  int64_t got = ReadUpTo(*stream, h, sizeof h);
  // A header that starts at the very end of a disk (or not before its end at all) goes on
  // at the start of the next one. Failing after that leaves the new disk where its part
  // began: the old disk is gone.
  uint64_t headerOffset = static_cast<uint64_t>(start);
  if (nextDisk && (got == 0 || (got >= 4 && got < static_cast<int64_t>(sizeof h) &&
                                GetLE32(h) == kCentralHeaderSignature))) {
    nextDisk(*this, stream);
    // Without a further disk there is no stream left to seek back in, so this returns directly
    // instead of through fail.
    if (stream == nullptr) return false;
    start = stream->Position();
    // With nothing read from the old disk the header lies wholly on the new one, and its offset is
    // counted there. A split header keeps the old offset: if 10 of its 46 bytes stood at 990, it
    // stays 990 and 36 more bytes are read.
    if (got == 0) headerOffset = static_cast<uint64_t>(start);
    got += ReadUpTo(*stream, h + got, static_cast<int64_t>(sizeof h) - got);
  }
  auto fail = [&] {
    stream->Seek(start, soFromBeginning);
    return false;
  };
  if (got < static_cast<int64_t>(sizeof h) || GetLE32(h) != kCentralHeaderSignature) return fail();
  std::string name;
  if (!ReadName(*stream, GetLE16(h + central::kNameLength), name)) return fail();
  // A short extra field (the archive ends inside it) keeps what is there.
  std::string extraBytes(GetLE16(h + central::kExtraLength), '\0');
  extraBytes.resize(static_cast<size_t>(ReadUpTo(*stream, extraBytes.data(), static_cast<int64_t>(extraBytes.size()))));
  // The comment is skipped, not loaded; only its length is kept. This puts the stream on the next
  // header.
  stream->Seek(GetLE16(h + central::kCommentLength), soFromCurrent);

  // The reads that can fail lie behind this point, so up to here the method itself has set no
  // field of the record.
  VersionMadeBy = GetLE16(h + central::kVersionMadeBy);
  VersionNeededToExtract = GetLE16(h + central::kVersionNeeded);
  GeneralPurposeBitFlag = GetLE16(h + central::kFlags);
  CompressionMethod = GetLE16(h + central::kMethod);
  LastModFileDateTime = RepairDosDateTime(GetLE32(h + central::kDateTime));
  CRC32 = GetLE32(h + central::kCrc32);
  CompressedSize = GetLE32(h + central::kCompressedSize);
  UncompressedSize = GetLE32(h + central::kUncompressedSize);
  ExtraFieldLength = GetLE16(h + central::kExtraLength);
  FileCommentLength = GetLE16(h + central::kCommentLength);
  DiskNumberStart = GetLE16(h + central::kDiskNumberStart);
  InternalFileAttributes = GetLE16(h + central::kInternalAttributes);
  ExternalFileAttributes = GetLE32(h + central::kExternalAttributes);
  RelativeOffsetOfLocalHeader = GetLE32(h + central::kLocalHeaderOffset);
  CentralExtra = std::move(extraBytes);
  LocalExtra.clear();
  LocalZip64 = false;
  // Needs the raw 32-bit and 16-bit values and CentralExtra in place, because it tells by the
  // escapes which values to replace.
  ApplyZip64Field();
  // The name is UTF-8 now, and says so if it is written again.
  if (TakeUnicodePath(CentralExtra, name) && !IsAsciiText(name)) GeneralPurposeBitFlag |= kFlagUtf8;
  // A '\\' is a folder separator only in a name a DOS or Windows maker wrote; elsewhere (a
  // Unix jar, a Mac) it is part of the name, as unzip and 7-Zip keep it.
  SetNameFromArchive(ArchiveNameToMemory(name, !BackslashSeparates(HostOf(VersionMadeBy))));
  CentralHeaderOffset = headerOffset;
  // The record may have been used before, so a text or selection from an earlier entry must not
  // stay with this one.
  comment_.reset();
  Selected = false;
  return true;
}

void TZipHeaderInfo::ApplyZip64Field() {
  // All four tests are made before anything is replaced. The Zip64 field holds only the escaped
  // values, in a fixed order, so where a value stands depends on which others are there: with only
  // the offset escaped, the offset is the field's first value.
  const bool u = static_cast<uint64_t>(UncompressedSize) == kZip64Escape32;
  const bool c = static_cast<uint64_t>(CompressedSize) == kZip64Escape32;
  const bool o = RelativeOffsetOfLocalHeader == kZip64Escape32;
  const bool d = DiskNumberStart == kZip64Escape16;
  if (!u && !c && !o && !d) return;
  auto field = FindExtraField(CentralExtra, extra::kZip64);
  // Without the field an escape is taken at its word, as a size of 4294967295 for instance.
  if (!field) return;
  const TZip64Values v = ReadZip64Field(*field, u, c, o, d);
  // Sizes past 2^63 cannot be real; they stay escaped so that the entry fails plainly.
  auto size = [](const std::optional<uint64_t>& value, int64_t& into) {
    if (value && *value <= static_cast<uint64_t>(INT64_MAX)) into = static_cast<int64_t>(*value);
  };
  size(v.UncompressedSize, UncompressedSize);
  size(v.CompressedSize, CompressedSize);
  if (v.LocalHeaderOffset) RelativeOffsetOfLocalHeader = *v.LocalHeaderOffset;
  if (v.DiskNumberStart && *v.DiskNumberStart <= static_cast<uint32_t>(INT32_MAX))
    DiskNumberStart = static_cast<int32_t>(*v.DiskNumberStart);
}

// Reads an entry from its local header alone. On success the stream stands right after the name,
// and ExtraFieldLength tells how far the data lies beyond it; on failure it goes back to the start
// and the record is unchanged.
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

  // A local header has no maker, comment, disk number or attributes. They are set to 0 so that
  // nothing stays from an earlier use of the record.
  VersionMadeBy = 0;
  VersionNeededToExtract = GetLE16(h + local::kVersionNeeded);
  GeneralPurposeBitFlag = GetLE16(h + local::kFlags);
  CompressionMethod = GetLE16(h + local::kMethod);
  LastModFileDateTime = RepairDosDateTime(GetLE32(h + local::kDateTime));
  CRC32 = GetLE32(h + local::kCrc32);
  CompressedSize = GetLE32(h + local::kCompressedSize);
  UncompressedSize = GetLE32(h + local::kUncompressedSize);
  ExtraFieldLength = GetLE16(h + local::kExtraLength);
  FileCommentLength = 0;
  DiskNumberStart = 0;
  InternalFileAttributes = 0;
  ExternalFileAttributes = 0;
  CentralHeaderOffset = 0;
  LocalExtra.clear();
  CentralExtra.clear();
  LocalZip64 = false;
  {
    // The local Zip64 field holds both sizes when either is escaped (APPNOTE 4.5.3); the
    // stream goes back to just after the name.
    const int64_t afterName = stream.Position();
    if (std::string extraBytes; ReadName(stream, ExtraFieldLength, extraBytes)) {
      LocalExtra = extraBytes;
      const bool u = static_cast<uint64_t>(UncompressedSize) == kZip64Escape32;
      const bool c = static_cast<uint64_t>(CompressedSize) == kZip64Escape32;
      if (auto field = FindExtraField(LocalExtra, extra::kZip64); field && (u || c)) {
        const TZip64Values v = ReadZip64Field(*field, true, true, false, false);
        if (v.UncompressedSize && *v.UncompressedSize <= static_cast<uint64_t>(INT64_MAX))
          UncompressedSize = static_cast<int64_t>(*v.UncompressedSize);
        if (v.CompressedSize && *v.CompressedSize <= static_cast<uint64_t>(INT64_MAX))
          CompressedSize = static_cast<int64_t>(*v.CompressedSize);
      }
    } else {
      // A short extra field is dropped whole, where the central reader keeps the part that is
      // there; the header itself still counts as read.
      LocalExtra.clear();
    }
    stream.Seek(afterName, soFromBeginning);
  }
  // The name is UTF-8 now, and says so if it is written again.
  if (TakeUnicodePath(LocalExtra, name) && !IsAsciiText(name)) GeneralPurposeBitFlag |= kFlagUtf8;
  // With no maker stated there is no host to decide what a '\\' means, so the conversion's default
  // applies.
  SetNameFromArchive(ArchiveNameToMemory(name));
  comment_.reset();
  Selected = false;
  RelativeOffsetOfLocalHeader = static_cast<uint64_t>(start);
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
  EndRecordPos = s.EndRecordPos;
  Zip64 = s.Zip64;
  Zip64EndPos = s.Zip64EndPos;
  Modified = s.Modified;
  // A source without a loaded text leaves this record's own text in place, although the length
  // above has been copied. WrittenCommentLength takes the smaller of the two, so they still fit
  // when written.
  if (s.ZipCommentLength != 0 && s.zipComment_) zipComment_ = s.zipComment_;
}

void TEndCentral::SetZipComment(const std::string& text) { SetComment(text, zipComment_, ZipCommentLength); }

uint16_t TEndCentral::WrittenCommentLength() const {
  if (ZipCommentLength == 0 || !zipComment_) return 0;
  return static_cast<uint16_t>(std::min<size_t>(ZipCommentLength, zipComment_->size()));
}

// A value equal to the escape already needs Zip64: 65535 entries do, 65534 do not.
bool TEndCentral::NeedsZip64() const {
  return ThisDisk >= kZip64Escape16 || StartOfCentralDisk >= kZip64Escape16 || EntriesThisDisk >= kZip64Escape16 ||
         TotalEntries >= kZip64Escape16 || Overflows32(CentralSize) || Overflows32(CentralOffset);
}

// Has to count the same parts that SaveToStream writes: the Zip64 record and its locator together
// or not at all, then the plain record and its comment.
uint32_t TEndCentral::EndCentralRecordSize() const {
  const size_t zip64 = NeedsZip64() ? zip64end::kSize + zip64locator::kSize : 0;
  return static_cast<uint32_t>(zip64 + endcentral::kSize + WrittenCommentLength());
}

// The comment length written is the number of comment bytes that follow, so a record
// whose text was never loaded still makes a readable archive.
void TEndCentral::SaveToStream(TStream& stream) const {
  if (NeedsZip64()) {
    // Taken before the record is written, because the locator that follows has to state this
    // position.
    const int64_t recordAt = stream.Position();
    uint8_t z[zip64end::kSize];
    PutLE32(z + zip64end::kSignature, kZip64EndCentralSignature);
    // The size does not count the signature or the size field itself: 56 bytes less the first 12
    // gives 44.
    PutLE64(z + zip64end::kRecordSize, zip64end::kSize - zip64end::kSizeFieldBase);
    PutLE16(z + zip64end::kVersionMadeBy, MadeBy(kHostUnix, kVersionZip64));
    PutLE16(z + zip64end::kVersionNeeded, kVersionZip64);
    PutLE32(z + zip64end::kThisDisk, static_cast<uint32_t>(ThisDisk));
    PutLE32(z + zip64end::kStartOfCentralDisk, static_cast<uint32_t>(StartOfCentralDisk));
    PutLE64(z + zip64end::kEntriesThisDisk, EntriesThisDisk);
    PutLE64(z + zip64end::kTotalEntries, TotalEntries);
    PutLE64(z + zip64end::kCentralSize, CentralSize);
    PutLE64(z + zip64end::kCentralOffset, CentralOffset);
    stream.WriteBuffer(z, sizeof z);
    uint8_t l[zip64locator::kSize];
    PutLE32(l + zip64locator::kSignature, kZip64EndLocatorSignature);
    PutLE32(l + zip64locator::kEndRecordDisk, static_cast<uint32_t>(ThisDisk));
    PutLE64(l + zip64locator::kEndRecordOffset, static_cast<uint64_t>(recordAt));
    // Disks are numbered from 0, so the count is one more than the number of the last.
    PutLE32(l + zip64locator::kTotalDisks, static_cast<uint32_t>(ThisDisk) + 1);
    stream.WriteBuffer(l, sizeof l);
  }
  uint16_t commentLength = WrittenCommentLength();
  uint8_t h[endcentral::kSize];
  PutLE32(h + endcentral::kSignature, Signature);
  PutLE16(h + endcentral::kThisDisk, Field16(ThisDisk));
  PutLE16(h + endcentral::kStartOfCentralDisk, Field16(StartOfCentralDisk));
  PutLE16(h + endcentral::kEntriesThisDisk, Field16(EntriesThisDisk));
  PutLE16(h + endcentral::kTotalEntries, Field16(TotalEntries));
  PutLE32(h + endcentral::kCentralSize, Field32(CentralSize));
  PutLE32(h + endcentral::kCentralOffset, Field32(CentralOffset));
  PutLE16(h + endcentral::kCommentLength, commentLength);
  stream.WriteBuffer(h, sizeof h);
  if (commentLength != 0) stream.WriteBuffer(zipComment_->data(), commentLength);
}

// Looks for the end record in the last part of the file and takes the one nearest the end. The
// stream's position is put back whether or not a record is found, and without one the fields stay
// as they were.
bool TEndCentral::FindEndCentral(TStream& stream) {
  int64_t size = stream.Size();
  if (size < static_cast<int64_t>(endcentral::kSize)) return false;
  int64_t keep = stream.Position();
  int64_t span = std::min<int64_t>(size, endcentral::kSearchLimit);
  std::vector<uint8_t> buf(static_cast<size_t>(span));
  bool ok = stream.Seek(size - span, soFromBeginning) == size - span &&
            ReadUpTo(stream, buf.data(), span) == span;
  stream.Seek(keep, soFromBeginning);
  if (!ok) return false;
  // Starts at the last place where a whole record fits. In a 1000-byte file searched from its
  // beginning, with no comment, that is 978: the 22-byte record is found at once and the comment
  // starts at 1000 with length 0.
  for (int64_t i = span - static_cast<int64_t>(endcentral::kSize); i >= 0; --i) {
    const uint8_t* r = buf.data() + i;
    // The one-byte test is a quick way past most positions before the four bytes are put together.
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
    ZipCommentLength = static_cast<uint16_t>(
        std::min<int64_t>(GetLE16(r + endcentral::kCommentLength), size - commentStart));
    ZipCommentPos = commentStart;
    EndRecordPos = size - span + i;
    // These describe a plain record until ReadZip64End finds the larger one, so values from an
    // earlier archive must not remain.
    Zip64 = false;
    Zip64EndPos = 0;
    zipComment_.reset();
    Modified = false;
    return true;
  }
  return false;
}

// An escape alone proves nothing, since a plain archive can have exactly 65535 entries; the
// locator in front of the record settles it. Ask before ReadZip64End, which overwrites the escaped
// values this test looks for.
bool TEndCentral::IsZip64(TStream& stream) const {
  const bool escaped = ThisDisk == kZip64Escape16 || StartOfCentralDisk == kZip64Escape16 ||
                       EntriesThisDisk == kZip64Escape16 || TotalEntries == kZip64Escape16 ||
                       CentralSize == kZip64Escape32 || CentralOffset == kZip64Escape32;
  return escaped && HasZip64Locator(stream);
}

bool TEndCentral::HasZip64Locator(TStream& stream) const {
  // The locator has a fixed size and stands directly before the end record, so no search is
  // needed. A negative position means there is no room for one.
  const int64_t locatorPos = EndRecordPos - static_cast<int64_t>(zip64locator::kSize);
  if (locatorPos < 0) return false;
  const int64_t keep = stream.Position();
  uint8_t locator[zip64locator::kSize];
  const bool read = stream.Seek(locatorPos, soFromBeginning) == locatorPos &&
                    ReadUpTo(stream, locator, sizeof locator) == static_cast<int64_t>(sizeof locator);
  stream.Seek(keep, soFromBeginning);
  return read && GetLE32(locator + zip64locator::kSignature) == kZip64EndLocatorSignature;
}

// Replaces the plain record's numbers with the 64-bit ones. The fields are set only after the
// record is found and its disk numbers fit, so on false the plain values remain.
bool TEndCentral::ReadZip64End(TStream& stream) {
  const int64_t locatorPos = EndRecordPos - static_cast<int64_t>(zip64locator::kSize);
  if (locatorPos < 0) return false;
  const int64_t keep = stream.Position();
  auto readAt = [&stream](int64_t pos, uint8_t* buf, size_t n) {
    return pos >= 0 && stream.Seek(pos, soFromBeginning) == pos &&
           ReadUpTo(stream, buf, static_cast<int64_t>(n)) == static_cast<int64_t>(n);
  };
  uint8_t locator[zip64locator::kSize];
  uint8_t rec[zip64end::kSize];
  int64_t recordPos = -1;
  if (readAt(locatorPos, locator, sizeof locator) &&
      GetLE32(locator + zip64locator::kSignature) == kZip64EndLocatorSignature) {
    // Where the locator says; else right before the locator, as an archive with bytes in
    // front of it (a self-extractor) has it.
    const uint64_t said = GetLE64(locator + zip64locator::kEndRecordOffset);
    // An offset past the locator becomes -1, which readAt refuses. With 500 bytes in front of an
    // archive, a locator at 10556 may say 10000; no signature is there, and the second try, 10556
    // less 56, finds the record at 10500.
    const int64_t candidates[2] = {said <= static_cast<uint64_t>(locatorPos) ? static_cast<int64_t>(said) : -1,
                                   locatorPos - static_cast<int64_t>(zip64end::kSize)};
    for (int64_t pos : candidates)
      if (readAt(pos, rec, sizeof rec) && GetLE32(rec) == kZip64EndCentralSignature) {
        recordPos = pos;
        break;
      }
  }
  stream.Seek(keep, soFromBeginning);
  if (recordPos < 0) return false;
  const uint32_t thisDisk = GetLE32(rec + zip64end::kThisDisk);
  const uint32_t startDisk = GetLE32(rec + zip64end::kStartOfCentralDisk);
  // The fields are signed 32-bit numbers, so a larger disk number would turn negative; the record
  // is refused instead.
  if (thisDisk > static_cast<uint32_t>(INT32_MAX) || startDisk > static_cast<uint32_t>(INT32_MAX)) return false;
  ThisDisk = static_cast<int32_t>(thisDisk);
  StartOfCentralDisk = static_cast<int32_t>(startDisk);
  EntriesThisDisk = GetLE64(rec + zip64end::kEntriesThisDisk);
  TotalEntries = GetLE64(rec + zip64end::kTotalEntries);
  CentralSize = GetLE64(rec + zip64end::kCentralSize);
  CentralOffset = GetLE64(rec + zip64end::kCentralOffset);
  Zip64 = true;
  Zip64EndPos = recordPos;
  return true;
}

}  // namespace kolvane
