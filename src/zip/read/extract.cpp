// Extraction and testing: selecting entries, building target paths, the password check,
// the byte path from the archive through a decompressor into a file or memory, the CRC
// check and the events around each entry.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/exception.h"
#include "platform/file_state.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/scope_guard.h"
#include "platform/unix_meta.h"
#include "codec/crc32.h"
#include "codec/explode.h"
#include "codec/inflate.h"
#include "codec/library_methods.h"
#include "codec/unreduce.h"
#include "codec/unshrink.h"
#include "base/wildcard.h"
#include "codec/zip_aes.h"
#include "codec/zip_crypt.h"
#include "zip/read/zip_reader.h"
#include "zip/zip_utils.h"

namespace kolvane {

namespace {

constexpr size_t kInBufSize = 16000;  // compressed data is read in pieces of this size
// A memory target grows as data arrives, up to the recorded size, so a header that claims
// a huge size costs nothing until the data is really there.
constexpr size_t kMemoryFirstChunk = 1 << 20;

bool StartsWithText(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && CompareText(std::string_view(s).substr(0, prefix.size()), prefix) == 0;
}

bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

// The reasons an entry fails, as its message gives them.
constexpr const char* kReasonBadCrc = "bad CRC";
constexpr const char* kReasonDamaged = "damaged data";

std::string UnsupportedMethodReason(uint16_t method) {
  std::string reason = "unsupported compression method " + std::to_string(method);
  if (const char* name = CompressionMethodName(method)) reason += std::string(" (") + name + ")";
  return reason;
}

// The permission bits a restored file or folder gets from its Unix mode: setuid, setgid and
// sticky stay off (as unzip does by default), so an archive cannot plant a setuid program.
uint32_t RestoredPermissions(const TZipHeaderInfo& h) {
  return h.UnixMode() & zipfmt::kUnixPermissionMask & ~zipfmt::kUnixSpecialBits;
}

// A Windows path below `root` as the archive would spell it, for messages.
std::string BelowRoot(const std::string& root, const std::string& path) {
  std::string rest = path.size() > root.size() ? path.substr(root.size()) : path;
  if (!rest.empty() && rest[0] == '\\') rest.erase(0, 1);
  for (char& c : rest)
    if (c == '\\') c = '/';
  return rest;
}

// A stored folder with its "." and ".." components and empty ones dropped, so that no
// entry can climb out of the folder it is extracted into. An absolute prefix ("\", "\\",
// "C:" or "C:\") is kept in front; the result ends in '\' unless it is empty.
std::string CleanDirectory(const std::string& dir) {
  size_t i = 0;
  std::string prefix;
  if (dir.size() >= 2 && dir[1] == ':') {
    prefix = dir.substr(0, 2) + "\\";
    i = 2;
  } else if (dir.rfind("\\\\", 0) == 0) {
    prefix = "\\\\";
  } else if (!dir.empty() && dir[0] == '\\') {
    prefix = "\\";
  }
  std::string out = prefix;
  while (i < dir.size()) {
    size_t end = dir.find('\\', i);
    if (end == std::string::npos) end = dir.size();
    std::string part = dir.substr(i, end - i);
    if (!part.empty() && !IsDotName(part)) {
      out += part;
      out += '\\';
    }
    i = end + 1;
  }
  return out;
}

}  // namespace

// The byte path of one extraction run: implements the decompressors' driver interface
// over the reader's archive stream, holds the run's buffers and counts.
class TExtractDriver final : public TDecodeIO {
 public:
  TExtractDriver(TZipReader& zip, bool toMemory, std::vector<uint8_t>* buffer)
      : zip_(zip), toMemory_(toMemory), callerBuffer_(buffer), window_(kWindowAlloc),
        inBuf_(kInBufSize + 1) {
    Window = window_.data();
    UI = &zip_.UI();
  }

  int64_t TotalBytes = 0;
  int64_t BytesDone = 0;
  int32_t RunCount = 0;
  bool Retry = false;
  // DestDir spelled as the host spells what exists of it, so that writing under exact names
  // (below) still finds a destination typed in other letter case.
  std::string DestDir;

  void ExtractEntry(int32_t i);
  // Gives the recorded folder entries their times and modes, deepest first, now that
  // their contents are written.
  void FinishFolders();

  bool Refill() override;
  void WriteOut() override;

 private:
  bool MultiDisk() const { return zip_.EndCentral.ThisDisk != 0; }
  // Reads exactly n bytes of the entry, going on to the next disk of a set when one ends.
  void ReadFully(uint8_t* dest, int64_t n);
  void CopyStored();
  // Lets the window's messages run; "Halt" ends the run here (EUserCanceled).
  void LetMessagesRun();
  // "damaged data", with the inflate's reason when it gave one.
  std::string DamagedReason() const;
  // Runs the decompressor of the entry's method; false when it reported damaged data.
  bool Decompress();
  // Decrypts n bytes just read with the entry's cipher.
  void DecryptIn(uint8_t* data, size_t n) {
    if (aes_)
      aesCipher_.Decrypt(data, n);
    else if (encrypted_)
      decrypter_.Decrypt(data, n);
  }
  // AES: the password check on the salt and verifier; false when the entry was given up.
  bool CheckAesPassword(int32_t i, const std::string& storedName);
  // AES: reads what the decompressor left of the data and the code after it; true when
  // the code is the one computed over the data.
  bool AesCodeMatches();
  // The bad-password event's answer: true when it gave another password (now in Password).
  bool NewPasswordGiven(int32_t i);
  // Gives entry i up for its password (no file was started).
  void GiveUpForPassword(int32_t i, const std::string& storedName);
  // Gives entry i up as damaged (no file was started).
  void FailDamaged(int32_t i, const char* reason);
  // The entry's folder, made unless testing; nothing (and the reason) when a link stands
  // where one of its folders goes below the chosen destination.
  std::optional<std::string> TargetFolder(const TZipHeaderInfo& h, std::string& reason);
  // Gives the file written the entry's time and attributes, when they are retained.
  void FinishOutput();
  // An entry whose file could not be made or put in place: told, not counted; the run goes on.
  void EntryFailed(int32_t i, const std::string& reason);
  // Removes a killed run's temporary files from a folder this run writes into, once.
  void SweepFolder(const std::string& folder);
  // Gives a folder entry's folder its time and mode; failures are ignored.
  void ApplyFolderMetadata(const std::string& path, const TZipHeaderInfo& h);
  // Fails entry i with `reason`: the reason is kept, the CRC event fired, the count lowered.
  void FailEntry(int32_t i, const std::string& reason);
  // Replaces what stands at target_ (a file or a link) by the link the entry holds.
  bool MakeLink(std::string& reason);

  // The steps of ExtractEntry. Each that returns false has dealt with the entry (failed,
  // skipped or given up, with its events) and the entry ends there.
  // Seeks to the entry's local header and reads its extra field; false (and why) when no
  // local header is where the directory says or it disagrees with the central one.
  bool ReadLocalHeader(const TZipHeaderInfo& h, std::string& reason);
  // A folder entry: told, and recorded for FinishFolders.
  void RecordFolderEntry(int32_t i, const TZipHeaderInfo& h, const std::string& folder);
  // Sets up the entry's cipher and checks its password, asking for another while the
  // handler gives one.
  bool StartDecryption(int32_t i, const TZipHeaderInfo& h, const std::string& storedName);
  bool CheckTraditionalPassword(int32_t i, const TZipHeaderInfo& h, const std::string& storedName);
  // The memory target of the entry: the caller's buffer when it gave one, else our own.
  void PrepareMemory();
  // Hands the caller's buffer back to it (no-op when memory_ is not the caller's).
  void ReturnCallerBuffer();
  // The overwrite rule for an existing target; false when the entry is skipped.
  bool MayWriteTarget(int32_t i, const std::string& storedName);
  // Creates the temporary file for target_; false when the entry failed.
  bool OpenOutput(int32_t i, const std::string& folder);
  // Decodes the data into the output; false when the decoder found it damaged. `codeOk`:
  // the AES code matched (true without AES).
  bool DecodeData(bool& codeOk);
  // From the overwrite rule to the checked file: the part of ExtractEntry that writes.
  void WriteEntry(int32_t i, const std::string& storedName, const std::string& folder, bool linkEntry);
  // The entry checked out: put in place (or handed over) and told.
  void EntryChecked(int32_t i, bool linkEntry);
  // The entry's data failed its checks: told with its reason, or retried with a new password.
  void EntryBad(int32_t i, const std::string& storedName, bool dataOk, uint32_t calc);

  TZipReader& zip_;
  bool toMemory_;
  std::vector<uint8_t>* callerBuffer_;
  std::vector<uint8_t> window_;
  std::vector<uint8_t> inBuf_;

  // per entry
  uint64_t working_ = 0;   // compressed bytes not yet read from the archive
  bool encrypted_ = false;
  TTraditionalCipher decrypter_;
  uint16_t method_ = 0;    // the entry's real compression method
  std::optional<TAesField> aes_;  // set for a WinZip AES entry
  TInflateReason inflateReason_ = irNone;  // why the inflate refused the entry's data
  TLibraryReason libraryReason_ = lrNone;  // why a library's decoder refused it
  TAesCipher aesCipher_;
  std::string localExtra_;
  uint32_t crc_ = kCrcInit;
  int64_t written_ = 0;
  int64_t expected_ = 0;   // the recorded uncompressed size
  // The file being written: a temporary file beside the target, renamed over it only once
  // the entry checked out, so a failed, halted or killed entry costs no existing file.
  platform::TReplacingFile out_;
  std::string target_;
  std::unordered_set<std::string> sweptFolders_;  // folders already cleared of a killed run's litter
  std::string lastFolder_;  // the target folder known to exist
  int folderError_ = 0;     // why lastFolder_ could not be made, 0 when it exists
  std::vector<uint8_t> memory_;  // memory output (engine-allocated or the caller's)
  bool memoryIsCaller_ = false;
  bool memoryOut_ = false;       // this entry goes to memory_: memory output, or a link
  // Folder entries made in this run, for FinishFolders.
  std::vector<std::pair<std::string, TZipHeaderInfo>> folders_;
};

void TExtractDriver::FailEntry(int32_t i, const std::string& reason) {
  zip_.failureReason_ = reason;
  if (zip_.OnBadCRC) zip_.OnBadCRC(&zip_, 0, static_cast<int32_t>(zip_.CurrentHeader.CRC32), i);
  --RunCount;
}

namespace {
// A folder's time and mode from its entry; false when the folder refused either.
bool SetFolderMetadata(const std::string& path, const TZipHeaderInfo& h) {
  // The DOS time where the UTC time is missing or the file system refuses it.
  const auto utc = h.ModTimeUtc();
  const bool timed = (utc && platform::SetFileTimeUtc(path, *utc)) || platform::FileSetDate(path, h.LastModFileDateTime);
  // The stored mode holds the permissions (setuid, setgid and sticky stay off).
  return (h.UnixMode() == 0 || platform::SetUnixPermissions(path, RestoredPermissions(h))) && timed;
}
}  // namespace

void TExtractDriver::ApplyFolderMetadata(const std::string& path, const TZipHeaderInfo& h) { SetFolderMetadata(path, h); }

bool TZipReader::ApplyFolderEntry(int32_t index, const std::string& folder) {
  if (index < 0 || index >= Count()) return false;
  const TZipHeaderInfo& h = EntryAt(index);
  if (!h.FileName().empty() || !platform::DirectoryExists(folder)) return false;
  return SetFolderMetadata(platform::ExcludeTrailingBackslash(folder), h);
}

void TExtractDriver::FinishFolders() {
  if (!zip_.RetainAttributes) return;
  // Deepest first, each after everything inside it was written, so no later write moves a
  // folder's time and a read-only folder is made so last.
  std::stable_sort(folders_.begin(), folders_.end(), [](const auto& a, const auto& b) {
    return std::count(a.first.begin(), a.first.end(), '\\') > std::count(b.first.begin(), b.first.end(), '\\');
  });
  for (const auto& [path, header] : folders_) ApplyFolderMetadata(path, header);
  folders_.clear();
}

bool TExtractDriver::MakeLink(std::string& reason) {
  const std::string target(memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(written_));
  // Made beside the name and renamed over it: a file or link there stays until the new
  // link has taken its place.
  if (!platform::ReplaceWithSymbolicLink(target_, target)) {
    reason = "cannot create the link: " + platform::PlainErrorText(platform::LastError());
    return false;
  }
  if (zip_.RetainAttributes) {
    if (const auto utc = zip_.CurrentHeader.ModTimeUtc()) platform::SetFileTimeUtc(target_, *utc);
  }
  return true;
}

void TExtractDriver::ReadFully(uint8_t* dest, int64_t n) {
  int64_t got = zip_.ZipStream->Read(dest, n);
  while (got < n) {
    if (MultiDisk() && zip_.OnGetNextDisk && zip_.CurrentDisk + 1 < zip_.NumberOfDisks) {
      zip_.OpenDisk(zip_.CurrentDisk + 2);
      got += zip_.ZipStream->Read(dest + got, n - got);
    } else {
      throw EFatalUnzipError("Premature end of file reached");
    }
  }
}

void TExtractDriver::LetMessagesRun() {
  if (!zip_.DoProcessMessages) return;
  zip_.UI().ProcessMessages();
  if (zip_.CancelRequested) {
    zip_.CancelRequested = false;
    throw EUserCanceled("User Aborted Operation");
  }
}

bool TExtractDriver::Refill() {
  InPtr = InEnd = inBuf_.data();
  if (working_ == 0) return false;
  LetMessagesRun();
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(working_, kInBufSize));
  working_ -= n;
  ReadFully(inBuf_.data(), n);
  DecryptIn(inBuf_.data(), n);
  InEnd = inBuf_.data() + n;
  return true;
}

void TExtractDriver::WriteOut() {
  const size_t len = OutCount;
  if (len == 0) return;
  if (written_ + static_cast<int64_t>(len) > expected_)
    throw EBiggerThanUncompressed("File is larger than uncompressed size!");
  if (memoryOut_) {
    if (!zip_.Testing || !toMemory_) {
      size_t need = static_cast<size_t>(written_) + len;
      if (memory_.size() < need) memory_.resize(std::max(need, std::min<size_t>(static_cast<size_t>(expected_),
                                                                                  memory_.size() * 2)));
      std::memcpy(memory_.data() + written_, OutBuf, len);
    }
  } else {
    if (out_.Out().Write(OutBuf, static_cast<int64_t>(len)) != static_cast<int64_t>(len)) {
      const int code = platform::LastError();
      if (code == platform::ERROR_DISK_FULL || code == platform::ERROR_HANDLE_DISK_FULL)
        throw EWriteError(std::string(kDiskFullMessage) + " (" + target_ + ")");
      platform::RaiseLastOSError(target_);
    }
  }
  crc_ = CrcUpdate(crc_, OutBuf, len);
  written_ += static_cast<int64_t>(len);
  OutCount = 0;
  if (zip_.OnFilePercentDone) zip_.OnFilePercentDone(&zip_, PercentDone(written_, expected_));
  BytesDone += static_cast<int64_t>(len);
  if (zip_.OnTotalPercentDone) zip_.OnTotalPercentDone(&zip_, PercentDone(BytesDone, TotalBytes));
}

void TExtractDriver::CopyStored() {
  // Photos and videos are stored: "Halt" must reach into a large stored entry too.
  while (working_ > 0) {
    LetMessagesRun();
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(working_, kOutBufSize));
    ReadFully(OutBuf, n);
    DecryptIn(OutBuf, n);
    working_ -= n;
    OutCount = n;
    WriteOut();
  }
}

bool TExtractDriver::Decompress() {
  const uint16_t method = method_;
  inflateReason_ = irNone;
  libraryReason_ = lrNone;
  bool ok = true;
  switch (method) {
    case zipfmt::kMethodStored:
      CopyStored();
      break;
    case zipfmt::kMethodShrunk:
      Unshrink(*this);
      break;
    case zipfmt::kMethodReduced1:
    case zipfmt::kMethodReduced2:
    case zipfmt::kMethodReduced3:
    case zipfmt::kMethodReduced4:
      Unreduce(*this, method - zipfmt::kMethodReduced1 + 1);
      break;
    case zipfmt::kMethodImploded:
      ok = Explode(*this) == kExplodeOk;
      break;
    case zipfmt::kMethodDeflated:
      ok = Inflate(*this, &inflateReason_) == kInflateOK;
      break;
    case zipfmt::kMethodDeflate64:
      ok = Inflate64(*this, &inflateReason_) == kInflateOK;
      break;
    case zipfmt::kMethodBzip2:
    case zipfmt::kMethodLzma:
    case zipfmt::kMethodXz:
    case zipfmt::kMethodZstd:
      ok = DecodeWithLibrary(method, *this, &libraryReason_) == kLibraryOK;
      break;
    default:
      if (!zip_.Testing) zip_.UI().MessageBox("Unknown Compression Method", "Zip Error", TEngineButtons::ebOK);
      return true;
  }
  if (ok) WriteOut();  // whatever a decoder left in the buffer
  return ok;
}

std::optional<std::string> TExtractDriver::TargetFolder(const TZipHeaderInfo& h, std::string& reason) {
  const std::string& destDir = DestDir;
  if (!(zip_.RecreateDirs && !h.DirectoryView().empty())) return destDir + "\\";
  std::string d = h.Directory();
  if (!zip_.rootDir_.empty() && StartsWithText(d, zip_.rootDir_)) d = d.substr(zip_.rootDir_.size());
  d = CleanDirectory(d);
  std::string p;
  if (!d.empty() && (d[0] == '\\' || (d.size() > 1 && d[1] == ':'))) {
    if (destDir.empty()) {
      p = d;
    } else {
      std::string rest = d[0] == '\\' ? d : d.substr(2);
      // With a destination the absolute prefix goes: the folder lands inside DestDir.
      size_t skip = rest.find_first_not_of('\\');
      rest = skip == std::string::npos ? std::string() : rest.substr(skip);
      p = destDir + "\\" + rest;
    }
  } else if (destDir.empty() && !zip_.Testing && !toMemory_) {
    // Back to the listed places: a name without a drive is a path below C:'s root (the
    // host's "/"), as a backup stores it, found through the drive map.
    const auto listed = platform::FromRootRelativeName(d);
    if (!listed) {
      reason = "no mapped drive holds " + BelowRoot("", d);
      return std::nullopt;
    }
    p = *listed;
  } else {
    p = destDir + "\\" + d;
  }
  // A name too long for the host is refused before any of its folders is made, in time in
  // proportion to its length (a deeply nested name would otherwise make thousands of
  // folders, each looked up from the root, and then fail).
  if (!zip_.Testing && !toMemory_ && !platform::FitsHostPath(p + h.FileName())) {
    reason = "name too long";
    return std::nullopt;
  }
  // Entries of one folder usually follow each other: the folder made or found last is not
  // looked up again.
  if (!zip_.Testing && !toMemory_ && p != lastFolder_) {
    // Below a chosen destination nothing is written through a link, whether the archive
    // made it or it was there: the user's own layout is only the listed places' business.
    if (!destDir.empty()) {
      if (auto link = platform::LinkBelow(destDir, p)) {
        reason = "a link stands where a folder goes: " + BelowRoot(destDir, *link);
        return std::nullopt;
      }
    }
    // It looks first: an existing folder is left alone. A folder that cannot be made fails
    // the entries that would go into it, each on its own.
    folderError_ = platform::ForceDirectories(p) ? 0 : platform::LastError();
    lastFolder_ = p;
  }
  return p;
}

void TExtractDriver::FinishOutput() {
  if (memoryOut_ || !zip_.RetainAttributes) return;
  // Applied to the new file, still open, before it takes the target's place; failures are
  // ignored, as the file itself is right. A Unix mode holds the permissions (setuid, setgid
  // and sticky stay off, as unzip does by default) and the DOS byte adds only its hidden
  // and system flags.
  const TZipHeaderInfo& h = zip_.CurrentHeader;
  const int dos = static_cast<int>(h.ExternalFileAttributes & 0xFF) & ~(platform::faDirectory | platform::faVolumeID);
  if (h.UnixMode() != 0)
    out_.SetMetadata(h.ModTimeUtc(), h.LastModFileDateTime, dos & ~platform::faReadOnly, RestoredPermissions(h));
  else
    out_.SetMetadata(h.ModTimeUtc(), h.LastModFileDateTime, dos, std::nullopt);
}

void TExtractDriver::SweepFolder(const std::string& folder) {
  if (sweptFolders_.insert(folder).second) platform::RemoveStaleTempFiles(folder);
}

bool TExtractDriver::NewPasswordGiven(int32_t i) {
  if (!zip_.OnBadPassword) return false;
  std::string newPassword = zip_.Password;
  zip_.OnBadPassword(&zip_, i, newPassword);
  if (newPassword == zip_.Password) return false;
  zip_.Password = newPassword;
  return true;
}

void TExtractDriver::GiveUpForPassword(int32_t i, const std::string& storedName) {
  zip_.failureReason_ = kReasonWrongPassword;
  if (zip_.OnSkippingFile) zip_.OnSkippingFile(&zip_, SkipBadPassword, storedName, i);
  --RunCount;
}

void TExtractDriver::FailDamaged(int32_t i, const char* reason) {
  zip_.failureReason_ = reason;
  if (zip_.OnBadCRC) zip_.OnBadCRC(&zip_, 0, static_cast<int32_t>(zip_.CurrentHeader.CRC32), i);
  --RunCount;
}

bool TExtractDriver::CheckAesPassword(int32_t i, const std::string& storedName) {
  TZipReader& z = zip_;
  const size_t saltSize = zipfmt::aes::SaltSize(aes_->Strength);
  const size_t overhead = saltSize + zipfmt::aes::kVerifierSize + zipfmt::aes::kMacSize;
  if (working_ < overhead) {
    // Too short for its own salt, verifier and code: nothing here can be the entry.
    FailDamaged(i, kReasonTampered);
    return false;
  }
  uint8_t head[16 + zipfmt::aes::kVerifierSize];
  ReadFully(head, static_cast<int64_t>(saltSize + zipfmt::aes::kVerifierSize));
  for (;;) {
    uint8_t verifier[zipfmt::aes::kVerifierSize];
    if (aesCipher_.Init(z.Password, head, aes_->Strength, verifier) &&
        std::memcmp(verifier, head + saltSize, sizeof verifier) == 0)
      break;
    if (NewPasswordGiven(i)) continue;
    GiveUpForPassword(i, storedName);
    return false;
  }
  working_ -= static_cast<uint32_t>(overhead);
  return true;
}

bool TExtractDriver::AesCodeMatches() {
  // The code covers every encrypted byte, also those a decoder that stopped early left.
  while (working_ > 0) {
    uint32_t n = std::min<uint32_t>(working_, kInBufSize);
    ReadFully(inBuf_.data(), n);
    aesCipher_.Decrypt(inBuf_.data(), n);
    working_ -= n;
  }
  InPtr = InEnd = inBuf_.data();
  uint8_t stored[zipfmt::aes::kMacSize];
  uint8_t computed[zipfmt::aes::kMacSize];
  ReadFully(stored, sizeof stored);
  aesCipher_.Final(computed);
  return std::memcmp(stored, computed, sizeof stored) == 0;
}

void TExtractDriver::EntryFailed(int32_t i, const std::string& reason) {
  if (zip_.OnEntryFailed) zip_.OnEntryFailed(&zip_, i, target_, reason);
  --RunCount;
}

bool TExtractDriver::ReadLocalHeader(const TZipHeaderInfo& h, std::string& reason) {
  TZipReader& z = zip_;
  if (MultiDisk() && h.DiskNumberStart != z.CurrentDisk) z.OpenDisk(h.DiskNumberStart + 1);
  uint8_t local[zipfmt::local::kSize];
  localExtra_.clear();
  reason = kReasonDamaged;
  if (z.ZipStream->Seek(h.RelativeOffsetOfLocalHeader, soFromBeginning) < 0 ||
      z.ZipStream->Read(local, sizeof local) != static_cast<int64_t>(sizeof local) ||
      zipfmt::GetLE32(local) != zipfmt::kLocalHeaderSignature)
    return false;
  // The local extra field is read: an AES entry's field says how to decrypt it.
  localExtra_.resize(zipfmt::GetLE16(local + zipfmt::local::kExtraLength));
  if (z.ZipStream->Seek(zipfmt::GetLE16(local + zipfmt::local::kNameLength), soFromCurrent) < 0 ||
      z.ZipStream->Read(localExtra_.data(), static_cast<int64_t>(localExtra_.size())) !=
          static_cast<int64_t>(localExtra_.size()))
    return false;
  reason = LocalHeaderMismatch(h, local, localExtra_);
  // Fields that only the local header holds (times, an owner) count for the entry too.
  z.CurrentHeader.LocalExtra = localExtra_;
  return reason.empty();
}

void TExtractDriver::RecordFolderEntry(int32_t i, const TZipHeaderInfo& h, const std::string& folder) {
  TZipReader& z = zip_;
  if (!z.RecreateDirs) return;
  bool skip = false;
  if (z.OnStartUnZip) z.OnStartUnZip(&z, i, folder, skip);
  if (skip || z.Testing || toMemory_ || folder.empty()) return;
  std::string made = folder;
  if (made.size() > 3 && made.back() == '\\') made.pop_back();
  folders_.emplace_back(made, h);
}

bool TExtractDriver::CheckTraditionalPassword(int32_t i, const TZipHeaderInfo& h, const std::string& storedName) {
  TZipReader& z = zip_;
  const uint8_t check = EncryptionCheckByte(h.GeneralPurposeBitFlag, h.LastModFileDateTime, h.CRC32);
  for (;;) {
    if (working_ >= zipfmt::kEncryptionHeaderSize) {
      uint8_t header[zipfmt::kEncryptionHeaderSize];
      ReadFully(header, sizeof header);
      decrypter_.Init(z.Password);
      decrypter_.Decrypt(header, sizeof header);
      if (header[zipfmt::kEncryptionHeaderSize - 1] == check) {
        working_ -= zipfmt::kEncryptionHeaderSize;
        return true;
      }
      z.ZipStream->Seek(-static_cast<int64_t>(zipfmt::kEncryptionHeaderSize), soFromCurrent);
    }
    if (NewPasswordGiven(i)) continue;
    GiveUpForPassword(i, storedName);
    return false;
  }
}

bool TExtractDriver::StartDecryption(int32_t i, const TZipHeaderInfo& h, const std::string& storedName) {
  working_ = static_cast<uint64_t>(h.CompressedSize);
  encrypted_ = h.IsEncrypted();
  method_ = h.CompressionMethod;
  aes_.reset();
  if (method_ != zipfmt::kMethodAes) return !encrypted_ || CheckTraditionalPassword(i, h, storedName);
  aes_ = FindAesField(localExtra_);
  if (!aes_) aes_ = FindAesField(h.CentralExtra);
  if (!aes_) {
    FailDamaged(i, kReasonUnsupportedAes);
    return false;
  }
  method_ = aes_->Method;
  return CheckAesPassword(i, storedName);
}

void TExtractDriver::PrepareMemory() {
  memoryIsCaller_ = false;
  memory_.clear();
  if (!toMemory_ || zip_.Testing) return;
  if (callerBuffer_ && !callerBuffer_->empty()) {
    // A buffer too small for the recorded size grows with the data as it comes (WriteOut):
    // the size field is a claim, and a damaged one must not make us allocate gigabytes for
    // an entry that then fails.
    memory_.swap(*callerBuffer_);
    memoryIsCaller_ = true;
  } else {
    memory_.resize(std::min<size_t>(static_cast<size_t>(expected_), kMemoryFirstChunk));
  }
}

void TExtractDriver::ReturnCallerBuffer() {
  if (memoryIsCaller_) memory_.swap(*callerBuffer_);
  memoryIsCaller_ = false;
}

bool TExtractDriver::MayWriteTarget(int32_t i, const std::string& storedName) {
  TZipReader& z = zip_;
  // A link standing at the name counts as something there: it is replaced like a file,
  // never written through.
  if (toMemory_ || z.OverwriteMode == Always) return true;
  const std::optional<platform::TFileStatus> there = platform::FileStatus(target_, false);
  if (!there || (there->IsDirectory && !there->IsLink)) return true;
  bool overwrite = false;
  if (z.OverwriteMode == Prompt) {
    if (z.OnPromptForOverwrite) {
      z.OnPromptForOverwrite(&z, overwrite, i, target_);
    } else {
      overwrite = z.UI().MessageBox("Replace existing file " + z.FileName(i) + "?", "File Exists Alert",
                                    TEngineButtons::ebYesNo) == TEngineAnswer::eaYes;
    }
  }
  if (overwrite) return true;
  if (z.OnSkippingFile) z.OnSkippingFile(&z, SkipFileExists, storedName, i);
  --RunCount;
  return false;
}

bool TExtractDriver::OpenOutput(int32_t i, const std::string& folder) {
  SweepFolder(folder);
  // A link at the name is replaced by the rename, never written through.
  // The entry's attributes replace the old file's stored flags, so those are not read.
  // A file that stands here was agreed to be replaced (OverwriteMode or the question), a
  // read-only one too, as Info-ZIP's unzip does: the new file takes its place by a rename.
  if (out_.Create(target_, !zip_.RetainAttributes, platform::TReplacingFile::TReadOnlyTarget::Replace)) return true;
  // One entry that cannot be made fails alone: the others are still extracted.
  const int code = platform::LastError();
  std::string reason;
  if (folderError_ != 0 && folder == lastFolder_)
    reason = "the folder " + folder.substr(0, folder.size() - 1) + " cannot be made: " +
             platform::PlainErrorText(folderError_);
  else if (platform::DirectoryExists(target_))
    reason = "a folder of that name is in the way";
  else
    reason = platform::PlainErrorText(code);
  EntryFailed(i, reason);
  return false;
}

bool TExtractDriver::DecodeData(bool& codeOk) {
  bool dataOk = true;
  try {
    dataOk = Decompress();
  } catch (const EBiggerThanUncompressed&) {
    dataOk = false;  // more data than recorded: the entry cannot be right
  }
  codeOk = !aes_ || AesCodeMatches();
  FinishOutput();
  return dataOk;
}

void TExtractDriver::ExtractEntry(int32_t i) {
  // Each entry is written under its own name: two stored names that differ only in case are
  // two files, never one found for the other ignoring case.
  platform::TExactNames exact;
  TZipReader& z = zip_;
  Retry = false;
  z.failureReason_.clear();
  z.CurrentHeader = z.EntryAt(i);
  const TZipHeaderInfo& h = z.CurrentHeader;
  const std::string storedName = h.Directory() + h.FileName();
  // A name that is only "." or ".." is a folder reference, never a file.
  const bool hasName = !h.FileNameView().empty() && !IsDotName(h.FileName());
  if (std::string localReason; hasName && !ReadLocalHeader(h, localReason)) {
    // Not this entry's local header where the directory says: whatever follows is not
    // the entry the directory describes.
    FailEntry(i, localReason);
    return;
  }

  std::string folderReason;
  const std::optional<std::string> place = TargetFolder(h, folderReason);
  if (!place) {
    if (hasName || z.RecreateDirs) FailEntry(i, folderReason);
    return;
  }
  if (!hasName) return RecordFolderEntry(i, h, *place);
  target_ = *place + h.FileName();

  // A method the engine lacks fails here, before any password question or file (under
  // AES, the method its field names; a missing field is the AES check's to report).
  const uint16_t method = h.DataMethod();
  if (method != zipfmt::kMethodAes && !CanDecompress(method)) {
    if (!z.Testing) z.UI().MessageBox("Unknown Compression Method", "Zip Error", TEngineButtons::ebOK);
    FailEntry(i, UnsupportedMethodReason(method));
    return;
  }
  // PKWARE's strong encryption is no cipher the engine has: no password can open it, so
  // none is asked for and none is blamed.
  if (h.GeneralPurposeBitFlag & zipfmt::kFlagStrongEncryption) {
    FailEntry(i, kReasonStrongEncryption);
    return;
  }
  // A link entry is read into memory and made a link; testing reads it like any entry.
  const bool linkEntry = h.IsSymLink() && !toMemory_ && !z.Testing;
  memoryOut_ = toMemory_ || linkEntry;
  if (linkEntry && h.UncompressedSize > kMaxLinkTargetSize) {
    FailEntry(i, kReasonDamaged);
    return;
  }
  if (!StartDecryption(i, h, storedName)) return;
  WriteEntry(i, storedName, *place, linkEntry);
}

void TExtractDriver::WriteEntry(int32_t i, const std::string& storedName, const std::string& folder, bool linkEntry) {
  TZipReader& z = zip_;
  const TZipHeaderInfo& h = z.CurrentHeader;
  expected_ = h.UncompressedSize;
  PrepareMemory();
  // The caller keeps its buffer whichever way this entry ends, unless it is handed the data.
  auto giveBack = TScopeGuard([this] { ReturnCallerBuffer(); });
  if (!MayWriteTarget(i, storedName)) return;

  InPtr = InEnd = inBuf_.data();
  OutCount = 0;
  written_ = 0;
  crc_ = kCrcInit;
  UncompressedSize = expected_;
  CompressedSize = working_;
  GeneralPurposeBitFlag = h.GeneralPurposeBitFlag;
  bool skip = false;
  if (z.OnStartUnZip) z.OnStartUnZip(&z, i, target_, skip);
  if (skip) return;
  if (!memoryOut_ && !OpenOutput(i, folder)) return;
  // The new data goes unless it checked out; a file that was there keeps its old contents.
  auto discard = TScopeGuard([this] { out_.Discard(); });
  bool codeOk = true;
  const bool dataOk = DecodeData(codeOk);
  const uint32_t calc = ~crc_;
  // AE-2 stores no CRC (it would tell about the plain data): the code alone vouches for it.
  const bool crcOk = (aes_ && aes_->VendorVersion == zipfmt::aes::kVersionAE2) || calc == h.CRC32;
  if (dataOk && codeOk && crcOk && written_ == expected_)
    EntryChecked(i, linkEntry);
  else
    EntryBad(i, storedName, dataOk, calc);
}

void TExtractDriver::EntryChecked(int32_t i, bool linkEntry) {
  TZipReader& z = zip_;
  if (linkEntry) {
    std::string reason;
    const bool made = MakeLink(reason);
    memory_.clear();
    if (!made) return FailEntry(i, reason);
  } else if (!toMemory_ && !out_.Commit(false)) {
    return EntryFailed(i, platform::PlainErrorText(platform::LastError()));
  }
  if (z.OnEndUnZip) z.OnEndUnZip(&z, i, target_);
  if (toMemory_ && callerBuffer_ && !z.Testing) {
    if (!memoryIsCaller_) memory_.resize(static_cast<size_t>(written_));
    callerBuffer_->swap(memory_);
    memoryIsCaller_ = false;
  }
}

std::string TExtractDriver::DamagedReason() const {
  // What the decoder found wrong, where it named it: "damaged data (invalid block type)".
  if (libraryReason_ != lrNone)
    return std::string(kReasonDamaged) + " (" + CompressionMethodName(method_) + ": " +
           LibraryReasonText(libraryReason_) + ")";
  if (inflateReason_ == irNone || inflateReason_ == irOutOfMemory) return kReasonDamaged;
  return std::string(kReasonDamaged) + " (" + InflateReasonText(inflateReason_) + ")";
}

void TExtractDriver::EntryBad(int32_t i, const std::string& storedName, bool dataOk, uint32_t calc) {
  TZipReader& z = zip_;
  const TZipHeaderInfo& h = z.CurrentHeader;
  ReturnCallerBuffer();
  memory_.clear();
  if (aes_) {
    // The password passed its verifier: what fails now is the data itself.
    z.failureReason_ = kReasonTampered;
    if (z.OnBadCRC) z.OnBadCRC(&z, static_cast<int32_t>(calc), static_cast<int32_t>(h.CRC32), i);
  } else if (encrypted_) {
    Retry = NewPasswordGiven(i);
    if (!Retry) {
      z.failureReason_ = kReasonWrongPassword;
      if (z.OnSkippingFile) z.OnSkippingFile(&z, SkipBadPassword, storedName, i);
    }
  } else {
    z.failureReason_ = dataOk && written_ == expected_ ? std::string(kReasonBadCrc) : DamagedReason();
    if (z.OnBadCRC) z.OnBadCRC(&z, static_cast<int32_t>(calc), static_cast<int32_t>(h.CRC32), i);
  }
  if (!Retry) --RunCount;
}
// A line that spells an entry's name exactly picks that entry alone: its case twin
// ("Notes.txt" beside "notes.txt") is another file. Every other line matches as a pattern
// ignoring case. A folder entry is only taken where folders are made.
struct TZipReader::TLineMatcher {
  std::unordered_set<std::string> Exact;
  std::vector<std::string> Patterns;  // lower case

  void Add(const std::string& line, const std::unordered_set<std::string>& names);
  bool Selects(const TZipHeaderInfo& e, bool recreateDirs) const {
    if (e.FileNameView().empty() && !recreateDirs) return false;
    if (!Exact.empty() && Exact.count(e.FullName())) return true;
    if (Patterns.empty()) return false;
    const std::string name = ToLowerAscii(e.FullName());
    for (const std::string& p : Patterns)
      if (IsMatch(p, name)) return true;
    return false;
  }
};

// Only the names a line spells can matter to the matcher: those are looked for, one pass over
// the entries with no name copied, instead of a set of every entry's name.
std::unordered_set<std::string> TZipReader::EntryNames() const {
  std::vector<std::string> forms;
  for (const std::string& line : filesList_)
    for (const std::optional<std::string>& form : {std::optional<std::string>(line), platform::RootRelativeName(line)})
      if (form && !HasWildcard(*form)) forms.push_back(*form);
  const std::unordered_set<std::string_view> wanted(forms.begin(), forms.end());
  std::unordered_set<std::string> names;
  for (int32_t i = 0; i < Count() && names.size() < wanted.size(); ++i)
    if (const std::string_view name = EntryAt(i).FullNameView(); wanted.count(name)) names.emplace(name);
  return names;
}

void TZipReader::TLineMatcher::Add(const std::string& line, const std::unordered_set<std::string>& names) {
  // A line naming a file by its Windows path also picks the entry a backup stored for it
  // under its path below C:'s root.
  for (const std::optional<std::string>& form : {std::optional<std::string>(line), platform::RootRelativeName(line)}) {
    if (!form) continue;
    if (!HasWildcard(*form) && names.count(*form)) Exact.insert(*form);
    else Patterns.push_back(ToLowerAscii(*form));
  }
}

TZipReader::TLineMatcher TZipReader::LineMatcher() const {
  TLineMatcher m;
  const auto names = EntryNames();
  for (const std::string& line : filesList_) m.Add(line, names);
  return m;
}

std::vector<std::string> TZipReader::UnmatchedLines() const {
  std::vector<std::string> unmatched;
  const auto names = EntryNames();
  for (const std::string& line : filesList_) {
    TLineMatcher one;
    one.Add(line, names);
    bool found = false;
    for (int32_t i = 0; i < Count() && !found; ++i) found = one.Selects(EntryAt(i), RecreateDirs);
    if (!found) unmatched.push_back(line);
  }
  return unmatched;
}

int32_t TZipReader::ExtractRun(bool toMemory, std::vector<uint8_t>* buffer) {
  TExtractDriver run(*this, toMemory, buffer);
  run.DestDir = destDir_.empty() ? destDir_ : platform::ExistingSpelling(destDir_);
  if (!run.DestDir.empty() && !toMemory && !platform::DirectoryExists(run.DestDir)) platform::ForceDirectories(run.DestDir);

  // A spanned set is extracted in disk order, so each disk is asked for once.
  const bool resort = EndCentral.ThisDisk != 0 && SortMode != ByNone;
  auto sortBack = TScopeGuard([this, resort, mode = SortMode] {
    if (resort) SortDirectory(mode);
  });
  if (resort) SortDirectory(ByNone);

  // One entry asked for by its place in the view (FileIsOK, LinkTarget): only it is looked
  // at, so testing every entry of a large archive stays linear.
  if (onlyEntry_ && !resort && onlyIndex_ >= 0 && onlyIndex_ < Count() && &EntryAt(onlyIndex_) == onlyEntry_) {
    TZipHeaderInfo& e = EntryAt(onlyIndex_);
    e.Selected = true;
    run.RunCount = 1;
    run.TotalBytes = e.UncompressedSize;
    bool stop = false;
    if (OnStartUnZipInfo) OnStartUnZipInfo(this, run.RunCount, run.TotalBytes, stop);
    if (!stop) {
      do {
        run.ExtractEntry(onlyIndex_);
      } while (run.Retry);
    }
    run.FinishFolders();
    return run.RunCount;
  }

  TLineMatcher lines;
  if (!onlyEntry_ && !DoAll) lines = LineMatcher();
  run.RunCount = Count();
  for (int32_t i = 0; i < Count(); ++i) {
    TZipHeaderInfo& e = EntryAt(i);
    if (onlyEntry_) {
      e.Selected = &e == onlyEntry_;
    } else {
      // A folder entry is only taken where folders are made: into one flat folder it
      // would make nothing, and count as written all the same.
      e.Selected = (DoAll && (!e.FileName().empty() || RecreateDirs)) || lines.Selects(e, RecreateDirs);
    }
    if (e.Selected)
      run.TotalBytes += e.UncompressedSize;
    else
      --run.RunCount;
  }

  bool stop = false;
  if (OnStartUnZipInfo) OnStartUnZipInfo(this, run.RunCount, run.TotalBytes, stop);
  if (run.RunCount > 0 && !stop) {
    for (int32_t i = 0; i < Count(); ++i) {
      if (!DoAll && !EntryAt(i).Selected) continue;
      do {
        run.ExtractEntry(i);
      } while (run.Retry);
    }
  }
  run.FinishFolders();
  return run.RunCount;
}

int32_t TZipReader::UnZip() {
  // A Halt asked for before or during the run ends with it.
  CancelRequested = false;
  auto clearCancel = TScopeGuard([this] { CancelRequested = false; });
  OpenZip();
  int32_t count = ExtractRun(false, nullptr);
  CloseZip();
  return count;
}

int32_t TZipReader::UnZipToBuffer(std::vector<uint8_t>& Buffer, const std::string& Name) {
  auto clearCancel = TScopeGuard([this] { CancelRequested = false; });
  OpenZip();
  filesList_.assign(1, Name);
  auto onlyThis = TemporarilySet(DoAll, false);
  const int32_t count = ExtractRun(true, &Buffer);
  CloseZip();
  return count;
}

std::string FailedEntryText(const std::string& name, const std::string& reason) {
  return reason.empty() ? name + " failed." : name + " failed: " + reason + ".";
}

std::string TZipReader::LinkTarget(int32_t i) {
  // Only a plain link's data is read: an encrypted one would need a password asked for.
  const auto plainLink = [](const TZipHeaderInfo& e) {
    return e.IsSymLink() && !e.IsEncrypted() && !e.IsAesEncrypted() && e.UncompressedSize <= kMaxLinkTargetSize;
  };
  TZipHeaderInfo* entry = &EntryAt(i);
  if (!plainLink(*entry)) return std::string();
  // A quiet run: the caller's events and selection are this listing's business, not its.
  auto files = TemporarilySet(filesList_, std::vector<std::string>{});
  auto info = TemporarilySet(OnStartUnZipInfo, nullptr);
  auto filePercent = TemporarilySet(OnFilePercentDone, nullptr);
  auto totalPercent = TemporarilySet(OnTotalPercentDone, nullptr);
  auto start = TemporarilySet(OnStartUnZip, nullptr);
  auto end = TemporarilySet(OnEndUnZip, nullptr);
  auto skipping = TemporarilySet(OnSkippingFile, nullptr);
  auto password = TemporarilySet(OnBadPassword, nullptr);
  auto crc = TemporarilySet(OnBadCRC, nullptr);
  auto only = TemporarilySet(onlyEntry_, nullptr);
  auto onlyIndex = TemporarilySet(onlyIndex_, -1);
  OpenZip();
  entry = &EntryAt(i);  // the directory may have been read again
  if (!plainLink(*entry)) {
    CloseZip();
    return std::string();
  }
  onlyEntry_ = entry;
  onlyIndex_ = i;
  auto checked = TemporarilySet(directoryChecked_, true);
  std::vector<uint8_t> data;
  if (UnZipToBuffer(data, entry->FullName()) != 1) return std::string();
  return std::string(data.begin(), data.end());
}

bool TZipReader::FileIsOK(int32_t i) {
  TZipHeaderInfo* entry = &EntryAt(i);
  if (entry->TestState == 1) return true;
  if (entry->TestState == 2) return false;
  auto testing = TemporarilySet(Testing, true);
  auto recreate = TemporarilySet(RecreateDirs, true);
  auto dest = TemporarilySet(destDir_, std::string());
  auto only = TemporarilySet(onlyEntry_, nullptr);
  auto onlyIndex = TemporarilySet(onlyIndex_, -1);
  entry->TestState = 2;
  OpenZip();
  entry = &EntryAt(i);  // the directory may have been read again
  if (entry->TestState == 1) return true;
  entry->TestState = 2;
  // The run takes exactly this entry: matching by name would also take its namesakes
  // and entries whose names hold wildcard characters.
  onlyEntry_ = entry;
  onlyIndex_ = i;
  auto checked = TemporarilySet(directoryChecked_, true);
  std::vector<uint8_t> unused;
  int32_t count = UnZipToBuffer(unused, entry->FullName());
  if (count == 1) entry->TestState = 1;
  return count == 1;
}

}  // namespace kolvane
