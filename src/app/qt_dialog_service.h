// The dialog service that shows the real Qt dialogs, and the message dialog it builds.
#pragma once

#include <QDialog>
#include <functional>

#include "app/dialog_service.h"

class QAbstractButton;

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
  void Help(const std::string& helpFile, THelpCommand command, int topic) override;
};

// The caption the toolkit gives a message dialog of a kind ("Warning", "Confirm", ...).
std::string DefaultDialogCaption(TMsgDlgType kind);

}  // namespace kolvane
