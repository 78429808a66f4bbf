/*
 * Shows a help file as a list of topics beside the text of one of them. ShowTopic, ShowContents
 * and ShowIndex set indexMode_, have FillList rebuild the list from help_, then set the text pane
 * themselves. A row picked later goes through the currentItemChanged handler, which finds its
 * topic by the number stored in the row.
 */
#include "app/help_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/display.h"

namespace kolvane {

THelpWindow::THelpWindow(QWidget* owner, const std::string& helpFile) : QDialog(owner), help_(ReadHelpFile(helpFile)) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Kolvane Help"));
  resize(620, 420);
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("HelpSearch"));
  search_->setPlaceholderText(QStringLiteral("Type a keyword"));
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("HelpList"));
  left->addWidget(search_);
  left->addWidget(list_);
  text_ = new QTextBrowser(this);
  text_->setObjectName(QStringLiteral("HelpText"));
  layout->addLayout(left, 2);
  layout->addWidget(text_, 5);
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { FillList(indexMode_, t); });
  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    // The item is null when the list loses its current row; the old text then stays.
    if (item) {
      const int n = item->data(Qt::UserRole).toInt();
      const THelpTopic* topic = help_.Find(n);
      if (topic) {
        current_ = n;
        text_->setPlainText(QStr(topic->Title + "\n\n" + ReflowHelpText(topic->Text)));
      }
    }
  });
  ShowContents();
}

void THelpWindow::FillList(bool index, const QString& filter) {
  // Rebuilding the list must not fire currentItemChanged, or the text pane could change under the
  // caller.
  QSignalBlocker block(list_);
  list_->clear();
  for (const THelpTopic& t : help_.Topics) {
    // A topic titled "Backup" with the keywords "copy" and "disk" gives three index rows, all
    // carrying its Number; the contents give one row per topic, in the order of help_.Topics.
    std::vector<std::string> names = index ? t.Keywords : std::vector<std::string>{t.Title};
    if (index) names.push_back(t.Title);
    for (const std::string& n : names) {
      const QString name = QStr(n);
      if (!filter.isEmpty() && !name.contains(filter, Qt::CaseInsensitive)) continue;
      auto* item = new QListWidgetItem(name, list_);
      item->setData(Qt::UserRole, t.Number);
    }
  }
  if (index) list_->sortItems();
}

void THelpWindow::ShowTopic(int number) {
  indexMode_ = false;
  search_->hide();
  FillList(false, QString());
  const THelpTopic* topic = help_.Find(number);
  if (!topic) {
    // This resets current_ to 0 and shows the first topic, so the message has to be set after it.
    ShowContents();
    text_->setPlainText(QStringLiteral("There is no help topic %1.").arg(number));
    return;
  }
  current_ = number;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->data(Qt::UserRole).toInt() == number) {
      // The text is set below, so the handler need not run for this row.
      QSignalBlocker block(list_);
      list_->setCurrentRow(i);
    }
  text_->setPlainText(QStr(topic->Title + "\n\n" + ReflowHelpText(topic->Text)));
}

void THelpWindow::ShowContents() {
  indexMode_ = false;
  search_->hide();
  FillList(false, QString());
  current_ = 0;
  const THelpTopic* first = help_.Topics.empty() ? nullptr : &help_.Topics.front();
  text_->setPlainText(first ? QStr(first->Title + "\n\n" + ReflowHelpText(first->Text)) : QString());
}

void THelpWindow::ShowIndex() {
  indexMode_ = true;
  search_->show();
  search_->clear();
  // Clearing the field signals a change only if it held text, so the list is filled here in either
  // case.
  FillList(true, QString());
  current_ = 0;
  text_->clear();
  search_->setFocus();
}

}  // namespace kolvane
