// The dialog service that shows the real Qt dialogs, and the message dialog it builds.
#pragma once

#include <QDialog>
#include <functional>

#include "ui/dialog_service.h"

class QAbstractButton;
class QFont;
class QFontMetrics;

namespace kolvane {

// The toolkit's message dialog: an icon for the kind, the text and a row of buttons. The Help
// button runs `onHelp` and leaves the dialog open; Escape presses the Cancel button (else No,
// else OK); the close box answers mrCancel.
class TMessageForm : public QDialog {
  Q_OBJECT
 public:
  TMessageForm(QWidget* owner, const TMessageRequest& request, std::function<void()> onHelp);
  TModalResult Answer() const { return answer_; }
  // The button for one of the request's buttons, nullptr when it has none.
  QAbstractButton* Button(TMsgDlgBtn button) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  TModalResult answer_ = TModalResult::mrCancel;
  QAbstractButton* escapeButton_ = nullptr;
  std::vector<std::pair<TMsgDlgBtn, QAbstractButton*>> buttons_;
};

class TQtDialogService : public TDialogService {
 public:
  TModalResult MessageDialog(QWidget* owner, const TMessageRequest& request) override;
  void ShowError(QWidget* owner, const std::string& message) override;
  bool OpenFile(QWidget* owner, TFileDialogRequest& request) override;
  bool SaveFile(QWidget* owner, TFileDialogRequest& request) override;
  bool SelectFolder(QWidget* owner, const std::string& title, const std::string& start, std::string& folder) override;
  bool PrintSetup(QWidget* owner, QPrinter& printer) override;
  bool PickDate(QWidget* owner, QDate& date) override;
  bool AskPassword(QWidget* owner, const std::string& title, const std::string& prompt, std::string& password) override;
  bool AskPasswordToKeep(QWidget* owner, const std::string& title, const std::string& prompt, std::string& password,
                         bool& keep) override;
  void Help(const std::string& helpFile, THelpCommand command, int topic) override;
  void ShowList(QWidget* owner, const std::string& title, const std::string& text,
                const std::vector<std::string>& lines) override;
};

// Sizing a message dialog to its caption and text. The text wraps at blanks and after path
// separators, never inside a name; its width is what its longest line needs, up to a
// readable measure (two thirds of the screen, at most kMaxMessageTextWidth).
inline constexpr int kMinMessageTextWidth = 200;
inline constexpr int kMaxMessageTextWidth = 520;
// What a title bar takes beside its caption: icon, close box, margins.
inline constexpr int kTitleBarExtras = 96;
// The text as the dialog shows it: break chances after each "\" and "/".
QString WrappableText(const QString& text);
int MaxMessageTextWidth(QWidget* owner);
// The width of the text label for `text`: no more than `maxWidth` unless one unbreakable piece
// is wider (up to twice that).
int MessageTextWidth(const QString& text, const QFontMetrics& metrics, int maxWidth);
// The width a title bar needs to show `title` whole.
int TitleBarWidth(const QString& title, const QFont& font);

// The caption the toolkit gives a message dialog of a kind ("Warning", "Confirm", ...).
std::string DefaultDialogCaption(TMsgDlgType kind);
// A dialog at least as wide as its title bar needs for its whole caption.
void FitTitle(QDialog& dialog);

}  // namespace kolvane
