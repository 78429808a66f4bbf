// The operations of the pages and the hooks of the set listing that they fill: backup,
// restore and test, unzip, synchronize, and the engine events that serve them all.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QStatusBar>

#include "app/core/backup_set.h"
#include "app/core/engine_setup.h"
#include "app/core/versions.h"
#include "app/core/operations.h"
#include "app/core/restore_run.h"
#include "app/core/retention_run.h"
#include "app/core/version_restore.h"
#include "app/core/run_record.h"
#include "app/core/set_encryption.h"
#include "app/core/set_selection.h"
#include "app/core/set_keyring.h"
#include "app/core/settings.h"
#include "app/core/synch_run.h"
#include "app/core/synch_set.h"
#include "app/core/test_run.h"
#include "ui/display.h"
#include "app/form_main.h"

#include <algorithm>
#include <cctype>
#include "ui/list_box.h"
#include "ui/panel.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/scope_guard.h"
#include "platform/volumes.h"
#include "zip/zip_errors.h"

namespace kolvane {
namespace {

constexpr int kFloppyDrive = 1;  // A:

constexpr const char* kPasswordTitle = "Password";

// The digits are grouped by the default locale: 1234567 reads "1,234,567" under US English
// settings and otherwise elsewhere, so the result is for display and not for parsing.
std::string FormatBytes(int64_t bytes) { return QLocale().toString(static_cast<qlonglong>(bytes)).toStdString(); }

// The overwrite question's two lines: the file there and the backup's copy, the newer marked.
std::string InTheWayLines(const TFileInTheWay& f) {
  auto when = [](int64_t t) {
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(t), QLocale::ShortFormat).toStdString();
  };
  return "The file there: " + FormatBytes(f.FileSize) + " bytes, " + when(f.FileTime) +
         (f.FileTime > f.EntryTime ? " (newer)" : "") + "\nThe backup's copy: " + FormatBytes(f.EntrySize) +
         " bytes, " + when(f.EntryTime) + (f.EntryTime > f.FileTime ? " (newer)" : "");
}

}  // namespace

TFormMain::TRunning::TRunning(TFormMain& form, const char* what) : form_(form) {
  form_.running_ = true;
  form_.runningWhat_ = what;
  form_.currentFile_.clear();
  form_.filePercent_ = 0;
  form_.runClock_.start();
  form_.lastDiskAsked_ = 0;
  form_.ShowProgress();
}

TFormMain::TRunning::~TRunning() {
  form_.running_ = false;
  form_.ProgressStatus->clear();
  if (form_.clearDestDirAfterRun_) {
    form_.clearDestDirAfterRun_ = false;
    form_.Zip1.SetDestDir(std::string());
  }
}

void TFormMain::DesignZip(TZipWriter& zip, bool withAllEvents) {
  zip.SetUI(&EngineUI);
  zip.OnTotalPercentDone = [this](TObject* s, int32_t p) { Zip1TotalPercentDone(s, p); };
  zip.OnPromptForOverwrite = [this](TObject* s, bool& o, int32_t i, std::string& n) {
    Zip1PromptForOverwrite(s, o, i, n);
  };
  if (withAllEvents) {
    zip.OnEntryFailed = [this](TObject*, int32_t, const std::string& target, const std::string& reason) {
      notWritten_.push_back(platform::ShownPath(target) + " - " + platform::ShownMessage(reason));
    };
    // The bar shows the whole run; a file's own percentage goes beside its name, so the
    // bar and its percentage never jump back at each new file.
    zip.OnFilePercentDone = [this](TObject*, int32_t p) {
      filePercent_ = p;
      ShowProgress();
    };
    zip.OnStartUnZip = [this](TObject*, int32_t, const std::string& target, bool&) {
      currentFile_ = platform::ShownPath(target);
      filePercent_ = 0;
      ShowProgress();
    };
    zip.OnGetNextDisk = [this](TObject* s, int32_t d, std::string& n) { Zip1GetNextDisk(s, d, n); };
    zip.OnStartZip = [this](TObject* s, const std::string& f, TZipHeaderInfo& h, bool& k) {
      Zip1StartZip(s, f, h, k);
    };
  }
  // The settings of the design, shared with the command line; Zip2 keeps the engine's own
  // next-disk handler.
  ConfigureBackupWriter(zip);
}

// --- Backup ---

bool TFormMain::RefuseWithoutSet(const char* title) {
  // The result is true when the operation was refused, so callers leave on true. Row 0 is a valid
  // highlight; only a negative index means none.
  if (FileListBox1->ItemIndex() >= 0) return false;
  MessageBox(this, kSelectSet, title, TMsgDlgType::mtInformation, mbOK);
  return true;
}

// True means the backup may go on: there was room, or the user agreed to the deletion. A failed
// deletion is reported but does not turn the answer into false.
bool TFormMain::CheckFloppySpace() {
  if (!FloppyNeedsRoom(platform::DiskFree(kFloppyDrive))) return true;
  if (MessageBox(this, kDeleteFilesQuestion, kDiskFullTitle, TMsgDlgType::mtConfirmation, mbYes | mbNo) !=
      TModalResult::mrYes)
    return false;
  DeleteRootEntries(kFloppyDestination, [this](const std::string&) { ShowMessage(this, kFileDeleteFailed); });
  return true;
}

void TFormMain::BtnOKClick() {
  if (running_) return;
  if (ListFiles->count() == 0) {
    MessageBox(this, kSelectSet, kNothingToBackup, TMsgDlgType::mtInformation, mbOK);
    // A set with nothing listed is a run refused before it started; no set, no run.
    if (FileListBox1->ItemIndex() >= 0 && !SetNameOfRun().empty())
      RecordRunOfSet(TRunRecorder(rkBackup, SetNameOfRun()).Refused(std::string(kNothingToBackup) + ": " + kSelectSet));
    return;
  }
  if (RefuseWithoutSet(kNothingToBackup)) return;
  // The set as it was highlighted at the start: the editor, opened while the backup runs,
  // may re-read the set list and take the highlight away.
  const int row = ListBackupSets->ItemIndex();
  const std::string setName = row < 0 ? std::string() : ListBackupSets->String(row);
  const TRunRecorder recorder(rkBackup, setName);
  const std::string destination = BackupTo;
  if (const auto refusal = CheckBackupDestination(destination, ProgramFolder)) {
    MessageBox(this, refusal->Text, refusal->Title, TMsgDlgType::mtError, mbOK);
    RecordRunOfSet(recorder.Refused(refusal->Title + ": " + refusal->Text));
    return;
  }
  // The last archive gone from its folder: a disk not connected, unless the user says a new
  // archive is to start there.
  if (const auto missing = CheckArchiveStillThere(SetFilePathOfSet(), ArchivePathOfSet())) {
    const std::string question =
        missing->Text.substr(0, missing->Text.find(" Connect it")) + "\n\nStart a new archive there?";
    if (MessageBox(this, question, missing->Title, TMsgDlgType::mtConfirmation, mbYes | mbNo) != TModalResult::mrYes) {
      RecordRunOfSet(recorder.Refused(missing->Title + ": " + missing->Text));
      return;
    }
  }
  if (destination == kFloppyDestination && !CheckFloppySpace()) {
    RecordRunOfSet(recorder.Refused(std::string(kDiskFullTitle) + ": the disk in drive A: has no room"));
    return;
  }
  std::string password;
  if (!AskSetPassword(true, password)) return;

  // Any failure is absorbed there: the engine is cleared and the count reads 0; the
  // engine's message is never shown for a backup.
  TKeptBackup kept;
  TBackupRun& run = kept.Run;
  {
    TRunning running(*this, "backup");
    // Every backup starts from the design's settings: a stopped span (Cancel at a disk, No
    // at the disk-full question) or the listing of a one-disk archive leaves the writer
    // without spanning, and every later floppy backup would fail at the first full disk.
    Zip1.ClearZip();
    ConfigureBackupWriter(Zip1);
    Zip1.FollowLinks = ReadSetFollowsLinks(setName);
    ApplySetSelection(Zip1, SetFilePathOfSet(), ProgramFolder);
    TSetPasswordScope key(Zip1, password);
    const bool versions = destination != kFloppyDestination && VersionsEnabled(SetFilePathOfSet(), destination);
    if (versions) {
      std::string policyError;
      const auto policy = ReadSetRetentionPolicy(SetFilePathOfSet(), policyError);
      kept = RunBackupKeepingVersions(Zip1, ArchivePathOfSet(), ListFiles->Strings(), CheckBox1->isChecked(), policy,
                                      policyError);
    } else {
      run = RunBackup(Zip1, ArchivePathOfSet(), ListFiles->Strings(), CheckBox1->isChecked(), false);
    }
  }
  ProgressBar1->setValue(0);
  EngineUI.SetCursor(TEngineCursor::ecDefault);
  AddtoHistory(setName, QDateTime::currentDateTime());
  RecordRunOfSet(recorder.Backup(run, ArchivePath(destination, FileListBox1->String(row))));
  if (run.Written) RecordArchiveWritten(SetFilePathOfSet(), ArchivePath(destination, FileListBox1->String(row)));
  // A damaged archive under the set's name would block every later backup in silence: the
  // user is told what is wrong and that "Overwrite" replaces it.
  if (run.Unreadable) MessageBox(this, platform::ShownMessage(run.Error), kApplicationTitle, TMsgDlgType::mtError, mbOK);
  // The count, with the reason when it is 0; then every file that was not stored.
  MessageBox(this, platform::ShownMessage(BackupResultMessage(run)), kApplicationTitle, TMsgDlgType::mtCustom, mbOK);
  // Excluded files are what the user asked to leave out: not listed as left out.
  std::vector<std::string> lines;
  for (const TLeftOutFile& f : run.LeftOut)
    if (!f.Excluded) lines.push_back(platform::ShownEntry(f.Name) + " - " + platform::ShownMessage(f.Reason));
  if (!lines.empty()) {
    Dialogs().ShowList(this, "Files Left Out",
                       std::to_string(lines.size()) + " file(s) were not backed up:", lines);
  }
  // Versions the run gave up for room are named; those the set's policy drops are what the
  // user asked for, and go without a word.
  if (!kept.DroppedForRoom.empty())
    Dialogs().ShowList(this, "Versions Dropped",
                       std::to_string(kept.DroppedForRoom.size()) +
                           " version(s) were dropped, the oldest first, to make room on the destination:",
                       kept.DroppedForRoom);
  if (!kept.RetentionError.empty())
    MessageBox(this, "The versions were not thinned: " + kept.RetentionError, kApplicationTitle,
               TMsgDlgType::mtWarning, mbOK);
}

std::string TFormMain::SetNameOfRun() const {
  const int row = ListBackupSets->ItemIndex();
  return row < 0 ? std::string() : ListBackupSets->String(row);
}

void TFormMain::RecordRunOfSet(const THistoryRecord& record) {
  if (record.Set.empty()) return;
  try {
    RecordRun(ProgramFolder, record);
  } catch (const std::exception& e) {
    MessageBox(this, e.what(), kApplicationTitle, TMsgDlgType::mtError, mbOK);
  }
}

void TFormMain::ShowEntriesNotWritten() {
  if (notWritten_.empty()) return;
  // The entries are taken over before the box opens, so the member is already free for another
  // run. A moved-from vector has no guaranteed content, which is why it is still cleared on the
  // next line.
  const std::vector<std::string> lines = std::move(notWritten_);
  notWritten_.clear();
  Dialogs().ShowList(this, "Files Not Written", std::to_string(lines.size()) + " file(s) could not be written:",
                     lines);
}

void TFormMain::EncryptSet1Click() {
  const std::string path = SetFilePathOfSet();
  if (path.empty()) {
    EncryptSet1->setChecked(false);
    MessageBox(this, kSelectSet, "Encrypt Backup Set", TMsgDlgType::mtInformation, mbOK);
    return;
  }
  const bool on = EncryptSet1->isChecked();
  EncryptSet1->setChecked(IsSetEncrypted(path));  // until the mark is really written
  if (!on && SetUsesKeyring(path)) {
    // A set no longer encrypted leaves no password behind in the keyring.
    std::string error;
    const int row = ListBackupSets->ItemIndex();
    ForgetSetPassword(path, row < 0 ? std::string() : ListBackupSets->String(row), error);
    MarkSetKeyring(path, false);
  }
  MarkSetEncrypted(path, on);
  EncryptSet1->setChecked(on);
  MarkEncryptedSets();
}

bool TFormMain::AskSetPassword(bool backup, std::string& password) {
  password.clear();
  const std::string setPath = SetFilePathOfSet();
  if (setPath.empty() || !IsSetEncrypted(setPath)) return true;
  const int row = ListBackupSets->ItemIndex();
  const std::string setName = row < 0 ? std::string() : ListBackupSets->String(row);
  // A password kept in the desktop keyring is used without asking; one the keyring cannot
  // give (locked, gone) is asked for as before.
  const bool inKeyring = SetUsesKeyring(setPath);
  if (inKeyring) {
    std::string error;
    if (auto kept = LookupSetPassword(setPath, setName, error)) {
      password = std::move(*kept);
      return true;
    }
  }
  const std::string prompt = SetPasswordPrompt(setName);
  bool keep = false;
  for (;;) {
    // Only a backup's password, typed twice, may be kept: a mistyped one kept for a restore
    // would encrypt the next scheduled backups with a password nobody knows.
    const bool asked = inKeyring || !backup
                           ? Dialogs().AskPassword(this, kSetPasswordTitle, prompt, password)
                           : Dialogs().AskPasswordToKeep(this, kSetPasswordTitle, prompt, password, keep);
    if (!asked) return false;
    if (password.empty()) continue;  // an empty password would not encrypt
    if (backup) {
      std::string again;
      if (!Dialogs().AskPassword(this, kSetPasswordTitle, kPasswordAgainPrompt, again)) return false;
      if (again != password) {
        MessageBox(this, kPasswordsDiffer, kSetPasswordTitle, TMsgDlgType::mtError, mbOK);
        continue;
      }
    }
    break;
  }
  if (keep) {
    std::string error;
    if (StoreSetPassword(setPath, setName, password, error))
      MarkSetKeyring(setPath, true);
    else
      MessageBox(this, "The desktop keyring could not keep the password: " + error, kSetPasswordTitle,
                 TMsgDlgType::mtError, mbOK);
  }
  return true;
}

void TFormMain::Zip1StartZip(TObject* Sender, const std::string& FName, TZipHeaderInfo& ZipHeader, bool& Skip) {
  SkipHiddenFile(Sender, FName, ZipHeader, Skip);
  if (!Skip) {
    currentFile_ = platform::ShownPath(FName);
    filePercent_ = 0;
    ShowProgress();
  }
}

void TFormMain::Zip1GetNextDisk(TObject*, int32_t NextDisk, std::string& FName) {
  if (Zip1.MultiZipInfo().MultiMode != mmSpan) {
    FName = BlockFileName(FName, NextDisk);
    return;
  }
  // The question says which disk of which backup is wanted; asked again for the same disk
  // (the disk in the drive bore another label), it says which disk that was.
  std::string text = NextDiskQuestion(NextDisk);
  if (NextDisk == lastDiskAsked_) {
    const std::string drive = platform::ExtractFileDrive(FName.empty() ? Zip1.ZipName() : FName);
    text += "\n\n" + WrongDiskText(platform::GetVolumeLabel(platform::IncludeTrailingBackslash(drive)), NextDisk);
  }
  lastDiskAsked_ = NextDisk;
  const std::string set = SetNameOfRun();
  const std::string archive = platform::ShownPath(FName.empty() ? Zip1.ZipName() : FName);
  text += "\n\nBackup: " + (set.empty() ? archive : "\"" + set + "\" (" + archive + ")");
  if (ShowCaptionedDialog(this, "Confirm", text, TMsgDlgType::mtConfirmation, 0, mbOK | mbCancel) != TModalResult::mrOk) {
    FName.clear();
    return;
  }
  // Only a backup writes to the disk; reading a spanned archive just needs it in the drive.
  if (ActivePage() == pgBackup && !CheckFloppySpace()) FName.clear();
}

void TFormMain::Zip1TotalPercentDone(TObject*, int32_t Percent) {
  ProgressBar1->setValue(Percent);
  ShowProgress();
}

void TFormMain::ShowProgress() {
  if (!running_) return;
  const int percent = ProgressBar1->value();
  std::string line = std::string(runningWhat_) + ": " + std::to_string(percent) + "%";
  if (!currentFile_.empty()) {
    line += "  " + currentFile_;
    if (filePercent_ > 0 && filePercent_ < 100) line += " (" + std::to_string(filePercent_) + "%)";
  }
  const std::string left = TimeLeftText(runClock_.elapsed(), percent);
  if (!left.empty()) line += "  " + left;
  line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
  ProgressStatus->setText(QStr(line));
}

// This only asks the engine to stop. The handler that started the operation is still waiting for
// the engine to return, and then does its own tidying and shows its result.
void TFormMain::BtnHaltClick() {
  ProgressBar1->setValue(0);
  Zip1.CancelOperation();
}

// --- Restore and test ---

bool TFormMain::ArchiveReady(int listed, TArchiveRun run, std::string& archive) {
  auto refuse = [this, run](const TRefusal& r) {
    MessageBox(this, r.Text, r.Title, r.IsError ? TMsgDlgType::mtError : TMsgDlgType::mtInformation, mbOK);
    const int row = ListBackupSets->ItemIndex();
    if (row >= 0) {
      const TRunKind kind = run == arTest ? rkTest : run == arRestore ? rkRestore : rkSynchronize;
      RecordRunOfSet(TRunRecorder(kind, ListBackupSets->String(row)).Refused(r.Title + ": " + r.Text));
    }
    return false;
  };
  if (listed == 0 || FileListBox1->ItemIndex() < 0) return refuse(NothingListed(run));
  archive = ArchivePathOfSet();
  if (const auto refusal = CheckArchive(Zip2, archive, run)) return refuse(*refusal);
  return true;
}

void TFormMain::ListArchive() {
  const std::string archive = ArchivePathOfSet();
  Zip1.SetZipName(archive);
  Zip1.ReadZip();
  // Stored names lie below C:'s root, where a restore to the listed places writes them.
  ListFiles->SetRelativeRoot("C:\\");
  FillVersionChoice(archive);
  int64_t bytes = 0;
  const std::string version = ChosenVersion();
  if (!version.empty()) {
    const std::vector<TArchiveItem> entries = VersionEntries(archive, version, Zip1);
    for (const TArchiveItem& e : entries) {
      ListFiles->AddString(e.Name);
      bytes += e.Size;
    }
    Label4->setText(QStr(RestoreTotalsLine(static_cast<int32_t>(entries.size()), FormatBytes(bytes))));
    return;
  }
  for (int32_t i = 0; i < Zip1.Count(); ++i) {
    ListFiles->AddString(Zip1.PathName(i) + Zip1.FileName(i));
    bytes += Zip1.UnCompressedSize(i);
  }
  Label4->setText(QStr(RestoreTotalsLine(Zip1.Count(), FormatBytes(bytes))));
}

void TFormMain::FillVersionChoice(const std::string& archive) {
  const QString chosen = ComboVersion->currentData().toString();
  const QSignalBlocker quiet(ComboVersion);
  ComboVersion->clear();
  ComboVersion->addItem(QStringLiteral("Latest"), QString());
  std::vector<TVersion> versions;
  try {
    if (!archive.empty()) versions = ListVersions(archive);
  } catch (const std::exception&) {
    // A version that cannot be read leaves the latest state to restore; `kolvane-cli
    // versions` names what is wrong.
  }
  // The locale's short date and the minute; the second too where two versions share a
  // minute, so that no two items read the same. The whole time and the id are the hint.
  const QLocale locale;
  auto minute = [&](size_t i) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(versions[i].Record.Time);
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           when.time().toString(QStringLiteral("HH:mm"));
  };
  auto second = [&](size_t i) {
    return minute(i) + QDateTime::fromSecsSinceEpoch(versions[i].Record.Time).time().toString(QStringLiteral(":ss"));
  };
  auto sharedWithNext = [&](size_t i, const auto& text) {
    return (i > 0 && text(i - 1) == text(i)) || (i + 1 < versions.size() && text(i + 1) == text(i));
  };
  for (size_t i = versions.size(); i-- > 0;) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(versions[i].Record.Time);
    const std::string& id = versions[i].Record.Id;
    QString text = minute(i);
    if (sharedWithNext(i, minute)) text = second(i);
    // Runs within one second: their ids' numbers (-2, -3, ...) tell them apart.
    if (sharedWithNext(i, second) && id.size() > 19) text += QStringLiteral(" (") + QString::fromStdString(id.substr(19)) + QLatin1Char(')');
    ComboVersion->addItem(text, QString::fromStdString(versions[i].Record.Id));
    ComboVersion->setItemData(ComboVersion->count() - 1,
                              when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("  (") +
                                  QString::fromStdString(versions[i].Record.Id) + QLatin1Char(')'),
                              Qt::ToolTipRole);
  }
  const int at = ComboVersion->findData(chosen);
  ComboVersion->setCurrentIndex(at < 0 ? 0 : at);
  ComboVersion->setEnabled(ComboVersion->count() > 1);
  ComboVersion->view()->setMinimumWidth(ComboVersion->view()->sizeHintForColumn(0) + 8);
}

std::string TFormMain::ChosenVersion() const { return ComboVersion->currentData().toString().toStdString(); }

void TFormMain::ComboVersionChange() {
  // The list follows the version: every entry of that state, all selected.
  if (running_ || FileListBox1->ItemIndex() < 0) return;
  TBusyCursor busy;
  FileListBox1Click();
}

void TFormMain::RecountArchive() {
  if (running_) return;
  const std::string archive = ArchivePathOfSet();
  // With no set highlighted there is no archive to count against; the line stays.
  if (archive.empty()) return;
  Zip1.SetZipName(archive);
  Zip1.ReadZip();
  std::vector<TArchiveItem> entries;
  if (!ChosenVersion().empty()) {
    entries = VersionEntries(archive, ChosenVersion(), Zip1);
  } else {
    entries.reserve(static_cast<size_t>(Zip1.Count()));
    for (int32_t i = 0; i < Zip1.Count(); ++i)
      entries.push_back({Zip1.PathName(i) + Zip1.FileName(i), Zip1.UnCompressedSize(i)});
  }
  const TEntryTotals totals = CountListedEntries(entries, ListFiles->Strings());
  Label4->setText(QStr(RestoreTotalsLine(totals.Files, FormatBytes(totals.Bytes))));
}

void TFormMain::BtnRestoreClick() {
  if (running_) return;
  std::string archive;
  if (!ArchiveReady(ListFiles->count(), arRestore, archive)) return;
  TRestoreRequest request;
  if (!AskSetPassword(false, request.Password)) return;
  request.Archive = archive;
  // Into a new folder each file keeps its folders below it (two notes.txt from two folders
  // stay two files), unless "Flat" is checked.
  request.RecreateDirs = RestoreToListed || !CheckFlat->isChecked();
  request.DestDir = Zip1.DestDir();
  request.Overwrite = CheckBox4->isChecked() ? Always : Prompt;
  if (!CheckBox2->isChecked()) request.Entries = ListFiles->Strings();

  notWritten_.clear();
  int32_t n = 0;
  const TRunRecorder recorder(rkRestore, SetNameOfRun());
  {
    TRunning running(*this, "restore");
    // Another password is asked for when an entry refuses the set's; both are forgotten when
    // the run ends.
    TUnzipPassword asking(*this);
    const TScopeGuard normalPointer([this] { EngineUI.SetCursor(TEngineCursor::ecDefault); });
    TReadTally tally(Zip1);
    try {
      // A past version: each entry from the archive that holds it.
      const std::string version = ChosenVersion();
      if (version.empty()) {
        n = RunRestore(Zip1, request);
      } else {
        Zip1.SetZipName(archive);
        Zip1.ReadZip();
        n = RunVersionRestore(Zip1, request, version);
      }
    } catch (const std::exception& e) {
      RecordRunOfSet(recorder.Ended(e, &tally));
      throw;
    }
    RecordRunOfSet(recorder.Restore(n, tally));
  }
  MessageBox(this, CountMessage(n, kRestored), kApplicationTitle, TMsgDlgType::mtCustom, mbOK);
  ShowEntriesNotWritten();
  ProgressBar1->setValue(0);
  RestoreToListed = true;
  Zip1.SetDestDir(std::string());
  PnlRestoreTo->setText(QStringLiteral("Listed"));
  CheckFlat->setEnabled(false);
  // A page change while the restore ran took the highlight away: nothing to list again.
  if (FileListBox1->ItemIndex() < 0) return;
  TBusyCursor busy;
  FileListBox1Click();
}

void TFormMain::Zip1PromptForOverwrite(TObject*, bool& OverWriteIt, int32_t FileIndex, std::string& FName) {
  // A file that already holds the entry's data is kept without a question.
  TFileInTheWay facts;
  bool known = false;
  if (FileIndex >= 0 && FileIndex < Zip1.Count()) {
    if (const auto compared = CompareWithEntry(Zip1.Entry(FileIndex), FName)) {
      facts = *compared;
      known = true;
    }
  }
  if (known && facts.Identical) {
    OverWriteIt = false;
    return;
  }
  TMessageRequest request;
  request.Title = kOverwriteCaption;
  request.Text = OverwriteQuestion(platform::ShownPath(FName));
  if (known) request.Text += "\n\n" + InTheWayLines(facts);
  request.Kind = TMsgDlgType::mtConfirmation;
  request.HelpTopic = kOverwriteHelpTopic;
  request.Buttons = mbYes | mbNo | mbCancel | mbAll | mbHelp;
  // Each button says what it does; Enter keeps the file.
  request.Captions = {{mbYes, "&Replace"}, {mbNo, "&Keep"}, {mbAll, "Replace &All"}, {mbCancel, "Keep A&ll"}};
  request.DefaultButton = mbNo;
  TOverwriteAnswer answer = oaCancel;  // "Keep All", Escape and the close box
  switch (Dialogs().MessageDialog(this, request)) {
    case TModalResult::mrYes:
      answer = oaYes;
      break;
    case TModalResult::mrAll:
      answer = oaAll;
      break;
    case TModalResult::mrNo:
      answer = oaNo;
      break;
    default:
      break;
  }
  ApplyOverwriteAnswer(Zip1, answer, OverWriteIt);
}

void TFormMain::BtnNewDirClick() {
  if (running_) return;  // a running restore keeps the folder it started with
  if (ListFiles->count() == 0) {
    const TRefusal nothing = NothingListed(arRestore);
    MessageBox(this, nothing.Text, nothing.Title, TMsgDlgType::mtInformation, mbOK);
    return;
  }
  FB1.StartFolder = ReadNewFolder();
  FB1.Title = "Select new destination folder and click OK";
  std::string folder;
  if (!FB1.Execute(this, folder)) return;
  Zip1.SetDestDir(folder);
  RestoreToListed = false;
  CheckFlat->setEnabled(true);
  PnlRestoreTo->setText(QStr(FitPathToWindow(folder, 150, PnlRestoreTo)));
  WriteNewFolder(folder);
}

void TFormMain::BtnTestClick() {
  if (running_) return;
  std::string archive;
  if (!ArchiveReady(ListFiles->count(), arTest, archive)) return;
  std::string password;
  if (!AskSetPassword(false, password)) return;

  TTestRun run;
  std::vector<std::string> failed;
  const TRunRecorder recorder(rkTest, SetNameOfRun());
  {
    TRunning running(*this, "test");
    TUnzipPassword asking(*this);
    const QString totals = Label4->text();
    TBusyCursor busy;
    const TScopeGuard restore([this, totals] {
      ProgressBar1->setValue(0);
      Label4->setText(totals);
    });
    TTestEvents events;
    events.OnTesting = [this](int32_t i, int32_t) { Label4->setText(QStr(TestingLine(Zip1.FullName(i)))); };
    // A wrong password is named as such, and so is AES data that fails its code; the bad
    // entries are gathered into one list rather than a box each.
    events.OnFailed = [this, &failed](int32_t i, const std::string& reason) {
      failed.push_back(FailedEntryText(Zip1.FullName(i), reason));
    };
    try {
      run = RunTest(Zip1, archive, password, events);
    } catch (const std::exception& e) {
      RecordRunOfSet(recorder.Ended(e));
      throw;
    }
    RecordRunOfSet(recorder.Test(run));
  }
  std::string result = TestResultMessage(run);
  if (!run.AllOK())
    result += " " + std::to_string(run.Failed) + " of " + std::to_string(run.Count) + " file(s) failed.";
  MessageBox(this, result, kApplicationTitle, run.AllOK() ? TMsgDlgType::mtInformation : TMsgDlgType::mtError, mbOK);
  if (!failed.empty())
    Dialogs().ShowList(this, "Test Results",
                       std::to_string(failed.size()) + " of " + std::to_string(run.Count) + " file(s) failed the test:",
                       failed);
}

// --- Unzip ---

void TFormMain::BtnBrouseClick() {
  // The dialog works on a copy, so cancelling it leaves the earlier choice in place.
  TFileDialogRequest request = OpenDialog1;
  if (!Dialogs().OpenFile(this, request)) return;
  OpenDialog1.FileName = request.FileName;
  Pnlunzipfrom->setText(QStr(FitPathToWindow(OpenDialog1.FileName, 260, Pnlunzipfrom)));
}

void TFormMain::BtnUnZipToClick() {
  FB1.Title = "Select zipfile destination folder and click OK";
  std::string folder;
  if (!FB1.Execute(this, folder)) return;
  // The folder is kept in the window and given to Zip1 only when an unzip starts, so choosing one
  // during a running operation does not change where that operation writes.
  UnzipFolder = folder;
  Pnlzipto->setText(QStr(FitPathToWindow(UnzipFolder, 260, Pnlzipto)));
}

// Restore, test and synchronize use this as well as unzip. Resetting passwordRefused_ lets a new
// run ask again after an earlier one was cancelled. The handler captures this object, so it must
// be removed before the object goes, which the destructor does.
TFormMain::TUnzipPassword::TUnzipPassword(TFormMain& form) : form_(form) {
  form_.Zip1.Password.clear();
  form_.passwordRefused_ = false;
  form_.Zip1.OnBadPassword = [this](TObject* sender, int32_t index, std::string& password) {
    form_.Zip1BadPassword(sender, index, password);
  };
}

TFormMain::TUnzipPassword::~TUnzipPassword() {
  form_.Zip1.OnBadPassword = nullptr;
  // Clearing a string only sets its length to 0 and can leave the characters in its buffer, so
  // they are overwritten first.
  std::fill(form_.Zip1.Password.begin(), form_.Zip1.Password.end(), '\0');
  form_.Zip1.Password.clear();
}

void TFormMain::Zip1BadPassword(TObject*, int32_t FileIndex, std::string& NewPassword) {
  // Cancelled once: the rest of the run's encrypted entries are given up without asking again.
  if (passwordRefused_) return;
  const std::string name = Zip1.FullName(FileIndex);
  // An empty held password means none has been tried, so the prompt just asks for one. Otherwise,
  // as when a set's own password fails during a restore, it says that the password was wrong.
  const std::string prompt = Zip1.Password.empty() ? name + " is encrypted. Password:"
                                                   : "The password is wrong for " + name + ". Password:";
  std::string answer;
  if (!Dialogs().AskPassword(this, kPasswordTitle, prompt, answer)) {
    passwordRefused_ = true;
    return;
  }
  NewPassword = std::move(answer);
}

void TFormMain::BtnUnzipClick() {
  if (running_) return;
  if (Pnlunzipfrom->text().isEmpty()) {
    MessageBox(this, "Please select zipfile.", "Nothing To Unzip", TMsgDlgType::mtInformation, mbOK);
    return;
  }
  notWritten_.clear();
  Zip1.FilesList().clear();
  Zip1.DoAll = true;
  Zip1.SetZipName(OpenDialog1.FileName);
  Zip1.SetDestDir(UnzipFolder);
  Zip1.RecreateDirs = CheckBox3->isChecked();
  int32_t n = 0;
  {
    const auto mode = OverwriteModeForRun(Zip1, Prompt);
    // An encrypted archive asks for its password when an entry's check refuses the one
    // held; the password lives only for this run.
    TUnzipPassword password(*this);
    TRunning running(*this, "unzip");
    n = Zip1.UnZip();
  }
  ProgressBar1->setValue(0);
  MessageBox(this, CountMessage(n, kUnzipped), kApplicationTitle, TMsgDlgType::mtCustom, mbOK);
  ShowEntriesNotWritten();
}

// --- Synchronize ---

void TFormMain::ReadSynchset(const std::string& path) {
  for (const std::string& location : ReadSynchSetLocations(path)) ListS2->AddString(location);
}

// Row i of ListS2 is the secondary location of row i of ListS1. BtnChangeDestClick and
// BtnSynchClick rely on this pairing, so both lists are rebuilt together, and the number of
// entries is passed on to keep the stored locations in step.
void TFormMain::KeepSynchSet() {
  ListS1->clear();
  for (const std::string& entry : ListFiles->Strings()) ListS1->AddString(entry);
  SetListScrollWidth(ListS1);
  ListS2->clear();
  const bool restoring = ActivePage() == pgRestore;
  const std::vector<std::string> locations =
      KeepSynchSetInStep(SetFilePathOfSet(), static_cast<size_t>(ListS1->count()), restoring,
                         [this] { ShowMessage(this, kSynchSetRewritten); });
  for (const std::string& location : locations) ListS2->AddString(location);
  if (!restoring) SetListScrollWidth(ListS2);
}

void TFormMain::BtnChangeDestClick() {
  const int row = ListS1->ItemIndex();
  if (row < 0) {
    ShowMessage(this, "Please select Primary Computer file");
    return;
  }
  const std::string name = EntryNamePart(ListS1->String(row));
  FB1.Title = "Select new destination folder for \"" + name + "\" and click OK.";
  std::string folder;
  if (!FB1.Execute(this, folder)) return;
  // The row highlighted in ListS1 selects the row replaced in ListS2: with row 2 highlighted,
  // location 2 changes. The change is in the list only until BtnSaveClick writes it, but a
  // synchronize started before that already uses it.
  ListS2->SetString(row, SecondaryLocation(folder, name));
  SetListScrollWidth(ListS2);
}

void TFormMain::BtnSaveClick() {
  if (RefuseWithoutSet(TitlesOf(arSynchronize).Nothing)) return;
  WriteSynchSet(SynchSetPath(SetFilePathOfSet()), ListS2->Strings());
}

void TFormMain::BtnSynchClick() {
  if (running_) return;
  TSynchRequest request;
  if (!ArchiveReady(ListS2->count(), arSynchronize, request.Archive)) return;
  if (!AskSetPassword(false, request.Password)) return;
  request.Primary = ListS1->Strings();
  request.Secondary = ListS2->Strings();
  request.Overwrite = CheckBox5->isChecked() ? Always : Prompt;

  notWritten_.clear();
  TSynchRun run;
  const TRunRecorder recorder(rkSynchronize, SetNameOfRun());
  {
    TRunning running(*this, "synchronize");
    TUnzipPassword asking(*this);
    TReadTally tally(Zip1);
    try {
      run = RunSynch(Zip1, request);
    } catch (const std::exception& e) {
      RecordRunOfSet(recorder.Ended(e, &tally));
      throw;
    }
    RecordRunOfSet(recorder.Synchronize(run, tally));
  }
  ProgressBar1->setValue(0);
  MessageBox(this, CountMessage(run.Count, kWritten), kApplicationTitle, TMsgDlgType::mtCustom, mbOK);
  // A set entry that cannot be synchronized is named with its reason, never passed over.
  if (!run.LeftOut.empty()) {
    std::vector<std::string> lines;
    for (const TSynchLeftOut& e : run.LeftOut) lines.push_back(platform::ShownEntry(e.Entry) + " - " + e.Reason);
    Dialogs().ShowList(this, "Entries Left Out",
                       std::to_string(lines.size()) + " entry(ies) of the set were not synchronized:", lines);
  }
  ShowEntriesNotWritten();
}

}  // namespace kolvane
