// The history viewer: the history file's text over the whole main window, with buttons to
// print it, erase it and close the viewer.
#pragma once

#include <QDialog>
#include <QStringList>
#include <string>

class QFrame;
class QPlainTextEdit;
class QPrinter;
class QToolButton;

namespace kolvane {

class THelpKeyFilter;

class TFormView : public QDialog {
  Q_OBJECT
 public:
  // `historyFile` is the history's path; the viewer covers `mainWindow`.
  TFormView(QWidget* mainWindow, std::string historyFile);
  // Loads the history into Memo1; a missing or unreadable file leaves it empty.
  void LoadHistory();
  // The lines Memo1 holds, as printing walks them.
  QStringList MemoLines() const;
  // Prints Memo1's lines on a printer that is already set up (first page 51 lines, then 52).
  void PrintLines(QPrinter& printer);

  int HelpContext = 85;
  QFrame* Panel1;
  QToolButton* BtnPrt;
  QToolButton* BtnErase;
  QToolButton* BtnClose;
  QPlainTextEdit* Memo1;

  void FormCreate(QWidget* mainWindow);
  void BtnPrtClick();
  void BtnEraseClick();
  void BtnCloseClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string historyFile_;
};

}  // namespace kolvane
