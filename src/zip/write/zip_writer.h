// TZipWriter: the engine's writing component. It can do everything the reader does and adds
// Zip, which creates the archive named by ZipName or rebuilds it when it exists.
//
// An existing archive is never changed in place: the new one is built in a temporary file
// and put in the old one's place only after every byte of it was written. Each file goes
// through the entry writer (entry_writer.cpp), which stores or deflates it and computes its
// CRC-32; spanning.cpp cuts the output over removable disks or into numbered block files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/persistent.h"
#include "zip/zip_errors.h"
#include "zip/read/zip_reader.h"
#include "codec/deflate.h"
#include "zip/write/change_check.h"
#include "zip/write/exclude_rules.h"

namespace kolvane {

class TDirSearch;

enum TZipAction : uint8_t {
  zaUpdate = 0,   // add new files, replace entries whose file is newer
  zaReplace = 1,  // add new files, replace every entry a file names
  zaFreshen = 2,  // only replace entries whose file is newer; add nothing new
};

// OnSkippingFile reasons of the writer: a second file with the same stored name, a file that
// cannot be opened, and one that outgrew its local header while it was read.
constexpr TSkipReason kSkipDuplicateName = SkipFileExists;
constexpr TSkipReason kSkipCannotOpen = SkipCannotOpen;
constexpr TSkipReason kSkipChangedWhileRead = SkipChangedWhileRead;

// A Zip request the writer refuses because carrying it out would leave an unusable or lost
// archive (nothing was written or changed when it is raised).
class EZipRefused : public Exception {
 public:
  explicit EZipRefused(std::string message) : Exception(std::move(message)) {}
};

// Spanning and block settings.
class TMultiZipInfo : public TPersistent {
 public:
  TMultiZipInfo() = default;
  TMultiZipInfo(const TMultiZipInfo& other) : TPersistent() { AssignFrom(other); }
  TMultiZipInfo& operator=(const TMultiZipInfo& other) {
    AssignFrom(other);
    return *this;
  }
  const char* ClassName() const override { return "TMultiZipInfo"; }
  // Copies the five values of another TMultiZipInfo; anything else is refused.
  void Assign(const TPersistent& source) override;
  void AssignFrom(const TMultiZipInfo& source);

  int32_t BlockSize = 1457600;       // every block file after the first
  int32_t FirstBlockSize = 1457600;  // the first block file
  TMultiMode MultiMode = mmNone;
  bool CheckDiskLabels = true;  // reading: check the labels of spanned disks
  bool WriteDiskLabels = true;  // writing: label each floppy of a spanned archive
};

using TStartZipInfo = std::function<void(TObject* Sender, int32_t NumFiles, int64_t TotalBytes,
                                         TEndCentral& EndCentralRecord, bool& StopNow)>;
using TStartZipEvent = std::function<void(TObject* Sender, const std::string& FName,
                                          TZipHeaderInfo& ZipHeader, bool& Skip)>;
using TEndZipFileEvent =
    std::function<void(TObject* Sender, const std::string& FName, int32_t UncompressedSize,
                       int32_t CompressedSize, int32_t CurrentZipSize)>;
using TDisposeEvent = std::function<void(TObject* Sender, const std::string& FName, bool& Skip)>;
using TDeleteEvent = std::function<void(TObject* Sender, const std::string& FName, bool& Skip)>;
using TNoSuchFileEvent = std::function<void(TObject* Sender, const std::string& FName)>;

// How entries are encrypted when a Password is set: the traditional cipher, which old
// readers know and known-plaintext attacks break, or WinZip AES at one of its key sizes.
enum TZipCipher : uint8_t { zcTraditional = 0, zcAes128 = 1, zcAes192 = 2, zcAes256 = 3 };

struct TPackedEntry;

// Why a file that Zip was asked for is not in the archive. Every such file is told through
// OnFileLeftOut, besides the older events (OnNoSuchFile, OnSkippingFile) where they apply,
// so that a caller can name each one to the user.
enum TLeftOutReason : uint8_t {
  loNotFound = 0,     // a listed file that does not exist, or vanished before it was read
  loCannotOpen = 1,   // it could not be opened (Detail: the system's reason)
  loReadError = 2,    // reading it failed part-way (Detail: the system's reason)
  loChanged = 3,      // it changed while it was read, also when read a second time
  loTooLarge = 4,     // larger than an entry can hold
  loDuplicate = 5,    // another file of this run already has its stored name
  loVetoed = 6,       // OnStartZip set Skip
  loExcluded = 7,     // it matches ExcludeList
  loLinkedFolder = 8, // a folder reached through a link, which a walk does not enter
  loNoFolder = 9,     // the folder of a pattern does not exist
  loNotAFile = 10,    // a pipe, socket or device
  loOwnFile = 11,     // Kolvane's own: an archive of a set, its version archives, a temporary file
  loCacheFolder = 12, // a folder marked as a cache (CACHEDIR.TAG)
};
// Whether a reason is a rule the user set or the program keeps (excluded, hidden, its own
// files, what is no file), not a file that could not be stored.
bool IsLeftOutByRule(TLeftOutReason reason);
using TFileLeftOutEvent = std::function<void(TObject* Sender, const std::string& FName, TLeftOutReason Reason,
                                             const std::string& Detail)>;
// The reason in words, e.g. "cannot be read: permission denied", "changed while it was read".
std::string LeftOutText(TLeftOutReason reason, const std::string& detail);

// What an update made in place changed: the names it added, and the old archive's entries
// it replaced or took out (they point into the old directory, valid until Zip returns).
// Names in memory form.
struct TUpdateChanges {
  std::vector<std::string> Added;
  std::vector<const TZipHeaderInfo*> Replaced;
  std::vector<const TZipHeaderInfo*> Removed;
  int64_t Files = 0;  // entries of the new state
  int64_t Bytes = 0;  // their uncompressed bytes
  std::vector<std::string> Before;  // every name of the old state
};

// The partner of an update made in place (TZipWriter::Versions). The old archive's bytes
// stay whole below its old length while the new entries and then a new directory are
// appended after it; the partner records the old length before the first byte goes out, so
// that a run killed half-way can be cut back to it, and keeps what the update replaces or
// removes before the new directory makes that the archive's state.
class TUpdateKeeper {
 public:
  virtual ~TUpdateKeeper() = default;
  // Before anything is appended: the archive's length now (recorded durably on return).
  virtual void Begin(const std::string& archive, int64_t oldLength) = 0;
  // The new entries are written and flushed, the new directory not yet: keep what leaves
  // (durably on return). Not called when the update changes nothing.
  virtual void Keep(const std::string& archive, const TUpdateChanges& changes) = 0;
  // The new directory is on the disk: the update is done once this returns.
  virtual void Commit() = 0;
  // The update failed after Begin; `restored`: the archive is back at its old length (else
  // it could not be cut back, and the next run must do it from what Begin recorded).
  virtual void Abandon(bool restored) noexcept = 0;
};

class TZipWriter : public TZipReader {
 public:
  explicit TZipWriter(TComponent* Owner = nullptr);
  ~TZipWriter() override;
  void Loaded() override;

  // --- published properties ---
  int32_t PackLevel = 6;  // 0 stores; 1-9 deflate
  TZipCipher Cipher = zcTraditional;  // with a Password
  // AES entries: AE-2 (CRC 0, the authentication code vouches for the data) or AE-1.
  uint16_t AesVersion = zipfmt::aes::kVersionAE2;

  // Threads that deflate files ahead of the one being written: 0 one per core, 1 none.
  // The archive's bytes are the same for every value.
  int32_t CompressThreads = 0;
  // Files larger than TSplitDeflater::kSplitAbove are cut into pieces deflated on all the
  // compressing threads and joined into one stream. Their bytes differ from one thread's
  // (every zip tool reads them), so it is off unless asked for.
  bool SplitBigFiles = false;
  bool Recurse = false;   // patterns also search subfolders (unless '|' or '>' says otherwise)
  bool Dispose = false;   // delete every added file after a successful Zip
  // Store what a symbolic link points to instead of the link itself. Linked folders are never
  // walked into either way; without it they are stored as links too.
  bool FollowLinks = false;
  // Every folder a pattern takes whole ("*.*", with or without sub-folders) gets a folder
  // entry with its mode and time, so that a restore gives them back; without it only the
  // empty folders of a recursive walk do.
  bool StoreFolders = false;
  bool StorePaths() const { return storePaths_; }
  // Off also turns StoreVolumes and RelativePaths off.
  void SetStorePaths(bool value);
  bool RelativePaths() const { return relativePaths_; }
  // On also turns StorePaths and Recurse on.
  void SetRelativePaths(bool value);
  // With StoreVolumes the stored folder says where the file lives on the host: its path
  // below C:'s root, the host's "/" (platform::RootRelativeName), with no drive letter. An
  // update of an archive whose names carry drive letters (as earlier versions wrote them)
  // keeps that form, so each file keeps its one entry.
  bool StoreVolumes() const { return storeVolumes_; }
  // On also turns StorePaths on.
  void SetStoreVolumes(bool value);
  TZipAction ZipAction = zaUpdate;
  // How an update tells a changed file from an unchanged one (change_check.h).
  TChangeTest ChangeTest = ctRecorded;
  // When set, Zip refuses (EZipRefused, nothing written) a run in which none of the names
  // given leads to a file, and a new archive that would hold no entry at all.
  bool RefuseNothingToDo = false;
  TMultiZipInfo& MultiZipInfo() { return multiZipInfo_; }
  const TMultiZipInfo& MultiZipInfo() const { return multiZipInfo_; }
  void SetMultiZipInfo(const TMultiZipInfo& value) { multiZipInfo_.AssignFrom(value); }
  bool Store83Names = false;
  std::string TempPath;  // folder for temporary files; the system's when empty or missing
  // An existing ZipName that cannot be read as an archive (damaged, cut short) is replaced
  // by a new archive instead of being updated; off, Zip fails on it. The old file stays
  // until the new archive is complete.
  bool ReplaceUnreadable = false;
  // With a keeper, an update of a single archive is made in place (the run writes what
  // changed, not the whole archive) and an entry whose file is no longer among the files
  // named leaves the archive; what leaves goes to the keeper. Without one, today's rules.
  TUpdateKeeper* Versions = nullptr;
  bool SkipIfArchiveBitNotSet = false;
  bool ResetArchiveBitOnZip = false;
  const std::vector<std::string>& ExcludeList() const { return excludeList_; }
  std::vector<std::string>& ExcludeList() { return excludeList_; }
  void SetExcludeList(const std::vector<std::string>& lines) { excludeList_ = lines; }
  // Patterns in the manner of .gitignore (exclude_rules.h) that every walk and listed file
  // is held to; an excluded folder is never entered. Told as loExcluded with the pattern.
  TExcludeRules Excludes;
  // Where anchored exclude patterns start: this folder (ending in '\') when set, else the
  // folder of each pattern's walk (of each listed file).
  std::string ExcludeBase;
  // A folder holding a CACHEDIR.TAG with the cache-directory signature is not entered.
  bool SkipCacheFolders = false;
  // Kolvane's own files, never stored (loOwnFile): archives of sets, and folders (ending in
  // '\') such as their version archives'. Temporary files of any run ("kolvane-*.tmp") never
  // are either.
  std::vector<std::string> OwnFiles;
  const std::vector<std::string>& NoCompressList() const { return noCompressList_; }
  std::vector<std::string>& NoCompressList() { return noCompressList_; }
  void SetNoCompressList(const std::vector<std::string>& lines) { noCompressList_ = lines; }

  TStartZipInfo OnStartZipInfo;
  TStartZipEvent OnStartZip;
  TEndZipFileEvent OnEndZip;
  TDisposeEvent OnDisposeFile;
  TDeleteEvent OnDeleteEntry;  // declared for the component's users; nothing raises it
  TNoSuchFileEvent OnNoSuchFile;
  TFileLeftOutEvent OnFileLeftOut;

  // The reader's multi-disk values live in MultiZipInfo.
  bool CheckDiskLabels() const override { return multiZipInfo_.CheckDiskLabels; }
  void SetCheckDiskLabels(bool value) override;
  TMultiMode MultiMode() const override { return multiZipInfo_.MultiMode; }
  void SetMultiMode(TMultiMode value) override;
  // A new name first writes changed comments back into the current archive.
  void SetZipName(const std::string& value) override;

  // Creates or rebuilds the archive ZipName from FilesList; the number of files written
  // (carried-over entries do not count). After any exception the archive is as it was.
  int32_t Zip();
  // TempPath when it names an existing folder, else the system's temporary folder.
  std::string TempFolder() const;
  // A new archive of `zipName` that an update on a small removable medium left in the
  // temporary folder when it was killed between deleting the old archive and copying the
  // new one there: put in place when `zipName` is missing, dropped when the archive there is
  // that same file, else kept and named. What was done, in words ("" when nothing was
  // found). Zip runs it first and keeps its words in StrandedArchiveNotice.
  std::string RecoverStrandedArchive(const std::string& zipName);
  std::string StrandedArchiveNotice;

  // For tests of a program run as a process: called at the named steps of Zip ("placing":
  // an update on a small removable medium has deleted the old archive and not yet copied
  // the new one), so a test can signal the process right there.
  std::function<void(const char* Step)> OnStepForTests;

  // True when `name` (or its bare file name, for a pattern without '\') matches a pattern
  // of `list`, letter case ignored.
  static bool MatchesList(const std::vector<std::string>& list, const std::string& name);

  // A FilesList item that names a folder entry: a folder path ending in '\' (what a walk
  // puts in for an empty folder).
  static bool IsFolderItem(const std::string& name) { return !name.empty() && name.back() == '\\'; }

 protected:
  // For tests: a new output begins this many bytes in, a gap never written (sparse), so
  // that offsets past 4 GiB can be met without writing gigabytes.
  int64_t OutputStartForTests = 0;
  // For tests: runs after each piece of a file is read, so a test can change or remove the
  // file while it is being stored.
  std::function<void(const std::string& FName, int64_t bytesRead)> AfterReadForTests;
  // For tests: the most entries an archive may hold, in place of the directory's limit.
  int32_t MaxEntriesForTests = 0;

 private:
  struct TZipRun;

  // --- zip_writer.cpp ---
  void ExpandFilesList();
  // After a pattern's walk, whose files start at FilesList()[walkStart]: the links the search
  // does not hand out and, when it took every name, the folders it entered (see
  // StoreFolders); with hasEntry (freshening), only those the archive names.
  void AddWalkExtras(const TDirSearch& search, const std::string& mask, bool recurse, size_t walkStart,
                     const std::function<bool(const std::string&)>& hasEntry);
  // Whether the file's folder compares names ignoring case (asked once per folder a run).
  bool IgnoresCase(const std::string& file);
  // A stored name as the run compares it: as spelled, or folded when names ignore case.
  std::string NameKey(const std::string& storedName) const;
  // Whether a file met in a walk is the archive being written.
  bool IsTheArchive(const std::string& file);
  // Whether a walk from `base` passes over `path` (a folder ends in '\'), and tells why:
  // excluded, a cache folder, Kolvane's own, a pipe or socket (`attr` from the search).
  bool LeavesOut(const std::string& base, const std::string& path, int attr);
  // The name the archive would store for file `fname`: folder (by the stored-path rule) and
  // bare name, after the code-page round trip.
  std::string StoredName(const std::string& fname) const;
  // True when the directory in hand holds a name with a drive letter ("C:/...").
  bool HoldsDriveNames() const;
  void PassOverEntries();
  // Whether an update stores `file` again over its entry `old`: always with zaReplace, else
  // when the file changed (FileChangedSinceEntry). A kept entry whose record was missing or
  // racy gets the record it should carry from now on in `keptRecord`.
  bool Replaces(const TZipHeaderInfo& old, const std::string& file,
                std::optional<TChangeRecord>* keptRecord = nullptr) const;
  // How this run's update rule looks at files: `test`, the links setting, the old archive's time.
  TChangeContext ChangeContext(TChangeTest test) const;
  // Starts deflating ahead: the files that will be deflated, in the order Zip takes them.
  void StartCompressAhead();
  // The most entries the archive may hold.
  int32_t MaxEntries() const;
  // Refuses, before any file is read, a run whose files cannot all fit in the archive's
  // directory beside the entries it keeps (the same refusal RegisterEntry gives).
  void CheckEntryLimit(bool updating);
  void CopyEntry(TZipHeaderInfo& entry);
  // An in-place update: the old archive open for appending at its end, the keeper told.
  void OpenInPlace();
  // An entry of the old archive the run keeps: where it is (in place), or copied.
  void KeepEntry(std::unique_ptr<TZipHeaderInfo>& rec);
  // What the in-place run changed, for the keeper.
  TUpdateChanges InPlaceChanges() const;
  // The in-place run's new directory, flushed to the disk, and the keeper's commit; nothing
  // when the run changed nothing.
  void FinishInPlace();
  // A failed in-place run: the archive cut back to its old length, the keeper told.
  void UndoInPlace() noexcept;
  void RegisterEntry(std::unique_ptr<TZipHeaderInfo>& rec, const std::string& fname, bool written);
  void WriteCentralAndEnd();
  void FinishSuccess();
  void FinishFailure() noexcept;
  void DisposeFiles();

  // --- entry_writer.cpp ---
  // Adds one file to the archive; false when it was left out (missing, unreadable,
  // duplicate, vetoed). A file that changed while it was read is read once more.
  bool AddFile(const std::string& FName, std::unique_ptr<TZipHeaderInfo>& entry);
  // One attempt; `lastTry` false keeps quiet about a file that changed, which is retried.
  bool AddFileEntry(const std::string& FName, TZipHeaderInfo& entry, bool lastTry = true);
  // Raises OnFileLeftOut (and remembers what the entry writer's caller needs to know).
  void LeftOut(const std::string& FName, TLeftOutReason reason, const std::string& detail = std::string());
  // Takes back what was written for an entry that is left out after its header went out.
  void TakeBackEntry(int64_t headerAt);
  size_t ReadEntryData(uint8_t* buffer, size_t count);
  void WriteArchiveData(const uint8_t* buffer, size_t count);
  void WriteEncryptionHeader(TZipHeaderInfo& entry);
  // AES: the salt and the password verifier in front of the data.
  void WriteAesHeader();
  void StoreEntry();
  // Whether the file being added shrinks enough to be deflated, judged by its start (read,
  // then the input put back at its beginning).
  bool InputWorthDeflating();
  // Writes what a worker deflated as if it had been read and deflated here.
  void WritePacked(TPackedEntry& packed);

  // --- spanning.cpp ---
  // Bytes the current disk or block still takes.
  int64_t BytesLeft();
  // Closes the current disk or block and starts the next one.
  void NextDisk();
  // Changes disk unless `need` bytes fit (more than `need` when `strictlyMore`).
  void EnsureRoom(int64_t need, bool strictlyMore);
  // Copies the entry's data from its temporary file onto the disks.
  void CopyDataToDisks();
  void LabelDisk(int disk);
  int64_t SpanCapacity() const;
  // Starts writing the piece that will be `name`, under a temporary name in `folder`
  // (its own folder when empty).
  void CreateOutput(const std::string& name, const std::string& folder = std::string());
  void CloseOutput();
  // Renames the finished piece to its real name, durably.
  void CommitOutput(const std::string& temp, const std::string& name);
  // True when the drive of the archive has room for the old archive and the new one.
  bool BothFitBeside() const;
  // Moves a new archive built in the temporary folder over the old one (see BothFitBeside).
  void PlaceStagedArchive();

  // --- stranded.cpp ---
  // Writes, durably, the note beside `kept` that names the archive it stands for.
  void NoteStrandedArchive(const std::string& kept, const std::string& zipName);
  // Deletes `kept` and its note.
  static void ForgetStrandedArchive(const std::string& kept);
  static std::string BlockName(const std::string& name, int block);

  bool storePaths_ = false;
  bool relativePaths_ = false;
  bool storeVolumes_ = false;
  bool driveNames_ = false;  // this run stores names with their drive (see StoreVolumes)
  TMultiZipInfo multiZipInfo_;
  std::vector<std::string> excludeList_;
  std::vector<std::string> noCompressList_;
  TDeflater deflater_;
  TDeflater probe_;  // judges whether a file is worth deflating (deflate_choice.h)
  std::unique_ptr<TZipRun> run_;  // the working state of the Zip call in progress
};

}  // namespace kolvane
