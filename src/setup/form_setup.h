// The backup-set editor: a modal window over the main window in which a backup set is
// built from folder files, accessed files, whole folder trees, wildcard entries, a scan for
// files changed since a date and the folders of the programs that Desktop and Start Menu
// links start; saved as a set file and loaded back for editing.
//
// Handlers keep the names of the window's events. They read their controls, call the
// toolkit-free rules (app/core/set_editor and file_scan, platform/link_reader) and write the controls
// back. While a folder scan lets messages run, every command but "Abort" is ignored, so the
// lists the scan fills and the selected list never change under it; closing the window
// then aborts the scan and closes once it has stopped.
#pragma once

#include <QDate>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <string>
#include <vector>

#include "ui/dialog_service.h"
#include "platform/datetime.h"

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace kolvane {

class TExcludePage;

class TFileListBox;
class TExcludePage;
class TKeepVersionsPage;
class TListBox;
class TPanel;

// A label that shows its caption with "&" marking an underlined letter, and the leading
// blanks and line feeds kept.
class TCaptionLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TCaptionLabel(QWidget* parent);
  void SetCaption(const std::string& caption);
  const std::string& Caption() const { return caption_; }

 private:
  std::string caption_;
};

// The read-only date field; a click on it raises Click.
class TDateField : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;
 signals:
  void Click();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// The instruction texts of page 1 and of the link pages.
extern const char* const kSetupInstructions;
extern const char* const kLinkInstructions;

class TFormSetup : public QDialog {
  Q_OBJECT
 public:
  // `owner` is the main window, whose place the editor takes; `rereadSets` asks it to re-read
  // its list of set files after a save.
  TFormSetup(QWidget* owner, std::function<void()> rereadSets);
  ~TFormSetup() override;

  // Editor state.
  std::string CurrentFolder;
  std::string SaveToFolder;
  std::string LinkTarget;
  bool AbortScan = false;
  std::string ProgramFolder;  // ends in "\"
  int HelpContext = 30;
  QDate ScanDate;             // the date EditDate shows
  TFileDialogRequest SaveDialog1;
  TFileDialogRequest OpenDialog1;
  // How "Test Link" opens its target (the shell's "open"); replaceable so a test runs nothing.
  std::function<void(const std::string&)> OpenLink;
  bool Scanning() const { return scanning_; }

  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QWidget* TabSheet3;
  TKeepVersionsPage* TabVersions;  // which versions the set's backups keep
  TExcludePage* TabExclude;        // what the set's backups leave out
  // Page 1.
  TPanel* Panel2;
  TCaptionLabel* Label6;
  QGroupBox* GroupBox4;
  QLabel* Label9;
  QLabel* Label12;
  TDateField* EditDate;
  QPushButton* BtnFind;
  QPushButton* BtnAbort;
  QPushButton* BtnNew;
  QCheckBox* CheckBox1;
  QPushButton* BtnClose;
  QPushButton* BtnAll2;
  QLabel* Label5;
  TListBox* ScreenList;
  QGroupBox* GroupBox3;
  QRadioButton* RB1;
  TPanel* Panel4;
  QRadioButton* RB2;
  QLabel* Label8;
  TPanel* PnlSaveFolder;
  QPushButton* BtnFold;
  QPushButton* BtnAll;
  QCheckBox* CheckBox2;
  QGroupBox* GroupBox5;
  QToolButton* BtnWildCard;
  QLineEdit* EditWildCard;
  QPushButton* BtnSave;
  QToolButton* BtnScreen;
  QToolButton* BtnEdit;
  QToolButton* BtnClear;
  QToolButton* BitExit;
  QGroupBox* GroupBox1;
  QLabel* Label4;
  TFileListBox* FileListBox1;
  QLabel* Label1;
  TFileListBox* FileListBox2;
  QLabel* Label7;
  TListBox* ListSelectedFiles;
  QLabel* Label10;
  // Pages 2 and 3.
  TPanel* Panel3;
  TCaptionLabel* Label11;
  QGroupBox* GroupBox2;
  TPanel* Panel1;
  TListBox* ListBox1;
  QPushButton* BtnTestLink;
  QPushButton* BtnReset;
  QPushButton* Btnrefresh;

  // The window.
  void FormCreate();
  void FormActivate();
  void FormClose();
  void PageControl1Change();
  void PageControl1Enter();
  // Page 1.
  void BtnFoldClick();
  void BtnSaveClick();
  void BtnEditClick();
  void BtnClearClick();
  void BitExitClick();
  void FileListBox1Click();
  void FileListBox1Change();
  void ListSelectedFilesClick();
  void FileListBox2Click();
  void FileListBox2Change();
  void BtnAllClick();
  void BtnWildCardClick();
  // The dated folder-tree scan of a folder ending in "\"; each file found goes to `add`.
  bool ScanDrive(const std::string& folder, const std::function<void(const std::string&)>& add,
                 platform::TDateTime cutoff);
  // Screen by Date.
  void BtnScreenClick();
  void BtnFindClick();
  void BtnAbortClick();
  void BtnNewClick();
  void EditDateClick();
  void ScreenListClick();
  void BtnAll2Click();
  void BtnCloseClick();
  // The link pages.
  void ListBox1Click();
  void BtnTestLinkClick();
  void BtnResetClick();
  std::string GetDesktopFolder() const;
  std::string GetProgramsFolder() const;

  // The totals line for the selected list.
  void ShowTotals();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void CreatePage1();
  void CreateScreenByDate();
  void CreateFileSelection();
  void CreateLinkGroup();
  void ConnectHandlers();
  void ShowBackupFrom();
  // Applies the merge rule with new entries and shows the result.
  void MergeIntoSelection(const std::vector<std::string>& added);
  void SetSelection(const std::vector<std::string>& entries);
  void ShowAccessedCount();
  void FindLinkFiles(int page);
  // Where a new set backs up to: the floppy, else the home folder's "Backups".
  std::string DefaultSaveFolder() const;
  // The folder a folder list shows, as a folder path (a drive root keeps its "\").
  std::string ListFolder() const;

  std::function<void()> rereadSets_;
  bool scanning_ = false;
  bool closePending_ = false;
  // After a link with no file target, "Reset Attributes" waits for a folder to be chosen.
  bool resetBlocked_ = false;
  // The selected list changed since it was last saved or loaded.
  bool unsaved_ = false;
  int page_ = 0;
};

}  // namespace kolvane
