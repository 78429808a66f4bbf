// The entry writer: one file from disk into the archive being written. The local header is
// written twice at the same place: first with provisional values, then, once the data is
// out, with the real CRC and sizes (the engine writes no data descriptors). Its length must
// not change between the two, so a file large enough to need Zip64 gets its local Zip64
// field from the start.
//
// What a Linux file is beyond its bytes goes along: the name as UTF-8 (flag bit 11), the
// Unix mode in the high half of the external attributes ("made by Unix"), the UTC time in an
// extended timestamp field. A symbolic link becomes a link entry (its target as stored data)
// unless FollowLinks asks for what it points to, and a folder item (a name ending in '\')
// becomes a folder entry.
#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "platform/datetime.h"
#include "platform/file_status.h"
#include "platform/plain_file.h"
#include "zip/zip_errors.h"
#include "platform/exception.h"
#include "platform/file_state.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "codec/zip_aes.h"
#include "format/zip_extra.h"
#include "format/zip_format.h"
#include "zip/zip_utils.h"
#include "zip/write/change_check.h"
#include "zip/write/deflate_choice.h"
#include "zip/write/zip_run.h"
#include "zip/write/zip_writer.h"

namespace kolvane {

namespace {

// Pieces in which stored entries are copied and a file is read for its CRC before encryption.
constexpr size_t kStoreChunk = 4096;
// Random bytes at the head of the encryption header; the last two are the CRC's high bytes.
constexpr size_t kCryptRandomBytes = zipfmt::kEncryptionHeaderSize - 2;
// A file at least this large when it is opened gets a local Zip64 field, so that it may still
// grow past 4 GiB while it is read (or deflate may expand it) without the header changing size.
constexpr int64_t kReserveZip64From = int64_t{1} << 31;
// The permissions a link entry carries (a link's own mode is meaningless on Linux).
constexpr uint32_t kLinkPermissions = 0777;

// Bit 11 says the name is UTF-8; it is set only for a name that is not plain ASCII and is
// well-formed UTF-8 (a name in another encoding keeps its bytes, unflagged, as Info-ZIP does).
bool NeedsUtf8Flag(const std::string& name) {
  bool ascii = true;
  size_t i = 0;
  while (i < name.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    ascii = false;
    size_t more = 0;
    if (c >= 0xC2 && c <= 0xDF) more = 1;
    else if (c >= 0xE0 && c <= 0xEF) more = 2;
    else if (c >= 0xF0 && c <= 0xF4) more = 3;
    else return false;
    if (name.size() - i - 1 < more) return false;
    for (size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return !ascii;
}

// Puts the AES field into both headers' extra fields (or takes it out), other fields kept.
void SetAesField(TZipHeaderInfo& entry, const std::optional<TAesField>& field) {
  std::optional<std::string> data;
  if (field) data = AesFieldData(*field);
  entry.LocalExtra = ReplaceExtraField(entry.LocalExtra, zipfmt::extra::kAes, data);
  entry.CentralExtra = ReplaceExtraField(entry.CentralExtra, zipfmt::extra::kAes, data);
}

}  // namespace

size_t TZipWriter::ReadEntryData(uint8_t* buffer, size_t count) {
  TZipRun& run = *run_;
  // A failed read looks like the end of the file to the stream; only the system's error
  // tells them apart. After one, nothing more is read: the entry is taken back.
  if (run.ReadError != 0 || run.InputEnded) return 0;
  platform::SetLastError(platform::ERROR_SUCCESS);
  int64_t got = run.Input->Read(buffer, static_cast<int64_t>(count));
  if (got < static_cast<int64_t>(count) && platform::LastError() != platform::ERROR_SUCCESS) {
    run.ReadError = platform::LastError();
    return 0;
  }
  // A short read met the end of the file: it is not asked again (a file that grows after
  // that is caught by the check of its identity after reading).
  if (got < static_cast<int64_t>(count)) run.InputEnded = true;
  if (got <= 0) return 0;
  run.FileBytes += got;
  run.BytesDone += got;
  if (OnFilePercentDone) OnFilePercentDone(this, PercentDone(run.FileBytes, run.FileSize));
  if (OnTotalPercentDone) OnTotalPercentDone(this, PercentDone(run.BytesDone, run.TotalBytes));
  run.Crc = CrcUpdate(run.Crc, buffer, static_cast<size_t>(got));
  if (AfterReadForTests) AfterReadForTests(run.InputName, run.FileBytes);
  return static_cast<size_t>(got);
}

void TZipWriter::WriteArchiveData(const uint8_t* buffer, size_t count) {
  TZipRun& run = *run_;
  if (run.Encrypting) {
    run.CopyBuffer.assign(buffer, buffer + count);
    if (run.Aes)
      run.AesCipher.Encrypt(run.CopyBuffer.data(), count);
    else
      run.Cipher.Encrypt(run.CopyBuffer.data(), count);
    buffer = run.CopyBuffer.data();
  }
  run.DataSink().WriteBuffer(buffer, static_cast<int64_t>(count));
  if (DoProcessMessages) {
    UI().ProcessMessages();
    if (CancelRequested) {
      CancelRequested = false;
      throw EUserCanceled("User Aborted Operation");
    }
  }
}

void TZipWriter::WriteEncryptionHeader(TZipHeaderInfo& entry) {
  TZipRun& run = *run_;
  run.Cipher.Init(Password);
  // The header's random bytes keep equal files under one password from giving equal
  // ciphertext; they come from the system's entropy source.
  std::random_device random;
  uint8_t header[zipfmt::kEncryptionHeaderSize];
  for (size_t i = 0; i < kCryptRandomBytes; ++i) header[i] = static_cast<uint8_t>(random() & 0xFF);
  header[kCryptRandomBytes] = static_cast<uint8_t>(entry.CRC32 >> 16);
  header[kCryptRandomBytes + 1] = static_cast<uint8_t>(entry.CRC32 >> 24);
  run.Cipher.Encrypt(header, sizeof header);
  run.DataSink().WriteBuffer(header, sizeof header);
}

void TZipWriter::WriteAesHeader() {
  TZipRun& run = *run_;
  const uint8_t strength = static_cast<uint8_t>(Cipher);
  const size_t saltSize = zipfmt::aes::SaltSize(strength);
  uint8_t header[16 + zipfmt::aes::kVerifierSize];
  AesNewSalt(header, saltSize);
  if (!run.AesCipher.Init(Password, header, strength, header + saltSize))
    throw EFatalUnzipError("Encryption failed");
  run.DataSink().WriteBuffer(header, static_cast<int64_t>(saltSize + zipfmt::aes::kVerifierSize));
}

bool TZipWriter::InputWorthDeflating() {
  TZipRun& run = *run_;
  std::vector<uint8_t> start(kProbeBytes);
  // The same bytes a worker judges: the start as far as the file goes.
  int64_t got = 0;
  while (got < static_cast<int64_t>(start.size())) {
    const int64_t n = run.Input->Read(start.data() + got, static_cast<int64_t>(start.size()) - got);
    if (n <= 0) break;
    got += n;
  }
  // A read that fails here fails again below, where it is told.
  if (run.Input->Seek(0, soFromBeginning) != 0 || got <= 0) return true;
  return WorthDeflating(probe_, start.data(), static_cast<size_t>(got));
}

void TZipWriter::StoreEntry() {
  uint8_t buffer[kStoreChunk];
  for (;;) {
    size_t got = ReadEntryData(buffer, sizeof buffer);
    if (got == 0) break;
    WriteArchiveData(buffer, got);
  }
}

namespace {
// The event's sizes are 32-bit; a larger one is given as the largest it can say.
int32_t ClampToInt32(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }
}  // namespace

void TZipWriter::WritePacked(TPackedEntry& packed) {
  TZipRun& run = *run_;
  for (size_t at = 0; at < packed.Head.size(); at += kStoreChunk)
    WriteArchiveData(packed.Head.data() + at, std::min(kStoreChunk, packed.Head.size() - at));
  if (packed.Rest.IsOpen()) {
    uint8_t buffer[kStoreChunk];
    for (;;) {
      const int64_t got = packed.Rest.Read(buffer, sizeof buffer);
      if (got < 0) throw EStreamError("Stream read error");
      if (got == 0) break;
      WriteArchiveData(buffer, static_cast<size_t>(got));
    }
  }
  // Counted as read only now, so progress and the CRC match a file read here.
  run.FileBytes = packed.Size;
  run.BytesDone += packed.Size;
  run.Crc = ~packed.Crc;
  if (OnFilePercentDone) OnFilePercentDone(this, PercentDone(run.FileBytes, run.FileSize));
  if (OnTotalPercentDone) OnTotalPercentDone(this, PercentDone(run.BytesDone, run.TotalBytes));
}

std::string LeftOutText(TLeftOutReason reason, const std::string& detail) {
  const std::string why = detail.empty() ? std::string() : ": " + detail;
  switch (reason) {
    case loNotFound: return "no such file (it may have been removed)";
    case loCannotOpen: return "cannot be read" + why;
    case loReadError: return "reading it failed" + why;
    case loChanged: return "it changed while it was read (twice); nothing of it was stored";
    case loTooLarge: return "larger than a zip entry can hold";
    case loDuplicate: return "another file of this run is already stored under the same name";
    case loVetoed: return detail.empty() ? std::string("left out by a rule") : detail;
    case loExcluded: return detail.empty() ? std::string("it matches the exclude list") : "matches the exclude pattern " + detail;
    case loLinkedFolder: return "a folder reached through a link, which is not followed";
    case loNoFolder: return "no such folder";
    case loNotAFile: return "not a regular file (a pipe, socket or device)";
    case loOwnFile: return detail.empty() ? std::string("a file of Kolvane's own") : detail;
    case loCacheFolder: return "a cache folder (it holds CACHEDIR.TAG)";
  }
  return "left out" + why;
}

bool IsLeftOutByRule(TLeftOutReason reason) {
  return reason == loVetoed || reason == loExcluded || reason == loNotAFile || reason == loOwnFile ||
         reason == loCacheFolder;
}

void TZipWriter::LeftOut(const std::string& FName, TLeftOutReason reason, const std::string& detail) {
  if (OnFileLeftOut) OnFileLeftOut(this, FName, reason, detail);
}

void TZipWriter::TakeBackEntry(int64_t headerAt) {
  // While spanning, only the local header is out: the data is still in the entry's
  // temporary file, which the caller drops.
  TZipRun& run = *run_;
  run.Output->SetSize(headerAt);
  run.Output->Seek(headerAt, soFromBeginning);
}

bool TZipWriter::AddFile(const std::string& FName, std::unique_ptr<TZipHeaderInfo>& entry) {
  // A file being written to by another program is read once more: most such writes are
  // short, and an entry must never hold a mix of two versions. A file that did not shrink
  // is added again, stored.
  TZipRun& run = *run_;
  run.ForceStore = false;
  bool lastTry = false;
  for (;;) {
    run.RetryStored = false;
    if (AddFileEntry(FName, *entry, lastTry)) return true;
    if (run.RetryStored) {
      run.ForceStore = true;
    } else {
      if (!run.LeftOutChanged || lastTry) return false;
      lastTry = true;
    }
    entry = std::make_unique<TZipHeaderInfo>();
  }
}

bool TZipWriter::AddFileEntry(const std::string& FName, TZipHeaderInfo& entry, bool lastTry) {
  TZipRun& run = *run_;
  run.FileBytes = 0;
  run.LeftOutUnread = true;
  run.LeftOutChanged = false;
  run.ReadError = 0;
  run.InputName = FName;
  // A link is looked at itself unless its target is wanted; a dangling one is there too.
  // One look at the file gives what it is, its time and its DOS attributes.
  const std::optional<platform::TFileStatus> status = platform::FileStatus(FName, FollowLinks, true);
  const bool link = status && status->IsLink;
  const bool folder = !link && IsFolderItem(FName) && status && status->IsDirectory;
  if (!link && !folder && (!status || status->IsDirectory)) {
    LeftOut(FName, loNotFound);
    return false;
  }
  const int attr = link ? -1 : status->DosAttr;
  entry.ExternalFileAttributes = attr < 0 ? zipfmt::kExternalDosArchive : static_cast<uint32_t>(attr);
  const uint32_t dosDate = platform::UnixToDosDateTime(status->MTime);
  TBufferedFileStream* fileStream = nullptr;
  if (link || folder) {
    run.Input = std::make_unique<TMemoryStream>(link ? status->LinkTarget : std::string());
  } else {
    try {
      auto file = std::make_unique<TBufferedFileStream>(FName, platform::fmOpenRead | platform::fmShareDenyNone);
      fileStream = file.get();
      run.Input = std::move(file);
    } catch (const Exception&) {
      const int code = platform::LastError();
      if (OnSkippingFile) OnSkippingFile(this, kSkipCannotOpen, FName, -1);
      if (code == platform::ERROR_FILE_NOT_FOUND || code == platform::ERROR_PATH_NOT_FOUND)
        LeftOut(FName, loNotFound);
      else if (platform::IsSpecialFile(FName))
        LeftOut(FName, loNotAFile);
      else
        LeftOut(FName, loCannotOpen, platform::PlainErrorText(code));
      return false;
    }
  }
  // The input and the entry's temporary file go, whatever happens below.
  struct TRelease {
    TZipRun& run;
    ~TRelease() {
      run.Input.reset();
      run.EntryTemp.reset();
      if (!run.EntryTempName.empty()) platform::DeleteFile(run.EntryTempName);
      run.EntryTempName.clear();
      run.Encrypting = false;
      run.Aes = false;
    }
  } release{run};

  entry.LastModFileDateTime = dosDate;
  run.FileSize = run.Input->Size();
  run.InputEnded = false;
  entry.UncompressedSize = run.FileSize;
  entry.LocalZip64 = run.FileSize >= kReserveZip64From;
  run.LeftOutUnread = false;

  const std::string stored = StoredName(FName);
  const std::string name = platform::OemToAnsi(platform::AnsiToOem(Store83Names ? ShortPathName(FName) : FName));
  entry.SetFileName(platform::ExtractFileName(stored));
  entry.RelativeOffsetOfLocalHeader = static_cast<uint64_t>(run.Output->Position());
  entry.InternalFileAttributes = kInternalUnknown;
  entry.DiskNumberStart = run.Disk;
  if (storePaths_) entry.SetDirectory(platform::ExtractFilePath(stored));
  if (NeedsUtf8Flag(MemoryNameToArchive(entry.FullName()))) entry.GeneralPurposeBitFlag |= zipfmt::kFlagUtf8;
  if (status) {
    uint32_t mode = status->Mode;
    if (link) mode = zipfmt::kUnixTypeSymlink | kLinkPermissions;
    entry.VersionMadeBy = zipfmt::MadeBy(zipfmt::kHostUnix, entry.LocalZip64 ? zipfmt::kVersionZip64 : zipfmt::kVersionDefault);
    entry.ExternalFileAttributes = (entry.ExternalFileAttributes & zipfmt::kExternalDosMask) |
                                   (mode << zipfmt::kExternalModeShift);
    if (ExtendedTimeFits(status->MTime)) {
      const std::string time = MakeExtraField(zipfmt::extra::kExtendedTimestamp, ExtendedTimeData(status->MTime));
      entry.LocalExtra = time;
      entry.CentralExtra = time;
    }
  }

  if (run.ByNameIndex->IndexOf(&entry) >= 0) {
    if (OnSkippingFile) OnSkippingFile(this, kSkipDuplicateName, name, -1);
    if (run.FilesInArchive.count(FName) == 0) LeftOut(FName, loDuplicate);
    run.TotalBytes -= run.FileSize;
    return false;
  }
  // Asked once a file: adding it again stored is the same file, already let through.
  if (OnStartZip && !run.ForceStore) {
    bool skip = false;
    OnStartZip(this, name, entry, skip);
    if (skip) {
      LeftOut(FName, loVetoed);
      run.TotalBytes -= run.FileSize;
      return false;
    }
  }

  run.Encrypting = !Password.empty();
  run.Aes = run.Encrypting && Cipher != zcTraditional;
  TAesField aesField{AesVersion, static_cast<uint8_t>(Cipher), zipfmt::kMethodDeflated};
  // The field's size is fixed, so the provisional header already takes its final room; an
  // entry without AES carries none.
  SetAesField(entry, run.Aes ? std::optional<TAesField>(aesField) : std::nullopt);
  if (run.Aes) entry.VersionNeededToExtract = zipfmt::aes::kVersionNeeded;

  if (run.Mode != mmNone) {
    EnsureRoom(entry.LocalRecordSize(), true);
    entry.DiskNumberStart = static_cast<uint16_t>(run.Disk);
    run.EntryTempName = NewTempFile(TempFolder());
    run.EntryTemp = std::make_unique<TBufferedFileStream>(run.EntryTempName, platform::fmCreate);
  }
  const int64_t headerAt = run.Output->Position();
  entry.SaveLocalToStream(*run.Output);

  // What a worker deflated ahead, if the file is still the one it read.
  std::unique_ptr<TPackedEntry> packed;
  const bool deflating = PackLevel != 0 && !link && !folder && !MatchesList(noCompressList_, entry.FileName());
  // How the file stands as its reading begins (the start event may have changed it), to
  // tell whether it changed while it was read.
  const std::optional<platform::TFileIdentity> before =
      fileStream ? platform::IdentityOf(fileStream->FileHandle()) : std::nullopt;
  if (run.Ahead && deflating) {
    packed = run.Ahead->Take(FName);
    if (packed && !(before && *before == packed->Identity)) packed.reset();
  }
  // A file that does not shrink is stored (deflate_choice.h): a worker found so, or its
  // start is tried here; one found not smaller once deflated comes back with ForceStore.
  bool storing = !deflating || run.ForceStore;
  if (packed && packed->StoreInstead) {
    packed.reset();
    storing = true;
  } else if (!storing && !packed && run.FileSize >= kProbeFrom && !InputWorthDeflating()) {
    storing = true;
  }
  uint32_t checkCrc = 0;
  if (run.Aes) {
    WriteAesHeader();
  } else if (run.Encrypting && packed) {
    entry.CRC32 = packed->Crc;
    checkCrc = entry.CRC32;
    WriteEncryptionHeader(entry);
  } else if (run.Encrypting) {
    // The header's check byte needs the CRC before any data goes out.
    uint8_t buffer[kStoreChunk];
    uint32_t crc = kCrcInit;
    for (;;) {
      platform::SetLastError(platform::ERROR_SUCCESS);
      int64_t got = run.Input->Read(buffer, sizeof buffer);
      if (got < static_cast<int64_t>(sizeof buffer) && platform::LastError() != platform::ERROR_SUCCESS) {
        run.ReadError = platform::LastError();
        break;
      }
      if (got <= 0) break;
      crc = CrcUpdate(crc, buffer, static_cast<size_t>(got));
    }
    run.Input->Seek(0, soFromBeginning);
    entry.CRC32 = ~crc;
    checkCrc = entry.CRC32;
    if (run.ReadError == 0) WriteEncryptionHeader(entry);
  }

  run.Crc = kCrcInit;
  int64_t compressed = 0;
  if (run.ReadError != 0) {
    // Nothing to compress: the entry is taken back below.
  } else if (storing) {
    // A link's target, a folder's nothing and what does not shrink are stored as they are.
    StoreEntry();
    compressed = run.FileBytes;
    entry.CompressionMethod = zipfmt::kMethodStored;
    entry.InternalFileAttributes = 0;
  } else if (packed) {
    entry.GeneralPurposeBitFlag |= packed->Flags;
    entry.CompressionMethod = packed->Method;
    entry.InternalFileAttributes = packed->Internal;
    WritePacked(*packed);
    compressed = packed->CompressedSize;
  } else if (SplitBigFiles && run.FileSize > TSplitDeflater::kSplitAbove) {
    if (!run.Split) run.Split = std::make_unique<TSplitDeflater>(TCompressAhead::ThreadsFor(CompressThreads));
    compressed = run.Split->Deflate(
        entry.GeneralPurposeBitFlag, entry.CompressionMethod, entry.InternalFileAttributes, PackLevel,
        [this](uint8_t* b, size_t n) { return ReadEntryData(b, n); },
        [this](const uint8_t* b, size_t n) { WriteArchiveData(b, n); });
  } else {
    int64_t packed = deflater_.Deflate(
        entry, PackLevel, [this](uint8_t* b, size_t n) { return ReadEntryData(b, n); },
        [this](const uint8_t* b, size_t n) { WriteArchiveData(b, n); });
    compressed = packed;
  }
  if (run.ReadError != 0) {
    // A read error must not pass for the end of the file: an entry holding what came
    // before it would check out as good.
    TakeBackEntry(headerAt);
    run.LeftOutUnread = true;
    if (OnSkippingFile) OnSkippingFile(this, kSkipCannotOpen, FName, -1);
    LeftOut(FName, loReadError, platform::PlainErrorText(run.ReadError));
    return false;
  }
  if (!storing && entry.CompressionMethod == zipfmt::kMethodDeflated && run.FileBytes > 0 &&
      compressed >= run.FileBytes) {
    TakeBackEntry(headerAt);
    run.BytesDone -= run.FileBytes;
    run.RetryStored = true;
    return false;
  }
  if (run.Aes) {
    uint8_t code[zipfmt::aes::kMacSize];
    run.AesCipher.Final(code);
    run.DataSink().WriteBuffer(code, sizeof code);
    compressed += static_cast<int64_t>(zipfmt::aes::SaltSize(aesField.Strength) + zipfmt::aes::kVerifierSize +
                                       zipfmt::aes::kMacSize);
  } else if (run.Encrypting) {
    compressed += static_cast<int64_t>(zipfmt::kEncryptionHeaderSize);
  }
  entry.CompressedSize = compressed;
  entry.UncompressedSize = run.FileBytes;
  // A file written to while it was read (its size, its time, or for an encrypted entry the
  // CRC the header's check byte was made from) would be stored as a mix of two versions;
  // one that grew past what its local header can say has no room for its Zip64 sizes. Both
  // are taken back (while spanning only the local header is out; the data is still in the
  // entry's temporary file) and read once more.
  const std::optional<platform::TFileIdentity> after =
      fileStream ? platform::IdentityOf(fileStream->FileHandle()) : before;
  const bool outgrewHeader = !entry.LocalZip64 && entry.LocalNeedsZip64();
  if (run.FileBytes != (before ? before->Size : run.FileSize) || before != after || (run.Encrypting && !run.Aes && ~run.Crc != checkCrc) ||
      outgrewHeader) {
    TakeBackEntry(headerAt);
    run.LeftOutUnread = true;
    run.LeftOutChanged = true;
    if (lastTry) {
      if (OnSkippingFile) OnSkippingFile(this, outgrewHeader ? kSkipChangedWhileRead : kSkipCannotOpen, FName, -1);
      LeftOut(FName, loChanged);
    }
    return false;
  }

  // What the next update compares the file with: its status as its reading began.
  const TChangeRecord record = before ? *before : ChangeRecordOf(*status);

  const int64_t end = run.Output->Position();
  entry.CRC32 = ~run.Crc;
  if (run.Encrypting) entry.GeneralPurposeBitFlag |= zipfmt::kFlagEncrypted;
  if (run.Aes) {
    // The header says method 99; the field keeps the method the data really has.
    aesField.Method = entry.CompressionMethod;
    entry.CompressionMethod = zipfmt::kMethodAes;
    SetAesField(entry, aesField);
    if (AesVersion == zipfmt::aes::kVersionAE2) entry.CRC32 = 0;
  }
  entry.CentralExtra = WithChangeRecord(entry.CentralExtra, record);
  run.Output->Seek(entry.RelativeOffsetOfLocalHeader, soFromBeginning);
  entry.SaveLocalToStream(*run.Output);
  if (run.Mode != mmNone)
    CopyDataToDisks();
  else
    run.Output->Seek(end, soFromBeginning);

  run.Input.reset();
  run.FilesInArchive.insert(FName);
  if (ResetArchiveBitOnZip && attr >= 0) platform::FileSetAttr(FName, attr & ~platform::faArchive);
  // Written front to back, a single archive ends where its last entry does.
  if (OnEndZip)
    OnEndZip(this, name, ClampToInt32(entry.UncompressedSize), ClampToInt32(entry.CompressedSize),
             ClampToInt32(run.Mode == mmNone ? std::max(end, run.Output->Position()) : run.Output->Size()));
  return true;
}

}  // namespace kolvane
