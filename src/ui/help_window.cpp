/*
 * Builds a dialog with a list of topics beside a rich text pane and places it next to the window
 * that opened it. Each list row carries its topic's number; when the current row changes, that
 * number is looked up in help_ and the topic rendered. ShowTopic, ShowContents and ShowIndex set
 * the mode, refill the list with its signals blocked, then set current_ and the text themselves.
 */
#include "ui/help_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/display.h"

namespace kolvane {
namespace {

// Topic text is joined into markup, so angle brackets and ampersands in it must be escaped to show
// as typed.
QString Escaped(const std::string& text) { return QStr(text).toHtmlEscaped(); }

}  // namespace

QString HelpTopicHtml(const THelpTopic& topic) {
  QString html = QStringLiteral("<p><b>") + Escaped(topic.Title) + QStringLiteral("</b></p>");
  for (const THelpBlock& block : HelpBlocks(topic.Text)) {
    if (!block.Table) {
      html += QStringLiteral("<p>") + Escaped(block.Paragraph) + QStringLiteral("</p>");
      continue;
    }
    // A term keeps its line; its text wraps in its own column.
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\" style=\"margin-left:12px\">");
    for (const THelpRow& row : block.Rows) {
      // A row without a term spans both columns, so its text starts at the table's left edge.
      if (row.Term.empty())
        html += QStringLiteral("<tr><td colspan=\"2\">") + Escaped(row.Text) + QStringLiteral("</td></tr>");
      else
        html += QStringLiteral("<tr><td valign=\"top\" style=\"white-space:pre; padding-right:12px\">") + Escaped(row.Term) +
                QStringLiteral("</td><td valign=\"top\">") + Escaped(row.Text) + QStringLiteral("</td></tr>");
    }
    html += QStringLiteral("</table>");
  }
  return html;
}

// QRect::right() is left + width - 1, hence the + 1 terms. On a 1920 x 1080 area, a 620 x 420
// window beside an owner spanning x 100 to 899 goes to x = 908, as 908 + 620 fits. With the owner
// at 1000 to 1799 the right side fails and x = 1000 - 8 - 620 = 372. An owner top of 800 is pulled
// up to y = 660.
QPoint PlaceBeside(QSize window, const QRect& owner, const QRect& available) {
  constexpr int kGap = 8;
  const int y = std::max(available.top(), std::min(owner.top(), available.bottom() + 1 - window.height()));
  const int right = owner.right() + 1 + kGap;
  const int left = owner.left() - kGap - window.width();
  if (right + window.width() <= available.right() + 1) return QPoint(right, y);
  if (left >= available.left()) return QPoint(left, y);
  // No room on either side: the side with more room, kept on the screen.
  const int roomRight = available.right() + 1 - right, roomLeft = owner.left() - available.left();
  const int x = roomRight >= roomLeft ? available.right() + 1 - window.width() : available.left();
  return QPoint(std::max(available.left(), x), y);
}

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
  // The item is null when the list has no current row; the page then stays as it is.
  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (item) {
      const int n = item->data(Qt::UserRole).toInt();
      const THelpTopic* topic = help_.Find(n);
      if (topic) {
        current_ = n;
        text_->setHtml(HelpTopicHtml(*topic));
      }
    }
  });
  ShowContents();
  // Beside the window that asked for help, so the question it answers stays in sight.
  if (owner) {
    const QScreen* screen = owner->screen();
    const QRect free = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    move(PlaceBeside(size(), owner->window()->frameGeometry(), free));
  }
}

void THelpWindow::FillList(bool index, const QString& filter) {
  // Without the block, clearing the list could raise currentItemChanged and replace the page on
  // show.
  QSignalBlocker block(list_);
  list_->clear();
  for (const THelpTopic& t : help_.Topics) {
    std::vector<std::string> names = index ? t.Keywords : std::vector<std::string>{t.Title};
    // The title is indexed too, so a topic without keywords can still be found; three keywords
    // give four rows with the same number.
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
    // ShowContents must run first, since it fills the text pane that the note then replaces;
    // current_ stays 0.
    ShowContents();
    text_->setPlainText(QStringLiteral("There is no help topic %1.").arg(number));
    return;
  }
  current_ = number;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->data(Qt::UserRole).toInt() == number) {
      QSignalBlocker block(list_);
      list_->setCurrentRow(i);
    }
  text_->setHtml(HelpTopicHtml(*topic));
}

void THelpWindow::ShowContents() {
  indexMode_ = false;
  search_->hide();
  FillList(false, QString());
  current_ = 0;
  const THelpTopic* first = help_.Topics.empty() ? nullptr : &help_.Topics.front();
  if (first)
    text_->setHtml(HelpTopicHtml(*first));
  else
    text_->clear();
}

void THelpWindow::ShowIndex() {
  indexMode_ = true;
  search_->show();
  search_->clear();
  // Needed even after clear(), which emits no textChanged when the search line was already empty.
  FillList(true, QString());
  current_ = 0;
  text_->clear();
  search_->setFocus();
}

}  // namespace kolvane
