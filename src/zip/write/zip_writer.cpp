#include "zip/write/zip_writer.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/ascii.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/plain_file.h"
#include "platform/system.h"
#include "platform/unix_meta.h"
#include "platform/volumes.h"
#include "base/wildcard.h"
#include "format/zip_extra.h"
#include "format/zip_format.h"
#include "zip/zip_utils.h"
#include "zip/write/raw_copy.h"
#include "zip/write/zip_run.h"

namespace kolvane {

namespace {

// Removes a leading drive ("C:") or network share ("\\server\share") and then a leading '\'.
std::string WithoutDrive(std::string path) {
  std::string drive = platform::ExtractFileDrive(path);
  path.erase(0, drive.size());
  if (!path.empty() && path[0] == '\\') path.erase(0, 1);
  return path;
}

}  // namespace

namespace {
constexpr const char* kNothingToDo = "nothing to do: no file to add";
}  // namespace

// --- TMultiZipInfo ---

void TMultiZipInfo::Assign(const TPersistent& source) { AssignSameKind<TMultiZipInfo>(source); }

void TMultiZipInfo::AssignFrom(const TMultiZipInfo& source) {
  BlockSize = source.BlockSize;
  FirstBlockSize = source.FirstBlockSize;
  MultiMode = source.MultiMode;
  CheckDiskLabels = source.CheckDiskLabels;
  WriteDiskLabels = source.WriteDiskLabels;
}

// --- the component ---

TZipWriter::TZipWriter(TComponent* Owner) : TZipReader(Owner) {}

TZipWriter::~TZipWriter() {
  if (run_) FinishFailure();
}

void TZipWriter::Loaded() {
  TZipReader::Loaded();
  SetCheckDiskLabels(multiZipInfo_.CheckDiskLabels);
  SetMultiMode(multiZipInfo_.MultiMode);
}

void TZipWriter::SetCheckDiskLabels(bool value) {
  multiZipInfo_.CheckDiskLabels = value;
  TZipReader::SetCheckDiskLabels(value);
}

void TZipWriter::SetMultiMode(TMultiMode value) {
  multiZipInfo_.MultiMode = value;
  TZipReader::SetMultiMode(value);
}

void TZipWriter::SetStorePaths(bool value) {
  if (value == storePaths_) return;
  storePaths_ = value;
  if (!value) {
    storeVolumes_ = false;
    relativePaths_ = false;
  }
}

void TZipWriter::SetRelativePaths(bool value) {
  if (value == relativePaths_) return;
  relativePaths_ = value;
  if (value) {
    storePaths_ = true;
    Recurse = true;
  }
}

void TZipWriter::SetStoreVolumes(bool value) {
  if (value == storeVolumes_) return;
  storeVolumes_ = value;
  if (value) storePaths_ = true;
}

void TZipWriter::SetZipName(const std::string& value) {
  if (Designing || platform::NamesOneFile(value, ZipName())) {
    TZipReader::SetZipName(value);
    return;
  }
  // Changed comments are written back before the component lets go of the archive. A
  // spanned archive cannot be rewritten (Zip refuses it), so its changes are dropped.
  if (EndCentral.Modified && DirectoryList && EndCentral.ThisDisk == 0 && !ZipName().empty() &&
      platform::FileExists(ZipName())) {
    FilesList().clear();
    Zip();
    EndCentral.Modified = false;
  }
  TZipReader::SetZipName(value);
}

std::string TZipWriter::TempFolder() const {
  if (!TempPath.empty() && platform::DirectoryExists(TempPath))
    return platform::IncludeTrailingBackslash(TempPath);
  return platform::TempFolder();
}

bool TZipWriter::MatchesList(const std::vector<std::string>& list, const std::string& name) {
  std::string whole = ToLowerAscii(name);
  std::string bare = ToLowerAscii(platform::ExtractFileName(name));
  for (const std::string& pattern : list) {
    const std::string& target = pattern.find('\\') != std::string::npos ? whole : bare;
    if (IsMatch(ToLowerAscii(pattern), target)) return true;
  }
  return false;
}

// --- gathering the files ---

std::string TZipWriter::StoredName(const std::string& fname) const {
  std::string name = fname;
  std::string root = RootDir();
  if (Store83Names) {
    name = ShortPathName(name);
    if (!root.empty()) root = ShortPathName(root);
  }
  name = platform::OemToAnsi(platform::AnsiToOem(name));
  std::string dir;
  if (storePaths_) {
    // The folder part with exactly one trailing '\' ("C:" gets its root's).
    dir = platform::ExtractFilePath(name);
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    while (dir.size() >= 2 && dir[dir.size() - 1] == '\\' && dir[dir.size() - 2] == '\\') dir.pop_back();
    bool madeRelative = false;
    if (!root.empty() && relativePaths_ && dir.size() >= root.size() &&
        EqualsIgnoreAsciiCase(dir.substr(0, root.size()), root)) {
      dir.erase(0, root.size());
      madeRelative = true;
    }
    // Without volumes the drive goes. With them the folder is said as a path below C:'s
    // root, the host's "/" (a drive outside that keeps its letter), unless the archive
    // being updated already names its files with their drives. That also holds for a file
    // outside RootDir, which keeps its whole folder.
    if (!madeRelative && !dir.empty()) {
      if (!storeVolumes_)
        dir = WithoutDrive(dir);
      else if (!driveNames_)
        dir = platform::RootRelativeName(dir).value_or(dir);
    }
  }
  return dir + platform::ExtractFileName(name);
}

bool TZipWriter::HoldsDriveNames() const {
  if (!DirectoryList) return false;
  for (int i = 0; i < DirectoryList->Count(); ++i) {
    const std::string& dir = DirectoryList->Items(i)->Directory();
    if (dir.size() >= 2 && dir[1] == ':') return true;
  }
  return false;
}

bool TZipWriter::IgnoresCase(const std::string& file) {
  const std::string folder = platform::ExtractFilePath(file);
  auto [it, added] = run_->FolderIgnoresCase.try_emplace(folder, false);
  if (added) it->second = platform::NamesIgnoreCase(file);
  return it->second;
}

bool TZipWriter::IsTheArchive(const std::string& file) {
  // The archive's case twin is another file, unless names ignore case there. (ZipName's
  // folder is spelled as the host spells it, as a walk's names are.)
  return file == run_->ZipName || (EqualsIgnoreAsciiCase(file, run_->ZipName) && IgnoresCase(file));
}

namespace {

// The cache-directory standard (bford.info/cachedir): a folder whose CACHEDIR.TAG begins
// with this signature holds only what its program can make again.
constexpr const char* kCacheTagName = "CACHEDIR.TAG";
constexpr std::string_view kCacheTagSignature = "Signature: 8a477f597d28d172789f06886806bc55";

bool HoldsCacheTag(const std::string& folder) {
  const std::optional<std::string> host = platform::ToHostPath(folder + kCacheTagName);
  platform::TPlainReader reader;
  if (!host || !reader.Open(*host)) return false;
  char head[kCacheTagSignature.size()];
  return reader.Read(head, sizeof head) == static_cast<int64_t>(sizeof head) &&
         std::string_view(head, sizeof head) == kCacheTagSignature;
}

}  // namespace

bool TZipWriter::LeavesOut(const std::string& base, const std::string& path, int attr) {
  const bool folder = IsFolderItem(path);
  if (run_->OwnFiles.count(path) != 0) {
    LeftOut(path, loOwnFile, folder ? "the version archives of a backup set" : "the archive of a backup set");
    return true;
  }
  if (!folder && platform::IsTempFileName(platform::ExtractFileName(path))) {
    LeftOut(path, loOwnFile, "a temporary file of Kolvane");
    return true;
  }
  if (!folder && attr >= 0 && (attr & platform::faSpecial) != 0) {
    LeftOut(path, loNotAFile);
    return true;
  }
  if (const std::string pattern = Excludes.Match(base, path, folder); !pattern.empty()) {
    LeftOut(path, loExcluded, pattern);
    return true;
  }
  if (folder && SkipCacheFolders && HoldsCacheTag(path)) {
    LeftOut(path, loCacheFolder);
    return true;
  }
  return false;
}

std::string TZipWriter::NameKey(const std::string& storedName) const {
  return run_->CaseSensitiveNames ? storedName : ToLowerAscii(storedName);
}

namespace {
std::string TooManyEntriesText(int32_t limit) {
  return "The archive would hold more than " + std::to_string(limit) +
         " entries, more than Kolvane can keep in one archive's directory.";
}

// Below this size a file is compressed by the writer itself: handing it to a worker and
// taking it back costs more than deflating it (a tree of 1 KiB files took 1.6 times as long
// on fifteen workers as on none). The archive's bytes are the same either way.
constexpr int64_t kAheadMinSize = 16 * 1024;
}  // namespace

void TZipWriter::ExpandFilesList() {
  TZipRun& run = *run_;
  std::vector<std::string> patterns;
  run.TotalBytes = 0;
  run.BytesDone = 0;

  // Freshening only replaces what the directory in hand already holds: the entry spelled as
  // the file's stored name, or on a medium that ignores case one spelled alike but for case.
  std::unordered_set<std::string> entries, foldedEntries;
  const bool freshen = ZipAction == zaFreshen;
  if (freshen && DirectoryList)
    for (int i = 0; i < DirectoryList->Count(); ++i) {
      entries.insert(DirectoryList->Items(i)->FullName());
      foldedEntries.insert(ToLowerAscii(DirectoryList->Items(i)->FullName()));
    }
  auto hasEntry = [&](const std::string& file) {
    const std::string stored = StoredName(file);
    return entries.count(stored) != 0 || (IgnoresCase(file) && foldedEntries.count(ToLowerAscii(stored)) != 0);
  };

  // Kolvane's own files as the host spells their folders, as a walk names what it meets.
  for (const std::string& own : OwnFiles) {
    const std::string folder = platform::ExtractFilePath(IsFolderItem(own) ? own.substr(0, own.size() - 1) : own);
    run.OwnFiles.insert(folder.empty() ? own : platform::ExistingSpelling(folder) + own.substr(folder.size()));
  }

  std::vector<std::string>& files = FilesList();
  std::vector<std::string> kept;
  for (const std::string& item : files) {
    if (HasWildcard(item)) {
      patterns.push_back(item);
      continue;
    }
    std::string name = platform::ExtractFilePath(item).empty() ? RootDir() + item : item;
    if (MatchesList(excludeList_, name)) {
      LeftOut(name, loExcluded);
      continue;
    }
    // (A pipe or socket named here is told when the entry writer finds it cannot open it.)
    if (LeavesOut(ExcludeBase.empty() ? platform::ExtractFilePath(name) : ExcludeBase, name, 0))
      continue;
    // A link named directly is stored as a link, whatever it points to (a folder, nothing).
    if (!FollowLinks) {
      const auto status = platform::FileStatus(name, false);
      if (status && status->IsLink) {
        if (freshen && !hasEntry(name)) continue;
        run.TotalBytes += static_cast<int64_t>(status->LinkTarget.size());
        kept.push_back(name);
        continue;
      }
    }
    int attr = platform::FileGetAttr(name);
    if (attr < 0) {
      if (OnNoSuchFile) OnNoSuchFile(this, name);
      LeftOut(name, loNotFound);
      continue;
    }
    // A name typed in other letter case is stored as the host spells it.
    name = platform::ExistingSpelling(name);
    // Only files changed since the last backup (archive bit on) are wanted.
    if (SkipIfArchiveBitNotSet && (attr & platform::faArchive) == 0) continue;
    if (freshen && !hasEntry(name)) continue;
    const int64_t size = std::max<int64_t>(0, platform::FileSizeOf(name));
    run.TotalBytes += size;
    if (size >= kAheadMinSize) run.WorthAhead.insert(name);
    kept.push_back(name);
  }
  files = std::move(kept);

  for (std::string pattern : patterns) {
    bool recurse = Recurse;
    if (pattern[0] == '|' || pattern[0] == '>') {
      recurse = pattern[0] == '>';
      pattern.erase(0, 1);
    }
    std::string folder = platform::ExtractFilePath(pattern);
    if (folder.empty()) folder = RootDir();
    if (!platform::DirectoryExists(folder)) {
      // The pattern names no file, but the user asked for that folder's files.
      LeftOut(pattern, loNoFolder);
      continue;
    }
    const std::string mask = platform::ExtractFileName(pattern);
    const size_t walkStart = files.size();
    TDirSearch search(folder, recurse, mask);
    // A linked folder is stored as a link; when links are to be followed it is neither
    // walked nor stored, and the caller is told.
    if (FollowLinks) search.OnLinkedFolder = [this](const std::string& linked) { LeftOut(linked, loLinkedFolder); };
    // Excluded folders, cache folders and the sets' version folders are never entered.
    const std::string base = ExcludeBase.empty() ? platform::IncludeTrailingBackslash(folder) : ExcludeBase;
    search.SkipFolder = [this, &base](const std::string& sub) { return LeavesOut(base, sub, platform::faDirectory); };
    platform::TSearchRec rec;
    std::string found;
    while (search.NextFile(rec, found)) {
      if (IsTheArchive(found)) continue;
      if (MatchesList(excludeList_, found)) {
        LeftOut(found, loExcluded);
        continue;
      }
      if (LeavesOut(base, found, rec.Attr)) continue;
      // Only a file whose one attribute is the archive bit passes (a file with none reports
      // the normal bit on Windows, nothing here: both are left out).
      if (SkipIfArchiveBitNotSet && (rec.Attr & 0xFF & ~platform::faNormal) != platform::faArchive) continue;
      if (freshen && !hasEntry(found)) continue;
      files.push_back(found);
      run.TotalBytes += rec.Size;
      if (rec.Size >= kAheadMinSize) run.WorthAhead.insert(found);
    }
    AddWalkExtras(search, mask, recurse, walkStart,
                  freshen ? std::function<bool(const std::string&)>(hasEntry) : nullptr);
  }

  bool allIgnoreCase = !files.empty();
  for (size_t i = 0; i < files.size() && allIgnoreCase; ++i) allIgnoreCase = IgnoresCase(files[i]);
  run.CaseSensitiveNames = !allIgnoreCase;
}

void TZipWriter::AddWalkExtras(const TDirSearch& search, const std::string& mask, bool recurse, size_t walkStart,
                               const std::function<bool(const std::string&)>& hasEntry) {
  std::vector<std::string>& files = FilesList();
  std::vector<std::string> folders;
  // Every name matches "*" and "*.*"; only such a walk takes folders along.
  const bool everything = mask == "*" || mask == "*.*";
  // The walk's first folder is the folder of its entry, where anchored patterns start.
  const std::string base =
      !ExcludeBase.empty() ? ExcludeBase : search.Folders().empty() ? std::string() : search.Folders().front();
  auto wanted = [&](const std::string& item) {
    if (MatchesList(excludeList_, item)) return false;
    if (!Excludes.Match(base, item, IsFolderItem(item)).empty() || run_->OwnFiles.count(item) != 0) return false;
    return !hasEntry || hasEntry(item);
  };
  for (const std::string& folder : search.Folders()) {
    const auto contents = platform::FolderContents(folder);
    if (!contents) continue;
    // The links the directory search passes over (to folders, dangling): stored as links.
    if (!FollowLinks) {
      for (const std::string& link : contents->LinksNotListed) {
        std::string probe = link;
        if (probe.find('.') == std::string::npos) probe += '.';
        if (!IsMatch(mask, probe) || !wanted(folder + link)) continue;
        files.push_back(folder + link);
      }
    }
    // An empty folder of a recursive walk is kept as a folder entry, so a restore brings it
    // back; with StoreFolders every folder taken whole (its walk takes every name) is, so
    // that its mode and time come back too. Without stored paths it would have no name.
    const bool empty = recurse && contents->Empty;
    if ((StoreFolders || empty) && everything && storePaths_ && !StoredName(folder).empty() && wanted(folder)) {
      folders.push_back(folder);
      if (!empty) run_->QuietFolders.insert(folder);
    }
  }
  // Each folder's entry goes before the walk's files, a parent before its children: an
  // unzip then makes the folder from its entry and gives it its mode and time once it is
  // filled (Info-ZIP's unzip does so only for folders it made from their entries).
  files.insert(files.begin() + static_cast<std::ptrdiff_t>(walkStart), folders.begin(), folders.end());
}

// --- Zip ---

int32_t TZipWriter::Zip() {
  if (ZipName().empty()) throw EZipRefused("No archive name was given.");
  // The archive is the file named as given, in its folder as the host spells that: a case
  // twin of it ("T.zip" beside a new "t.zip") is another file, never updated or replaced.
  const std::string folder = platform::ExtractFilePath(ZipName());
  // An archive that is a symbolic link is read and replaced where the link leads, so the
  // link stays and its target is the new archive.
  const std::string zipName = platform::FollowLinks(
      folder.empty() ? ZipName() : platform::ExistingSpelling(folder) + platform::ExtractFileName(ZipName()));
  if (zipName != ZipName()) TZipReader::SetZipName(zipName);
  const TMultiMode asked = MultiMode();
  // Only a removable disk can be swapped for the next one: on a fixed or network drive the
  // archive is one file, and a drive that fills up ends the run as a full disk, nothing but
  // the old archive (or nothing) under the archive's name.
  const TMultiMode mode =
      asked == mmSpan && platform::GetDriveType(zipName) != platform::DriveType::Removable ? mmNone : asked;
  if (mode == mmSpan && !OnGetNextDisk)
    throw EZipRefused("Spanning disks needs an OnGetNextDisk handler to ask for each new disk.");
  // A new archive a killed update left in the temporary folder goes back first.
  StrandedArchiveNotice = RecoverStrandedArchive(zipName);
  bool updating = false;
  {
    platform::TExactNames exact;
    updating = platform::FileExists(zipName) && !ReplaceUnreadable;
  }
  std::optional<int64_t> archiveWritten;
  std::optional<uint32_t> archivePermissions;
  if (updating)
    if (const auto status = platform::FileStatus(zipName, true)) {
      archiveWritten = status->MTime * 1'000'000'000 + status->MTimeNsec;
      archivePermissions = status->Mode & 07777;
    }
  // The rebuilt archive is made in one temporary file and copied over the old one, which
  // cannot be cut into disks or blocks.
  if (updating && mode != mmNone)
    throw EZipRefused("The archive \"" + zipName +
                      "\" already exists; an existing archive cannot be updated while spanning disks "
                      "or writing block files.");

  CurrentDisk = 0;
  const TZipSortMode keepSort = SortMode;
  const bool keepOpen = KeepZipOpen;
  KeepZipOpen = true;
  SortDirectory(ByNone);
  CancelRequested = false;

  run_ = std::make_unique<TZipRun>();
  TZipRun& run = *run_;
  run.Mode = mode;
  run.ZipName = zipName;
  run.Updating = updating;
  if (archiveWritten) run.ArchiveWrittenNs = *archiveWritten;
  if (archivePermissions) run.Permissions = *archivePermissions;
  std::optional<platform::TExactNames> exactNames;
  int32_t count = 0;
  try {
    if (mode == mmSpan) {
      // A killed run's files on the disk are no part of what it holds.
      platform::RemoveStaleTempFiles(platform::ExtractFilePath(zipName));
      run.Capacity = SpanCapacity();
      if (run.Capacity <= 0) throw EZipRefused("Disk 1 has no free space.");
    }
    if (mode == mmBlocks) run.Capacity = multiZipInfo_.FirstBlockSize;
    driveNames_ = storeVolumes_ && updating && HoldsDriveNames();
    const bool named = !FilesList().empty();
    if (named) ExpandFilesList();
    if (RefuseNothingToDo && named && FilesList().empty())
      throw EZipRefused(std::string(kNothingToDo) + (updating ? " (the archive is unchanged)" : ""));
    // Every file is now named as the host spells it, so the rest of the run, the archive's
    // own files above all, goes by exact names.
    exactNames.emplace();

    deflater_.AllocateBuffers();
    if (updating) {
      // The directory (and with it the archive comment) is loaded before the new end
      // record copies it, so that an update keeps the comment of an archive not read before.
      OpenZip();
      driveNames_ = storeVolumes_ && HoldsDriveNames();
      if (EndCentral.ThisDisk != 0)
        throw EZipRefused("The archive \"" + zipName + "\" spans several disks and cannot be updated.");
      SetMultiMode(asked);
      if (EndCentral.HasZipComment() && !EndCentral.ZipComment()) LoadZipComment();
      run.NewEnd.AssignFrom(EndCentral);
      run.InPlace = Versions != nullptr && mode == mmNone;
      if (run.InPlace) {
        OpenInPlace();
      } else {
        run.StagedElsewhere = !BothFitBeside();
        CreateOutput(zipName, run.StagedElsewhere ? TempFolder() : std::string());
      }
    } else {
      run.NewEnd.Clear();
      CreateOutput(mode == mmBlocks ? BlockName(zipName, 1) : zipName);
    }
    CheckEntryLimit(updating);
    if (OutputStartForTests > 0 && run.Output->Seek(OutputStartForTests, soFromBeginning) < 0)
      platform::RaiseLastOSError(run.OutputName);
    run.NewDirectory = std::make_unique<TSortedZip>(RejectDuplicates, ByNone);
    run.ByNameIndex = std::make_unique<TSortedZip>(RejectDuplicates, ByName);
    run.ByNameIndex->DestroyObjects = false;
    run.ByNameIndex->CaseSensitiveNames = run.CaseSensitiveNames;
    run.NewEnd.TotalEntries = 0;
    run.NewEnd.EntriesThisDisk = 0;
    StartCompressAhead();
    if (updating) PassOverEntries();

    if (!FilesList().empty()) {
      bool stopNow = false;
      if (OnStartZipInfo)
        OnStartZipInfo(this, static_cast<int32_t>(FilesList().size()), run.TotalBytes, run.NewEnd, stopNow);
      if (stopNow) throw EUserCanceled("User canceled Zip operation.");
    }
    // A copy: handlers may touch FilesList while files are added.
    const std::vector<std::string> files = FilesList();
    for (const std::string& file : files) {
      auto rec = std::make_unique<TZipHeaderInfo>();
      if (AddFile(file, rec)) RegisterEntry(rec, file, true);
    }
    // Every file was left out: a new archive holding nothing is not worth writing.
    if (RefuseNothingToDo && !updating && run.NewDirectory->Count() == 0) throw EZipRefused(kNothingToDo);
    if (run.InPlace) FinishInPlace();
    else WriteCentralAndEnd();
    count = run.Count;
    FinishSuccess();
  } catch (const EWriteError& e) {
    const bool full = updating && std::string(e.what()) == kDiskFullMessage;
    FinishFailure();
    SortMode = keepSort;
    KeepZipOpen = keepOpen;
    CloseZip();
    // The user's next question is what became of the old archive: say it.
    if (full)
      throw EWriteError(std::string(kDiskFullMessage) + " The old archive \"" + zipName + "\" was kept as it was" +
                        (Versions ? "." : "; the update needs room for the new archive beside it."));
    throw;
  } catch (...) {
    FinishFailure();
    SortMode = keepSort;
    KeepZipOpen = keepOpen;
    CloseZip();
    throw;
  }
  run_.reset();
  SortDirectory(keepSort);
  KeepZipOpen = keepOpen;
  CloseZip();
  return count;
}

int32_t TZipWriter::MaxEntries() const {
  const int32_t limit = zipfmt::kMaxDirectorySize;
  return MaxEntriesForTests > 0 ? std::min(MaxEntriesForTests, limit) : limit;
}

void TZipWriter::CheckEntryLimit(bool updating) {
  const std::vector<std::string>& files = FilesList();
  const int64_t kept = updating && DirectoryList ? DirectoryList->Count() : 0;
  if (kept + static_cast<int64_t>(files.size()) <= MaxEntries()) return;
  // Only a name the archive does not hold yet adds an entry (a file may be named twice).
  std::unordered_set<std::string> held, added;
  for (int64_t i = 0; i < kept; ++i) held.insert(DirectoryList->Items(static_cast<int>(i))->FullName());
  for (const std::string& file : files) {
    std::string stored = StoredName(file);
    if (!held.count(stored)) added.insert(std::move(stored));
  }
  if (kept + static_cast<int64_t>(added.size()) > MaxEntries())
    throw EZipRefused(TooManyEntriesText(MaxEntries()));
}

void TZipWriter::RegisterEntry(std::unique_ptr<TZipHeaderInfo>& rec, const std::string& fname, bool written) {
  TZipRun& run = *run_;
  TZipHeaderInfo* entry = rec.get();
  // Refused here with a clear message rather than by the list's own index error.
  if (run.NewDirectory->Count() >= MaxEntries()) throw EZipRefused(TooManyEntriesText(MaxEntries()));
  int index = 0;
  // An archive made elsewhere may hold one name twice; both entries are kept.
  if (!run.ByNameIndex->Find(entry, index)) run.ByNameIndex->Add(entry);
  run.NewDirectory->AddOwned(rec);
  ++run.NewEnd.TotalEntries;
  ++run.NewEnd.EntriesThisDisk;
  if (written) {
    run.WrittenHere.insert(entry);
    // The count is of what the user asked for: a folder that holds files is there for its
    // mode and time, and counts no more than its files do.
    if (run.QuietFolders.count(fname) == 0) ++run.Count;
    if (Dispose) run.DisposeList.push_back(fname);
  }
}

void TZipWriter::PassOverEntries() {
  std::vector<std::string>& files = FilesList();
  // Each stored name with the positions of the files that would get it, in list order.
  std::unordered_map<std::string, std::vector<size_t>> byName;
  for (size_t i = 0; i < files.size(); ++i) byName[NameKey(StoredName(files[i]))].push_back(i);
  std::unordered_map<std::string, size_t> nextUse;
  std::vector<bool> used(files.size(), false);

  // In place, what the new state leaves out is handed to the keeper, never just dropped.
  std::vector<const TZipHeaderInfo*>& outgoing = run_->Outgoing;
  const bool inPlace = run_->InPlace;
  for (int i = 0; DirectoryList && i < DirectoryList->Count(); ++i) {
    TZipHeaderInfo& old = *DirectoryList->Items(i);
    if (old.TestState == 2) {
      // Failed its test: not carried into the new archive, so that its file is stored again.
      if (inPlace) outgoing.push_back(&old);
      continue;
    }
    if (old.FileCommentLength != 0 && !old.FileComment()) LoadFileComment(old);
    auto rec = std::make_unique<TZipHeaderInfo>(old);

    const std::string key = NameKey(old.FullName());
    auto hit = byName.find(key);
    size_t& next = nextUse[key];
    if (hit == byName.end() || next >= hit->second.size()) {
      // No file names the entry any more: with versions it leaves the current state.
      if (inPlace) outgoing.push_back(&old);
      else KeepEntry(rec);
      continue;
    }
    size_t fileIndex = hit->second[next++];
    used[fileIndex] = true;
    const std::string& file = files[fileIndex];
    std::optional<TChangeRecord> keptRecord;
    if (!Replaces(old, file, &keptRecord)) {
      if (keptRecord) {
        rec->CentralExtra = WithChangeRecord(rec->CentralExtra, *keptRecord);
        run_->RecordsChanged = true;
      }
      run_->FilesInArchive.insert(file);
      KeepEntry(rec);
      continue;
    }
    auto fresh = std::make_unique<TZipHeaderInfo>();
    if (AddFile(file, fresh)) {
      RegisterEntry(fresh, file, true);
      if (inPlace) outgoing.push_back(&old);
    } else if (run_->LeftOutUnread) {
      // A newer file that cannot be read (locked, gone, too large) must not cost the archive
      // the copy it already holds; nothing of the new file was written.
      KeepEntry(rec);
    } else if (inPlace) {
      outgoing.push_back(&old);
    }
  }

  std::vector<std::string> rest;
  for (size_t i = 0; i < files.size(); ++i)
    if (!used[i]) rest.push_back(files[i]);
  files = std::move(rest);
}

TChangeContext TZipWriter::ChangeContext(TChangeTest test) const {
  TChangeContext context;
  context.Test = test;
  context.FollowLinks = FollowLinks;
  if (run_) context.ArchiveWrittenNs = run_->ArchiveWrittenNs;
  return context;
}

bool TZipWriter::Replaces(const TZipHeaderInfo& old, const std::string& file,
                          std::optional<TChangeRecord>* keptRecord) const {
  if (ZipAction == zaReplace) return true;
  TChangeVerdict verdict = FileChangedSinceEntry(file, old, ChangeContext(ChangeTest));
  if (keptRecord) *keptRecord = std::move(verdict.NewRecord);
  return verdict.Changed;
}

void TZipWriter::StartCompressAhead() {
  TZipRun& run = *run_;
  const unsigned threads = TCompressAhead::ThreadsFor(CompressThreads);
  if (threads <= 1 || PackLevel == 0 || FilesList().empty()) return;
  const std::vector<std::string>& files = FilesList();
  // The order Zip will deflate in: an update first replaces entries in directory order,
  // then adds the files the archive did not hold. Getting it wrong costs only speed.
  std::vector<std::string> order;
  if (run.Updating && DirectoryList) {
    std::unordered_map<std::string, size_t> byName;
    for (size_t i = files.size(); i-- > 0;) byName[ToLowerAscii(StoredName(files[i]))] = i;
    std::vector<bool> inArchive(files.size(), false);
    for (int i = 0; i < DirectoryList->Count(); ++i) {
      const TZipHeaderInfo& old = *DirectoryList->Items(i);
      auto hit = byName.find(ToLowerAscii(old.FullName()));
      if (hit == byName.end() || inArchive[hit->second]) continue;
      inArchive[hit->second] = true;
      if (old.TestState != 2 &&
          (ZipAction == zaReplace || FileChangedSinceEntry(files[hit->second], old, ChangeContext(ctStatusOnly)).Changed))
        order.push_back(files[hit->second]);
    }
    for (size_t i = 0; i < files.size(); ++i)
      if (!inArchive[i]) order.push_back(files[i]);
  } else {
    order = files;
  }
  std::vector<TCompressAhead::TJob> jobs;
  for (const std::string& file : order) {
    if (!run.WorthAhead.count(file) || MatchesList(noCompressList_, platform::ExtractFileName(StoredName(file))))
      continue;
    auto host = platform::ToHostPath(file);
    if (host) jobs.push_back({file, *host});
  }
  auto spill = platform::ToHostPath(TempFolder());
  if (jobs.size() < 2 || !spill) return;
  // A file to be split is left to the writer, which deflates its pieces on every core.
  run.Ahead = std::make_unique<TCompressAhead>(std::move(jobs), PackLevel, threads, *spill,
                                               SplitBigFiles ? TSplitDeflater::kSplitAbove : -1);
}

void TZipWriter::CopyEntry(TZipHeaderInfo& entry) {
  TZipRun& run = *run_;
  TStream& in = *ZipStream;
  uint8_t hdr[zipfmt::local::kSize];
  if (in.Seek(entry.RelativeOffsetOfLocalHeader, soFromBeginning) < 0 ||
      in.Read(hdr, sizeof hdr) != static_cast<int64_t>(sizeof hdr) ||
      zipfmt::GetLE32(hdr) != zipfmt::kLocalHeaderSignature)
    throw EBadZipFile("Not a valid zip file!");
  const uint16_t nameLength = zipfmt::GetLE16(hdr + zipfmt::local::kNameLength);
  const uint16_t extraLength = zipfmt::GetLE16(hdr + zipfmt::local::kExtraLength);
  in.Seek(nameLength, soFromCurrent);
  // The local extra field is the local header's own, kept byte for byte (other programs'
  // local and central fields differ); only a Zip64 field is written anew from the sizes.
  std::string localExtra(extraLength, '\0');
  if (extraLength != 0 && in.Read(localExtra.data(), extraLength) != extraLength)
    throw EBadZipFile("Not a valid zip file!");
  entry.LocalExtra = std::move(localExtra);
  // The data and the descriptor behind it, which stays there: an encrypted entry's check
  // byte depends on the flag that announces it.
  const int64_t bytes = RawEntryLength(in, entry) - static_cast<int64_t>(sizeof hdr) - nameLength - extraLength;
  in.Seek(static_cast<int64_t>(entry.RelativeOffsetOfLocalHeader) + static_cast<int64_t>(sizeof hdr) + nameLength +
              extraLength,
          soFromBeginning);
  entry.SaveLocalToStream(*run.Output);
  if (bytes > 0) run.Output->CopyFrom(in, bytes);
}

void TZipWriter::KeepEntry(std::unique_ptr<TZipHeaderInfo>& rec) {
  if (!run_->InPlace) CopyEntry(*rec);
  RegisterEntry(rec, std::string(), false);
}

void TZipWriter::OpenInPlace() {
  TZipRun& run = *run_;
  // The old archive is read beside the run's own writing: its read stream stops denying
  // writes, and the one writer keeps everyone else from writing.
  CloseZipStream();
  ZipStream = std::make_unique<TBufferedFileStream>(run.ZipName, platform::fmOpenRead | platform::fmShareDenyNone);
  run.FinalName = run.ZipName;
  run.Output = std::make_unique<TBufferedFileStream>(run.ZipName, platform::fmOpenReadWrite | platform::fmShareDenyWrite);
  run.OldLength = run.Output->Size();
  Versions->Begin(run.ZipName, run.OldLength);
  run.KeeperBegun = true;
  if (run.Output->Seek(run.OldLength, soFromBeginning) != run.OldLength) platform::RaiseLastOSError(run.ZipName);
}

TUpdateChanges TZipWriter::InPlaceChanges() const {
  const TZipRun& run = *run_;
  TUpdateChanges changes;
  std::unordered_set<std::string> before, after;
  for (int i = 0; i < DirectoryList->Count(); ++i) {
    before.insert(NameKey(DirectoryList->Items(i)->FullName()));
    changes.Before.push_back(DirectoryList->Items(i)->FullName());
  }
  for (int i = 0; i < run.NewDirectory->Count(); ++i) {
    const TZipHeaderInfo& rec = *run.NewDirectory->Items(i);
    const std::string key = NameKey(rec.FullName());
    after.insert(key);
    ++changes.Files;
    changes.Bytes += rec.UncompressedSize;
    if (run.WrittenHere.count(&rec) && !before.count(key)) changes.Added.push_back(rec.FullName());
  }
  for (const TZipHeaderInfo* old : run.Outgoing)
    (after.count(NameKey(old->FullName())) ? changes.Replaced : changes.Removed).push_back(old);
  return changes;
}

void TZipWriter::FinishInPlace() {
  TZipRun& run = *run_;
  // A run that changed nothing leaves the archive byte for byte as it was; one that only gave
  // kept entries their records writes a new directory but makes no version.
  const bool stateChanged = run.Count != 0 || !run.Outgoing.empty() || EndCentral.Modified;
  if (!stateChanged && !run.RecordsChanged) {
    if (run.Output->Size() != run.OldLength) run.Output->SetSize(run.OldLength);
    Versions->Commit();
    run.KeeperBegun = false;
    return;
  }
  if (!run.Output->Flush()) throw EWriteError(WriteErrorMessage());
  if (stateChanged) Versions->Keep(run.ZipName, InPlaceChanges());
  WriteCentralAndEnd();
  if (!run.Output->FileHandle().Sync()) platform::RaiseLastOSError(run.ZipName);
  Versions->Commit();
  run.KeeperBegun = false;
}

void TZipWriter::UndoInPlace() noexcept {
  TZipRun& run = *run_;
  run.Output.reset();
  bool restored = false;
  platform::File file;
  if (file.Open(run.ZipName, platform::fmOpenReadWrite | platform::fmShareDenyWrite))
    restored = (file.Size() == run.OldLength || file.SetSize(run.OldLength)) && file.Sync();
  if (run.KeeperBegun) Versions->Abandon(restored);
  run.KeeperBegun = false;
}

void TZipWriter::WriteCentralAndEnd() {
  TZipRun& run = *run_;
  TEndCentral& end = run.NewEnd;
  end.CentralOffset = static_cast<uint64_t>(run.Output->Position());
  end.StartOfCentralDisk = run.Disk;
  int64_t centralSize = 0;
  for (int i = 0; i < run.NewDirectory->Count(); ++i) {
    TZipHeaderInfo& rec = *run.NewDirectory->Items(i);
    // An entry of ours placed past 4 GiB says so in its made-by version too.
    if (run.WrittenHere.count(&rec) != 0 && rec.CentralNeedsZip64())
      rec.VersionMadeBy = zipfmt::MadeBy(zipfmt::HostOf(rec.VersionMadeBy), zipfmt::kVersionZip64);
    const uint32_t size = rec.CentralRecordSize();
    EnsureRoom(size, false);
    if (i == 0) {
      end.CentralOffset = static_cast<uint64_t>(run.Output->Position());
      end.StartOfCentralDisk = run.Disk;
    }
    rec.SaveCentralToStream(*run.Output);
    // The directory in hand then reads as the archive does.
    rec.CentralExtra = rec.CentralExtraToWrite();
    rec.ExtraFieldLength = static_cast<uint16_t>(rec.CentralExtra.size());
    centralSize += size;
  }
  end.CentralSize = static_cast<uint64_t>(centralSize);
  // Zip64 when the count, the offset or the size needs it (NeedsZip64 reads them all): set
  // the disk first, since the Zip64 records stand on the end record's disk.
  end.ThisDisk = run.Disk;
  EnsureRoom(end.EndCentralRecordSize(), false);
  end.ThisDisk = run.Disk;
  end.Modified = false;
  end.SaveToStream(*run.Output);
  if (!run.Output->Flush()) throw EWriteError(WriteErrorMessage());
  end.ZipCommentPos = run.Output->Size() - end.ZipCommentLength;
  if (run.Mode == mmSpan) LabelDisk(run.Disk);
}

// --- finishing ---

void TZipWriter::FinishSuccess() {
  TZipRun& run = *run_;
  deflater_.FreeBuffers();
  probe_.FreeBuffers();
  CloseOutput();
  if (run.Updating) ClearZip();
  std::string finalName = run.ZipName;
  if (run.Mode == mmBlocks) {
    if (run.BlockFiles.size() > 1) {
      for (size_t i = 0; i < run.BlockFiles.size(); ++i) {
        CommitOutput(run.BlockFiles[i], run.BlockNames[i]);
        run.BlockFiles[i].clear();
      }
      finalName = run.BlockNames.back();
    } else {
      CommitOutput(run.OutputName, run.ZipName);  // a single block is the archive itself
    }
    run.BlockFiles.clear();
  } else if (run.StagedElsewhere) {
    PlaceStagedArchive();
  } else if (!run.InPlace) {
    CommitOutput(run.OutputName, run.FinalName);
  }
  run.OutputName.clear();
  run.BlockFiles.clear();
  if (Dispose) DisposeFiles();

  CloseZipStream();
  FreeDirectory();
  if (!EqualsIgnoreAsciiCase(finalName, ZipName())) TZipReader::SetZipName(finalName);
  EndCentral.Clear();
  EndCentral.AssignFrom(run.NewEnd);
  EndCentral.Modified = false;
  DirectoryList = std::move(run.NewDirectory);
  SortedList = DirectoryList.get();
  RememberArchiveFile();
  CurrentDisk = run.Disk;
  NumberOfDisks = run.Disk + 1;
}

namespace {

// Bytes a new archive may take at most beyond the old one: every listed file stored whole,
// with its two headers and the deflater's worst-case growth.
int64_t NewArchiveBound(int64_t oldSize, int64_t fileBytes, size_t files) {
  constexpr int64_t kPerFile = 2 * 1024;  // headers, name twice, extra fields, descriptor
  return oldSize + fileBytes + fileBytes / 1000 + static_cast<int64_t>(files) * kPerFile + 64 * 1024;
}

int DriveNumber(const std::string& path) {
  const std::string drive = platform::ExtractFileDrive(path);
  if (drive.size() != 2 || drive[1] != ':') return -1;
  const char letter = ToUpperAscii(drive[0]);
  return letter - 'A' + 1;
}

std::string Thousands(int64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

bool TZipWriter::BothFitBeside() const {
  // Only a removable medium (a floppy) is ever short of room for both; on any other drive
  // the new archive goes beside the old one and a full disk simply fails the update.
  const std::string& zipName = run_->ZipName;
  if (platform::GetDriveType(zipName) != platform::DriveType::Removable) return true;
  platform::RemoveStaleTempFiles(platform::ExtractFilePath(zipName));
  const int drive = DriveNumber(zipName);
  const int64_t free = drive > 0 ? platform::DiskFree(drive) : -1;
  if (free < 0) return true;
  const int64_t oldSize = std::max<int64_t>(0, platform::FileSizeOf(zipName));
  return free >= NewArchiveBound(oldSize, run_->TotalBytes, FilesList().size());
}

void TZipWriter::PlaceStagedArchive() {
  // The new archive is complete in the temporary folder. Where the drive has room for it
  // beside the old one after all, it goes beside and is renamed over the old one; where it
  // fits only in the room the old one frees, the old one goes first; where it does not fit
  // even then, the update is refused and the old archive stays.
  TZipRun& run = *run_;
  const std::string staged = run.OutputName;
  const std::string& zipName = run.ZipName;
  const int64_t newSize = platform::FileSizeOf(staged);
  const int drive = DriveNumber(zipName);
  const int64_t free = drive > 0 ? platform::DiskFree(drive) : -1;
  const int64_t oldSize = std::max<int64_t>(0, platform::FileSizeOf(zipName));
  auto copyBesideAndPlace = [&](const std::string& source) {
    const std::string beside = NewTempFile(platform::ExtractFilePath(zipName));
    try {
      CopyWholeFile(source, beside);
      CommitOutput(beside, zipName);
    } catch (...) {
      platform::DeleteFile(beside);
      throw;
    }
  };
  if (free < 0 || free >= newSize) {
    copyBesideAndPlace(staged);
    platform::DeleteFile(staged);
    return;
  }
  if (newSize > free + oldSize)
    throw EWriteError("Disk full: the new archive needs " + Thousands(newSize) + " bytes on " +
                      platform::ExtractFileDrive(zipName) + ", and only " + Thousands(free + oldSize) +
                      " are free even without the old archive. The old archive \"" + zipName +
                      "\" was kept; make room on the disk or back up to another disk.");
  // From here the staged file may be the only copy of the archive: it leaves the temporary
  // files (a signal or the next run would take it for litter) under a name that says so,
  // with a note of the archive it stands for (RecoverStrandedArchive).
  const std::string kept = platform::ChangeFileExt(staged, ".zip");
  if (!platform::RenameFile(staged, kept)) platform::RaiseLastOSError(staged);
  run.OutputName.clear();
  try {
    NoteStrandedArchive(kept, zipName);
  } catch (...) {
    ForgetStrandedArchive(kept);
    throw;
  }
  // A signal in this step waits for its end: stopping between the delete and the copy
  // would leave the medium without an archive.
  const platform::TSignalsDeferred deferred("kolvane: the old archive \"" + platform::ToHostPath(zipName).value_or(zipName) +
                                            "\" is already removed; stopping once the new one is copied there.");
  if (!platform::DeleteFile(zipName)) {
    const int code = platform::LastError();
    ForgetStrandedArchive(kept);
    throw platform::EOSError(code, zipName);
  }
  if (OnStepForTests) OnStepForTests("placing");
  try {
    copyBesideAndPlace(kept);
  } catch (const std::exception& e) {
    throw Exception("The new archive could not be copied to \"" + zipName + "\" (" + e.what() +
                    "); the old archive had to be removed first, and the new one was kept as \"" + kept +
                    "\", where the next backup looks for it.");
  }
  ForgetStrandedArchive(kept);
}

void TZipWriter::DisposeFiles() {
  for (const std::string& name : run_->DisposeList) {
    bool skip = false;
    if (OnDisposeFile) OnDisposeFile(this, name, skip);
    if (!skip) platform::DeleteFile(name);
  }
}

void TZipWriter::FinishFailure() noexcept {
  if (!run_) return;
  TZipRun& run = *run_;
  deflater_.FreeBuffers();
  probe_.FreeBuffers();
  run.Input.reset();
  run.EntryTemp.reset();
  if (!run.EntryTempName.empty()) platform::DeleteFile(run.EntryTempName);
  if (run.InPlace) UndoInPlace();
  run.Output.reset();  // a failure to write what is pending is of no interest now
  if (!run.OutputName.empty()) platform::DeleteFile(run.OutputName);
  // Block files lie side by side in one folder: all of them go, not only the last one.
  for (const std::string& block : run.BlockFiles)
    if (!block.empty()) platform::DeleteFile(block);
  run_.reset();
}

}  // namespace kolvane
