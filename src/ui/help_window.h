// The help window: shows one topic of kolvane.HLP, the contents (every topic) or the index
// (the topics' keywords with a search line).
#pragma once

#include <QDialog>

#include "app/core/help_file.h"

class QLineEdit;
class QListWidget;
class QTextBrowser;

namespace kolvane {

// A topic as the window shows it: title, paragraphs, and column rows as tables.
QString HelpTopicHtml(const THelpTopic& topic);
// Where a window of `window` size goes beside `owner` (right, else left, else the roomier
// side), inside `available`.
QPoint PlaceBeside(QSize window, const QRect& owner, const QRect& available);

class THelpWindow : public QDialog {
  Q_OBJECT
 public:
  // Reads the help file; raises platform::EOSError when it cannot be read.
  THelpWindow(QWidget* owner, const std::string& helpFile);
  // Shows a topic; an unknown number shows the contents with a note.
  void ShowTopic(int number);
  void ShowContents();
  void ShowIndex();
  // The number of the topic shown, 0 for the contents or index view.
  int CurrentTopic() const { return current_; }

 private:
  void FillList(bool index, const QString& filter);

  THelpFile help_;
  QLineEdit* search_ = nullptr;
  QListWidget* list_ = nullptr;
  QTextBrowser* text_ = nullptr;
  int current_ = 0;
  bool indexMode_ = false;
};

}  // namespace kolvane
