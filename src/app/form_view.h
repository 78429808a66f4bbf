// The history viewer: the history file's text over the whole main window, with buttons to
// print it, erase it and close the viewer.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "app/core/history.h"

class QFrame;
class QPlainTextEdit;
class QPrinter;
class QToolButton;

namespace kolvane {

class THelpKeyFilter;

// The history's text with each line's outcome drawn beside it: a badge whose shape and
// colour say ok, warnings, failed or halted, outlined in the theme's text colour so that it
// stands out on light and dark backgrounds alike. Lines without a known outcome have none.
class THistoryMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit THistoryMemo(QWidget* parent);
  void SetLines(const QStringList& lines, std::vector<std::optional<TRunOutcome>> outcomes);
  const std::vector<std::optional<TRunOutcome>>& Outcomes() const { return outcomes_; }
  // Draws the badge of `outcome` into `box`.
  static void PaintBadge(QPainter& painter, const QRect& box, TRunOutcome outcome, const QColor& outline);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class THistoryMargin;
  void PaintMargin(QPaintEvent* event);
  QWidget* margin_;
  std::vector<std::optional<TRunOutcome>> outcomes_;
};

class TFormView : public QDialog {
  Q_OBJECT
 public:
  // `historyFile` is the history's path; the viewer covers `mainWindow`.
  TFormView(QWidget* mainWindow, std::string historyFile);
  // Loads the history into Memo1: the run records beside the history file, newest first, each
  // with its outcome; without records, the history file's lines. A missing or unreadable
  // file leaves it empty.
  void LoadHistory();
  // The lines Memo1 holds, as printing walks them.
  QStringList MemoLines() const;
  // Prints Memo1's lines on a printer that is already set up (first page 51 lines, then 52),
  // under a title with the date of printing, each page numbered at its foot.
  void PrintLines(QPrinter& printer);

  int HelpContext = 85;
  QFrame* Panel1;
  QToolButton* BtnPrt;
  QToolButton* BtnErase;
  QToolButton* BtnClose;
  THistoryMemo* Memo1;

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
