// The main window: the "Backup Sets" group, the four pages (Backup, Restore, Unzip,
// Synchronize), the menu, the settings kept between runs and the backup-set lists.
//
// Handlers keep the names of the window's events. They read their controls, call the
// toolkit-free code (app/core) and write the controls back.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <functional>
#include <string>

#include "app/core/history.h"
#include "app/core/restore_run.h"
#include "ui/dialog_service.h"
#include "ui/engine_ui_qt.h"
#include "zip/write/zip_writer.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace kolvane {

class TFileListBox;
class TListBox;

// The folder chooser the main window keeps: it offers the folder last chosen with it unless
// the caller sets another starting folder first.
struct TFolderChooser {
  std::string Title;
  std::string StartFolder;
  // true with the chosen folder.
  bool Execute(QWidget* owner, std::string& folder);
};

// A panel: a caption inside a bevel (raised, lowered or none).
class TPanel;

// A window frame's top-left corner moved so the frame lies inside `available` (its top-left
// part when the frame is larger).
QPoint ClampedFramePlace(QPoint topLeft, QSize frame, const QRect& available);

class TFormMain : public QMainWindow {
  Q_OBJECT
 public:
  enum TPage { pgBackup = 0, pgRestore = 1, pgUnzip = 2, pgSynchronize = 3 };

  TFormMain();
  ~TFormMain() override;

  // Shows the window as the program starts it (maximised on a screen 640 pixels wide).
  void Start();
  // A second start asked for the window: shown, raised and activated, minimised or not.
  void BringForward();
  int ForwardRequests() const { return forwardRequests_; }
  // The first activation: current folder, settings, set list. Later calls do nothing.
  void FormActivate();
  bool Activated() const { return activated_; }
  // The set to highlight once the window has listed its sets (kolvane --set NAME, as a
  // notice of a failed scheduled backup opens it); a name that is no set is passed over.
  std::string InitialSet;
  TPage ActivePage() const;

  // Program-wide values.
  std::string ProgramFolder;  // ends in "\"
  std::string SettingsKey;
  std::string HelpFile;
  // Window state.
  std::string UnzipFolder;
  bool RestoreToListed = true;
  int HelpContext = 10;
  std::string Homepage;
  // Line 1 of the set listed last, as Labelbackupto shows it (kept as bytes).
  std::string BackupTo;
  TFolderChooser FB1;
  // The boxes and message pumping the engine components of this window use.
  TQtEngineUI EngineUI;
  // Zip1 does every backup, listing, restore, test, unzip and synchronize; Zip2 only reads a
  // set's archive directory to make sure the last disk is in the drive.
  TZipWriter Zip1;
  TZipWriter Zip2;
  TFileDialogRequest OpenDialog1;
  // How "&WWW Homepage" opens its URL (the shell's "open"); replaceable so a test opens nothing.
  std::function<void(const std::string&)> OpenUrl;

  // Controls around the pages.
  QMenuBar* MainMenu1;
  QMenu* File1;
  QAction* BackupHistory1;
  QAction* EncryptSet1;  // checked: the highlighted set's backups are encrypted
  QAction* ScheduleSet1;  // the highlighted set's timer: off, daily, weekly, at a time
  QAction* About1;
  QAction* N1;
  QAction* Setup1;
  QMenu* Help1;
  QAction* Contents1;
  QAction* Index1;
  QAction* WWWHomepage1;
  QWidget* ClientArea;
  TPanel* Panel1;
  QGroupBox* GroupBox1;
  QLabel* Image1;
  TFileListBox* FileListBox1;
  TListBox* ListBackupSets;
  QToolButton* BtnDel;
  // Over the empty set list: "No backup sets yet." and a button that opens the editor.
  QWidget* FirstSetHint;
  QPushButton* BtnFirstSet;
  QPushButton* BtnExit;
  QTabWidget* PageControl1;
  // Page "Backup".
  QWidget* TabSheet1;
  QLabel* Image2;
  QLabel* Image3;
  QLabel* Label2;
  QLabel* Labelbackupto;
  QLabel* Label3;
  TListBox* ListFiles;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox1;
  QProgressBar* ProgressBar1;
  // The window's status line: what a run is doing ("Backup: 42%  /home/alice/x.txt  about
  // 2 min left"), empty between runs.
  QLabel* ProgressStatus;
  QPushButton* BtnOK;
  QPushButton* BtnHalt;
  // Page "Restore".
  QWidget* TabSheet2;
  QPushButton* BtnNewDir;
  // Beside "New": every file straight into the chosen folder, without its folders.
  QCheckBox* CheckFlat;
  QLabel* Label1;
  QLabel* Label5;
  TPanel* PnlRestoreTo;
  QLabel* Label4;
  QCheckBox* CheckBox4;
  QPushButton* BtnRestore;
  QPushButton* BtnTest;
  QPushButton* BtnHalt2;
  // Which state of the set the page lists and restores: "Latest" (the set's archive), then
  // each of its versions by date and time, newest first (the item data is its id).
  QComboBox* ComboVersion;
  // Page "Unzip".
  QWidget* TabSheet3;
  QPushButton* BtnBrouse;
  TPanel* Pnlunzipfrom;
  QPushButton* BtnUnZipTo;
  QCheckBox* CheckBox3;
  TPanel* Pnlzipto;
  QPushButton* BtnUnzip;
  QPushButton* BtnAbort;
  // Page "Synchronize".
  QWidget* Tabsheet4;
  QLabel* Label6;
  TListBox* ListS1;
  QLabel* Label7;
  TListBox* ListS2;
  QCheckBox* CheckBox5;
  QPushButton* BtnChangeDest;
  QPushButton* BtnSave;
  QPushButton* BtnSynch;
  QPushButton* btnhalt3;

  // The window.
  void FormCreate();
  void FormClose();
  void PageControl1Change();
  // Menu and exit.
  void Setup1Click();
  void About1Click();
  void Contents1Click();
  void Index1Click();
  void WWWHomepage1Click();
  void N1Click();
  void BackupHistory1Click();
  void EncryptSet1Click();
  // The backup-set lists.
  void FileListBox1Change();
  void FileListBox1Click();
  void ListBackupSetsClick();
  void ListFilesClick();
  void CheckBox2Click();
  void BtnDelClick();
  // The padlock beside each encrypted set in ListBackupSets.
  void MarkEncryptedSets();
  // Puts the highlighted set and the time of the run first in the history file.
  void AddtoHistory();
  void AddtoHistory(const QDateTime& when);
  // The same for a set named by the caller.
  void AddtoHistory(const std::string& setName, const QDateTime& when);
  // File > Schedule Backup: the highlighted set's schedule, written as kolvane-cli schedule
  // writes it and started in the user's systemd.
  void ScheduleSet1Click();
  // Each set row's note: its schedule and its last successful backup ("daily · 3 days ago").
  void AnnotateSets();
  // At start: the scheduled sets without a successful backup for more than twice their
  // period, one line each ("" for none), and the box that says so.
  std::string SetReminderText() const;
  void ShowSetReminders();
  // systemctl --user ARGS; false with its reason. Tests put their own in Systemctl.
  bool RunSystemctl(const std::vector<std::string>& args, std::string& error);
  std::function<bool(const std::vector<std::string>& args, std::string& error)> Systemctl;
  // Adds a run's record to the history; a record that cannot be written is said in a box.
  void RecordRunOfSet(const THistoryRecord& record);
  // The set highlighted in "Backup Sets", "" for none.
  std::string SetNameOfRun() const;
  // The operations of the pages.
  void BtnOKClick();
  void BtnHaltClick();
  void BtnRestoreClick();
  void ComboVersionChange();
  void BtnTestClick();
  void BtnNewDirClick();
  void BtnBrouseClick();
  void BtnUnZipToClick();
  void BtnUnzipClick();
  void BtnChangeDestClick();
  void BtnSaveClick();
  void BtnSynchClick();
  // Events of the engine components.
  void Zip1StartZip(TObject* Sender, const std::string& FName, TZipHeaderInfo& ZipHeader, bool& Skip);
  void Zip1GetNextDisk(TObject* Sender, int32_t NextDisk, std::string& FName);
  void Zip1TotalPercentDone(TObject* Sender, int32_t Percent);
  // The status line of a run: what runs, its percentage, the current file and the time left.
  void ShowProgress();
  void Zip1PromptForOverwrite(TObject* Sender, bool& OverWriteIt, int32_t FileIndex, std::string& FName);
  // An encrypted entry of an unzip refused the password held: asks the user for one.
  void Zip1BadPassword(TObject* Sender, int32_t FileIndex, std::string& NewPassword);
  // Appends the secondary locations of a synch set file to ListS2.
  void ReadSynchset(const std::string& path);

  // True while Zip1 runs an operation (messages keep running meanwhile, so the window's
  // other controls can be used).
  bool OperationRunning() const { return running_; }

  // The archive path of the highlighted set, "" when no set is highlighted.
  std::string ArchivePathOfSet() const;
  // The full path of the highlighted set file, "" when no set is highlighted.
  std::string SetFilePathOfSet() const;
  // The backup totals line for the entries now in ListFiles.
  void ShowBackupTotals();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void CreateControls();
  void CreateMenu();
  // Puts the window's frame at a saved place, kept on the screen's free area.
  void PlaceFrame(QPoint frameTopLeft);
  void ConnectHandlers();
  void MoveSharedControls(QWidget* page, bool withLists);
  // The controls laid out in room larger than the design by (dx, dy).
  void GrowLayout(int dx, int dy);
  // The two engine components as the window's design sets them.
  void DesignZip(TZipWriter& zip, bool withAllEvents);
  // The password of the highlighted set when it is encrypted, asked in the password dialog
  // (twice for a backup); false when the user cancelled. Empty for a set not encrypted.
  bool AskSetPassword(bool backup, std::string& password);
  // The floppy free-space check; false when the user would not let the root files go.
  bool CheckFloppySpace();
  // After a restore, unzip or synchronize: one box listing the entries that could not be
  // written, with their reasons (none when all were); the list is emptied.
  void ShowEntriesNotWritten();
  // Entries are listed but no set is highlighted (the set list was re-read): the archive
  // and synch set paths cannot be formed, so the operation says so and does nothing.
  bool RefuseWithoutSet(const char* title);
  // The checks before restore, test and synchronize read the set's archive: entries listed,
  // a set highlighted, the archive there and its last disk in the drive (read through Zip2).
  // False after the box that refuses; `archive` is then not to be used.
  bool ArchiveReady(int listed, TArchiveRun run, std::string& archive);
  // The set listing's hooks: the archive's entries listed on the "Restore" page, their
  // recount after a removal, and the synch set kept in step with the set.
  void ListArchive();
  // Fills ComboVersion with the versions of `archive`, the one chosen staying chosen while
  // it is there; only "Latest" for a set without versions.
  void FillVersionChoice(const std::string& archive);
  // The id of the version chosen; "" for "Latest".
  std::string ChosenVersion() const;
  void RecountArchive();
  void KeepSynchSet();
  std::string JoinedSetPath(const std::string& setFileName) const;

  // Marks Zip1 busy for the life of a scope. Zip1 works one operation at a time: while it
  // runs, another operation or a listing that would re-point it is ignored, and a page
  // change's clearing of its destination waits until it ends.
  class TRunning {
   public:
    TRunning(TFormMain& form, const char* what);
    ~TRunning();
    TRunning(const TRunning&) = delete;
    TRunning& operator=(const TRunning&) = delete;

   private:
    TFormMain& form_;
  };

  // Asks for passwords during one unzip run and forgets the password afterwards.
  class TUnzipPassword {
   public:
    explicit TUnzipPassword(TFormMain& form);
    ~TUnzipPassword();
    TUnzipPassword(const TUnzipPassword&) = delete;
    TUnzipPassword& operator=(const TUnzipPassword&) = delete;

   private:
    TFormMain& form_;
  };

  bool passwordRefused_ = false;
  bool activated_ = false;
  bool settingsLoaded_ = false;
  bool running_ = false;
  bool clearDestDirAfterRun_ = false;
  const char* runningWhat_ = "";  // "backup", "restore", ... while running_
  std::string currentFile_;       // the file being written or read, as shown (found once a file)
  int filePercent_ = 0;
  QElapsedTimer runClock_;
  int32_t lastDiskAsked_ = 0;  // the disk the run asked for last (0: none yet)
  // The user closed the window during a run and chose to stop it: it closes when the run's
  // handler has shown its result.
  bool closeAfterRun_ = false;
  int forwardRequests_ = 0;
  int growDx_ = 0, growDy_ = 0;  // the room beyond the design the layout has taken
  std::vector<std::string> notWritten_;  // "TARGET - REASON" of each entry that failed alone
};

}  // namespace kolvane
