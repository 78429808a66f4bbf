#include "ui/list_box.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

#include "app/core/backup_set.h"
#include "app/core/file_scan.h"
#include "ui/display.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace kolvane {
namespace {

// Every row is as wide as the list's scroll extent and as high as its row height. The view
// then works out its horizontal bar from the extent itself: a bar range set over the view's
// own would be put back at the next geometry update, show or hide the bar, resize the
// viewport and post another update, for ever.
class TRowDelegate : public QStyledItemDelegate {
 public:
  TRowDelegate(QObject* parent, const int* width, const int* height)
      : QStyledItemDelegate(parent), width_(width), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(*width_, *height_); }

 private:
  const int* width_;   // the list's scroll extent
  const int* height_;  // the list's row height
};

}  // namespace

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new TRowDelegate(this, &extent_, &rowHeight_));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Rows are as wide as the scroll extent or the list, whichever is wider: an entry is cut
  // with "..." only in a list without an extent wide enough, and its hint shows it whole.
  setTextElideMode(Qt::ElideRight);
  setFrameShape(QFrame::StyledPanel);
}

int TListBox::ItemIndex() const {
  const QList<QListWidgetItem*> sel = selectedItems();
  return sel.isEmpty() ? -1 : row(sel.first());
}

void TListBox::SetItemIndex(int row) {
  QSignalBlocker block(this);
  if (row < 0 || row >= count()) {
    clearSelection();
    setCurrentRow(-1);
  } else {
    setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
  }
}

// Each entry keeps the bytes it was given, so a name that is not UTF-8 (an 8-bit Windows
// name) is shown readably and still handed back unchanged.
QString TListBox::Shown(const std::string& text) const {
  if (!showsPaths_) return DisplayText(text);
  const bool full = (text.size() > 1 && text[1] == ':') || text.rfind("\\", 0) == 0 || text.rfind(">", 0) == 0;
  return DisplayText(platform::ShownEntry(full || relativeRoot_.empty() ? text : relativeRoot_ + text));
}

void TListBox::AddString(const std::string& text) {
  auto* it = new QListWidgetItem(Shown(text), this);
  it->setData(Qt::UserRole, QByteArray::fromStdString(text));
}

void TListBox::SetString(int row, const std::string& text) {
  QListWidgetItem* it = item(row);
  if (!it) return;
  it->setText(Shown(text));
  it->setData(Qt::UserRole, QByteArray::fromStdString(text));
}

std::string TListBox::String(int row) const {
  const QListWidgetItem* it = item(row);
  if (!it) return std::string();
  const QVariant raw = it->data(Qt::UserRole);
  return raw.isValid() ? raw.toByteArray().toStdString() : it->text().toStdString();
}

std::vector<std::string> TListBox::Strings() const {
  std::vector<std::string> out;
  for (int i = 0; i < count(); ++i) out.push_back(String(i));
  return out;
}

void TListBox::SetScrollExtent(int pixels) {
  const int extent = std::max(0, pixels);
  if (extent == extent_) return;
  extent_ = extent;
  doItemsLayout();
}

void TListBox::ClickItem(int row) {
  SetItemIndex(row);
  emit Click();
}

void TListBox::SetRowHeight(int pixels) {
  rowHeight_ = std::max(1, pixels);
  doItemsLayout();
}

bool TListBox::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    if (index.isValid()) {
      const QString text = index.data(Qt::DisplayRole).toString();
      const int room = visualRect(index).width() - 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this);
      if (fontMetrics().horizontalAdvance(text) > room) {
        QToolTip::showText(help->globalPos(), text, viewport());
        return true;
      }
    }
  }
  return QListWidget::viewportEvent(event);
}

void TListBox::mouseReleaseEvent(QMouseEvent* event) {
  QListWidget::mouseReleaseEvent(event);
  // A click below the last entry selects nothing and is no click on the list.
  if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) emit Click();
}

void TListBox::keyPressEvent(QKeyEvent* event) {
  const int before = ItemIndex();
  QListWidget::keyPressEvent(event);
  if (ItemIndex() != before) emit Click();
}

TFileListBox::TFileListBox(QWidget* parent) : TListBox(parent) {}

void TFileListBox::SetDirectory(const std::string& folder) {
  folder_ = platform::IncludeTrailingBackslash(folder);
  Update();
}

void TFileListBox::Update() {
  {
    QSignalBlocker block(this);
    clear();
    if (!folder_.empty()) {
      const std::vector<std::string> names =
          anyAttr_ ? ListFolderFilesWithAttr(folder_, mask_, anyAttr_) : ListFolderFiles(folder_, mask_);
      for (const std::string& n : names) AddString(n);
    }
  }
  emit Change();
}

std::string TFileListBox::FileName() const {
  int row = ItemIndex();
  return row < 0 ? std::string() : folder_ + String(row);
}

}  // namespace kolvane
