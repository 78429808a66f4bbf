// The entry writer: one file from disk into the archive being written. The local header is
// written twice at the same place: first with provisional values, then, once the data is
// out, with the real CRC and sizes (the engine writes no data descriptors).
#include <random>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "zip/read/zip_format.h"
#include "zip/read/zip_utils.h"
#include "zip/write/zip_run.h"
#include "zip/write/zip_writer.h"

namespace kolvane {

namespace {

// Pieces in which stored entries are copied and a file is read for its CRC before encryption.
constexpr size_t kStoreChunk = 4096;
// Random bytes at the head of the encryption header; the last two are the CRC's high bytes.
constexpr size_t kCryptRandomBytes = zipfmt::kEncryptionHeaderSize - 2;
// Sizes in the records are 32 bits and there is no Zip64.
constexpr int64_t kMaxEntrySize = 0xFFFFFFFFLL;

}  // namespace

size_t TZipWriter::ReadEntryData(uint8_t* buffer, size_t count) {
  TZipRun& run = *run_;
  int64_t got = run.Input->Read(buffer, static_cast<int64_t>(count));
  if (got <= 0) return 0;
  run.FileBytes += got;
  run.BytesDone += got;
  if (OnFilePercentDone) OnFilePercentDone(this, PercentDone(run.FileBytes, run.FileSize));
  if (OnTotalPercentDone) OnTotalPercentDone(this, PercentDone(run.BytesDone, run.TotalBytes));
  run.Crc = CrcUpdate(run.Crc, buffer, static_cast<size_t>(got));
  return static_cast<size_t>(got);
}

void TZipWriter::WriteArchiveData(const uint8_t* buffer, size_t count) {
  TZipRun& run = *run_;
  if (run.Encrypting) {
    run.CopyBuffer.assign(buffer, buffer + count);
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

void TZipWriter::StoreEntry() {
  uint8_t buffer[kStoreChunk];
  for (;;) {
    size_t got = ReadEntryData(buffer, sizeof buffer);
    if (got == 0) break;
    WriteArchiveData(buffer, got);
  }
}

bool TZipWriter::AddFileEntry(const std::string& FName, TZipHeaderInfo& entry) {
  TZipRun& run = *run_;
  run.FileBytes = 0;
  run.LeftOutUnread = true;
  if (!platform::FileExists(FName)) return false;
  const int attr = platform::FileGetAttr(FName);
  entry.ExternalFileAttributes = attr < 0 ? 0u : static_cast<uint32_t>(attr);
  try {
    run.Input = std::make_unique<TBufferedFileStream>(FName, platform::fmOpenRead | platform::fmShareDenyNone);
  } catch (const Exception&) {
    if (OnSkippingFile) OnSkippingFile(this, kSkipCannotOpen, FName, -1);
    return false;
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
    }
  } release{run};

  entry.LastModFileDateTime = static_cast<uint32_t>(run.Input->FileHandle().GetDate());
  run.FileSize = run.Input->Size();
  if (run.FileSize > kMaxEntrySize) {
    // Beyond what a 32-bit size can say: left out rather than written wrong.
    if (OnSkippingFile) OnSkippingFile(this, kSkipCannotOpen, FName, -1);
    run.TotalBytes -= run.FileSize;
    return false;
  }
  entry.UncompressedSize = static_cast<int32_t>(static_cast<uint32_t>(run.FileSize));
  run.LeftOutUnread = false;

  const std::string stored = StoredName(FName);
  const std::string name = platform::OemToAnsi(platform::AnsiToOem(Store83Names ? ShortPathName(FName) : FName));
  entry.SetFileName(platform::ExtractFileName(stored));
  entry.RelativeOffsetOfLocalHeader = static_cast<uint32_t>(run.Output->Position());
  entry.InternalFileAttributes = kInternalUnknown;
  entry.DiskNumberStart = static_cast<uint16_t>(run.Disk);
  if (storePaths_) entry.SetDirectory(platform::ExtractFilePath(stored));

  if (run.ByNameIndex->IndexOf(&entry) >= 0) {
    if (OnSkippingFile) OnSkippingFile(this, kSkipDuplicateName, name, -1);
    run.TotalBytes -= run.FileSize;
    return false;
  }
  if (OnStartZip) {
    bool skip = false;
    OnStartZip(this, name, entry, skip);
    if (skip) {
      run.TotalBytes -= run.FileSize;
      return false;
    }
  }

  if (run.Mode != mmNone) {
    EnsureRoom(entry.LocalRecordSize(), true);
    entry.DiskNumberStart = static_cast<uint16_t>(run.Disk);
    run.EntryTempName = NewTempFile(TempFolder());
    run.EntryTemp = std::make_unique<TBufferedFileStream>(run.EntryTempName, platform::fmCreate);
  }
  CheckZipLimit(run.Output->Position());
  const int64_t headerAt = run.Output->Position();
  entry.SaveLocalToStream(*run.Output);

  run.Encrypting = !Password.empty();
  uint32_t checkCrc = 0;
  if (run.Encrypting) {
    // The header's check byte needs the CRC before any data goes out.
    uint8_t buffer[kStoreChunk];
    uint32_t crc = kCrcInit;
    for (;;) {
      int64_t got = run.Input->Read(buffer, sizeof buffer);
      if (got <= 0) break;
      crc = CrcUpdate(crc, buffer, static_cast<size_t>(got));
    }
    run.Input->Seek(0, soFromBeginning);
    entry.CRC32 = ~crc;
    checkCrc = entry.CRC32;
    WriteEncryptionHeader(entry);
  }

  run.Crc = kCrcInit;
  int64_t compressed = 0;
  if (PackLevel == 0 || MatchesList(noCompressList_, entry.FileName())) {
    StoreEntry();
    compressed = run.FileBytes;
    entry.CompressionMethod = zipfmt::kMethodStored;
    entry.InternalFileAttributes = 0;
  } else {
    int64_t packed = deflater_.Deflate(
        entry, PackLevel, [this](uint8_t* b, size_t n) { return ReadEntryData(b, n); },
        [this](const uint8_t* b, size_t n) { WriteArchiveData(b, n); });
    compressed = packed;
  }
  if (run.Encrypting) compressed += static_cast<int64_t>(zipfmt::kEncryptionHeaderSize);
  // Incompressible data can come out larger than the file (which fits): without Zip64 the
  // size must still fit in 32 bits.
  CheckZipLimit(compressed);
  entry.CompressedSize = static_cast<int32_t>(static_cast<uint32_t>(compressed));
  // A file that changed size while it was read is recorded as it was read, so that the
  // sizes always describe the data written.
  // (One that grew past 32 bits while it was read cannot be recorded at all.)
  if (run.FileBytes > kMaxEntrySize) CheckZipLimit(run.FileBytes);
  entry.UncompressedSize = static_cast<int32_t>(static_cast<uint32_t>(run.FileBytes));

  if (run.Encrypting && ~run.Crc != checkCrc) {
    // The file changed between the two reads: the header's check byte would refuse the right
    // password. The file counts as unreadable this time, and what was written for it is taken
    // back (while spanning only its local header is out; the data is still in the entry's
    // temporary file).
    run.Output->SetSize(headerAt);
    run.Output->Seek(headerAt, soFromBeginning);
    run.LeftOutUnread = true;
    if (OnSkippingFile) OnSkippingFile(this, kSkipCannotOpen, FName, -1);
    return false;
  }

  const int64_t end = run.Output->Position();
  entry.CRC32 = ~run.Crc;
  if (run.Encrypting) entry.GeneralPurposeBitFlag |= zipfmt::kFlagEncrypted;
  run.Output->Seek(entry.RelativeOffsetOfLocalHeader, soFromBeginning);
  entry.SaveLocalToStream(*run.Output);
  if (run.Mode != mmNone)
    CopyDataToDisks();
  else
    run.Output->Seek(end, soFromBeginning);

  run.Input.reset();
  if (ResetArchiveBitOnZip && attr >= 0) platform::FileSetAttr(FName, attr & ~platform::faArchive);
  if (OnEndZip)
    OnEndZip(this, name, entry.UncompressedSize, entry.CompressedSize, static_cast<int32_t>(run.Output->Size()));
  return true;
}

}  // namespace kolvane
