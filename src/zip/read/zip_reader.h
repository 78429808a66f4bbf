// TZipReader: the engine component that opens a zip archive, reads its directory (also of
// spanned sets, block files and damaged archives), and extracts or tests its entries.
//
// The directory is read once and kept until ClearZip, a new ZipName or a change of the
// archive file's date. Every index of the indexed properties and events refers to the
// sorted view (SortMode at the last directory read). Operations end with the engine's
// exceptions (zip_errors.h); per-entry trouble during extraction goes to the events.
// Boxes, cursors and message pumping go through the TEngineUI set with SetUI.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/datetime.h"
#include "platform/files.h"
#include "base/component.h"
#include "base/engine_ui.h"
#include "base/streams.h"
#include "zip/zip_directory.h"
#include "zip/zip_errors.h"
#include "zip/zip_header.h"

namespace kolvane {

enum TUZOverwriteMode : uint8_t { Prompt = 0, Always = 1, Never = 2 };
enum TIncompleteZipMode : uint8_t { izAssumeMulti = 0, izAssumeBad = 1 };
enum TMultiMode : uint8_t { mmNone = 0, mmSpan = 1, mmBlocks = 2 };
// Why OnSkippingFile passes a file over. The reader gives the first two; the writer the others.
enum TSkipReason : uint8_t {
  SkipBadPassword = 0,
  SkipFileExists = 1,
  SkipCannotOpen = 2,
  // A file that grew from below 2 GiB past 4 GiB while it was read: its local header, already
  // written without room for Zip64 sizes, cannot describe it, so it is left out this time.
  SkipChangedWhileRead = 3,
};

// The events, with the parameter names and order of the component's type information.
using TUnZipInfoEvent =
    std::function<void(TObject* Sender, int32_t NumFiles, int64_t TotalBytes, bool& StopNow)>;
using TPercentDoneEvent = std::function<void(TObject* Sender, int32_t Percent)>;
using TStartUnZipEvent =
    std::function<void(TObject* Sender, int32_t FileIndex, const std::string& FName, bool& Skip)>;
using TEndUnZipEvent =
    std::function<void(TObject* Sender, int32_t FileIndex, const std::string& FName)>;
using TPromptForOverwriteEvent = std::function<void(TObject* Sender, bool& OverWriteIt,
                                                    int32_t FileIndex, std::string& FName)>;
using TSkippingFileEvent = std::function<void(TObject* Sender, TSkipReason Reason,
                                              const std::string& FName, int32_t FileIndex)>;
using TBadPasswordEvent =
    std::function<void(TObject* Sender, int32_t FileIndex, std::string& NewPassword)>;
using TBadCRCEvent = std::function<void(TObject* Sender, int32_t CalcCRC, int32_t StoredCRC,
                                        int32_t FileIndex)>;
// An entry whose file could not be made (its name, a folder that cannot be made, a
// permission): FName is the target, Reason says why in words. The run goes on.
using TEntryFailedEvent = std::function<void(TObject* Sender, int32_t FileIndex, const std::string& FName,
                                             const std::string& Reason)>;
using TIncompleteZip = std::function<void(TObject* Sender, TIncompleteZipMode& IncompleteMode)>;
using TGetNextDisk = std::function<void(TObject* Sender, int32_t NextDisk, std::string& FName)>;

constexpr int kZipReaderVersion = 217;
// A link's target is a path: longer data is no link target (PATH_MAX on Linux).
constexpr int64_t kMaxLinkTargetSize = 4096;

// "NAME failed: REASON." for an entry given up (FailureReason), "NAME failed." without one.
std::string FailedEntryText(const std::string& name, const std::string& reason);

// Why the last entry that failed did, as FailureReason gives it.
inline constexpr const char* kReasonWrongPassword = "wrong password";
inline constexpr const char* kReasonTampered = "damaged or tampered data";
inline constexpr const char* kReasonUnsupportedAes = "unsupported AES encryption";
inline constexpr const char* kReasonStrongEncryption = "strong encryption (not supported)";

class TZipReader : public TComponent {
 public:
  explicit TZipReader(TComponent* Owner = nullptr);
  ~TZipReader() override;
  void Loaded() override;

  // --- published properties ---
  int32_t ThisVersion() const { return thisVersion_; }
  void SetThisVersion(int32_t) { thisVersion_ = kZipReaderVersion; }
  const std::string& ZipName() const { return zipName_; }
  // A new name drops the directory; "...?" asks for the file (EUserCanceled when cancelled).
  virtual void SetZipName(const std::string& value);
  const std::string& DestDir() const { return destDir_; }
  // "?" asks for the folder (EUserCanceled when cancelled); a trailing '\' is removed.
  void SetDestDir(const std::string& value);
  const std::string& RootDir() const { return rootDir_; }
  void SetRootDir(const std::string& value);
  const std::vector<std::string>& FilesList() const { return filesList_; }
  std::vector<std::string>& FilesList() { return filesList_; }
  void SetFilesList(const std::vector<std::string>& lines) { filesList_ = lines; }

  TZipSortMode SortMode = ByNone;  // takes effect at the next directory read
  bool RecreateDirs = false;
  TUZOverwriteMode OverwriteMode = Prompt;
  bool DoAll = false;
  TIncompleteZipMode IncompleteZipMode = izAssumeMulti;
  bool KeepZipOpen = false;
  bool DoProcessMessages = true;
  bool RetainAttributes = true;

  TUnZipInfoEvent OnStartUnZipInfo;
  TPercentDoneEvent OnFilePercentDone;
  TPercentDoneEvent OnTotalPercentDone;
  TStartUnZipEvent OnStartUnZip;
  TEndUnZipEvent OnEndUnZip;
  TPromptForOverwriteEvent OnPromptForOverwrite;
  TSkippingFileEvent OnSkippingFile;
  TBadPasswordEvent OnBadPassword;
  TBadCRCEvent OnBadCRC;
  TEntryFailedEvent OnEntryFailed;
  TIncompleteZip OnInCompleteZip;
  TGetNextDisk OnGetNextDisk;  // bound to DefaultGetNextDisk by the constructor

  // --- public members ---
  std::string Password;
  virtual bool CheckDiskLabels() const { return checkDiskLabels_; }
  virtual void SetCheckDiskLabels(bool value) { checkDiskLabels_ = value; }
  virtual TMultiMode MultiMode() const { return multiMode_; }
  virtual void SetMultiMode(TMultiMode value) { multiMode_ = value; }
  int32_t NumberOfDisks = 1;

  // Number of entries (0 without a directory).
  int32_t Count() const;
  // Indexed properties over the sorted view; a bad index raises EListError
  // "Index %d is out of range".
  std::string FileName(int32_t i) const;
  std::string PathName(int32_t i) const;
  std::string FullName(int32_t i) const;
  // The entry's date-time; the current time when its value does not convert.
  platform::TDateTime DateTime(int32_t i) const;
  int64_t UnCompressedSize(int32_t i) const;
  // The entry's comment, read from the archive on first use.
  std::string FileComment(int32_t i);
  void SetFileComment(int32_t i, const std::string& text);
  // Tests the entry once (decompressed and CRC-checked, nothing written) and caches the answer.
  bool FileIsOK(int32_t i);
  // The target a link entry (IsSymLink) holds, read quietly (no events); empty for another
  // entry, an encrypted or damaged one.
  std::string LinkTarget(int32_t i);
  // Forgets the cached test answer of entry i.
  void ResetFileIsOK(int32_t i);
  // The archive comment, read from the archive on first use.
  std::string ZipComment();
  void SetZipComment(const std::string& text);
  // The whole entry record (what a listing shows).
  const TZipHeaderInfo& Entry(int32_t i) const;
  // Why the entry last extracted or tested failed: "bad CRC", "damaged data", "wrong
  // password", "damaged or tampered data" (AES), "unsupported compression method 12
  // (bzip2)", a link in the way, ...; empty when it did not fail.
  const std::string& FailureReason() const { return failureReason_; }
  // The end record of the directory last read.
  const TEndCentral& EndCentralRecord() const { return EndCentral; }

  // Reads the directory of ZipName (and closes the archive unless KeepZipOpen).
  void ReadZip();
  // Drops the directory, closes the archive and forgets ZipName.
  void ClearZip();
  // Extracts the selected entries (DoAll or FilesList) to DestDir; the number extracted.
  int32_t UnZip();
  // Gives an existing folder the time and mode folder entry `index` holds (as restoring the
  // entry would), for a caller that wrote the folder's files elsewhere than the entry says.
  // false when the entry is no folder entry or the folder refused.
  bool ApplyFolderEntry(int32_t index, const std::string& folder);
  // Extracts the entries whose full names match Name into Buffer (allocated when empty and
  // handed over only on success); the run's count: the matching entries extracted with a
  // right CRC (1 for the usual single match), 0 when it failed or nothing matched.
  int32_t UnZipToBuffer(std::vector<uint8_t>& Buffer, const std::string& Name);
  // The lines of FilesList that select no entry of the directory in hand, as UnZip would
  // select them (RecreateDirs included), in their order.
  std::vector<std::string> UnmatchedLines() const;
  // The running operation stops at its next check with EUserCanceled.
  void CancelOperation() { CancelRequested = true; }
  // Rebuilds the sorted view in `mode` at once.
  void SortDirectory(TZipSortMode mode);

  // Closes the archive and opens disk N (from 1) through OnGetNextDisk; the new stream.
  // EUserCanceled when the handler empties the name; EFatalUnzipError when nobody can
  // answer (no handler, or the same missing block file named twice).
  TStream* OpenDisk(int32_t N);
  // Span mode: asks for the disk (Cancel empties FName). Block files: name.NNN.
  void DefaultGetNextDisk(TObject* Sender, int32_t NextDisk, std::string& FName);
  // True unless spanning, where the drive's label must end in N as three digits.
  bool DiskLabelMatches(int32_t N);

  // The UI for boxes, cursor and message pumping; null restores the silent one.
  void SetUI(TEngineUI* ui) { ui_ = ui ? ui : &NullEngineUI(); }
  TEngineUI& UI() const { return *ui_; }
  // Reads the archive from `stream` instead of the file ZipName (which names it in texts):
  // the stream stays open until ClearZip or a new ZipName. For archives held in memory.
  void OpenZipStream(std::unique_ptr<TStream> stream, const std::string& name);

 protected:
  // Names the last block of a block set when ZipName is one of its earlier blocks, or names
  // no file and NAME.001 is there.
  void FindLastBlock();
  // Opens ZipName unless a stream is open, and reads the directory unless it is current.
  void OpenZip();
  // Closes the archive unless KeepZipOpen.
  void CloseZip();
  void CloseZipStream();
  virtual void ReadDirectory();
  // Rebuilds the directory from the local headers; false when none is found.
  bool ScanLocalHeaders();
  // After the central directory was read: an error (EBadZipFile, directory cleared) when a
  // central header follows the counted ones, or when entries' data overlap.
  void CheckHiddenEntries();
  void CheckOverlaps();
  void FreeDirectory();
  TZipHeaderInfo& EntryAt(int32_t i) const;
  void CheckIndex(int32_t i) const;
  // Reads the comment of `entry` from its central header.
  void LoadFileComment(TZipHeaderInfo& entry);
  void LoadZipComment();
  int64_t ArchiveFileDate() const;
  // Takes the archive file's present date and size as those of the directory in hand (the
  // writer, after it wrote the archive whose directory it holds).
  void RememberArchiveFile() {
    ZipFileDate = ArchiveFileDate();
    zipFileSize_ = memoryArchive_ ? -1 : platform::FileSizeOf(zipName_);
    directoryFile_ = memoryArchive_ ? std::string() : zipName_;
  }
  std::unique_ptr<TStream> OpenArchiveFile(const std::string& name) const;

  // The extraction run over the open archive (memory output when `toMemory`).
  int32_t ExtractRun(bool toMemory, std::vector<uint8_t>* buffer);
  // How the lines of FilesList select entries.
  struct TLineMatcher;
  TLineMatcher LineMatcher() const;
  std::unordered_set<std::string> EntryNames() const;

  std::unique_ptr<TStream> ZipStream;
  std::unique_ptr<TSortedZip> DirectoryList;  // owning, physical order
  std::unique_ptr<TSortedZip> SortedView;     // the separate view when SortMode is not ByNone
  TSortedZip* SortedList = nullptr;           // the view every index refers to
  TEndCentral EndCentral;
  TZipHeaderInfo CurrentHeader;
  int32_t CurrentDisk = 0;
  int64_t ZipFileDate = 0;
  bool DirectoryRebuilt = false;
  bool CancelRequested = false;
  bool Testing = false;  // FileIsOK is running: nothing is written or shown

 private:
  friend class TExtractDriver;
  int32_t thisVersion_ = kZipReaderVersion;
  std::string zipName_;
  std::string destDir_;
  std::string rootDir_;
  std::vector<std::string> filesList_;
  bool checkDiskLabels_ = true;
  TMultiMode multiMode_ = mmNone;
  bool memoryArchive_ = false;  // ZipStream came from OpenZipStream
  int64_t zipFileSize_ = -1;    // size of the archive file when its directory was read
  std::string directoryFile_;   // the file that directory was read from (a block set's last block)
  std::string failureReason_;
  const TZipHeaderInfo* onlyEntry_ = nullptr;  // FileIsOK: the one entry the run takes
  int32_t onlyIndex_ = -1;                     // and its index in the view
  bool directoryChecked_ = false;  // FileIsOK just compared the archive with its directory
  TEngineUI* ui_;
};

}  // namespace kolvane
