/*
 * Builds a new archive from entries of existing ones, copied byte for byte without being
 * decompressed, plus small entries stored from memory. RawEntryLength measures how far an entry
 * reaches in its source, and WriteRawCopy copies that span and notes its new offset. The records
 * gathered on the way become the central directory, written after the last entry and followed by
 * the end record. The target is committed only once everything has been flushed; an exception
 * before that skips the commit.
 */
#include "zip/write/raw_copy.h"

#include <optional>

#include "codec/crc32.h"
#include "format/zip_extra.h"
#include "format/zip_format.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "zip/zip_directory.h"
#include "zip/zip_errors.h"

namespace kolvane {

namespace {

[[noreturn]] void NoLocalHeader() { throw EBadZipFile("Not a valid zip file!"); }

// The record of a stored entry made from memory: made on Unix as a plain file readable by
// everyone (0644), with the UTC time in the extended timestamp as every entry of ours has.
TZipHeaderInfo StoredRecord(const TStoredEntry& item) {
  TZipHeaderInfo rec;
  // "docs\a.txt" becomes folder "docs\" and file "a.txt"; a name without a backslash gets no
  // folder.
  const size_t slash = item.Name.rfind('\\');
  if (slash != std::string::npos) rec.SetDirectory(item.Name.substr(0, slash + 1));
  rec.SetFileName(slash == std::string::npos ? item.Name : item.Name.substr(slash + 1));
  rec.VersionMadeBy = zipfmt::MadeBy(zipfmt::kHostUnix, zipfmt::kVersionDefault);
  rec.VersionNeededToExtract = zipfmt::kVersionStored;
  rec.GeneralPurposeBitFlag = 0;
  rec.CompressionMethod = zipfmt::kMethodStored;
  rec.LastModFileDateTime = platform::UnixToDosDateTime(item.ModTimeUtc);
  // CRC and sizes are known before anything is written, so the local header is final at once and
  // needs no second pass.
  rec.CRC32 = Crc32(0, item.Data.data(), item.Data.size());
  rec.CompressedSize = static_cast<int64_t>(item.Data.size());
  rec.UncompressedSize = rec.CompressedSize;
  rec.InternalFileAttributes = zipfmt::kInternalText;
  rec.ExternalFileAttributes = ((zipfmt::kUnixTypeFile | 0644u) << zipfmt::kExternalModeShift) | zipfmt::kExternalDosArchive;
  // A time the field cannot hold leaves the entry with its DOS date alone.
  if (ExtendedTimeFits(item.ModTimeUtc)) {
    rec.LocalExtra = MakeExtraField(zipfmt::extra::kExtendedTimestamp, ExtendedTimeData(item.ModTimeUtc));
    rec.CentralExtra = rec.LocalExtra;
  }
  return rec;
}

}  // namespace

// Name and extra lengths come from the local header, as its extra field may differ from the
// central one; the compressed size comes from the record, since a local header with a data
// descriptor may not hold it. A 30-byte header, 8-byte name, 9-byte extra field and 100 data bytes
// give 147. The stream's position is moved, so callers must seek again.
int64_t RawEntryLength(TStream& archive, const TZipHeaderInfo& entry) {
  const int64_t at = static_cast<int64_t>(entry.RelativeOffsetOfLocalHeader);
  uint8_t hdr[zipfmt::local::kSize];
  if (archive.Seek(at, soFromBeginning) != at || archive.Read(hdr, sizeof hdr) != static_cast<int64_t>(sizeof hdr) ||
      zipfmt::GetLE32(hdr) != zipfmt::kLocalHeaderSignature)
    NoLocalHeader();
  const uint16_t flags = zipfmt::GetLE16(hdr + zipfmt::local::kFlags);
  const uint16_t nameLength = zipfmt::GetLE16(hdr + zipfmt::local::kNameLength);
  const uint16_t extraLength = zipfmt::GetLE16(hdr + zipfmt::local::kExtraLength);
  int64_t length = static_cast<int64_t>(sizeof hdr) + nameLength + extraLength + entry.CompressedSize;
  if ((flags & zipfmt::kFlagDataDescriptor) == 0) return length;
  // The descriptor's size follows from the local extra field (a Zip64 field: 8-byte sizes)
  // and from whether it begins with its optional signature.
  std::string extra(extraLength, '\0');
  archive.Seek(at + static_cast<int64_t>(sizeof hdr) + nameLength, soFromBeginning);
  if (extraLength != 0 && archive.Read(extra.data(), extraLength) != extraLength) NoLocalHeader();
  const bool zip64 = FindExtraField(extra, zipfmt::extra::kZip64).has_value();
  uint8_t sig[4] = {0, 0, 0, 0};
  archive.Seek(at + length, soFromBeginning);
  const bool signed_ = archive.Read(sig, 4) == 4 && zipfmt::GetLE32(sig) == zipfmt::kDataDescriptorSignature;
  const int64_t size = zip64 ? zipfmt::kZip64DescriptorSize : zipfmt::descriptor::kSize;
  // Both size constants count the 4-byte signature, so it is subtracted when absent: a plain
  // descriptor adds 16 bytes with it and 12 without.
  return length + (signed_ ? size : size - 4);
}

void WriteRawCopy(const std::vector<TRawSource>& sources, const std::vector<TStoredEntry>& stored,
                  const std::string& target, const std::string& comment, uint32_t unixMode,
                  std::vector<TZipHeaderInfo>* written) {
  platform::TReplacingFile file;
  if (!file.Create(target, false)) platform::RaiseLastOSError(target);
  // The given mode is applied only when there is no target yet.
  if (!platform::FileExists(target)) file.SetPermissions(unixMode);
  std::vector<TZipHeaderInfo> directory;
  {
    THandleStream raw(file.Out());
    TBufferStream out(raw);
    for (const TRawSource& source : sources) {
      if (source.Entries.empty()) continue;
      // Read beside a writer that may hold the source open: this run only reads.
      TBufferedFileStream in(source.Archive, platform::fmOpenRead | platform::fmShareDenyNone);
      for (const TZipHeaderInfo& entry : source.Entries) {
        const int64_t length = RawEntryLength(in, entry);
        TZipHeaderInfo rec(entry);
        // The offset must be taken before the copy moves the output on; the other fields, CRC and
        // sizes among them, still hold because the data is unchanged.
        rec.RelativeOffsetOfLocalHeader = static_cast<uint64_t>(out.Position());
        rec.DiskNumberStart = 0;
        // RawEntryLength left the source somewhere past the header, so the copy has to go back to
        // the entry's start.
        in.Seek(static_cast<int64_t>(entry.RelativeOffsetOfLocalHeader), soFromBeginning);
        out.CopyFrom(in, length);
        directory.push_back(std::move(rec));
      }
    }
    for (const TStoredEntry& item : stored) {
      TZipHeaderInfo rec = StoredRecord(item);
      rec.SaveLocalToStream(out);
      out.WriteBuffer(item.Data.data(), static_cast<int64_t>(item.Data.size()));
      directory.push_back(std::move(rec));
    }
    TEndCentral end;
    end.CentralOffset = static_cast<uint64_t>(out.Position());
    uint64_t centralSize = 0;
    // The directory follows the order in which the entries were written: copied ones first, then
    // those from memory.
    for (const TZipHeaderInfo& rec : directory) {
      rec.SaveCentralToStream(out);
      centralSize += rec.CentralRecordSize();
    }
    end.CentralSize = centralSize;
    end.TotalEntries = directory.size();
    end.EntriesThisDisk = directory.size();
    if (!comment.empty()) end.SetZipComment(comment);
    end.SaveToStream(out);
    // Flushed by hand so that a failed write throws here, before the commit; the block then ends
    // the streams while the file is still open to be committed.
    if (!out.Flush()) throw EWriteError("Stream write error");
  }
  if (!file.Commit(true)) platform::RaiseLastOSError(target);
  // Handed over only after the commit, so a caller's list stays untouched when an error is thrown.
  if (written) *written = std::move(directory);
}

}  // namespace kolvane
