#include "zip/read/zip_reader.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/ascii.h"
#include "platform/file_status.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/volumes.h"
#include "format/zip_format.h"
#include "zip/zip_utils.h"

namespace kolvane {

namespace {

constexpr const char* kOpenZipTitle = "Open a Zip File";
constexpr const char* kOpenZipFilter =
    "Zip Files (*.ZIP)|*.zip|SFX Files (*.EXE)|*.exe|Jar Files (*.JAR)|*.jar|All Files (*.*)|*.*";
// Self-extracting archives carry their extractor in front; the scan skips that much.
constexpr int64_t kSfxScanStart = 14000;
// The local-header scan lets messages run after this many bytes that are not 'P'.
constexpr int64_t kScanMessageInterval = 10240;
// How many characters of a volume label the disk check looks at.
constexpr size_t kLabelCheckLength = 11;

// Block files are numbered in three digits.
constexpr int kMaxBlockNumber = 999;

// The three-digit disk number of block names and labels ("%3.3d").
std::string ThreeDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return buf;
}

constexpr const char* kZip64EndMissing = "The archive's Zip64 end record is missing or damaged.";
constexpr const char* kPartOfArchive =
    "the archive is truncated, or this is one piece of a split archive (join the pieces first).";

// Names as the archive spells them, for messages.
std::string ShownEntryName(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

// Entries whose data overlap (or share one local header): the archive is refused whole.
EBadZipFile OverlapError(const std::string& name, const std::string& other) {
  return EBadZipFile("The data of " + name + " overlaps " + other +
                     " (an overlapping-entries zip bomb or a damaged archive): nothing is extracted.");
}

// The extension of block file n (".001"), built in one piece.
std::string BlockExtension(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, ".%03d", n);
  return buf;
}

// The number of a block file's extension (".001" -> 1), or 0 for another name.
int BlockNumber(const std::string& name) {
  const std::string ext = platform::ExtractFileExt(name);
  if (ext.size() != 4) return 0;
  int n = 0;
  for (size_t i = 1; i < 4; ++i) {
    if (ext[i] < '0' || ext[i] > '9') return 0;
    n = n * 10 + (ext[i] - '0');
  }
  return n;
}

// The last of the block files NAME.NNN that follow one another from `first` on, or "" when
// NAME.`first` is not there.
std::string LastBlockFrom(const std::string& name, int first) {
  std::string last;
  for (int n = first; n <= kMaxBlockNumber; ++n) {
    std::string candidate = platform::ChangeFileExt(name, BlockExtension(n));
    if (!platform::FileExists(candidate)) break;
    last = std::move(candidate);
  }
  return last;
}

// Reads up to n bytes at the stream's position into a string.
std::string ReadText(TStream& stream, uint32_t n) {
  std::string text(n, '\0');
  int64_t got = n == 0 ? 0 : stream.Read(text.data(), n);
  text.resize(static_cast<size_t>(got < 0 ? 0 : got));
  return text;
}

}  // namespace

TZipReader::TZipReader(TComponent* Owner) : TComponent(Owner), ui_(&NullEngineUI()) {
  CurrentHeader.Clear();
  EndCentral.Clear();
  OnGetNextDisk = [this](TObject* Sender, int32_t NextDisk, std::string& FName) {
    DefaultGetNextDisk(Sender, NextDisk, FName);
  };
}

TZipReader::~TZipReader() {
  try {
    ClearZip();
  } catch (...) {
    // Closing the archive only frees memory and handles; nothing to report here.
  }
}

void TZipReader::Loaded() {
  TComponent::Loaded();
  thisVersion_ = kZipReaderVersion;
  if (!OnGetNextDisk)
    OnGetNextDisk = [this](TObject* Sender, int32_t NextDisk, std::string& FName) {
      DefaultGetNextDisk(Sender, NextDisk, FName);
    };
}

// --- naming the archive and the folders ---

void TZipReader::SetZipName(const std::string& value) {
  if (Designing) {
    zipName_ = value;
    return;
  }
  // The same name again changes nothing; one alike but for case is another archive, except
  // where names ignore case (FAT).
  if (platform::NamesOneFile(value, zipName_)) {
    zipName_ = value;  // the same archive, perhaps spelled otherwise: the directory stays
    return;
  }
  std::string name = value;
  if (!name.empty() && name.back() == '?') {
    std::string dir = platform::ExtractFilePath(name);
    std::string initial = !dir.empty() && platform::DirectoryExists(dir) ? dir : "C:\\";
    std::string chosen;
    if (!UI().OpenFileDialog(kOpenZipTitle, kOpenZipFilter, initial, chosen))
      throw EUserCanceled("User canceled setting zip file name.");
    name = chosen;
  }
  zipName_ = name;
  FreeDirectory();
  ZipFileDate = 0;
  zipFileSize_ = -1;
  EndCentral.Clear();
  CloseZipStream();
  DirectoryRebuilt = false;
}

void TZipReader::SetDestDir(const std::string& value) {
  std::string dir = value;
  if (value == "?") {
    std::string start = platform::DirectoryExists(destDir_) ? destDir_ : platform::GetCurrentDir();
    std::string chosen;
    if (!UI().SelectDirectory(start, chosen))
      throw EUserCanceled("User canceled Set Desination Directory");
    dir = chosen;
  }
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  destDir_ = dir;
}

void TZipReader::SetRootDir(const std::string& value) {
  rootDir_ = value.empty() ? value : platform::IncludeTrailingBackslash(value);
}

// --- opening and closing ---

std::unique_ptr<TStream> TZipReader::OpenArchiveFile(const std::string& name) const {
  return std::make_unique<TBufferedFileStream>(name, platform::fmOpenRead | platform::fmShareDenyWrite);
}

int64_t TZipReader::ArchiveFileDate() const {
  return memoryArchive_ ? 0 : platform::FileAge(zipName_);
}

void TZipReader::OpenZipStream(std::unique_ptr<TStream> stream, const std::string& name) {
  ClearZip();
  zipName_ = name;
  ZipStream = std::move(stream);
  memoryArchive_ = ZipStream != nullptr;
}

void TZipReader::FindLastBlock() {
  // A block set's directory is in its last block: the name given to zip --blocks (which
  // names no file itself) and every earlier block lead there.
  if (platform::FileExists(zipName_)) {
    const int n = BlockNumber(zipName_);
    if (n == 0 || !platform::FileExists(platform::ChangeFileExt(zipName_, BlockExtension(n + 1)))) return;
    zipName_ = LastBlockFrom(zipName_, n);
  } else if (std::string last = LastBlockFrom(zipName_, 1); !last.empty()) {
    zipName_ = std::move(last);
  }
}

void TZipReader::OpenZip() {
  // A block set's directory belongs to its last block, whichever block was read last: that
  // block says whether the directory in hand is still the set's, and a new open starts there.
  const bool blockSet = DirectoryList && !memoryArchive_ && MultiMode() == mmBlocks && !directoryFile_.empty();
  if (blockSet && !ZipStream) {
    zipName_ = directoryFile_;
    CurrentDisk = static_cast<int32_t>(EndCentral.ThisDisk);
  }
  if (!ZipStream) {
    if (!memoryArchive_) FindLastBlock();
    ZipStream = OpenArchiveFile(zipName_);
  }
  if (DirectoryList) {
    // The size is compared as well: a rewrite within the two seconds of a DOS time must
    // still be noticed. A check made a moment ago by the caller (FileIsOK) stands.
    if (memoryArchive_ || directoryChecked_) return;
    const auto status = platform::FileStatus(blockSet ? directoryFile_ : zipName_, true);
    if (status && !status->IsDirectory && platform::UnixToDosDateTime(status->MTime) == ZipFileDate &&
        status->Size == zipFileSize_)
      return;
    if (blockSet && zipName_ != directoryFile_) {
      // The set changed while another of its blocks was open: read it again from its end.
      CloseZipStream();
      zipName_ = directoryFile_;
      FindLastBlock();
      ZipStream = OpenArchiveFile(zipName_);
    }
  }
  ReadDirectory();
}

void TZipReader::CloseZip() {
  if (!KeepZipOpen && !memoryArchive_) ZipStream.reset();
}

void TZipReader::CloseZipStream() {
  ZipStream.reset();
  memoryArchive_ = false;
}

void TZipReader::FreeDirectory() {
  SortedList = nullptr;
  SortedView.reset();
  DirectoryList.reset();
}

void TZipReader::ClearZip() {
  CloseZipStream();
  FreeDirectory();
  EndCentral.Clear();
  DirectoryRebuilt = false;
  ZipFileDate = 0;
  zipFileSize_ = -1;
  NumberOfDisks = 1;
  SetMultiMode(mmNone);
  zipName_.clear();
}

void TZipReader::ReadZip() {
  CancelRequested = false;
  OpenZip();
  CloseZip();
}

// --- the directory ---

void TZipReader::ReadDirectory() {
  RememberArchiveFile();
  FreeDirectory();
  DirectoryRebuilt = false;

  auto scanOrFail = [this]() {
    UI().SetCursor(TEngineCursor::ecHourGlass);
    bool found;
    try {
      found = ScanLocalHeaders();
    } catch (...) {
      UI().SetCursor(TEngineCursor::ecDefault);
      throw;
    }
    UI().SetCursor(TEngineCursor::ecDefault);
    if (!found) {
      // An end record whose directory would reach past it names bytes this file lacks.
      const bool cut = EndCentral.Signature == zipfmt::kEndCentralSignature && EndCentral.TotalEntries != 0 &&
                       EndCentral.ThisDisk == 0 &&
                       EndCentral.CentralOffset + EndCentral.CentralSize > static_cast<uint64_t>(EndCentral.EndRecordPos);
      const uint64_t listed = EndCentral.TotalEntries;
      ClearZip();
      if (cut)
        throw EBadZipFile("The archive's directory lists " + std::to_string(listed) +
                          " entries, but only 0 are in this file: " + kPartOfArchive);
      throw EBadZipFile("Not a valid zip file!");
    }
  };

  // How many entries the end record names, when one was found: a local-header scan that
  // finds fewer is looking at part of an archive.
  std::optional<uint64_t> recordedEntries;
  if (EndCentral.FindEndCentral(*ZipStream)) {
    if (EndCentral.HasZip64Locator(*ZipStream) && !EndCentral.ReadZip64End(*ZipStream) &&
        EndCentral.IsZip64(*ZipStream)) {
      // The classic record only says "see the Zip64 record", and that is not there.
      ClearZip();
      throw EBadZipFile(kZip64EndMissing);
    }
    recordedEntries = EndCentral.TotalEntries;
    CurrentDisk = static_cast<int32_t>(EndCentral.ThisDisk);
    TMultiMode mode = mmNone;
    if (EndCentral.ThisDisk != 0) {
      std::string root = ToUpperAscii(LeftStr(zipName_, 3));
      mode = root.size() >= 2 && root[1] == ':' &&
                     platform::GetDriveType(root) == platform::DriveType::Removable
                 ? mmSpan
                 : mmBlocks;
    }
    SetMultiMode(mode);
    if (EndCentral.TotalEntries != 0) {
      if (MultiMode() != mmNone && EndCentral.StartOfCentralDisk != EndCentral.ThisDisk)
        OpenDisk(static_cast<int32_t>(EndCentral.StartOfCentralDisk) + 1);
      uint8_t sig[4] = {0, 0, 0, 0};
      int64_t got = -1;
      if (EndCentral.CentralOffset <= static_cast<uint64_t>(INT64_MAX) &&
          ZipStream->Seek(static_cast<int64_t>(EndCentral.CentralOffset), soFromBeginning) >= 0)
        got = ZipStream->Read(sig, 4);
      if (got == 4 && zipfmt::GetLE32(sig) == zipfmt::kCentralHeaderSignature)
        ZipStream->Seek(-4, soFromCurrent);
      else
        scanOrFail();
    }
  } else {
    // Nothing of an end record read before (the file changed since) may outlive it: the
    // scan sets only its counts, and an old comment would be listed and written again.
    EndCentral.Clear();
    if (OnInCompleteZip) OnInCompleteZip(this, IncompleteZipMode);
    if (IncompleteZipMode == izAssumeMulti) {
      ClearZip();
      throw EIncompleteZip("Incomplete Zip File");
    }
    scanOrFail();
  }

  if (!DirectoryList) {
    DirectoryList = std::make_unique<TSortedZip>(RejectDuplicates, ByNone);
    SortedList = DirectoryList.get();
  }
  if (DirectoryRebuilt && recordedEntries && *recordedEntries > EndCentral.TotalEntries) {
    // The end record names entries whose local headers this file does not hold: a listing
    // of the rest would pass for the whole archive.
    const uint64_t found = EndCentral.TotalEntries;
    ClearZip();
    throw EBadZipFile("The archive's directory lists " + std::to_string(*recordedEntries) + " entries, but only " +
                      std::to_string(found) + " are in this file: " + kPartOfArchive);
  }

  const bool spanning = !DirectoryRebuilt && MultiMode() != mmNone;
  // A header cut at the end of a disk goes on at the start of the next one; there is no
  // disk after the one holding the end record.
  TNextDiskFunc nextDisk = [this](TZipHeaderInfo&, TStream*& stream) {
    if (CurrentDisk < EndCentral.ThisDisk) stream = OpenDisk(CurrentDisk + 2);
  };
  // Where the directory must end on a single disk: at the Zip64 end record, else the end
  // record (each is found before the directory is read).
  const int64_t directoryLimit = EndCentral.Zip64 ? EndCentral.Zip64EndPos : EndCentral.EndRecordPos;
  for (uint64_t n = 0; n < EndCentral.TotalEntries; ++n) {
    TZipHeaderInfo read;  // handed to the directory, not copied
    TZipHeaderInfo* rec = &read;
    TStream* stream = ZipStream.get();
    bool ok = spanning ? rec->ReadCentralFromStream(stream, nextDisk) : rec->ReadCentralFromStream(*ZipStream);
    if (!ok) {
      // A failed read leaves the stream where it was, so every later one would fail too.
      if (DirectoryRebuilt) break;
      // The end record counts more entries than the directory holds: the archive was cut
      // short or its directory is damaged, and a partial listing would pass for all of it.
      ClearZip();
      throw EBadZipFile("The central directory ends after " + std::to_string(n) + " of its " +
                        std::to_string(*recordedEntries) + " entries: " + kPartOfArchive);
    }
    if (DirectoryRebuilt) {
      int index = 0;
      if (DirectoryList->Find(rec, index)) {
        TZipHeaderInfo* found = DirectoryList->Items(index);
        uint64_t offset = found->RelativeOffsetOfLocalHeader;
        found->Assign(*rec);
        found->RelativeOffsetOfLocalHeader = offset;
      }
      continue;
    }
    if (!DirectoryRebuilt && EndCentral.ThisDisk == 0 && ZipStream->Position() > directoryLimit) {
      // The record's extra field or comment takes in the end records' bytes: read so, its
      // comment is part of the end record, and peers refuse the archive.
      const std::string name = ShownEntryName(rec->FullName());
      ClearZip();
      throw EBadZipFile("The central header of " + name +
                        " runs past the end of the central directory: the archive is damaged.");
    }
    // Two entries naming one local header share their data: the same refusal as data that
    // overlap, with the entries named (the list itself would only say "duplicate").
    if (int at = 0; DirectoryList->Find(rec, at)) {
      const std::string name = ShownEntryName(rec->FullName());
      const std::string other = ShownEntryName(DirectoryList->Items(at)->FullName());
      ClearZip();
      throw OverlapError(name, other);
    }
    // The directory keeps its entries compactly; `rec` is left empty.
    TZipHeaderInfo* entry = DirectoryList->AddCompact(std::move(*rec));
    if (entry && EndCentral.ThisDisk != 0 && entry->HasComment()) LoadFileComment(*entry);
  }
  if (!DirectoryRebuilt) {
    CheckHiddenEntries();
    CheckOverlaps();
  }

  if (EndCentral.ThisDisk != 0 && EndCentral.HasZipComment()) {
    if (CurrentDisk != EndCentral.ThisDisk) OpenDisk(EndCentral.ThisDisk + 1);
    LoadZipComment();
  }
  NumberOfDisks = static_cast<int32_t>(EndCentral.ThisDisk) + 1;
  // CurrentDisk already names the disk in hand (OpenDisk keeps it), which after a central
  // directory on an earlier disk is not the last one.
  SortDirectory(SortMode);
}

void TZipReader::CheckHiddenEntries() {
  // Another central header right after the counted ones: the count hides entries, which
  // an update would drop. Only where the record says the directory still goes on.
  const int64_t here = ZipStream->Position();
  if (EndCentral.TotalEntries == 0) {
    // Nothing was read: the place to look is where the record says the directory starts.
    if (EndCentral.ThisDisk != 0 || EndCentral.CentralOffset > static_cast<uint64_t>(INT64_MAX) ||
        ZipStream->Seek(static_cast<int64_t>(EndCentral.CentralOffset), soFromBeginning) < 0)
      return;
  }
  uint8_t sig[4];
  const bool more = ZipStream->Read(sig, sizeof sig) == static_cast<int64_t>(sizeof sig) &&
                    zipfmt::GetLE32(sig) == zipfmt::kCentralHeaderSignature;
  ZipStream->Seek(here, soFromBeginning);
  if (!more) return;
  const uint64_t counted = EndCentral.TotalEntries;
  ClearZip();
  throw EBadZipFile("The end record counts " + std::to_string(counted) +
                    " entries, but the central directory holds more: the archive is damaged.");
}

void TZipReader::CheckOverlaps() {
  // The directory list is in physical order (disk, then offset), so each entry only needs
  // to end before the next one on its disk begins, and the last before the directory.
  // The local header is at least 30 bytes and the name; its extra field may be longer than
  // the central one, so this bound never refuses a sound archive.
  const TSortedZip& list = *DirectoryList;
  for (int i = 0; i < list.Count(); ++i) {
    const TZipHeaderInfo& e = *list.Items(i);
    const uint64_t end = e.RelativeOffsetOfLocalHeader + zipfmt::local::kSize + e.FileNameLength +
                         static_cast<uint64_t>(e.CompressedSize);
    uint64_t limit = UINT64_MAX;
    std::string other;
    if (i + 1 < list.Count() && list.Items(i + 1)->DiskNumberStart == e.DiskNumberStart) {
      limit = list.Items(i + 1)->RelativeOffsetOfLocalHeader;
      other = ShownEntryName(list.Items(i + 1)->FullName());
    } else if (e.DiskNumberStart == EndCentral.StartOfCentralDisk && EndCentral.CentralOffset >= e.RelativeOffsetOfLocalHeader) {
      limit = EndCentral.CentralOffset;
      other = "the central directory";
    }
    if (end <= limit) continue;
    const std::string name = ShownEntryName(e.FullName());
    ClearZip();
    throw OverlapError(name, other);
  }
}

bool TZipReader::ScanLocalHeaders() {
  DirectoryRebuilt = true;
  FreeDirectory();
  const int64_t start = ToUpperAscii(platform::ExtractFileExt(zipName_)) == ".EXE" ? kSfxScanStart : 0;
  if (ZipStream->Seek(start, soFromBeginning) < 0) return false;

  static constexpr uint8_t kSig[4] = {'P', 'K', 3, 4};
  std::vector<uint8_t> buf(16000);
  int64_t pos = start;  // position of buf[0]
  int matched = 0;
  int64_t sinceMessages = 0;
  int64_t found = -1;
  while (found < 0) {
    int64_t got = ZipStream->Read(buf.data(), static_cast<int64_t>(buf.size()));
    if (got <= 0) return false;
    for (int64_t k = 0; k < got; ++k) {
      uint8_t b = buf[static_cast<size_t>(k)];
      if (b == kSig[matched]) {
        if (++matched == 4) {
          found = pos + k - 3;
          break;
        }
      } else {
        matched = b == kSig[0] ? 1 : 0;
      }
      if (b != kSig[0] && ++sinceMessages >= kScanMessageInterval) {
        sinceMessages = 0;
        if (DoProcessMessages) {
          UI().ProcessMessages();
          if (CancelRequested) {
            CancelRequested = false;
            throw EUserCanceled("User Aborted Operation");
          }
        }
      }
    }
    pos += got;
  }

  ZipStream->Seek(found, soFromBeginning);
  DirectoryList = std::make_unique<TSortedZip>(RejectDuplicates, ByNone);
  SortedList = DirectoryList.get();
  for (;;) {
    auto rec = std::make_unique<TZipHeaderInfo>();
    if (!rec->ReadLocalFromStream(*ZipStream)) break;
    // Sizes are unsigned on disk; read as such the walk only ever moves forward.
    int64_t skip = rec->CompressedSize + rec->ExtraFieldLength +
                   (rec->HasDataDescriptor() ? static_cast<int64_t>(zipfmt::descriptor::kSize) : 0);
    if (!DirectoryList->AddCompact(std::move(*rec))) break;
    if (ZipStream->Seek(skip, soFromCurrent) < 0) break;
    if (DirectoryList->Count() >= DirectoryList->Limit) {
      // A full directory must not pass for the whole archive when more entries follow: an
      // update would drop them. The central directory's read fails the same way, at the
      // same limit, which lets a Zip64 archive hold more than 65,535 entries.
      const int64_t end = ZipStream->Position();
      uint8_t sig[4];
      if (ZipStream->Read(sig, sizeof sig) == sizeof sig && zipfmt::GetLE32(sig) == zipfmt::kLocalHeaderSignature) {
        ClearZip();
        throw EListError(kListIndexError);
      }
      ZipStream->Seek(end, soFromBeginning);
      break;
    }
  }
  EndCentral.ThisDisk = 0;
  EndCentral.CentralOffset = static_cast<uint64_t>(ZipStream->Position());
  EndCentral.TotalEntries = static_cast<uint64_t>(DirectoryList->Count());
  CurrentDisk = 0;
  NumberOfDisks = 1;
  return true;
}

void TZipReader::SortDirectory(TZipSortMode mode) {
  SortedView.reset();
  SortedList = DirectoryList.get();
  if (mode != ByNone && DirectoryList) {
    SortedView = std::make_unique<TSortedZip>(AcceptDuplicates, mode);
    SortedView->DestroyObjects = false;
    std::vector<TZipHeaderInfo*> items(static_cast<size_t>(DirectoryList->Count()));
    for (size_t i = 0; i < items.size(); ++i) items[i] = DirectoryList->Items(static_cast<int>(i));
    SortedView->TakeSorted(std::move(items));
    SortedList = SortedView.get();
  }
  SortMode = mode;
}

// --- disks ---

TStream* TZipReader::OpenDisk(int32_t N) {
  CloseZipStream();
  std::string fname = zipName_;
  std::string lastMissing;
  auto notFound = [&] {
    return EFatalUnzipError("Cannot find disk " + std::to_string(N) + " of the archive: " + fname);
  };
  for (;;) {
    // Without a handler nobody is asked, so nothing can change before a second look: a
    // failed check ends the search instead of repeating it forever.
    const bool asked = static_cast<bool>(OnGetNextDisk);
    if (asked) OnGetNextDisk(this, N, fname);
    if (CheckDiskLabels() && !fname.empty() && !DiskLabelMatches(N)) {
      if (!asked) throw notFound();
      continue;
    }
    if (fname.empty()) throw EUserCanceled("User canceled loading new disk.");
    if (platform::FileExists(fname)) break;
    // Off removable disks nobody can put the file there between two questions: the same
    // missing name twice ends the search instead of asking forever.
    if (!asked || (MultiMode() != mmSpan && EqualsIgnoreAsciiCase(fname, lastMissing))) throw notFound();
    lastMissing = fname;
  }
  ZipStream = OpenArchiveFile(fname);
  CurrentDisk = N - 1;
  // A spanned set's disks all bear the archive's one name, so the disk in the drive is the
  // archive now; another block of a block set leaves its directory's file as it was.
  if (MultiMode() != mmBlocks) {
    ZipFileDate = platform::FileAge(fname);
    zipFileSize_ = platform::FileSizeOf(fname);
  }
  zipName_ = fname;
  return ZipStream.get();
}

bool TZipReader::DiskLabelMatches(int32_t N) {
  if (MultiMode() != mmSpan) return true;
  std::string label = LeftStr(GetVolumeLabel(ToUpperAscii(LeftStr(zipName_, 3))), kLabelCheckLength);
  return label.size() >= 3 && RightStr(label, 3) == ThreeDigits(N);
}

void TZipReader::DefaultGetNextDisk(TObject*, int32_t NextDisk, std::string& FName) {
  if (MultiMode() == mmSpan) {
    UI().SetCursor(TEngineCursor::ecDefault);
    TEngineAnswer answer = UI().MessageBox(
        "Please insert disk " + std::to_string(NextDisk) + " of the multi-disk set.", "Confirm",
        TEngineButtons::ebOKCancel);
    if (answer != TEngineAnswer::eaOK) FName.clear();
    UI().SetCursor(TEngineCursor::ecHourGlass);
  } else {
    std::string ext(1, '.');
    ext.append(ThreeDigits(NextDisk));
    FName = platform::ChangeFileExt(FName, ext);
  }
}

// --- entries ---

int32_t TZipReader::Count() const { return SortedList ? SortedList->Count() : 0; }

void TZipReader::CheckIndex(int32_t i) const {
  if (i < 0 || i >= Count()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Index %d is out of range", i);
    throw EListError(buf);
  }
}

TZipHeaderInfo& TZipReader::EntryAt(int32_t i) const {
  CheckIndex(i);
  return *SortedList->Items(i);
}

const TZipHeaderInfo& TZipReader::Entry(int32_t i) const { return EntryAt(i); }
std::string TZipReader::FileName(int32_t i) const { return EntryAt(i).FileName(); }
std::string TZipReader::PathName(int32_t i) const { return EntryAt(i).Directory(); }
std::string TZipReader::FullName(int32_t i) const { return EntryAt(i).FullName(); }
int64_t TZipReader::UnCompressedSize(int32_t i) const { return EntryAt(i).UncompressedSize; }

platform::TDateTime TZipReader::DateTime(int32_t i) const {
  platform::TDateTime value = 0;
  if (platform::TryDosDateTimeToDateTime(EntryAt(i).LastModFileDateTime, value)) return value;
  return platform::Now();
}

void TZipReader::LoadFileComment(TZipHeaderInfo& entry) {
  int64_t keep = ZipStream->Position();
  uint8_t hdr[zipfmt::central::kSize];
  if (ZipStream->Seek(entry.CentralHeaderOffset, soFromBeginning) >= 0 &&
      ZipStream->Read(hdr, sizeof hdr) == static_cast<int64_t>(sizeof hdr)) {
    int64_t skip = zipfmt::GetLE16(hdr + zipfmt::central::kNameLength) +
                   zipfmt::GetLE16(hdr + zipfmt::central::kExtraLength);
    uint16_t length = zipfmt::GetLE16(hdr + zipfmt::central::kCommentLength);
    if (ZipStream->Seek(skip, soFromCurrent) >= 0) entry.SetLoadedFileComment(ReadText(*ZipStream, length));
  }
  ZipStream->Seek(keep, soFromBeginning);
}

void TZipReader::LoadZipComment() {
  int64_t keep = ZipStream->Position();
  if (ZipStream->Seek(EndCentral.ZipCommentPos, soFromBeginning) >= 0)
    EndCentral.SetLoadedZipComment(ReadText(*ZipStream, EndCentral.ZipCommentLength));
  ZipStream->Seek(keep, soFromBeginning);
}

// The record keeps the comment's bytes as stored, so that writing it back keeps them; a
// Unicode comment field that stands for them gives the text shown.
std::string TZipReader::FileComment(int32_t i) {
  TZipHeaderInfo* entry = &EntryAt(i);
  if (entry->FileCommentLength == 0) return std::string();
  if (entry->FileComment()) return UnicodeComment(entry->CentralExtra, *entry->FileComment());
  OpenZip();
  entry = &EntryAt(i);  // the directory may have been read again
  if (entry->FileCommentLength != 0 && !entry->FileComment()) LoadFileComment(*entry);
  CloseZip();
  return UnicodeComment(entry->CentralExtra, entry->FileComment().value_or(std::string()));
}

void TZipReader::SetFileComment(int32_t i, const std::string& text) {
  TZipHeaderInfo& entry = EntryAt(i);
  bool same = entry.FileComment() ? *entry.FileComment() == text : (entry.FileCommentLength == 0 && text.empty());
  if (same) return;
  entry.SetFileComment(text);
  EndCentral.Modified = true;
}

std::string TZipReader::ZipComment() {
  if (EndCentral.ZipCommentLength == 0) return std::string();
  if (EndCentral.ZipComment()) return *EndCentral.ZipComment();
  OpenZip();
  if (EndCentral.ZipCommentLength != 0 && !EndCentral.ZipComment()) LoadZipComment();
  CloseZip();
  return EndCentral.ZipComment().value_or(std::string());
}

void TZipReader::SetZipComment(const std::string& text) {
  bool same = EndCentral.ZipComment() ? *EndCentral.ZipComment() == text
                                      : (EndCentral.ZipCommentLength == 0 && text.empty());
  if (same) return;
  EndCentral.SetZipComment(text);
  EndCentral.Modified = true;
}

void TZipReader::ResetFileIsOK(int32_t i) { EntryAt(i).TestState = 0; }

}  // namespace kolvane
