// Every message box, message dialog, file and folder dialog, print dialog, calendar and help
// request of the windows goes through one dialog service. The Qt service shows the real
// dialogs; tests install a scripted one that records each request and answers from a queue.
#pragma once

#include <QDate>
#include <string>
#include <utility>
#include <vector>

class QPrinter;
class QWidget;

namespace kolvane {

// The kinds of the toolkit's message dialog; mtCustom shows no icon.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons, as a set of bits.
enum TMsgDlgBtn : int {
  mbYes = 0x001,
  mbNo = 0x002,
  mbOK = 0x004,
  mbCancel = 0x008,
  mbAbort = 0x010,
  mbRetry = 0x020,
  mbIgnore = 0x040,
  mbAll = 0x080,
  mbHelp = 0x100,
};
using TMsgDlgButtons = int;

// Which button closed a dialog (the close box and Escape give mrCancel).
enum class TModalResult { mrNone, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes, mrNo, mrAll };

struct TMessageRequest {
  std::string Text;
  std::string Title;
  TMsgDlgType Kind = TMsgDlgType::mtCustom;
  TMsgDlgButtons Buttons = mbOK;
  int HelpTopic = 0;
  // Captions that say what a button does ("Replace", "Keep All"), in place of the standard
  // ones; the button's answer stays the same.
  std::vector<std::pair<TMsgDlgBtn, std::string>> Captions;
  // The button Enter presses; 0 for the first OK or Yes.
  TMsgDlgButtons DefaultButton = 0;
};

// An open or save file dialog; Filter is "Description|mask;mask|...".
struct TFileDialogRequest {
  std::string Title;
  std::string Filter;
  std::string DefaultExt;
  std::string InitialDir;
  std::string FileName;  // in: proposed name; out: the chosen file (a Windows path)
  bool OverwritePrompt = false;
  bool HideReadOnly = false;
};

// The help engine's commands (WinHelp's topic, contents, index and quit).
enum class THelpCommand { hcTopic, hcContents, hcIndex, hcQuit };

class TDialogService {
 public:
  virtual ~TDialogService() = default;
  // A modal message box or message dialog owned by `owner`; the Help button opens the help
  // topic and does not close it.
  virtual TModalResult MessageDialog(QWidget* owner, const TMessageRequest& request) = 0;
  // The standard error box: the message, captioned "Kolvane", with an error icon.
  virtual void ShowError(QWidget* owner, const std::string& message) = 0;
  virtual bool OpenFile(QWidget* owner, TFileDialogRequest& request) = 0;
  virtual bool SaveFile(QWidget* owner, TFileDialogRequest& request) = 0;
  // The folder chooser: true with the chosen folder (a drive root keeps its "\").
  virtual bool SelectFolder(QWidget* owner, const std::string& title, const std::string& start,
                            std::string& folder) = 0;
  // The print dialog, set up for `printer`; false when cancelled.
  virtual bool PrintSetup(QWidget* owner, QPrinter& printer) = 0;
  // The drop-down month calendar; false when dismissed.
  virtual bool PickDate(QWidget* owner, QDate& date) = 0;
  // A password question (the typed text is not shown); false when cancelled. The answer is
  // held only as long as the caller keeps it.
  virtual bool AskPassword(QWidget* owner, const std::string& title, const std::string& prompt,
                           std::string& password) = 0;
  // The same question with the choice "Keep the password in the desktop keyring" (not ticked
  // at first); `keep` says whether it was ticked. A service without it asks the plain
  // question and keeps nothing.
  virtual bool AskPasswordToKeep(QWidget* owner, const std::string& title, const std::string& prompt,
                                 std::string& password, bool& keep) {
    keep = false;
    return AskPassword(owner, title, prompt, password);
  }
  // Opens the help file at a topic, its contents or its index, or closes it.
  virtual void Help(const std::string& helpFile, THelpCommand command, int topic) = 0;
  // A modal box with a line of text over a list the user can scroll, select and copy (the
  // files a backup left out), and an OK button.
  virtual void ShowList(QWidget* owner, const std::string& title, const std::string& text,
                        const std::vector<std::string>& lines) = 0;
};

// The service the windows use now (the Qt one unless a test installed another).
TDialogService& Dialogs();
// Installs a service (not owned) and returns the previous one; nullptr restores the Qt one.
TDialogService* SetDialogService(TDialogService* service);

// Installs a service for the life of a scope.
class TScopedDialogService {
 public:
  explicit TScopedDialogService(TDialogService* service) : previous_(SetDialogService(service)) {}
  ~TScopedDialogService() { SetDialogService(previous_); }
  TScopedDialogService(const TScopedDialogService&) = delete;
  TScopedDialogService& operator=(const TScopedDialogService&) = delete;

 private:
  TDialogService* previous_;
};

// The application's title, the caption of plain message boxes and the error box.
inline constexpr const char* kApplicationTitle = "Kolvane";

// The toolkit's message dialog with its own caption and help topic; returns the button
// that closed it.
TModalResult ShowCaptionedDialog(QWidget* owner, const std::string& caption, const std::string& message,
                                 TMsgDlgType kind, int helpTopic, TMsgDlgButtons buttons);
// A message box with a caption, an icon and buttons (the toolkit's Application.MessageBox).
TModalResult MessageBox(QWidget* owner, const std::string& text, const std::string& title, TMsgDlgType icon,
                        TMsgDlgButtons buttons);
// A plain message box: no icon, OK, captioned "Kolvane".
void ShowMessage(QWidget* owner, const std::string& text);
// Shows an exception's message in the standard error box.
void ShowException(QWidget* owner, const std::exception& error);

}  // namespace kolvane
